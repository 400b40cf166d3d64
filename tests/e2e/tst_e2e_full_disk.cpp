// The real application on a disk with no room left: a home on a small tmpfs
// in a private mount namespace, filled to the last page. Whatever it cannot
// write (the library at its start, an added chart, a cleaned-up copy) ends in
// a sentence on screen, never in a signal that ends the process. The test starts this program again inside `unshare -rm`, which
// mounts the tmpfs; where the machine allows no such namespace it skips.
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "features/home/enhance/enhanced_open.h"
#include "features/home/pdf/pdf_page_item.h"
#include "support/await.h"
#include "support/e2e_app.h"
#include "support/file_dialog.h"
#include "support/pdf_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Set in the run inside the namespace: the tmpfs that holds its home.
constexpr const char *kMountVariable = "TAMBREL_FULL_DISK_MOUNT";

// Takes every page the file system of `dir` has left; false when it could not.
bool fillTheDisk(const QString &dir)
{
    const QByteArray path = QFile::encodeName(QDir(dir).filePath(u"filler"_s));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    QByteArray chunk(1 << 20, 'x');
    for (const qsizetype size : {qsizetype(1) << 20, qsizetype(4096), qsizetype(1)}) {
        while (::write(fd, chunk.constData(), size_t(size)) == ssize_t(size)) {
        }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    QStorageInfo storage(dir);
    storage.refresh();
    return full && storage.bytesAvailable() == 0;
}

QStringList shownTexts(const e2e::App &app)
{
    QStringList texts;
    for (QQuickItem *text : app.shownOfClass("QQuickText"))
        texts << text->property("text").toString();
    return texts;
}
} // namespace

class TestE2eFullDisk : public QObject {
    Q_OBJECT

    const QString m_mount = qEnvironmentVariable(kMountVariable);
    std::unique_ptr<e2e::App> m_app;

    QQuickItem *shownButton(const QString &text) const
    {
        for (QQuickItem *item : m_app->shownOfClass("QQuickAbstractButton")) {
            if (item->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }

    // A page of the chart is drawn in the reader.
    bool pageDrawn() const
    {
        for (QQuickItem *item : m_app->shownOfClass("PdfPageItem")) {
            if (static_cast<PdfPageItem *>(item)->drawn())
                return true;
        }
        return false;
    }
    // The library's card of the chart, clicked: the reader shows it.
    void openFromTheLibrary(const QString &name)
    {
        QVERIFY(m_app->goThroughDrawer(u"Library"_s));
        QQuickItem *card = m_app->waitFor(u"libraryCard_"_s + name, 30000);
        QVERIFY(card);
        m_app->settle();
        m_app->click(card);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"homeReaderShell"_s) && pageDrawn(), 30000);
    }

    // "Add charts", then in the dialog, which starts in the documents: the
    // file clicked in its list, "Open".
    void addThroughTheDialog(const QString &fileName)
    {
        QQuickItem *add = m_app->waitFor(u"addChartsButton"_s);
        QVERIFY(add);
        m_app->click(add);
        const e2e::FileDialog dialog = e2e::FileDialog::waitForOpen();
        QVERIFY(dialog.isOpen());
        QVERIFY(dialog.select({fileName}));
        QVERIFY(dialog.accept());
    }

    // This program again, inside a private mount namespace whose tmpfs holds
    // the home, running only `function`; true when it passed. Skips where
    // no such namespace can be made.
    void runOnASmallDisk(const QString &function)
    {
        QTemporaryDir mount;
        QVERIFY(mount.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kMountVariable), mount.path());
        // The run's temporary folders, its home among them, lie on the tmpfs.
        env.insert(u"TMPDIR"_s, mount.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(u"unshare"_s, {u"-rm"_s, u"sh"_s, u"-c"_s,
                                   uR"(mount -t tmpfs -o size=24m tmpfs "$1" || exit 77; echo "tmpfs mounted"; shift; exec "$@")"_s,
                                   u"sh"_s, mount.path(), QCoreApplication::applicationFilePath(), function});
        if (!child.waitForStarted(30000))
            QSKIP("A full disk is made in a private mount namespace (unshare -rm), and unshare could not be started here.");
        QVERIFY(child.waitForFinished(500000));
        const QString output = QString::fromUtf8(child.readAll());
        if (!output.contains(u"tmpfs mounted"_s))
            QSKIP(qPrintable(u"A full disk is made on a tmpfs in a private mount namespace (unshare -rm, then mount -t "
                             "tmpfs), which this machine does not allow: "_s + output.trimmed()));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(u"the run on the full disk %1 (exit code %2):\n%3"_s
                                .arg(child.exitStatus() == QProcess::NormalExit ? u"failed"_s : u"crashed"_s)
                                .arg(child.exitCode())
                                .arg(output)));
    }

private Q_SLOTS:
    void cleanup() { m_app.reset(); }

    // The first start on a full disk: the recovery page names the disk.
    void aStartOnAFullDiskSaysSo()
    {
        if (m_mount.isEmpty())
            return runOnASmallDisk(QString::fromLatin1(QTest::currentTestFunction()));
        e2e::Home home;
        QVERIFY(fillTheDisk(m_mount));
        m_app = std::make_unique<e2e::App>(home);
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        QVERIFY(m_app->waitFor(u"startupRecoveryPage"_s, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts(*m_app).contains(
                                     u"The disk is full, so your local data couldn't be opened. Free some space, then "
                                     "try again. Your data has not been touched."_s),
                                 30000);
        QSignalSpy frames(m_app->window(), &QQuickWindow::frameSwapped);
        m_app->window()->update();
        QVERIFY(frames.wait(10000));
    }

    // A chart added once the disk has filled up: the dialog names the disk,
    // and the window goes on drawing what comes next.
    void aChartThatFindsTheDiskFullIsToldOfAndTheWindowGoesOn()
    {
        if (m_mount.isEmpty())
            return runOnASmallDisk(QString::fromLatin1(QTest::currentTestFunction()));
        e2e::Home home;
        const QString documents = QDir(home.path()).filePath(u"Documents"_s);
        QVERIFY(QDir().mkpath(documents));
        QFile chart(QDir(documents).filePath(u"waltz.pdf"_s));
        QVERIFY(chart.open(QIODevice::WriteOnly) && chart.write(makeTestPdf(1)) > 0);
        chart.close();
        m_app = std::make_unique<e2e::App>(home);
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        QQuickItem *toLibrary = m_app->waitFor(u"welcomeLibrary"_s, 60000);
        QVERIFY(toLibrary);
        m_app->click(toLibrary);
        QVERIFY(m_app->waitFor(u"libraryEmpty"_s, 30000));

        QVERIFY(fillTheDisk(m_mount));
        addThroughTheDialog(u"waltz.pdf"_s);
        QQuickItem *ok = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ok = shownButton(u"OK"_s)), 60000);
        const QStringList texts = shownTexts(*m_app);
        QVERIFY2(texts.contains(u"The disk is full, so this chart could not be added to the library. Free some "
                                "space and try again."_s),
                 qPrintable(texts.join(u" | "_s)));
        m_app->click(ok);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY(m_app->find(u"libraryEmpty"_s));
        QSignalSpy frames(m_app->window(), &QQuickWindow::frameSwapped);
        m_app->window()->update();
        QVERIFY(frames.wait(10000));
    }

    // The cleaned-up copy asked for once the disk has filled up: the notice
    // names the disk, and the chart shown again builds no second copy.
    void aCleanUpThatFindsTheDiskFullIsToldOfOnce()
    {
        if (m_mount.isEmpty())
            return runOnASmallDisk(QString::fromLatin1(QTest::currentTestFunction()));
        e2e::Home home;
        m_app = std::make_unique<e2e::App>(home);
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        QQuickItem *toLibrary = m_app->waitFor(u"welcomeLibrary"_s, 60000);
        QVERIFY(toLibrary);
        m_app->click(toLibrary);
        QVERIFY(m_app->waitFor(u"libraryEmpty"_s, 30000));
        // Adding is the test above's path; here the chart only needs to be there.
        testsupport::await(m_app->services().accountScope()->current()->musicRepository()->addPdf(makeTestPdf(1),
                                                                                                   u"waltz.pdf"_s));
        openFromTheLibrary(u"waltz.pdf"_s);

        // The dialog's look at the chart is stored while there is room.
        QVERIFY(m_app->showReaderBars());
        QQuickItem *wand = m_app->waitFor(u"enhanceWand"_s);
        QVERIFY(wand);
        m_app->click(wand);
        QQuickItem *sentence = m_app->waitFor(u"optimiseSentence"_s);
        QVERIFY(sentence);
        QTRY_COMPARE_WITH_TIMEOUT(sentence->property("text").toString(), u"Cleaned up likely better"_s, 30000);

        QVERIFY(fillTheDisk(m_mount));
        EnhanceStatus *status = m_app->services().enhanceStatus();
        QSignalSpy building(status, &EnhanceStatus::enhanceBuildingChanged);
        QQuickItem *cleaned = m_app->waitFor(u"tile-cleaned"_s);
        QVERIFY(cleaned);
        m_app->click(cleaned);
        const QString full = u"There is no room left on this disk. Free some space and try again."_s;
        QTRY_COMPARE_WITH_TIMEOUT(m_app->services().noticeCenter()->current(), full, 60000);
        QTRY_VERIFY(shownTexts(*m_app).contains(full));
        m_app->screenshot(u"clean-up-on-a-full-disk"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!status->enhanceBuilding(), 120000);
        // The choice itself may not have been kept, or one build could not store its copy.
        QVERIFY2(building.size() <= 2, qPrintable(QString::number(building.size())));
        const qsizetype built = building.size();

        // The chart shown again keeps the original and builds nothing.
        m_app->click(m_app->waitFor(u"optimiseDone"_s));
        QTRY_COMPARE(m_app->openPopups(), 0);
        openFromTheLibrary(u"waltz.pdf"_s);
        QVERIFY(!status->enhanceBuilding());
        QCOMPARE(building.size(), built);
        QSignalSpy frames(m_app->window(), &QQuickWindow::frameSwapped);
        m_app->window()->update();
        QVERIFY(frames.wait(10000));
    }
};

QTEST_MAIN(TestE2eFullDisk)
#include "tst_e2e_full_disk.moc"
