// Not a check: the harness behind scripts/screenshots. It drives the real
// window to each location and saves what it shows. Without
// TAMBREL_SCREENSHOT_DIR it does nothing.
#include "app/qml_engine_setup.h"
#include "app/route_table.h"
#include "app/router.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/platform/window_manager.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"
#include "core/widgets/account_scope.h"
#include "core/widgets/restart_widget.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "support/db_test_env.h"
#include "support/pdf_fixtures.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestScreenshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void captureLocations();
};

namespace {
// One sample location per route.
QStringList sampleLocations()
{
    QStringList out;
    const QVariantMap params{{u"id"_s, u"e1"_s}, {u"titleId"_s, u"t1"_s}, {u"setlistId"_s, u"s1"_s}};
    for (const RouteDefinition &route : routeTable()) {
        QVariantMap p = params;
        if (route.name == u"setlist-edit"_s)
            p.insert(u"id"_s, u"1"_s);
        out.append(routeLocation(route.name, p));
    }
    out.append(u"/setlists/abc/edit"_s);
    out.append(u"/no/such/page"_s);
    return out;
}

QString fileNameFor(const QString &location, const QString &theme)
{
    QString name = location == u"/"_s ? u"home"_s : location.mid(1);
    name.replace(QRegularExpression(u"[^A-Za-z0-9_-]+"_s), u"_"_s);
    return name + u"-"_s + theme + u".png"_s;
}
} // namespace

void TestScreenshots::captureLocations()
{
    const QString dir = qEnvironmentVariable("TAMBREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("screenshots are taken only by scripts/screenshots");
    QDir().mkpath(dir);
    QStringList locations = qEnvironmentVariable("TAMBREL_SCREENSHOT_ROUTES").split(u' ', Qt::SkipEmptyParts);
    if (locations.isEmpty())
        locations = sampleLocations();
    QStringList themes = qEnvironmentVariable("TAMBREL_SCREENSHOT_THEMES").split(u' ', Qt::SkipEmptyParts);
    if (themes.isEmpty())
        themes = {u"light"_s};

    SecureStorage::setBackend(std::make_shared<MemorySecureStoreBackend>());
    // A fresh user: no database of the machine's own user is touched.
    QTemporaryDir dataDir;
    SqliteEncryptedDb::setDatabaseDirectory(dataDir.path());
    QQmlApplicationEngine engine;
    prepareQmlEngine(&engine);
    engine.load(QUrl(u"qrc:/qt/qml/Tambrel/app/Main.qml"_s));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    WindowManager::instance()->ensureInitialized(window);
    WindowManager::instance()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->setProperty("started", true);
    auto *restart = window->findChild<RestartWidget *>(u"restartWidget"_s);
    QTRY_VERIFY(restart->item());
    // Opening derives the keys of six connections, slow in a sanitizer build.
    QTRY_VERIFY_WITH_TIMEOUT(AccountScope::instance()->current()
                                 && AccountScope::instance()->current()->status() != AccountScopeState::Opening,
                             120000);

    // TAMBREL_SCREENSHOT_SEED=library fills the fresh library with a few charts
    // and setlists, so that the list pages show content.
    if (qEnvironmentVariable("TAMBREL_SCREENSHOT_SEED") == u"library"_s && AccountScope::instance()->current()) {
        MusicRepository *music = AccountScope::instance()->current()->musicRepository();
        SetlistRepository *setlists = AccountScope::instance()->current()->setlistRepository();
        const QByteArray pdf = makeTestPdf(2);
        const QStringList charts = {u"Autumn Leaves.pdf"_s, u"Blue Bossa - lead sheet.pdf"_s,
                                    u"Take the A Train (Bb trumpet, second part with a long title to cut).pdf"_s,
                                    u"Waltz in D.pdf"_s, u"So What.pdf"_s};
        qint64 first = 0;
        for (const QString &name : charts) {
            const qint64 id = testsupport::await(music->addPdf(pdf, name));
            first = first ? first : id;
        }
        testsupport::await(music->markOpened(first));
        testsupport::await(setlists->create(u"Friday gig"_s));
        testsupport::await(setlists->create(u"Rehearsal"_s));
    }
    const QStringList size = qEnvironmentVariable("TAMBREL_SCREENSHOT_SIZE").split(u'x');
    if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0) {
        window->resize(size[0].toInt(), size[1].toInt());
        QTest::qWait(200);
    }

    for (const QString &theme : std::as_const(themes)) {
        AppSettings::instance()->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                    : AppSettings::ThemeMode::Light);
        for (const QString &location : std::as_const(locations)) {
            Router::instance()->go(location);
            // Past the page transition and the theme's colour animation.
            QTest::qWait(600);
            const QImage image = window->grabWindow();
            const QString file = QDir(dir).filePath(fileNameFor(location, theme));
            QVERIFY2(image.save(file), qPrintable(file));
            qInfo().noquote() << "saved" << file;
        }
    }
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
