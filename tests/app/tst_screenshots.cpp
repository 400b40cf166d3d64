// Not a check: the harness behind scripts/screenshots. It drives the real
// window to each location, then through a first reading (the welcome page,
// the example chart with its bars shown and hidden, the chart picker, the
// optimisation dialog with and without its clean-ups) or, in a seeded
// library, a setlist's running order, at each
// window size and theme, and saves what it shows. Without
// TAMBREL_SCREENSHOT_DIR it does nothing. It works in a private data folder.
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "app/route_table.h"
#include "app/router.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/platform/window_manager.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"
#include "core/theme/theme.h"
#include "core/util/service_registry.h"
#include "app/account_scope.h"
#include "core/widgets/restart_widget.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "data/music/repositories/music_repository.h"
#include "features/account/viewmodels/account_view_model.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/viewmodels/home_view_model.h"
#include "features/ensemble/import/title_assembly_grid.h"
#include "features/ensemble/viewmodels/ensemble_charts_view_model.h"
#include "features/ensemble/viewmodels/ensemble_reader_view_model.h"
#include "features/home/pdf/reader_load_controller.h"
#include "features/ensemble/viewmodels/title_detail_view_model.h"
#include "features/account/views/join_qr_sheet.h"
#include "features/home/views/home_page_controller.h"
#include "support/db_test_env.h"
#include "support/fake_ensemble_server.h"
#include "support/pdf_fixtures.h"
#include "support/test_tls.h"
#include "support/quick_items.h"

#include <QDir>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace Qt::StringLiterals;

// Qt Test runs private slots as test functions, and captureLocations is the one slot here, so the
// whole harness is a single test. The other methods are plain members that it calls for one seed
// or another. They share no fields: the window, the fake server and the saving function travel as
// arguments.
class TestScreenshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Prepares the window once, then goes by TAMBREL_SCREENSHOT_SEED. The hub, member and account
    // seeds take their own pictures and return early; the others pass through the common loop over
    // locations first.
    void captureLocations();

private:
    // The pictures go through the `save` function of the caller, which waits for a still window
    // and reports whether the file was written. The callee wraps it in QVERIFY, so a picture that
    // can't be written fails the test.
    void captureMemberScreens(QQuickWindow *window, FakeEnsembleServer &server, const QList<QSize> &sizes,
                              const QStringList &themes, const std::function<bool(const QString &)> &save);
    // Takes the folder instead of a `save` function because it is called before captureLocations
    // has built one. It reads the window sizes and themes itself and names its files with the
    // prefix "hub-".
    void captureHub(QQuickWindow *window, FakeEnsembleServer &server, const QString &dir);
    // The member's setlists, a running order and the sync page mid-sync, at one size and theme.
    void captureMemberSetlistsAndSync(QQuickWindow *window, FakeEnsembleServer &server, const QString &tail,
                                      const std::function<bool(const QString &)> &save, const QString &id,
                                      const QString &concert, const QStringList &filesFor);
};

using testsupport::clickItem;
using testsupport::findVisual;

namespace {
// One sample location per route.
QStringList sampleLocations()
{
    // The same three parameters are offered for each route, whichever of them its path uses, so a
    // new route that needs another parameter must have it added here.
    QStringList out;
    const QVariantMap params{{u"id"_s, u"e1"_s}, {u"titleId"_s, u"t1"_s}, {u"setlistId"_s, u"s1"_s}};
    for (const RouteDefinition &route : routeTable()) {
        QVariantMap p = params;
        // The setlist editor is visited with a number for its id in place of "e1". The location
        // appended after the loop visits it again with "abc", an id that is not a number.
        if (route.name == u"setlist-edit"_s)
            p.insert(u"id"_s, u"1"_s);
        out.append(routeLocation(route.name, p));
    }
    // Neither of these two comes from the route table: a setlist id that is no number, and a path
    // made up to match no page. They put the pages for bad locations among the pictures.
    out.append(u"/setlists/abc/edit"_s);
    out.append(u"/no/such/page"_s);
    return out;
}

// Turns a location into a flat file name. "/ensembles/e1/titles/t1" in the light theme at 1280x800
// loses its leading slash, has its other slashes replaced, and becomes
// "ensembles_e1_titles_t1-light-1280x800.png".
QString fileNameFor(const QString &location, const QString &theme, const QSize &size)
{
    // The root location is a lone slash, which would leave an empty name once the slash is cut, so
    // it is called "home".
    QString name = location == u"/"_s ? u"home"_s : location.mid(1);
    // A whole run of other characters becomes one underscore, so a query or a slash can neither
    // create a subfolder nor break the name.
    name.replace(QRegularExpression(u"[^A-Za-z0-9_-]+"_s), u"_"_s);
    // The two strings are put in together, in one pass, and the numbers after them. A percent sign
    // in the theme's text is therefore not taken for a place marker while the name is being filled
    // in.
    return u"%1-%2-%3x%4.png"_s.arg(name, theme).arg(size.width()).arg(size.height());
}

// The title editor of an admin: a title with a server file and a server
// tacet mark, then files dropped in (matched, one left in the tray) and a
// tacet mark added.
void captureTitleEditor(FakeEnsembleServer &server, QQuickWindow *window, const QList<QSize> &sizes,
                        const QStringList &themes, const std::function<bool(const QString &)> &save)
{
    // Alex creates the ensemble and is the account signed in below, so the editor opens with an
    // admin's rights. The part ids are kept by name because the server hands them out and the
    // marks further down need them.
    const QString alex = server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex Morgan"_s);
    const QString ensembleId = server.addEnsemble(u"Riverside Big Band"_s, alex);
    QHash<QString, QString> parts;
    for (const QString &p : {u"Alto Sax 1"_s, u"Alto Sax 2"_s, u"Tenor Sax 1"_s, u"Tenor Sax 2"_s, u"Bari Sax"_s,
                             u"Trumpet 1"_s, u"Trumpet 2"_s, u"Trumpet 3"_s, u"Trombone 1"_s, u"Trombone 2"_s,
                             u"Bass Trombone"_s, u"Guitar"_s, u"Piano"_s, u"Bass"_s, u"Drums"_s, u"Vibes"_s})
        parts.insert(p, server.addPart(ensembleId, p));
    const QString title = server.addTitle(ensembleId, u"Moanin'"_s);
    // Two parts start with a file on the server: Trumpet 1, which later gets a second file dropped
    // on it, and Piano, which is later marked for removal. The long file name of the piano part
    // shows how the editor cuts text.
    server.addFile(ensembleId, title, parts.value(u"Trumpet 1"_s), FakeEnsembleServer::pdf(u"tp1"_s),
                   u"Moanin - Trumpet 1.pdf"_s);
    server.addFile(ensembleId, title, parts.value(u"Piano"_s), FakeEnsembleServer::pdf(u"pno"_s),
                   u"Moanin - Piano (revised for the spring concert, with the new intro and coda).pdf"_s);
    // Written straight into the server's state before the sign-in, so the editor finds this tacet
    // mark already there, in contrast to the Guitar mark that is staged in the grid below.
    server.state().ensemble(ensembleId)->title(title)->tacets.insert(parts.value(u"Vibes"_s), u"Sit out"_s);
    // A failed QVERIFY returns from this function alone, not from the test slot. The caller
    // returns straight after this call, so nothing else runs on a half prepared window.
    QVERIFY(AccountRepository::of(window));
    testsupport::await(AccountRepository::of(window)->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
    const QString location = u"/ensembles/"_s + ensembleId + u"/titles/"_s + title;
    for (const QSize &size : sizes) {
        window->resize(size);
        for (const QString &theme : themes) {
            serviceFor<AppSettings>(window)->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                        : AppSettings::ThemeMode::Light);
            // The title page is left and entered again in each pass, since going to the location
            // already shown would not open it anew for the next size or theme.
            serviceFor<Router>(window)->go(u"/library"_s);
            QTest::qWait(300);
            serviceFor<Router>(window)->go(location);
            // The drop zone is taken as the sign that the title has loaded. If it does not appear
            // in 20 seconds, a picture of whatever is shown is saved first, to help find the
            // cause, and then the test fails.
            if (!QTest::qWaitFor([&] { return findVisual(window->contentItem(), u"dropZone"_s) != nullptr; },
                                 20000)) {
                save(u"ensembles-title-failed.png"_s);
                QFAIL("the title editor did not show");
            }
            QTest::qWait(700);
            const QString tail = u"-%1-%2x%3.png"_s.arg(theme).arg(size.width()).arg(size.height());
            // Taken before anything is staged, so this picture shows the title as the server holds
            // it; the grid picture below shows the same title with the changes pending.
            QVERIFY(save(u"ensembles-title-detail"_s + tail));
            // Looked up in each pass after the navigation and not kept from the pass before,
            // because the page and its view model may have been replaced in between.
            auto *vm = window->findChild<TitleDetailViewModel *>(u"titleDetailViewModel"_s);
            QVERIFY(vm && vm->grid());
            TitleAssemblyGridState *grid = vm->grid();
            grid->setAnimated(false);
            QList<std::pair<QByteArray, QString>> files;
            // Ten names that try the matching. Several are shortened, such as "Alto 1" for Alto
            // Sax 1 and "Bone 1" for Trombone 1. "Trumpet 1" meets a part that already has a
            // server file, and "Scan 0001" names no part, so it is the one left in the tray.
            for (const QString &name : {u"Moanin - Alto 1.pdf"_s, u"Moanin - Alto 2.pdf"_s, u"Moanin - Tenor 1.pdf"_s,
                                        u"Moanin - Bari.pdf"_s, u"Moanin - Trumpet 2.pdf"_s, u"Moanin - Bone 1.pdf"_s,
                                        u"Moanin - Bass Trombone.pdf"_s, u"Moanin - Drums.pdf"_s,
                                        u"Moanin - Trumpet 1.pdf"_s, u"Scan 0001.pdf"_s})
                files.append({FakeEnsembleServer::pdf(name), name});
            // The intake is asynchronous and is awaited before the marks are set, so the files
            // have found their parts by the time the picture is taken.
            testsupport::await(grid->intake(files));
            // Guitar has neither a server file nor a staged one, and Piano has a server file that
            // no dropped file replaces. The two marks therefore add a staged tacet and a staged
            // removal to the states in the picture.
            grid->markTacet(parts.value(u"Guitar"_s), u"Until letter C"_s);
            grid->markRemoveExisting(parts.value(u"Piano"_s));
            QTest::qWait(500);
            QVERIFY(save(u"ensembles-title-grid"_s + tail));
            // A staged file's preview, pushed over the editor.
            grid->cardTapped(parts.value(u"Drums"_s));
            // A preview that does not open costs one picture and a warning. The rest of the sizes
            // and themes are still captured.
            if (QTest::qWaitFor([&] { return findVisual(window->contentItem(), u"stagedPdfPages"_s) != nullptr; }, 5000)) {
                QTest::qWait(1200);
                QVERIFY(save(u"ensembles-title-preview"_s + tail));
            } else {
                qWarning("screenshots: the staged file's preview did not open");
            }
        }
    }
}

// Until nothing moves that a picture would catch half way: the router's page
// transition, the pop-ups' enter and exit transitions and the theme's colour
// fade. Each is waited for on its own state, never on the clock, so a loaded
// machine only takes longer.
void waitUntilStill(QQuickWindow *window)
{
    // Three separate questions, each asked of live state: is the router changing pages, is a
    // pop-up between closed and open, and is the background still on its way to the theme's
    // colour. A picture may be taken when all three answer no.
    QQuickItem *root = window->contentItem();
    auto pageMoving = [root] {
        // While no router view is found there is no page transition to wait for, so a missing view
        // counts as still.
        QQuickItem *view = findVisual(root, u"routerView"_s);
        return view && view->property("busy").toBool();
    };
    auto popupMoving = [window] {
        // Open is reported only once the enter transition is over; a pop-up
        // that is visible and not open is coming or going.
        for (QObject *popup : window->findChildren<QObject *>()) {
            // A pop-up at rest has both properties equal: both true when open, both false when
            // closed. Visible but not opened means it is entering or leaving. Tool tips are left
            // out, so a passing hint can't hold up a picture.
            if (popup->inherits("QQuickPopup") && !popup->inherits("QQuickToolTip")
                && popup->property("visible").toBool() != popup->property("opened").toBool())
                return true;
        }
        return false;
    };
    auto colourFading = [window] {
        // During the fade the window's colour lies between the old and the new surface, so it
        // equals the theme's surface only at the end. A theme that did not change compares equal
        // at once and costs no wait.
        return window->property("backgroundColour").value<QColor>() != serviceFor<Theme>(window)->surface();
    };
    // The three are tested in the same poll because one can start as another ends, for instance a
    // pop-up that opens after a page change. Running out of time gives a warning and the picture
    // is still taken.
    if (!QTest::qWaitFor([&] { return !pageMoving() && !popupMoving() && !colourFading(); }, 20000))
        qWarning("screenshots: the window was still moving after 20 s");
    // Items can still have layout work queued after the last animation has ended. Waiting for the
    // polish step lets that work finish before the window is grabbed.
    QQuickTest::qWaitForPolish(window);
}

// Reads sizes written as "1280x800 390x844", parted by spaces. An entry counts only if it has two
// parts that are both positive numbers: "1280" has one part and "0x600" has no width, so both are
// dropped without a message.
QList<QSize> windowSizes()
{
    QList<QSize> out;
    for (const QString &s : qEnvironmentVariable("TAMBREL_SCREENSHOT_SIZES").split(u' ', Qt::SkipEmptyParts)) {
        const QStringList wh = s.split(u'x');
        if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
            out.append(QSize(wh[0].toInt(), wh[1].toInt()));
    }
    // This covers an unset variable as well as one in which no entry was usable, so callers always
    // get at least one size to loop over.
    if (out.isEmpty())
        out.append(QSize(1280, 800));
    return out;
}
} // namespace

// The order of the set-up matters: environment first, then the data folder, the fake server, the
// services, the engine and at last the window. Local objects are destroyed in the reverse order,
// so the QML engine goes before the services it uses, and the temporary folder goes last.
void TestScreenshots::captureLocations()
{
    const QString dir = qEnvironmentVariable("TAMBREL_SCREENSHOT_DIR");
    // An ordinary test run ends here as skipped, before a folder, server or window has been made.
    if (dir.isEmpty())
        QSKIP("screenshots are taken only by scripts/screenshots");
    QDir().mkpath(dir);
    // Locations named in the environment take the place of the sample ones. The ensemble and
    // titles seeds below look at the same variable again, so that their own choice of pages never
    // replaces an explicit one.
    QStringList locations = qEnvironmentVariable("TAMBREL_SCREENSHOT_ROUTES").split(u' ', Qt::SkipEmptyParts);
    if (locations.isEmpty())
        locations = sampleLocations();
    // Only the exact word "dark" selects the dark mode wherever a theme is applied; another word
    // is drawn light. The file name carries the word as it was given.
    QStringList themes = qEnvironmentVariable("TAMBREL_SCREENSHOT_THEMES").split(u' ', Qt::SkipEmptyParts);
    if (themes.isEmpty())
        themes = {u"light"_s};

    // A fresh user: no database or setting of the machine's own user is touched.
    QTemporaryDir dataDir;
    // Set before the services are built, as a settings object made earlier would already have
    // found its path. The folder is declared ahead of the services, so it outlives them and is
    // deleted once nothing uses it.
    qputenv("XDG_CONFIG_HOME", dataDir.filePath(u"config"_s).toUtf8());
    // On unless the variable is exactly "0". It matters only for a run that gets past the seeds,
    // where it decides whether the first reading at the end takes place.
    const bool reading = qEnvironmentVariable("TAMBREL_SCREENSHOT_READING", u"1"_s) != u"0"_s;
    // Seeds served by the fake server: TAMBREL_SCREENSHOT_SEED=account
    // captures the account pages and the deletion dialog, each with an error
    // shown; =member signs a member of an ensemble in, syncs it and captures
    // the member's reader and chart list; =titles captures the title editor
    // with files staged; =ensemble serves an ensemble (members, requests,
    // invitations, parts, charts, setlists, a plan) to the admin pages, with
    // the join code sheet and its card. The account repository is made at
    // start-up and keeps the server it was made for: the server comes first.
    const QString seed = qEnvironmentVariable("TAMBREL_SCREENSHOT_SEED");
    // At most one of these flags is true, since all compare the same text. With none of them set,
    // and without the library seed, the run shows a fresh user's app.
    const bool accountSeeded = seed == u"account"_s;
    const bool memberSeeded = seed == u"member"_s;
    const bool titlesSeeded = seed == u"titles"_s;
    const bool ensembleSeeded = seed == u"ensemble"_s;
    // =hub signs an account in and captures the account hub, its sheets and
    // the creation wizard.
    const bool hubSeeded = seed == u"hub"_s;
    // Built in every run but started only for the seeds that need it. The references below are
    // other names for this one object, so data added through one is seen through all.
    FakeEnsembleServer accountServer;
    FakeEnsembleServer &memberServer = accountServer;
    FakeEnsembleServer &titlesServer = accountServer;
    FakeEnsembleServer &server = accountServer;
    // Left empty when no server is started, and passed on like that in the account options.
    std::optional<ApiEndpoint> endpoint;
    if (accountSeeded || memberSeeded || titlesSeeded || ensembleSeeded || hubSeeded) {
        QVERIFY(accountServer.start());
        // The base URL is read only after the server has started. The client configuration comes
        // from the shared test certificates, which lets the app's TLS connections accept this
        // server.
        endpoint = ApiEndpoint{accountServer.baseUrl(), TestTls::shared().clientConfiguration()};
    }
    // The setlists' order by time is fixed by a clock that never reads the
    // same twice, not by waiting.
    AppServices services(AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>(),
                                              .databaseDirectory = dataDir.path(),
                                              .databaseClock = testsupport::DbTestEnv::steppingClock(),
                                              .accountOptions = {.endpoint = endpoint}});
    QQmlApplicationEngine engine;
    prepareQmlEngine(&engine, services);
    engine.load(QUrl(u"qrc:/qt/qml/Tambrel/app/Main.qml"_s));
    // A Main.qml that fails to load leaves no root object, so the test stops here with a clear
    // message and the cast below has an object to work on.
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    // The window manager is given the window before it is asked to show it. The wait for exposure
    // follows because a window that is not exposed yet has nothing dependable to grab.
    services.windowManager()->ensureInitialized(window);
    services.windowManager()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->setProperty("started", true);
    auto *restart = window->findChild<RestartWidget *>(u"restartWidget"_s);
    // The content is loaded on its own time, so its presence is polled. What follows looks for
    // items inside that content.
    QTRY_VERIFY(restart->item());
    // Opening derives the database's page key, slow in a sanitizer build.
    QTRY_VERIFY_WITH_TIMEOUT(services.accountScope()->current()
                                 && services.accountScope()->current()->status() != AccountScopeState::Opening,
                             120000);

    // Leaves before the locations and the `save` function are set up, as the hub capture needs
    // neither of them.
    if (hubSeeded) {
        captureHub(window, accountServer, dir);
        return;
    }

    // TAMBREL_SCREENSHOT_SEED=library fills the fresh library with a few charts
    // and setlists, so that the list pages show content.
    const bool seeded = qEnvironmentVariable("TAMBREL_SCREENSHOT_SEED") == u"library"_s;
    // This seed needs no server: the content goes straight into the local database of the scope
    // that is current, through the same repositories the pages read from.
    if (seeded && services.accountScope()->current()) {
        MusicRepository *music = services.accountScope()->current()->musicRepository();
        SetlistRepository *setlists = services.accountScope()->current()->setlistRepository();
        // One PDF serves for all five charts; the names alone differ. The long name in the list is
        // there to show how a row cuts its text.
        const QByteArray pdf = makeTestPdf(2);
        const QStringList charts = {u"Autumn Leaves.pdf"_s, u"Blue Bossa - lead sheet.pdf"_s,
                                    u"Take the A Train (Bb trumpet, second part with a long title to cut).pdf"_s,
                                    u"Waltz in D.pdf"_s, u"So What.pdf"_s};
        // Runs parallel to `charts`, so an index picks the same chart in both: ids[3] is "Waltz in
        // D".
        QList<qint64> ids;
        for (const QString &name : charts)
            ids << testsupport::await(music->addPdf(pdf, name));
        // One chart out of five has been opened, so the list shows opened and untouched charts
        // side by side.
        testsupport::await(music->markOpened(ids.first()));
        // This must stay the first setlist created in the fresh database: the running order
        // captured further down asks for setlist 1 under the name "Friday gig".
        const qint64 gig = testsupport::await(setlists->create(u"Friday gig"_s));
        // The running order comes out as Waltz in D, Blue Bossa, Take the A Train, Autumn Leaves.
        // It differs from the order in which the charts were added, so the picture shows that a
        // setlist keeps its own order.
        for (int i : {3, 1, 2, 0})
            testsupport::await(setlists->addFile(gig, ids[i]));
        const qint64 rehearsal = testsupport::await(setlists->create(u"Rehearsal"_s));
        testsupport::await(setlists->addFile(rehearsal, ids[4]));
    }
    // Declared outside the block because the dialogs, the join sheet and the drawer captured after
    // the common loop need the id too.
    QString ensembleId;
    if (ensembleSeeded) {
        const QString alex = server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex Morgan"_s);
        ensembleId = server.addEnsemble(u"Riverside Big Band"_s, alex);
        QStringList parts;
        // The order of this list carries meaning. Members, files and tacet marks below pick their
        // parts by index, from 0 for Trumpet 1 to 5 for Drums.
        for (const QString &p : {u"Trumpet 1"_s, u"Trumpet 2"_s, u"Alto Sax"_s, u"Tenor Sax"_s, u"Piano"_s, u"Drums"_s})
            parts << server.addPart(ensembleId, p);
        // Added first and empty, because its charts do not exist yet. Later lines reach it as the
        // first setlist and fill it once the titles have their ids, so another setlist must not be
        // added ahead of it.
        server.addSetlist(ensembleId, u"Spring concert"_s, {});
        const QString mia = server.addUser(u"mia.chen@example.org"_s, u"pass-word-1"_s, u"Mia Chen"_s);
        const QString joe = server.addUser(u"joe@example.org"_s, u"pass-word-1"_s, u"Joe Park"_s);
        // Gus is added without a display name, unlike the others, so the members page also has a
        // row that can show no name.
        const QString gus = server.addUser(u"gus.w@example.org"_s, u"pass-word-1"_s);
        const QString ana = server.addUser(u"ana@example.org"_s, u"pass-word-1"_s, u"Ana Ruiz"_s);
        const QString rita = server.addUser(u"rita.gomez@example.org"_s, u"pass-word-1"_s, u"Rita Gomez"_s);
        // The members differ on purpose: Mia plays two parts, Joe is a user with none, and Gus and
        // Ana are guests with one part each.
        server.addMember(ensembleId, mia, u"user"_s, {parts[0], parts[1]});
        server.addMember(ensembleId, joe, u"user"_s);
        server.addMember(ensembleId, gus, u"guest"_s, {parts[4]});
        server.addMember(ensembleId, ana, u"guest"_s, {parts[2]});
        // What the server's helper calls take no argument for is set through this pointer,
        // directly in the server's record of the ensemble.
        fake::Ensemble *e = server.state().ensemble(ensembleId);
        // Mia alone gets a sync time and Ana alone is tied to a setlist, so the list has a row
        // with and without each of these details.
        e->member(mia)->lastSyncedAt = u"2026-03-05T19:42:00"_s;
        e->member(ana)->setlistIds = {e->setlists.first().id};
        // Rita has an account and asks to join but is no member. Sam, invited below, is known by
        // an email address alone, with no account on the server.
        e->joinRequests.append({u"r-rita"_s, rita});
        e->invites.append({u"i-sam"_s, u"sam@example.org"_s, u"user"_s, u"pending"_s});
        const QString title = server.addTitle(ensembleId, u"Moanin'"_s);
        // 38 times 1048576 makes 39845888 bytes, while the files added below hold a few bytes
        // each. Nearly all the storage this ensemble uses therefore comes from this one file.
        server.addFile(ensembleId, title, parts[0], QByteArray(38 * 1048576, 'x'), u"moanin-tp1.pdf"_s);
        // Charts in every state of completeness, for the charts page and the setlist editor.
        QStringList titles{title};
        // The two numbers are files and tacet marks out of six parts. Blue Bossa with 6 and 0, and
        // Take the A Train with 5 and 1, are complete; Cantaloupe Island with 4 and 1 lacks one
        // part; Blues for trumpet lacks four; Autumn Leaves has nothing.
        const QList<std::tuple<QString, QString, QString, int, int>> charts{
            {u"Blue Bossa"_s, u"Kenny Dorham"_s, u"arr. J. Park"_s, 6, 0},
            {u"Cantaloupe Island"_s, u"Herbie Hancock"_s, {}, 4, 1},
            {u"Take the A Train"_s, u"Billy Strayhorn"_s, u"arr. M. Chen"_s, 5, 1},
            {u"Autumn Leaves"_s, {}, {}, 0, 0},
            {u"Blues for trumpet"_s, {}, u"arr. A. Morgan"_s, 2, 0}};
        for (const auto &[name, composer, arranger, files, tacets] : charts) {
            const QString t = server.addTitle(ensembleId, name);
            fake::Title *rec = e->title(t);
            rec->composer = composer;
            rec->arranger = arranger;
            // Files fill the parts from the front and tacet marks from the back. With 4 and 1,
            // parts 0 to 3 get a file, Drums a tacet mark, and Piano stays open. The two numbers
            // must not add up to more than six, or a part would get both.
            for (int i = 0; i < files; ++i)
                server.addFile(ensembleId, t, parts[i], QByteArray("%PDF-1.4 ") + name.toUtf8() + QByteArray::number(i),
                               u"part.pdf"_s);
            for (int i = 0; i < tacets; ++i)
                rec->tacets.insert(parts[5 - i], u"Tacet"_s);
            titles << t;
        }
        // Index 0 is Moanin' and the table's rows follow from 1, so this order reads Blue Bossa,
        // Take the A Train, Moanin', Cantaloupe Island: complete charts mixed with incomplete
        // ones.
        e->setlists.first().titleIds = {titles[1], titles[3], titles[0], titles[2]};
        // Together the three setlists cover one with charts and no date, one with charts and a
        // date, and one that is empty.
        const QString festival = server.addSetlist(ensembleId, u"Summer festival"_s, {titles[2], titles[5]});
        e->setlist(festival)->eventDate = u"2026-06-21"_s;
        server.addSetlist(ensembleId, u"Rehearsal 12 May"_s, {});
        // The admin and content pages reach the server through the account.
        testsupport::await(AccountViewModel::of(services.account())
                               ->signIn(u"alex@example.org"_s, u"pass-word-1"_s));
        const QString base = u"/ensembles/"_s + ensembleId;
        // These paths can't be a fixed list, as the ensemble and setlist ids are known only at run
        // time. The last one opens the editor of the setlist filled above.
        if (qEnvironmentVariable("TAMBREL_SCREENSHOT_ROUTES").isEmpty())
            locations = {base + u"/members"_s, base + u"/plan"_s, base + u"/titles"_s, base + u"/parts"_s,
                         base + u"/setlists"_s, base + u"/setlists/"_s + e->setlists.first().id};
    }
    // With no locations the common loop below does nothing, and the run goes on to the title
    // editor. Locations named in the environment are still captured before it.
    if (titlesSeeded && qEnvironmentVariable("TAMBREL_SCREENSHOT_ROUTES").isEmpty())
        locations.clear();
    const QDir out(dir);
    // Waits for stillness itself, so callers need fixed pauses only for things it can't see, such
    // as content that is still loading. It returns false when the file can't be written and leaves
    // it to the caller to fail the test.
    auto save = [&](const QString &name) {
        waitUntilStill(window);
        const QImage image = window->grabWindow();
        const QString file = out.filePath(name);
        if (!image.save(file))
            return false;
        qInfo().noquote() << "saved" << file;
        return true;
    };
    const QList<QSize> sizes = windowSizes();
    // Returns afterwards, so the sample locations and the first reading are left out for a member.
    if (memberSeeded) {
        captureMemberScreens(window, memberServer, sizes, themes, save);
        return;
    }

    if (accountSeeded) {
        // Alex is the sole admin of both ensembles and Mia an ordinary member. This is what makes
        // the server refuse to delete Alex's account at the end of each pass, even with the right
        // password.
        const QString alex = accountServer.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex Morgan"_s);
        const QString mia = accountServer.addUser(u"mia@example.org"_s, u"pass-word-1"_s, u"Mia Chen"_s);
        for (const QString &name : {u"Riverside Big Band"_s, u"Chamber Strings"_s})
            accountServer.addMember(accountServer.addEnsemble(name, alex), mia, u"user"_s);
        AccountRepository *repo = testsupport::await(services.accountHolder()->repository());
        auto account = AccountViewModel::of(repo);
        QQuickItem *root = window->contentItem()->parentItem();
        // The view model of the page on top, once the page stands.
        // Until the page of that name stands.
        auto waitForPage = [&](const QString &name) {
            // The outcome of the wait is not checked: after ten seconds the capture goes on with
            // what is there. The fixed pause after it gives the new page time to settle.
            QTest::qWaitFor([&] { return window->findChild<QQuickItem *>(name) != nullptr; }, 10000);
            QTest::qWait(600);
        };
        // Finds a view model by its object name anywhere below the window, polling because it
        // comes into being with its page. The result is null if ten seconds pass without it.
        auto vmOf = [&](const QString &objectName) -> QObject * {
            QObject *vm = nullptr;
            QTest::qWaitFor([&] { return (vm = window->findChild<QObject *>(objectName)) != nullptr; }, 10000);
            return vm;
        };
        // What a user would have typed before pressing the button.
        auto typed = [&](const QString &field, const QString &text) {
            // The editable item inside a field is named after the field, so "signInEmail" is
            // sought as "signInEmailInput". Pages lower in the stack may hold items of the same
            // name; the check for visibility keeps their text unchanged.
            for (QQuickItem *input : window->findChildren<QQuickItem *>(field + u"Input"_s)) {
                if (input->isVisible())
                    input->setProperty("text", text);
            }
        };
        // The flag has to be up by the time the call that starts the work returns, or this wait
        // would end at once. The short pause afterwards lets the error appear.
        auto idle = [&](QObject *vm, const char *flag) {
            QTest::qWaitFor([&] { return !vm->property(flag).toBool(); }, 10000);
            QTest::qWait(300);
        };
        for (const QSize &size : sizes) {
            window->resize(size);
            for (const QString &theme : std::as_const(themes)) {
                services.settings()->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                            : AppSettings::ThemeMode::Light);
                const QString tail = u"-%1-%2x%3.png"_s.arg(theme).arg(size.width()).arg(size.height());
                // Sign-in is pushed above the library, so each pass starts from the same stack
                // whatever page the last one ended on.
                services.router()->go(u"/library"_s);
                services.router()->push(u"/signin"_s);
                waitForPage(u"page-signin"_s);
                QObject *vm = vmOf(u"signInViewModel"_s);
                typed(u"signInEmail"_s, u"alex@example.org"_s);
                typed(u"signInPassword"_s, u"not-the-password"_s);
                // The view model is called directly with the values as arguments; the text put in
                // the fields above is there for the picture. The two must be kept the same, or the
                // error shown would not belong to the input shown.
                QMetaObject::invokeMethod(vm, "submit", Q_ARG(QString, u"alex@example.org"_s),
                                          Q_ARG(QString, u"not-the-password"_s));
                idle(vm, "busy");
                QVERIFY(save(u"account-signin-error"_s + tail));

                services.router()->go(u"/register"_s);
                waitForPage(u"page-register"_s);
                vm = vmOf(u"registerViewModel"_s);
                // An incomplete address and a short password. No request is waited for here, just
                // a short pause, unlike the sign-in above, where the answer comes from the server.
                typed(u"registerEmail"_s, u"sam@example"_s);
                typed(u"registerPassword"_s, u"short"_s);
                QMetaObject::invokeMethod(vm, "submit", Q_ARG(QString, u"sam@example"_s), Q_ARG(QString, u"short"_s),
                                          Q_ARG(QString, u"Sam"_s));
                QTest::qWait(300);
                QVERIFY(save(u"account-register-error"_s + tail));

                // The verify page needs a registration under way, so one is begun through the
                // session. The code the server expects is then set to 424242, which makes the
                // 123456 entered below certain to be wrong.
                testsupport::await(repo->session().beginRegistration(u"Sam"_s, u"sam@example.org"_s, u"pass-word-2"_s));
                services.router()->go(u"/verify"_s);
                waitForPage(u"page-verify"_s);
                vm = vmOf(u"verifyViewModel"_s);
                accountServer.state().registrationCodes.insert(u"sam@example.org"_s, u"424242"_s);
                typed(u"verifyCode"_s, u"123456"_s);
                QMetaObject::invokeMethod(vm, "verify", Q_ARG(QString, u"123456"_s));
                idle(vm, "verifying");
                QVERIFY(save(u"account-verify-error"_s + tail));
                // Ends the pending registration, so the reset pages start clean and the next size
                // or theme can begin the same registration again.
                repo->session().leaveFlows();

                services.router()->go(u"/forgot-password"_s);
                waitForPage(u"page-forgot-password"_s);
                vm = vmOf(u"resetViewModel"_s);
                // An address of blanks brings up the email error. The same page and view model
                // then carry on with a real address, so the three reset pictures depend on this
                // order: email error, code step, code error.
                QMetaObject::invokeMethod(vm, "sendCode", Q_ARG(QString, u"  "_s));
                QTest::qWait(300);
                QVERIFY(save(u"account-reset-email-error"_s + tail));
                typed(u"resetEmail"_s, u"alex@example.org"_s);
                QMetaObject::invokeMethod(vm, "sendCode", Q_ARG(QString, u"alex@example.org"_s));
                idle(vm, "busy");
                QVERIFY(save(u"account-reset-code"_s + tail));
                typed(u"resetCode"_s, u"000000"_s);
                typed(u"resetNewPassword"_s, u"a-new-password"_s);
                QMetaObject::invokeMethod(vm, "setNewPassword", Q_ARG(QString, u"000000"_s),
                                          Q_ARG(QString, u"a-new-password"_s));
                idle(vm, "busy");
                QVERIFY(save(u"account-reset-code-error"_s + tail));
                // Drops the unfinished reset before the sign-in that follows, so no flow is left
                // open behind the dialog or for the next pass.
                repo->session().leaveFlows();

                // The deletion dialog over the library: a wrong password, then
                // the refusal of a sole admin.
                testsupport::await(account->signIn(u"alex@example.org"_s, u"pass-word-1"_s));
                services.router()->go(u"/library"_s);
                QTest::qWait(600);
                QQmlComponent component(&engine);
                // The dialog is written as a small inline component, since the harness opens it
                // without going through the hub.
                component.setData("import QtQuick\nimport Tambrel\nDeleteAccountDialog { destroyOnClose: true }", {});
                // The first password is refused as wrong. The second is right, but Alex is the
                // only admin of two ensembles, so the account survives and can sign in again in
                // the next pass.
                for (const QString &password : {u"wrong"_s, u"pass-word-1"_s}) {
                    QObject *dialog = component.create();
                    QVERIFY2(dialog, qPrintable(component.errorString()));
                    // As a child of the window the dialog is reached by the searches that start
                    // there, including the one that fills in its password field.
                    dialog->setParent(window);
                    // It destroys itself once closed, as a dialog the hub opens does.
                    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::JavaScriptOwnership);
                    // This is the visual parent, which is separate from the owner set above. A
                    // pop-up needs it to know the window it is to be shown in.
                    dialog->setProperty("parent", QVariant::fromValue(window->contentItem()));
                    QMetaObject::invokeMethod(dialog, "open");
                    QTest::qWait(500);
                    vm = dialog->findChild<QObject *>(u"deleteAccountViewModel"_s);
                    typed(u"deleteAccountPassword"_s, password);
                    QMetaObject::invokeMethod(vm, "deleteAccount", Q_ARG(QString, password));
                    idle(vm, "busy");
                    QVERIFY(save((password == u"wrong"_s ? u"account-delete-error"_s : u"account-delete-sole-admin"_s) +
                                 tail));
                    // Closed before the next password is tried, so there is never a second dialog
                    // of this kind with a field of the same name on show.
                    QMetaObject::invokeMethod(dialog, "close");
                    QTest::qWait(400);
                }
                // The next pass begins with the sign-in page again and needs the account signed
                // out.
                testsupport::await(account->signOut());
            }
        }
        return;
    }

    // The common loop: each size, then each theme, then each location, without restarting the app.
    // It serves the run without a seed, the library and ensemble seeds, and the titles seed when
    // locations were named.
    for (const QSize &size : sizes) {
        window->resize(size);
        for (const QString &theme : std::as_const(themes)) {
            services.settings()->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                        : AppSettings::ThemeMode::Light);
            for (const QString &location : std::as_const(locations)) {
                services.router()->go(location);
                // The page as it stands once loaded: its spinners gone (or,
                // for a page that keeps one, after five seconds).
                QTest::qWaitFor([&] {
                    // One visible, running spinner anywhere in the content is enough to go on
                    // waiting. The result is ignored, so a page that spins for good is captured
                    // all the same after the five seconds.
                    for (QQuickItem *item : window->contentItem()->findChildren<QQuickItem *>()) {
                        if (item->inherits("QQuickBusyIndicator") && item->isVisible()
                            && item->property("running").toBool())
                            return false;
                    }
                    return true;
                }, 5000);
                if (ensembleSeeded) {
                    // The admin pages load from the server first.
                    QTRY_VERIFY_WITH_TIMEOUT([&] {
                        // One name of the list being visible is enough, as each page shows its
                        // own. The macro evaluates the lambda again on every poll. A location
                        // whose page shows none of these items fails the test after 20 seconds, so
                        // a new admin page needs its item's name here.
                        for (const char *name : {"membersList", "planContent", "titlesList", "partsList",
                                                 "setlistsList", "editorPanes"}) {
                            QQuickItem *item = findVisual(window->contentItem(), QString::fromLatin1(name));
                            if (item && item->isVisible())
                                return true;
                        }
                        return false;
                    }(), 20000);
                    QTest::qWait(300);
                }
                QVERIFY(save(fileNameFor(location, theme, size)));
            }
        }
    }
    if (seeded) {
        // A setlist's running order, pushed above the setlists page.
        for (const QSize &size : sizes) {
            // Both the list of setlists and the page above it are opened anew in each pass, so the
            // earlier page can't stay in the stack under the new one.
            window->resize(size);
            for (const QString &theme : std::as_const(themes)) {
                services.settings()->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                            : AppSettings::ThemeMode::Light);
                services.router()->go(u"/setlists"_s);
                QTest::qWait(300);
                // The number 1 is the id of "Friday gig", the first setlist the seed created in an
                // empty database. The name is handed over with it.
                services.router()->pushPage(u"setlist-running-order"_s,
                                             u"features/setlists/views/SetlistRunningOrderPage.qml"_s,
                                             {{u"setlistId"_s, 1}, {u"setlistName"_s, u"Friday gig"_s}});
                QTest::qWait(700);
                QVERIFY(save(u"setlists-running-order-%1-%2x%3.png"_s.arg(theme).arg(size.width()).arg(size.height())));
            }
        }
    }
    if (ensembleSeeded) {
        // The part name dialog over the parts page.
        for (const QSize &size : sizes) {
            window->resize(size);
            for (const QString &theme : std::as_const(themes)) {
                services.settings()->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                            : AppSettings::ThemeMode::Light);
                // Going back to the parts page in every pass gives the dialog the same background,
                // whichever picture came before.
                services.router()->go(u"/ensembles/"_s + ensembleId + u"/parts"_s);
                QTRY_VERIFY_WITH_TIMEOUT(findVisual(window->contentItem(), u"partsList"_s)
                                             && findVisual(window->contentItem(), u"partsList"_s)->isVisible(),
                                         20000);
                QTest::qWait(600);
                clickItem(window, findVisual(window->contentItem(), u"addPartButton"_s));
                // A dialog is not a descendant of the content item but lives in an overlay beside
                // it, so the search starts one level up. The content item itself is used if it has
                // no parent.
                QQuickItem *root = window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                                       : window->contentItem();
                // Without the name field there is nothing to show, so this size and theme is
                // passed over and the next one is tried.
                if (!QTest::qWaitFor([&] { return findVisual(root, u"contentNameField"_s) != nullptr; }, 5000))
                    continue;
                QTest::qWait(500);
                QVERIFY(save(u"ensembles-parts-add-%1-%2x%3.png"_s.arg(theme).arg(size.width()).arg(size.height())));
                // The dialog is cancelled, so no part is added to the server and the list stays
                // the same from one pass to the next.
                QTest::keyClick(window, Qt::Key_Escape);
                QTest::qWait(400);
            }
        }
        // The join code sheet over the members page, and the card it saves.
        QFile card(out.filePath(u"join-card.png"_s));
        // The card is an image the app builds itself, not a picture of the window, so it is
        // written once, outside the loops over size and theme.
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write(join_qr::buildJoinQrImage(server.state().ensemble(ensembleId)->joinCode, u"Riverside Big Band"_s));
        card.close();
        for (const QSize &size : sizes) {
            window->resize(size);
            for (const QString &theme : std::as_const(themes)) {
                services.settings()->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                            : AppSettings::ThemeMode::Light);
                services.router()->go(u"/ensembles/"_s + ensembleId + u"/members"_s);
                // Item lookups are repeated inside the polled expression, because the list may be
                // created only when the server has answered.
                QTRY_VERIFY_WITH_TIMEOUT(findVisual(window->contentItem(), u"membersList"_s)
                                             && findVisual(window->contentItem(), u"membersList"_s)->isVisible(),
                                         20000);
                QTest::qWait(600);
                clickItem(window, findVisual(window->contentItem(), u"inviteButton"_s));
                QQuickItem *root = window->contentItem()->parentItem();
                // Best effort: the sheet is driven by its own page test.
                if (!QTest::qWaitFor([&] { return findVisual(root, u"inviteWithQr"_s) != nullptr; }, 5000)) {
                    qWarning("screenshots: the invite options did not open; no QR sheet capture");
                    continue;
                }
                QTest::qWait(500);
                // The invite options are one pop-up and the sheet with the code another. The
                // second click therefore waits until the first has opened, and both are sought
                // from above the content item.
                clickItem(window, findVisual(root, u"inviteWithQr"_s));
                if (!QTest::qWaitFor([&] {
                        QQuickItem *qr = findVisual(root, u"joinQrCode"_s);
                        return qr && qr->isVisible();
                    }, 20000))
                    continue;
                QTest::qWait(700);
                QVERIFY(save(u"ensembles-members-qr-%1-%2x%3.png"_s.arg(theme).arg(size.width()).arg(size.height())));
                // Closed through its own method, with a pause after it, so that the next pass
                // opens the invite options over an uncovered page.
                QObject *sheet = window->findChild<QObject *>(u"joinQrSheet"_s);
                if (sheet)
                    QMetaObject::invokeMethod(sheet, "close");
                QTest::qWait(400);
            }
        }
        // The drawer in the ensemble once it is synced: its sync tile, join
        // request badge and admin entries.
        AccountRepository *account = services.account();
        // Up to here the admin pages worked against the server with the account alone. The drawer
        // shows the ensemble as the active one, so the app is switched to it now.
        account->switchToEnsemble(ensembleId);
        // All three conditions are needed: during the switch there may be no scope, the former one
        // may still be current, or the new one may still be opening its database. The long limit
        // covers the slow derivation of its key.
        QTRY_VERIFY_WITH_TIMEOUT(services.accountScope()->current()
                                     && services.accountScope()->current()->accountContext().ensembleId() == ensembleId
                                     && services.accountScope()->current()->status() == AccountScopeState::Open,
                                 120000);
        // Awaited to its end, so the drawer's sync tile shows a finished sync in all the pictures
        // that follow.
        testsupport::await(account->ensembleSync().syncEnsemble(ensembleId));
        for (const QSize &size : sizes) {
            window->resize(size);
            for (const QString &theme : std::as_const(themes)) {
                services.settings()->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                            : AppSettings::ThemeMode::Light);
                services.router()->go(u"/library"_s);
                QTest::qWait(600);
                // No pause stands between the click and the picture: saving waits until the
                // drawer, which is a pop-up, has finished its enter transition.
                clickItem(window, findVisual(window->contentItem(), u"appBarMenu"_s));
                QVERIFY(save(u"drawer-ensemble-%1-%2x%3.png"_s.arg(theme).arg(size.width()).arg(size.height())));
                // The account switcher it opens.
                clickItem(window, findVisual(window->contentItem(), u"drawerSwitchButton"_s));
                QVERIFY(save(u"switcher-ensemble-%1-%2x%3.png"_s.arg(theme).arg(size.width()).arg(size.height())));
                // The switcher lies above the drawer and is closed first. Both must be gone before
                // the next pass, whose click on the menu button would otherwise meet an open
                // pop-up.
                if (QObject *switcher = window->findChild<QObject *>(u"accountSwitcher"_s))
                    QMetaObject::invokeMethod(switcher, "close");
                QObject *drawer = window->findChild<QObject *>(u"appDrawer"_s);
                if (drawer)
                    QMetaObject::invokeMethod(drawer, "close");
                QTest::qWait(400);
            }
        }
        return;
    }
    // Follows the common loop, which has run only if locations were named for this seed.
    if (titlesSeeded) {
        captureTitleEditor(titlesServer, window, sizes, themes, save);
        return;
    }
    // What follows needs an empty library with its welcome page, so it is left to a run without a
    // seed, and can be switched off there.
    if (!reading || seeded)
        return;

    // A first reading: the example chart from the welcome page, once (a
    // seeded library shows no welcome page).
    services.router()->go(u"/"_s);
    // The welcome page is awaited by its example button, with a generous limit for a slow machine.
    // The click happens once for all sizes and themes, as the reader then stays open.
    QTRY_VERIFY_WITH_TIMEOUT(findVisual(window->contentItem(), u"welcomeExample"_s), 60000);
    QTest::qWait(600);
    clickItem(window, findVisual(window->contentItem(), u"welcomeExample"_s));
    QTRY_VERIFY_WITH_TIMEOUT(findVisual(window->contentItem(), u"homeReaderShell"_s), 60000);
    QQuickItem *shell = findVisual(window->contentItem(), u"homeReaderShell"_s);
    // The shell's `controller` steers the bars, and the harness calls it by method name from here
    // on. A renamed method would show up as a failed check on the bars, not as an error at build
    // time.
    auto *overlay = shell->property("controller").value<QObject *>();
    // The bars stay until the harness hides them: no timer races the captures.
    shell->setProperty("autoHideSeconds", 0);
    // Filled in once per pass and appended to each picture's name, giving for example
    // "reader-bars-light-1280x800.png".
    const QString suffix = u"-%1-%2x%3.png"_s;
    for (const QSize &size : sizes) {
        window->resize(size);
        for (const QString &theme : std::as_const(themes)) {
            services.settings()->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                        : AppSettings::ThemeMode::Light);
            const QString tail = suffix.arg(theme).arg(size.width()).arg(size.height());
            // The pages are drawn once the reader settled at this size.
            QTest::qWait(1500);
            // toggleControls flips the bars, so it is called only when they are hidden; an
            // unconditional call would hide bars that are already shown. The check after it makes
            // sure the picture has them.
            if (!shell->property("barsVisible").toBool())
                QMetaObject::invokeMethod(overlay, "toggleControls");
            QMetaObject::invokeMethod(overlay, "noteMenuInteraction");
            QTRY_VERIFY(shell->property("barsVisible").toBool());
            QTest::qWait(500);
            QVERIFY(save(u"reader-bars"_s + tail));

            // The chart field belongs to the bars, which is why they have to be shown before it
            // can be clicked to open the picker.
            QQuickItem *field = findVisual(window->contentItem(), u"chartField"_s);
            QVERIFY(field);
            clickItem(window, field);
            QTest::qWait(600);
            QVERIFY(save(u"picker"_s + tail));
            // Leaves the picker without choosing a chart, so the reader is still on the example
            // for the pictures that follow.
            QTest::keyClick(window, Qt::Key_Escape);
            QTest::qWait(400);

            // The optimisation dialog over the reader, once its check is done,
            // then with its clean-ups shown.
            QMetaObject::invokeMethod(overlay, "noteMenuInteraction");
            QTRY_VERIFY(shell->property("barsVisible").toBool());
            // The button can be there and still be disabled, and a click on it would then open
            // nothing, so both conditions are awaited.
            QTRY_VERIFY_WITH_TIMEOUT(findVisual(window->contentItem(), u"enhanceWand"_s)
                                         && findVisual(window->contentItem(), u"enhanceWand"_s)->isEnabled(),
                                     30000);
            clickItem(window, findVisual(window->contentItem(), u"enhanceWand"_s));
            QTRY_VERIFY(findVisual(window->contentItem(), u"optimiseSentence"_s));
            // The wait compares with the exact text shown during the check. If the dialog's
            // wording changes, this must change with it, or the wait would end at once and the
            // picture would show the check still running.
            QTRY_VERIFY_WITH_TIMEOUT(findVisual(window->contentItem(), u"optimiseSentence"_s)->property("text")
                                         != QVariant(u"Checking…"_s),
                                     60000);
            QTest::qWait(600);
            QVERIFY(save(u"optimise"_s + tail));
            clickItem(window, findVisual(window->contentItem(), u"optimiseAdvanced"_s));
            QTest::qWait(600);
            QVERIFY(save(u"optimise-advanced"_s + tail));
            // The dialog is closed from its own button before the bars are hidden, so that the
            // plain reader picture has nothing above the page.
            clickItem(window, findVisual(window->contentItem(), u"optimiseDone"_s));
            QTest::qWait(400);

            // The same flip as above, guarded the other way round: called only if the bars are
            // still shown, it leaves them hidden.
            if (shell->property("barsVisible").toBool())
                QMetaObject::invokeMethod(overlay, "toggleControls");
            QTest::qWait(600);
            QVERIFY(save(u"reader-plain"_s + tail));

            // The other two reading modes, with the bars shown.
            // The page that holds the reader owns its view model.
            HomeViewModel *viewModel = nullptr;
            // Climbs from the shell through its parents until an item's `controller` is a
            // HomePageController. A controller of another class, or none, converts to null and the
            // climb goes on. Reaching the top without a match leaves the view model null, which
            // the check below catches.
            for (QQuickItem *up = shell; up && !viewModel; up = up->parentItem()) {
                if (auto *home = up->property("controller").value<HomePageController *>())
                    viewModel = home->viewModel();
            }
            QVERIFY(viewModel);
            // The numbers are values of PdfViewVariant, cast when they are applied; each is paired
            // with the name of its picture. They must follow the enum if its order changes.
            for (const auto &[variant, name] : {std::pair{0, u"reader-scroll-bars"_s}, std::pair{2, u"reader-halfpage-bars"_s}}) {
                viewModel->setVariant(PdfViewVariant(variant));
                // A change of mode lays the pages out again, so this pause is longer than the
                // others. The bars may have gone meanwhile and are checked anew.
                QTest::qWait(2500);
                if (!shell->property("barsVisible").toBool())
                    QMetaObject::invokeMethod(overlay, "toggleControls");
                QMetaObject::invokeMethod(overlay, "noteMenuInteraction");
                QTRY_VERIFY(shell->property("barsVisible").toBool());
                QTest::qWait(500);
                QVERIFY(save(name + tail));
            }
            // The next pass takes its first pictures in this mode, so it is put back at the end;
            // otherwise they would show the half-page view from the loop above.
            viewModel->setVariant(PdfViewVariant::HorizontalSwipe);
            QTest::qWait(600);
        }
    }
}

// Works in two stages: it prepares a signed-in member with a synced ensemble, unless one is active
// already, and then captures the chart list, the reader, the setlists and the sync page for each
// size and theme.
void TestScreenshots::captureMemberScreens(QQuickWindow *window, FakeEnsembleServer &server, const QList<QSize> &sizes,
                                           const QStringList &themes,
                                           const std::function<bool(const QString &)> &save)
{
    // An ensemble already in use (another capture of this seed signed in)
    // is taken as it is; else one is served, signed in to and synced here.
    AccountRepository *repo = testsupport::await(AccountHolder::repositoryOf(window));
    auto vm = AccountViewModel::of(repo);
    // Remembers who signed in, since it decides both whether the seed is laid down here and
    // whether the account is signed out at the end.
    const bool signedInHere = !repo->currentContext().isEnsemble();
    // What the setlist and sync captures need of the seed.
    QString concert;
    // Stays empty, as does `concert`, when the ensemble was already in use. The setlist and sync
    // pictures are then left out, because the ids they need are not known.
    QStringList newFilesFor;
    if (signedInHere) {
        const QString alex = server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex Morgan"_s);
        const QString mia = server.addUser(u"mia.chen@example.org"_s, u"pass-word-1"_s, u"Mia Chen"_s);
        const QString id = server.addEnsemble(u"Riverside Big Band"_s, alex);
        const QString trumpet = server.addPart(id, u"Trumpet 1"_s);
        const QString alto = server.addPart(id, u"Alto Sax"_s);
        const QString piano = server.addPart(id, u"Piano"_s);
        // Mia plays Trumpet 1 and nothing else. Whether a chart below has a trumpet file, a tacet
        // mark or neither therefore decides how it looks to her.
        server.addMember(id, mia, u"user"_s, {trumpet});
        fake::Ensemble *e = server.state().ensemble(id);
        // Charts are dated from 30 days ago, one day further for each, so all seven lie in the
        // past and no two share a date. An order by creation time is then the same in every run.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
        int day = 0;
        // Adds a chart with a file for each part listed. The tacet note is tested for null, not
        // for being empty: leaving the argument out gives no mark, while an empty but non-null
        // text would still give one. The mark is always for the trumpet.
        auto title = [&](const QString &name, const QStringList &partsWithFiles, const QString &tacetNote = {}) {
            const QString t = server.addTitle(id, name);
            for (const QString &part : partsWithFiles) {
                // A part that is neither trumpet nor alto is taken for the piano, which holds as
                // long as the seed has just these three parts.
                const QString partName = part == trumpet ? u"Trumpet 1"_s : part == alto ? u"Alto Sax"_s : u"Piano"_s;
                server.addFile(id, t, part, makeTestPdf(2), name + u" - "_s + partName + u".pdf"_s);
            }
            if (!tacetNote.isNull())
                e->title(t)->tacets.insert(trumpet, tacetNote);
            e->title(t)->createdAt = base.addDays(day++);
            return t;
        };
        // Seen by the trumpet, the charts cover every case: Autumn Leaves has a file, Blue Bossa a
        // tacet note, Cantaloupe Island files for others only, and Footprints nothing at all.
        const QString autumn = title(u"Autumn Leaves"_s, {trumpet, alto, piano});
        const QString bossa = title(u"Blue Bossa"_s, {}, u"Drums and bass only until letter C"_s);
        title(u"Cantaloupe Island"_s, {alto, piano});
        title(u"Moanin'"_s, {trumpet, alto});
        title(u"Take the A Train"_s, {trumpet, alto, piano});
        title(u"Footprints"_s, {});
        // The positions follow the order of the calls above, counted from 0: Take the A Train is
        // the fifth chart and Footprints the sixth. A chart inserted before them would shift both.
        const QString train = e->titles.at(4).id;
        const QString footprints = e->titles.at(5).id;
        // Marked as deleted but still named in the concert's running order, so the pictures
        // include a setlist that refers to a chart no longer there.
        const QString oldChart = title(u"Moanin' (old chart)"_s, {trumpet});
        e->title(oldChart)->deleted = true;
        concert = server.addSetlist(id, u"Spring concert"_s, {autumn, bossa, train, footprints, oldChart});
        e->setlist(concert)->eventDate = u"Sat 12 April, 19:30"_s;
        server.addSetlist(id, u"Tuesday rehearsal"_s, {train, autumn});
        // Dated nine days before the first chart, that is 39 days ago, which sets this setlist
        // apart from the others in age.
        e->setlist(server.addSetlist(id, u"Jazz brunch"_s, {bossa, train}))->createdAt = base.addDays(-9);
        // One part is Mia's own and the other is not, so the charts added later for the sync
        // pictures bring a file of each kind.
        newFilesFor = {trumpet, piano};

        testsupport::await(vm->signIn(u"mia.chen@example.org"_s, u"pass-word-1"_s));
        // No progress is also what the app reports before a sync has begun. The request counted at
        // the server proves that it did begin, and the empty progress then means that it is over.
        QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", u"/ensembles/%1/sync"_s.arg(id)) >= 1 && vm->syncProgress().isEmpty(),
                                 60000);
        vm->switchToEnsemble(id);
        // No ensemble was active before, so any ensemble scope must be the new one; it still has
        // to finish opening before pages can read from it.
        QTRY_VERIFY_WITH_TIMEOUT(serviceFor<AccountScope>(window)->current()
                                     && serviceFor<AccountScope>(window)->current()->accountContext().isEnsemble()
                                     && serviceFor<AccountScope>(window)->current()->status() == AccountScopeState::Open,
                                 120000);
    }
    const QString suffix = u"-%1-%2x%3.png"_s;
    for (const QSize &size : sizes) {
        window->resize(size);
        for (const QString &theme : themes) {
            serviceFor<AppSettings>(window)->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                        : AppSettings::ThemeMode::Light);
            const QString tail = suffix.arg(theme).arg(size.width()).arg(size.height());
            serviceFor<Router>(window)->go(u"/library"_s);
            // The view model is sought again on every poll, as the page may be replaced while it
            // loads. Leaving the loading state is enough, whatever it ends in.
            QTRY_VERIFY_WITH_TIMEOUT([&] {
                auto *list = window->findChild<EnsembleChartsViewModel *>(u"ensembleChartsViewModel"_s);
                return list && list->state() != ScreenKind::Loading;
            }(), 30000);
            QTest::qWait(700);
            QVERIFY(save(u"ensemble-library"_s + tail));

            serviceFor<Router>(window)->go(u"/"_s);
            // Assigned inside the polled expression, so when the check passes the pointer is set
            // and belongs to a reader that has finished loading.
            EnsembleReaderViewModel *reader = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((reader = window->findChild<EnsembleReaderViewModel *>(u"ensembleReaderViewModel"_s))
                                         && reader->state() != ScreenKind::Loading,
                                     30000);
            QQuickItem *shell = findVisual(window->contentItem(), u"ensembleReaderShell"_s);
            QVERIFY(shell);
            // Set in every pass, because the trip to the library and back may have built a new
            // shell with its own timer setting.
            shell->setProperty("autoHideSeconds", 0);
            auto *overlay = shell->property("controller").value<QObject *>();
            for (const auto &[index, name] : {std::pair{0, u"ensemble-reader"_s}, std::pair{1, u"ensemble-reader-tacet"_s}}) {
                // The member's own part, picked on the first chart, then the
                // chart where that part is tacet.
                const int at = reader->reader()->names().indexOf(index == 0 ? u"Autumn Leaves"_s : u"Blue Bossa"_s);
                reader->jump(at);
                // The part is chosen on the first chart alone and is still in force on the second,
                // where the trumpet has a tacet note and no file. If the name is not offered, the
                // first option is taken instead of a negative index.
                if (index == 0) {
                    QTRY_VERIFY_WITH_TIMEOUT(reader->partFieldShown(), 20000);
                    reader->choosePart(std::max(0, int(reader->partOptions().indexOf(u"Trumpet 1"_s))));
                }
                QTest::qWait(1500);
                // Guarded as in the first reading: the call flips the bars, and they may still be
                // shown from the picture before.
                if (!shell->property("barsVisible").toBool())
                    QMetaObject::invokeMethod(overlay, "toggleControls");
                QMetaObject::invokeMethod(overlay, "noteMenuInteraction");
                QTRY_VERIFY(shell->property("barsVisible").toBool());
                QTest::qWait(500);
                QVERIFY(save(name + tail));
            }
            if (!concert.isEmpty())
                captureMemberSetlistsAndSync(window, server, tail, save, repo->currentContext().ensembleId(), concert,
                                             newFilesFor);
        }
    }
    // An account that was signed in before this method ran stays signed in; only the sign-in made
    // here is undone.
    if (signedInHere)
        testsupport::await(vm->signOut());
}

// Takes five pictures in a fixed order: the setlists, a running order, then the sync page while it
// downloads, when it is done and when files are missing. Each call adds two charts to the server,
// so the ensemble grows from one size or theme to the next.
void TestScreenshots::captureMemberSetlistsAndSync(QQuickWindow *window, FakeEnsembleServer &server,
                                                   const QString &tail,
                                                   const std::function<bool(const QString &)> &save,
                                                   const QString &id, const QString &concert,
                                                   const QStringList &filesFor)
{
    // Looks the item up afresh each time and returns null for one that exists but is hidden, so it
    // can be polled while pages come and go.
    const auto shownItem = [&](const QString &name) {
        QQuickItem *item = findVisual(window->contentItem(), name);
        return item && item->isVisible() ? item : nullptr;
    };
    serviceFor<Router>(window)->go(u"/setlists"_s);
    QTRY_VERIFY_WITH_TIMEOUT(shownItem(u"ensembleSetlistsList"_s), 20000);
    QTest::qWait(700);
    QVERIFY(save(u"member-setlists"_s + tail));

    // Pushed directly with its file and parameters, not reached by a click on a row, so the
    // capture does not depend on where the concert stands in the list.
    serviceFor<Router>(window)->pushPage(u"ensemble-setlist-running-order"_s, u"features/ensemble/views/EnsembleSetlistView.qml"_s,
                                 {{u"ensembleId"_s, id}, {u"setlistId"_s, concert}, {u"name"_s, u"Spring concert"_s}});
    QTRY_VERIFY_WITH_TIMEOUT(shownItem(u"ensembleRunningOrderList"_s), 20000);
    QTest::qWait(700);
    QVERIFY(save(u"member-running-order"_s + tail));

    // A new chart on the server whose downloads wait: the page mid-sync. New
    // bytes each time, as the cache takes known ones from itself.
    static int extra = 0;
    // The counter is static and so outlives the call. It makes the chart names and the file
    // contents of every pass new; without that, a later pass would have nothing to download and no
    // running sync to show.
    ++extra;
    const QString t = server.addTitle(id, u"New arrangement %1"_s.arg(extra));
    QStringList files;
    // Counter and part id both go into the bytes, so the two files of one chart differ from each
    // other as well as from those of earlier passes.
    for (const QString &part : filesFor)
        files << server.addFile(id, t, part, FakeEnsembleServer::pdf(u"New %1 %2"_s.arg(extra).arg(part)), u"new.pdf"_s);
    serviceFor<Router>(window)->go(u"/ensembles/"_s + id + u"/sync"_s);
    // The button being enabled shows that the page has loaded and no sync is running, which is the
    // state needed before the downloads are held back.
    QTRY_VERIFY_WITH_TIMEOUT(shownItem(u"syncNowButton"_s) && shownItem(u"syncNowButton"_s)->isEnabled(), 20000);
    QTest::qWait(400);
    // Held before the sync starts. Set any later, the small files could be through before the
    // picture of the running sync is taken.
    for (const QString &file : files)
        server.hold("GET", u"/files/"_s + file + u"/download"_s);
    // As "Sync now" does; a click could land while the page still slides in.
    QObject *page = nullptr;
    // More than one view model of this name may exist while an earlier page is still around. One
    // that is ready and idle is taken, and with several of those the last one found wins.
    for (QObject *vm : window->findChildren<QObject *>(u"ensembleSyncViewModel"_s)) {
        if (vm->property("ready").toBool() && !vm->property("running").toBool())
            page = vm;
    }
    QVERIFY(page);
    QMetaObject::invokeMethod(page, "startSync");
    // Depends on the first word of the button's text, so a change of wording there must be made
    // here too. The held downloads keep the page in this state for as long as the picture takes.
    QTRY_VERIFY_WITH_TIMEOUT(shownItem(u"syncNowButton"_s)->property("text").toString().startsWith(u"Downloading"_s),
                             20000);
    QTest::qWait(500);
    QVERIFY(save(u"member-sync-running"_s + tail));
    // Lets the waiting downloads go; the sync could not finish without this. The button is enabled
    // again once it has.
    server.release();
    QTRY_VERIFY_WITH_TIMEOUT(shownItem(u"syncNowButton"_s)->isEnabled(), 20000);
    QTest::qWait(500);
    QVERIFY(save(u"member-sync-done"_s + tail));

    // Another new chart whose downloads fail: the page counts what is missing.
    const QString failing = server.addTitle(id, u"Unlucky chart %1"_s.arg(extra));
    for (const QString &part : filesFor) {
        const QString file = server.addFile(id, failing, part, FakeEnsembleServer::pdf(u"Unlucky %1 %2"_s.arg(extra).arg(part)),
                                            u"unlucky.pdf"_s);
        // The fault is tied to each file's own download path, so the rest of the sync works and
        // just these files are missing at the end.
        server.inject("GET", u"/files/"_s + file + u"/download"_s, fake::Fault::error(500, u"boom"_s));
    }
    QMetaObject::invokeMethod(page, "startSync");
    // Both are awaited together: the status has to say "missing", and the sync has to be over, so
    // that the count in the picture is final.
    QTRY_VERIFY_WITH_TIMEOUT(page->property("statusKind").toString() == u"missing"_s &&
                                 !page->property("running").toBool(),
                             20000);
    QVERIFY(save(u"member-sync-missing"_s + tail));
    // Removes the faults, so that the next pass can download these files too and its own picture
    // of a finished sync is not spoiled by them.
    server.clearFaults();
}

// The class uses Q_OBJECT inside a source file, so its moc file is included here. The last method
// is defined after this point, which is fine, as the class already declares it.
QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"

// The account hub with several ensembles, an invitation and a join request;
// the join code sheet, the tiles' sheets and dialogs, and each wizard step.
void TestScreenshots::captureHub(QQuickWindow *window, FakeEnsembleServer &server, const QString &dir)
{
    // Alex is admin of one ensemble, ordinary member of two, invited to a fourth and waiting to be
    // let into a fifth. The hub therefore shows a tile or heading of every kind the pictures below
    // need.
    const QString alex = server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex Morgan"_s);
    const QString bob = server.addUser(u"bob@example.org"_s, u"pass-word-1"_s, u"Bob Lee"_s);
    const QString band = server.addEnsemble(u"Riverside Big Band"_s, alex);
    // Of the five ensembles only this one gets a contact address. It is also the one whose edit
    // sheet is opened below.
    server.state().ensemble(band)->email = u"band@riverside.example.org"_s;
    const QString choir = server.addEnsemble(u"St. Mary's Chamber Choir"_s, bob);
    server.addMember(choir, alex, u"user"_s);
    const QString quartet = server.addEnsemble(u"Nova String Quartet"_s, bob);
    server.addMember(quartet, alex, u"user"_s);
    const QString strings = server.addEnsemble(u"Harbour Strings"_s, bob);
    // The invitation is addressed by email, and it has to match the address Alex signs in with.
    // The join request below names the account by its id.
    server.state().ensemble(strings)->invites.append({u"i-1"_s, u"alex@example.org"_s, u"user"_s, u"pending"_s});
    const QString jazz = server.addEnsemble(u"Late Night Jazz Trio"_s, bob);
    server.state().ensemble(jazz)->joinRequests.append({u"r-1"_s, alex});

    AccountRepository *repo = testsupport::await(AccountHolder::repositoryOf(window));
    testsupport::await(repo->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
    // Three is the number of memberships: the band, the choir and the quartet. The invitation and
    // the join request do not count, so a change to the seed above may change this number.
    QTRY_VERIFY_WITH_TIMEOUT(repo->ensembles().size() == 3, 20000);
    // The band is made the active ensemble before the hub opens. The edit and delete actions are
    // later tried on it, and leaving is tried on the choir, where Alex is not the admin.
    repo->switchToEnsemble(band);
    // The scope is built anew for the ensemble (its own database).
    QTRY_VERIFY_WITH_TIMEOUT(serviceFor<AccountScope>(window)->current()
                                 && serviceFor<AccountScope>(window)->current()->accountContext().ensembleId() == band
                                 && serviceFor<AccountScope>(window)->current()->status() == AccountScopeState::Open,
                             120000);

    // Popups live in the window's overlay, beside the content.
    QQuickItem *root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    const QDir out(dir);
    // Searches from above the content, so that sheets and dialogs are found too, and treats a
    // hidden item as missing.
    auto find = [&](const QString &name) -> QQuickItem * {
        QQuickItem *item = findVisual(root, name);
        return item && item->isVisible() ? item : nullptr;
    };
    // The hub's buttons stand below its lists: scrolled into the window first.
    auto scrollHubToEnd = [&] {
        // The end is the content's height less the visible height: 1000 less 700 gives 300.
        // Content shorter than the window would give a negative number, which is raised to 0.
        // Nothing happens while the hub is not shown.
        if (QQuickItem *scroller = find(u"accountCenterScroll"_s)) {
            const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
            scroller->setProperty("contentY", std::max<qreal>(0, end));
            QTest::qWait(200);
        }
    };
    // Waits for the item before clicking. If it does not show up, the macro marks the test as
    // failed and returns from the lambda, so no click is made on a null item.
    auto clickOn = [&](const QString &name) {
        QQuickItem *item = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((item = find(name)) != nullptr, 20000);
        QTest::qWait(150);
        clickItem(window, item);
    };
    // One Escape goes to the pop-up on top, and the pause lets its exit transition end before the
    // next click lands on the page.
    auto closePopups = [&] {
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::qWait(450);
    };
    // Both headings are awaited because invitations and join requests come from the server. If
    // they don't arrive, the pictures are still taken and a warning says why they look bare.
    auto openHub = [&] {
        serviceFor<Router>(window)->go(u"/account"_s);
        if (!QTest::qWaitFor([&] { return find(u"waitingHeading"_s) && find(u"invitationsHeading"_s); }, 60000))
            qWarning("screenshots: the hub's invitations or join requests did not show");
        QTest::qWait(600);
    };

    for (const QSize &size : windowSizes()) {
        window->resize(size);
        for (const QString &theme : qEnvironmentVariable("TAMBREL_SCREENSHOT_THEMES").split(u' ', Qt::SkipEmptyParts)) {
            serviceFor<AppSettings>(window)->assignThemeMode(theme == u"dark"_s ? AppSettings::ThemeMode::Dark
                                                                        : AppSettings::ThemeMode::Light);
            // Returns nothing and checks the picture itself, unlike the function in
            // captureLocations. The text given is the middle of the name: "ensembles" becomes
            // "hub-ensembles-light-1280x800.png".
            auto save = [&](const QString &what) {
                const QString file =
                    out.filePath(u"hub-%1-%2-%3x%4.png"_s.arg(what, theme).arg(size.width()).arg(size.height()));
                waitUntilStill(window);
                QVERIFY(window->grabWindow().save(file));
                qInfo().noquote() << "saved" << file;
            };
            openHub();
            save(u"ensembles"_s);

            scrollHubToEnd();
            clickOn(u"joinEnsembleButton"_s);
            QTRY_VERIFY_WITH_TIMEOUT(find(u"joinCodeField"_s), 10000);
            QTest::qWait(500);
            // The keys go to whichever item has the focus. No field is clicked first, so this
            // counts on the sheet focusing its code field when it opens, and on the pause that
            // lets it do so.
            testsupport::typeText(window, u"nbqr7"_s);
            QTest::qWait(200);
            save(u"join-sheet"_s);
            closePopups();
            // Undoes the scroll to the buttons, so the menus of the tiles further up can be
            // clicked.
            if (QQuickItem *scroller = find(u"accountCenterScroll"_s))
                scroller->setProperty("contentY", 0);

            clickOn(u"personalMore"_s);
            QTest::qWait(500);
            save(u"personal-actions"_s);
            // Entries of the action sheets carry their action in their object name, which lets the
            // harness pick one without knowing its position.
            clickOn(u"hubAction:editProfile"_s);
            QTRY_VERIFY_WITH_TIMEOUT(find(u"profileSave"_s), 10000);
            QTest::qWait(500);
            save(u"profile-sheet"_s);
            closePopups();

            // The tile buttons are told apart by the ensemble's id, since there are three of them
            // and the ids are made at run time.
            clickOn(u"ensembleMore:"_s + band);
            QTest::qWait(500);
            save(u"ensemble-actions"_s);
            clickOn(u"hubAction:edit"_s);
            QTRY_VERIFY_WITH_TIMEOUT(find(u"editEnsembleSave"_s), 10000);
            QTest::qWait(500);
            save(u"edit-sheet"_s);
            closePopups();

            clickOn(u"ensembleMore:"_s + choir);
            QTest::qWait(500);
            clickOn(u"hubAction:leave"_s);
            // The confirm button is awaited as the sign that the dialog is open, but never
            // pressed. Escape cancels it, so Alex stays in the choir and the next pass finds the
            // same hub.
            QTRY_VERIFY_WITH_TIMEOUT(find(u"hubConfirmAction"_s), 10000);
            QTest::qWait(400);
            save(u"leave-dialog"_s);
            closePopups();

            clickOn(u"ensembleMore:"_s + band);
            QTest::qWait(500);
            clickOn(u"hubAction:delete"_s);
            // Deleting is not confirmed either. The band is the active ensemble and is needed
            // again by the passes that follow.
            QTRY_VERIFY_WITH_TIMEOUT(find(u"hubConfirmAction"_s), 10000);
            QTest::qWait(400);
            save(u"delete-dialog"_s);
            closePopups();

            // The wizard's three steps.
            scrollHubToEnd();
            clickOn(u"createEnsembleButton"_s);
            QTRY_VERIFY_WITH_TIMEOUT(find(u"createNameField"_s), 10000);
            // Past the page's slide-in, so that the click lands in the field.
            QTest::qWait(600);
            clickOn(u"createNameField"_s);
            testsupport::typeText(window, u"Harbour Brass"_s);
            QTest::qWait(500);
            save(u"create-info"_s);
            // Moves from the name to the choice of template. The name typed above is in place by
            // then.
            clickOn(u"createNext"_s);
            QTest::qWait(600);
            save(u"create-template"_s);
            // The template is found by its name, which has to match the one the wizard offers.
            // Choosing it leads straight to the parts, without another click on the button for the
            // next step.
            clickOn(u"template:Brass Quintet"_s);
            QTest::qWait(600);
            save(u"create-parts"_s);
            clickOn(u"addPart"_s);
            QTest::qWait(500);
            save(u"create-part-dialog"_s);
            closePopups();
            // Leaves the wizard before its end, so no ensemble is created and the hub shows the
            // same tiles in the next size and theme.
            serviceFor<Router>(window)->back();
            QTest::qWait(400);
        }
    }
}
