// The real application over a library whose file can be read but not
// written: app.db bind-mounted read-only onto itself in a private mount
// namespace (a restored backup or a disk remounted read-only after an error
// look the same to it). The chart reopened at the start and the one tapped in
// the library open, though neither opening can be noted, and a change the
// file cannot take says that the file is read-only. The test starts this
// program again inside `unshare -rm`; where the machine allows no such
// namespace it skips.
#include "app/app_services.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/widgets/notice_center.h"
#include "data/music/services/music_db_service.h"
#include "features/home/pdf/pdf_page_item.h"
#include "support/await.h"
#include "support/e2e_app.h"
#include "support/file_dialog.h"
#include "support/pdf_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Set in the run inside the namespace.
constexpr const char *kNamespaceVariable = "TAMBREL_READ_ONLY_NAMESPACE";

QStringList shownTexts(const e2e::App &app)
{
    QStringList texts;
    for (QQuickItem *text : app.shownOfClass("QQuickText"))
        texts << text->property("text").toString();
    return texts;
}
} // namespace

class TestE2eReadOnlyLibrary : public QObject {
    Q_OBJECT

    const bool m_inNamespace = qEnvironmentVariableIsSet(kNamespaceVariable);
    std::unique_ptr<e2e::App> m_app;

    bool pageDrawn() const
    {
        for (QQuickItem *item : m_app->shownOfClass("PdfPageItem")) {
            if (static_cast<PdfPageItem *>(item)->drawn())
                return true;
        }
        return false;
    }
    QString readerTitle() const
    {
        QQuickItem *title = m_app->find(u"readerTitle"_s);
        return title ? title->property("text").toString() : QString();
    }
    QQuickItem *shownButton(const QString &text) const
    {
        for (QQuickItem *item : m_app->shownOfClass("QQuickAbstractButton")) {
            if (item->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }

    // This program again inside a private mount namespace, running only
    // `function`. Skips where no such namespace can be made.
    void runInANamespace(const QString &function)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kNamespaceVariable), u"1"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(u"unshare"_s, {u"-rm"_s, QCoreApplication::applicationFilePath(), function});
        if (!child.waitForStarted(30000))
            QSKIP("A read-only file is made in a private mount namespace (unshare -rm), and unshare could not be "
                  "started here.");
        QVERIFY(child.waitForFinished(500000));
        const QString output = QString::fromUtf8(child.readAll());
        if (output.contains(u"unshare: "_s) && !output.contains(u"Start testing"_s))
            QSKIP(qPrintable(u"A read-only file is made in a private mount namespace (unshare -rm), which this "
                             "machine does not allow: "_s + output.trimmed()));
        if (output.contains(u"SKIP   : "_s) && child.exitCode() == 0)
            QSKIP(qPrintable(u"the run in the namespace skipped:\n"_s + output));
        const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!passed) // whole: a failure's message would cut it short
            std::fprintf(stderr, "--- the run in the namespace:\n%s\n---\n", output.toLocal8Bit().constData());
        QVERIFY2(passed, qPrintable(u"the run in the namespace %1 (exit code %2), its output above"_s
                                        .arg(child.exitStatus() == QProcess::NormalExit ? u"failed"_s : u"crashed"_s)
                                        .arg(child.exitCode())));
    }

    // `path` bind-mounted read-only onto itself; false (with the reason
    // in `why`) when the namespace does not allow it.
    static bool mountReadOnly(const QString &path, QString *why)
    {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(u"sh"_s, {u"-c"_s, uR"(mount --bind "$1" "$1" && mount -o remount,ro,bind "$1")"_s, u"sh"_s, path});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            *why = QString::fromUtf8(mount.readAll()).trimmed();
            return false;
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        if (fd >= 0) {
            ::close(fd);
            *why = u"the file still opens for writing"_s;
            return false;
        }
        return errno == EROFS;
    }

private Q_SLOTS:
    void cleanup() { m_app.reset(); }

    void theChartsOpenAndAChangeNamesTheReadOnlyFile()
    {
        if (!m_inNamespace)
            return runInANamespace(QString::fromLatin1(QTest::currentTestFunction()));
        e2e::Home home;
        const QString documents = QDir(home.path()).filePath(u"Documents"_s);
        QVERIFY(QDir().mkpath(documents));
        QFile added(QDir(documents).filePath(u"Polka.pdf"_s));
        QVERIFY(added.open(QIODevice::WriteOnly) && added.write(makeTestPdf(1)) > 0);
        added.close();

        // The library as an earlier run left it: two charts, the waltz opened last.
        // One store for both runs: without a Secret Service it is the in-memory one.
        const std::shared_ptr<SecureStoreBackend> store = home.secureStore();
        const QString data = QDir(home.path()).filePath(u"library"_s);
        QString dbPath;
        {
            home.install();
            AppServices::Options options;
            options.secureStore = store;
            options.databaseDirectory = data;
            AppServices earlier(std::move(options));
            MusicDbService music(earlier.databases().handle());
            const qint64 waltz = testsupport::await(music.add(u"Waltz"_s, u"application/pdf"_s, makeTestPdf(2)));
            testsupport::await(music.add(u"Tango"_s, u"application/pdf"_s, makeTestPdf(3)));
            testsupport::await(music.setLastOpened(waltz));
            testsupport::await(earlier.databases().handle()->closeDatabase());
            dbPath = earlier.databases().databasePath(u"app.db"_s);
        }
        QString why;
        if (!mountReadOnly(dbPath, &why))
            QSKIP(qPrintable(u"app.db could not be made read-only by a bind mount here: "_s + why));
        // Unmounted before the home goes, so that its folder can be removed.
        const auto unmount = qScopeGuard([dbPath] { QProcess::execute(u"umount"_s, {dbPath}); });

        AppServices::Options options;
        options.secureStore = store;
        options.databaseDirectory = data;
        m_app = std::make_unique<e2e::App>(home, std::move(options));
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        // The chart opened last opens, not an error.
        QVERIFY(m_app->waitForHome());
        m_app->screenshot(u"read-only-library-start"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"homeReaderShell"_s) && pageDrawn(), 60000);
        QVERIFY(!m_app->find(u"homeErrorText"_s));
        QVERIFY(m_app->showReaderBars());
        QTRY_COMPARE(readerTitle(), u"Waltz"_s);

        // The one tapped in the library opens, though its opening cannot be noted.
        QVERIFY(m_app->goThroughDrawer(u"Library"_s));
        QQuickItem *tango = m_app->waitFor(u"libraryCard_Tango"_s, 30000);
        QVERIFY(tango);
        m_app->settle();
        m_app->click(tango);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"homeReaderShell"_s) && pageDrawn(), 60000);
        QVERIFY(m_app->showReaderBars());
        QTRY_COMPARE(readerTitle(), u"Tango"_s);
        m_app->screenshot(u"read-only-library-reader"_s);

        // A rename cannot be kept: the notice says why.
        QVERIFY(m_app->goThroughDrawer(u"Library"_s));
        QQuickItem *waltz = m_app->waitFor(u"libraryCard_Waltz"_s, 30000);
        QVERIFY(waltz);
        m_app->settle();
        QQuickItem *more = m_app->find(u"libraryCardMenu"_s, waltz);
        QVERIFY(more);
        m_app->click(more);
        QQuickItem *rename = nullptr;
        QTRY_VERIFY((rename = m_app->find(u"rowAction:Rename"_s)));
        m_app->click(rename);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = m_app->find(u"renameField"_s)) && field->hasActiveFocus());
        m_app->key(Qt::Key_A, Qt::ControlModifier);
        m_app->type(u"Slow Waltz"_s);
        m_app->click(m_app->waitFor(u"renameSave"_s));
        const QString readOnly = u"The library on this device can't be changed because its file is read-only."_s;
        QTRY_COMPARE_WITH_TIMEOUT(m_app->services().noticeCenter()->current(), readOnly, 30000);
        QTRY_VERIFY(shownTexts(*m_app).contains(readOnly));
        m_app->screenshot(u"read-only-library-rename"_s);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY(m_app->find(u"libraryCard_Waltz"_s));

        // A chart added through the dialog is refused with the same cause.
        m_app->click(m_app->waitFor(u"addChartsButton"_s));
        const e2e::FileDialog dialog = e2e::FileDialog::waitForOpen();
        QVERIFY(dialog.isOpen());
        QVERIFY(dialog.select({u"Polka.pdf"_s}));
        QVERIFY(dialog.accept());
        QQuickItem *ok = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ok = shownButton(u"OK"_s)), 60000);
        QVERIFY2(shownTexts(*m_app).contains(
                     u"The library's file on this device is read-only, so this chart could not be added."_s),
                 qPrintable(shownTexts(*m_app).join(u" | "_s)));
        m_app->click(ok);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY(!m_app->find(u"libraryCard_Polka.pdf"_s));
    }
};

QTEST_MAIN(TestE2eReadOnlyLibrary)
#include "tst_e2e_read_only_library.moc"
