// The settings pages in the real application window: the theme seen on the
// whole window, the keep-awake switch and what it says when the system
// refuses, clearing cleaned-up copies (the storage figure afterwards),
// removing an ensemble's downloads and the personal library (typed word and
// restart), the server check against the fake ensemble server, and the
// typed-word wipe (the page dimmed behind it) with its failure and its restart.
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "app/router.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/platform/screen_awake.h"
#include "core/platform/window_manager.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"
#include "core/storage/app_reset_service.h"
#include "core/theme/theme.h"
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "core/widgets/restart_widget.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "features/home/enhance/enhanced_pdf_cache.h"
#include "features/home/viewmodels/home_view_model.h"
#include "support/db_test_env.h"
#include "support/fake_ensemble_server.h"
#include "support/quick_items.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QRandomGenerator>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace Qt::StringLiterals;
using testsupport::clickItem;
using testsupport::typeText;
using testsupport::await;

namespace {
QCoro::Task<> failingKeyWipe()
{
    throw AppException(u"store locked"_s);
    co_return;
}

// Cleaned-up copies of `charts` charts in the personal library, each of
// `bytesEach` bytes that do not compress, stored as a build stores them.
QCoro::Task<> addCopies(Databases databases, int charts, int bytesEach)
{
    auto db = co_await databases.handle(u"app.db"_s)->_init();
    QRandomGenerator random(7);
    for (int i = 0; i < charts; ++i) {
        QByteArray bytes(bytesEach, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytesEach / 4);
        co_await db->execute(u"INSERT INTO enhanced_pdf_cache (source_sha, settings_hash, bytes, byte_size, "
                             u"page_count, created_at, last_used_at) VALUES (?, ?, ?, ?, 1, 1, 1)"_s,
                             {u"sha%1"_s.arg(i), u"h"_s, bytes, bytesEach});
        co_await db->execute(u"INSERT INTO chart_optimisation (source_sha, choice, updated_at) VALUES (?, ?, 1)"_s,
                             {u"sha%1"_s.arg(i), u"optimised"_s});
    }
}

// "app.db" with its companions, as the storage figure counts it.
qint64 libraryBytesOnDisk(const QString &dir)
{
    qint64 total = 0;
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        total += QFileInfo(QDir(dir).filePath(u"app.db"_s + suffix)).size();
    return total;
}

// A size as the settings page writes it, in bytes ("3.1 MB", "412 KB").
qint64 shownBytes(const QString &text)
{
    const QStringList parts = text.split(u' ');
    if (parts.size() != 2)
        return -1;
    const double n = parts[0].toDouble();
    return qint64(n * (parts[1] == u"MB"_s ? 1048576.0 : parts[1] == u"GB"_s ? 1073741824.0 : 1024.0));
}

// A system without a screen saver to ask: every hold is refused.
class RefusingScreenSaver : public ScreenSaverBackend {
public:
    void setHeld(bool held) override
    {
        if (held && holdAnswered)
            holdAnswered(false);
    }
};
} // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir;
    FakeEnsembleServer server;
    std::shared_ptr<MemorySecureStoreBackend> store = std::make_shared<MemorySecureStoreBackend>();
    // What the root's data wipe deletes the keys with; the store's own when empty.
    AppResetService::DeleteAllKeys keyWipe;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    RestartWidget *restart = nullptr;
    // Every opening of a scope, until it has ended: one given up by a restart
    // runs on after its scope went, and the exit must not cut it off.
    std::vector<QCoro::Task<>> openings;

    static void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
    {
        if (!from)
            return;
        if (from->objectName() == name)
            out << from;
        for (QQuickItem *child : from->childItems())
            collect(child, name, out);
    }
    // The shown item of that name that a user could click: a page still
    // fading in or out, or a hidden copy, does not count.
    QQuickItem *visible(const QString &name) const
    {
        QList<QQuickItem *> found;
        // Popups hang below the window's overlay, beside the content item.
        QQuickItem *top = window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                              : window->contentItem();
        collect(top, name, found);
        for (QQuickItem *item : found) {
            if (item->isVisible() && item->width() > 0 && testsupport::effectiveOpacity(item) > 0.99)
                return item;
        }
        return nullptr;
    }
    void click(const QString &name)
    {
        QTRY_VERIFY2(visible(name), qPrintable(name));
        // A popup that is still growing in takes no click where it will stand.
        QQuickTest::qWaitForPolish(window);
        clickItem(window, visible(name));
    }
    void openRoute(const QString &location, const QString &pageName)
    {
        services->router()->go(location);
        QTRY_VERIFY_WITH_TIMEOUT(visible(pageName), 20000);
        // A page still sliding in takes no input where it will stand.
        QTRY_VERIFY_WITH_TIMEOUT(visible(u"routerView"_s) && !visible(u"routerView"_s)->property("busy").toBool(), 20000);
    }
    // The item of that name inside the settings page's storage row `row`.
    QQuickItem *inRow(int row, const QString &name) const
    {
        QList<QQuickItem *> rows, found;
        collect(window->contentItem(), u"storageRow"_s + QString::number(row), rows);
        for (QQuickItem *r : rows) {
            if (!r->isVisible())
                continue;
            collect(r, name, found);
            for (QQuickItem *item : found) {
                if (item->isVisible() && item->width() > 0)
                    return item;
            }
        }
        return nullptr;
    }
    // The shown settings page has measured the storage and is not measuring
    // again: each measurement builds the rows anew, and with them their menus,
    // so a menu opened before the last one lands closes under the click.
    bool storageSettled() const
    {
        const QList<QObject *> models = window->findChildren<QObject *>(u"settingsViewModel"_s);
        for (QObject *vm : models) {
            auto *page = qobject_cast<QQuickItem *>(vm->parent());
            if (page && page->isVisible() && testsupport::effectiveOpacity(page) > 0.99)
                return vm->property("hasStorage").toBool() && !vm->property("measuring").toBool();
        }
        return false;
    }
    void chooseRowAction(int row, const QString &action)
    {
        QTRY_VERIFY_WITH_TIMEOUT(storageSettled(), 20000);
        QTRY_VERIFY(inRow(row, u"storageActions"_s));
        QQuickTest::qWaitForPolish(window);
        clickItem(window, inRow(row, u"storageActions"_s));
        click(u"rowAction:"_s + action);
    }
    QString rowLabel(int row) const
    {
        QQuickItem *tile = inRow(row, u"storageTile"_s);
        return tile ? tile->property("title").toString() : QString();
    }
    QString dbPath(const QString &name) const { return QDir(dataDir.path()).filePath(name); }

    // On the advanced page: ticks the acknowledgement where it is not ticked
    // yet, types `word` into the wipe dialog and confirms it.
    void confirmWipe(const QString &word)
    {
        if (!visible(u"wipeAllButton"_s)->isEnabled())
            click(u"understoodCheck"_s);
        click(u"wipeAllButton"_s);
        QTRY_VERIFY(visible(u"typedConfirmField"_s));
        typeText(window, word);
        click(u"typedConfirmButton"_s);
    }
    // Until a dialog has fully gone, its dimmer takes the clicks.
    bool dialogShown(const QString &name) const
    {
        for (QObject *o : window->findChildren<QObject *>(name)) {
            if (o->property("visible").toBool())
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        qputenv("XDG_CONFIG_HOME", dataDir.filePath(u"config"_s).toUtf8());
        services = std::make_unique<AppServices>(AppServices::Options{
            .secureStore = store,
            .databaseDirectory = dataDir.path(),
            .accountOptions = {.endpoint = ApiEndpoint{server.baseUrl(), TestTls::shared().clientConfiguration()}},
            .deleteAllKeys = [this] { return keyWipe ? keyWipe() : services->secureStorage().deleteAll(); }});
        connect(services->accountScope(), &AccountScope::currentChanged, this, [this] {
            if (AccountScopeState *state = services->accountScope()->current())
                openings.push_back(state->waitUntilSettled());
        });
        engine = std::make_unique<QQmlApplicationEngine>();
        prepareQmlEngine(engine.get(), *services);
        engine->load(QUrl(u"qrc:/qt/qml/Tambrel/app/Main.qml"_s));
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        services->windowManager()->ensureInitialized(window);
        services->windowManager()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->setProperty("started", true);
        restart = window->findChild<RestartWidget *>(u"restartWidget"_s);
        QTRY_VERIFY(restart->item());
        QTRY_VERIFY_WITH_TIMEOUT(services->accountScope()->current()
                                     && services->accountScope()->current()->status() == AccountScopeState::Open,
                                 120000);
        // Start-up ends on the welcome page; going elsewhere before that is undone by it.
        QTRY_VERIFY_WITH_TIMEOUT(visible(u"emptyHome"_s), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(visible(u"routerView"_s) && !visible(u"routerView"_s)->property("busy").toBool(), 20000);
    }

    void cleanupTestCase()
    {
        // A home page made just now (the wipe's fresh application) may still be
        // reading its reading mode: a read cut off by the exit leaks its frame.
        for (HomeViewModel *home : window->findChildren<HomeViewModel *>())
            await(home->waitForPdfVariantPreference());
        for (QCoro::Task<> &opening : openings)
            await(std::move(opening));
        engine.reset();
    }

    void themeChoiceRepaintsTheWholeWindow()
    {
        openRoute(u"/settings"_s, u"page-settings"_s);
        QCOMPARE(services->settings()->themeMode(), AppSettings::ThemeMode::Light);
        // The page's load reads the stored settings; a choice made before it ends
        // would be read over.
        QTRY_VERIFY_WITH_TIMEOUT(!visible(u"measuringTile"_s), 20000);
        QTRY_VERIFY(services->settings()->isLoaded());
        QTRY_VERIFY(!services->theme()->dark());
        QTRY_COMPARE(window->property("backgroundColour").value<QColor>(), services->theme()->surface());
        const QColor lightBackground = window->property("backgroundColour").value<QColor>();

        click(u"themeCombo"_s);
        click(u"themeChoice2"_s); // "Dark"
        QTRY_COMPARE(visible(u"themeCombo"_s)->property("currentText").toString(), u"Dark"_s);
        QTRY_COMPARE(services->settings()->themeMode(), AppSettings::ThemeMode::Dark);
        QTRY_VERIFY(services->theme()->dark());
        QTRY_COMPARE(window->property("backgroundColour").value<QColor>(), services->theme()->surface());
        QVERIFY(window->property("backgroundColour").value<QColor>() != lightBackground);
        // Stored, so the next start opens dark as well.
        QTRY_COMPARE(store->values.value(u"ui_theme_mode_v1"_s), u"dark"_s);

        QTRY_VERIFY(!visible(u"themeCombo"_s)->property("popup").value<QObject *>()->property("visible").toBool());
        click(u"themeCombo"_s);
        click(u"themeChoice1"_s); // "Light"
        QTRY_COMPARE(window->property("backgroundColour").value<QColor>(), lightBackground);
    }

    void keepAwakeSwitchFollowsTheSetting()
    {
        openRoute(u"/settings"_s, u"page-settings"_s);
        QVERIFY(services->settings()->keepScreenAwake());
        click(u"keepAwakeSwitch"_s);
        QTRY_VERIFY(!services->settings()->keepScreenAwake());
        // The whole tile toggles too, and the switch shows it.
        click(u"keepAwakeTile"_s);
        QTRY_VERIFY(services->settings()->keepScreenAwake());
        QTRY_VERIFY(visible(u"keepAwakeSwitch"_s)->property("checked").toBool());
    }

    void clearingCopiesTellsWhatWasFreed()
    {
        await(EnhancedPdfCache(services->databases().handle()).store(u"sha-one"_s, u"hash"_s, QByteArray(300000, 'c'), 1,
                                                                   QString()));
        openRoute(u"/settings"_s, u"page-settings"_s);
        QTRY_VERIFY_WITH_TIMEOUT(inRow(0, u"copiesRow"_s), 20000);
        const QString subtitle = inRow(0, u"copiesSubtitle"_s)->property("text").toString();
        QVERIFY2(subtitle.contains(u" of the above · 1 chart · deleting never touches your music"_s), qPrintable(subtitle));
        const QString size = subtitle.section(u" of the above"_s, 0, 0);

        clickItem(window, inRow(0, u"clearCopiesButton"_s));
        QTRY_COMPARE(services->noticeCenter()->current(),
                     u"Freed "_s + size + u" from Personal library. Your music is untouched."_s);
        QTRY_VERIFY(!inRow(0, u"copiesRow"_s));
        QCOMPARE(await(EnhancedPdfCache(services->databases().handle()).lookup(u"sha-one"_s, u"hash"_s)), std::nullopt);
    }

    void removingAnEnsembleAsksByItsNameAndKeepsTheApplication()
    {
        // An ensemble's offline copy on this device, under the account's name for it.
        services->account()->setEnsembles({Ensemble(u"t1"_s, u"The Brass"_s, {}, {}, u"member"_s, {})});
        await(services->databases().handle(u"ensemble_t1.db"_s)->_init());
        QVERIFY(QFileInfo::exists(dbPath(u"ensemble_t1.db"_s)));
        openRoute(u"/settings"_s, u"page-settings"_s);
        QTRY_COMPARE_WITH_TIMEOUT(rowLabel(1), u"The Brass"_s, 20000);
        const int generation = restart->generation();

        chooseRowAction(1, u"Remove downloads"_s);
        QTRY_VERIFY(dialogShown(u"removeEnsembleDialog"_s));
        QObject *dialog = window->findChild<QObject *>(u"removeEnsembleDialog"_s);
        QCOMPARE(dialog->property("title").toString(), u"Remove The Brass?"_s);
        QVERIFY(dialog->property("message").toString().startsWith(u"Frees "_s));
        QVERIFY(dialog->property("message").toString().endsWith(
            u". This ensemble's charts and setlists download again on the next sync, so you need a connection before your next rehearsal."_s));
        click(u"removeEnsembleCancel"_s);
        QTRY_VERIFY(!dialogShown(u"removeEnsembleDialog"_s));
        QVERIFY(QFileInfo::exists(dbPath(u"ensemble_t1.db"_s)));

        chooseRowAction(1, u"Remove downloads"_s);
        QTRY_VERIFY(dialogShown(u"removeEnsembleDialog"_s));
        click(u"removeEnsembleConfirm"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(dbPath(u"ensemble_t1.db"_s)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rowLabel(1).isEmpty(), 20000);
        QCOMPARE(restart->generation(), generation);
        QVERIFY(visible(u"page-settings"_s));
        services->account()->setEnsembles({});
    }

    void removingTheLibraryTakesTheTypedWordAndRestarts()
    {
        await(EnhancedPdfCache(services->databases().handle()).store(u"sha-two"_s, u"hash"_s, "copy", 1, QString()));
        openRoute(u"/settings"_s, u"page-settings"_s);
        QTRY_COMPARE_WITH_TIMEOUT(rowLabel(0), u"Personal library"_s, 20000);
        const int generation = restart->generation();

        chooseRowAction(0, u"Delete files"_s);
        QTRY_VERIFY(visible(u"typedConfirmField"_s));
        QObject *dialog = window->findChild<QObject *>(u"deleteLibraryDialog"_s);
        QCOMPARE(dialog->property("title").toString(), u"Delete your personal library?"_s);
        QTRY_VERIFY(visible(u"typedConfirmField"_s)->hasActiveFocus());
        typeText(window, u" delet"_s);
        QTRY_VERIFY(!visible(u"typedConfirmButton"_s)->isEnabled());
        typeText(window, u"e "_s);
        QTRY_VERIFY(visible(u"typedConfirmButton"_s)->isEnabled());
        click(u"typedConfirmButton"_s);

        // Every screen is built anew over a fresh personal database, on the same page.
        QTRY_VERIFY_WITH_TIMEOUT(restart->generation() > generation, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(services->accountScope()->current()
                                     && services->accountScope()->current()->status() == AccountScopeState::Open,
                                 120000);
        QTRY_VERIFY_WITH_TIMEOUT(visible(u"page-settings"_s), 20000);
        QCOMPARE(await(EnhancedPdfCache(services->databases().handle()).lookup(u"sha-two"_s, u"hash"_s)), std::nullopt);
    }

    void serverCheckTellsReachableAndOffline()
    {
        openRoute(u"/settings/advanced"_s, u"page-settings-advanced"_s);
        QCOMPARE(visible(u"serverCheckTile"_s)->property("subtitle").toString(),
                 u"Confirms this device can reach the Tambrel server."_s);
        click(u"serverCheckTile"_s);
        QTRY_COMPARE_WITH_TIMEOUT(visible(u"serverCheckTile"_s)->property("subtitle").toString(), u"Server reachable."_s,
                                  20000);
        QCOMPARE(server.count("GET", u"/health"_s), 1);

        server.inject("GET", u"/health"_s, fake::Fault{.drop = true});
        click(u"serverCheckTile"_s);
        QTRY_COMPARE_WITH_TIMEOUT(visible(u"serverCheckTile"_s)->property("subtitle").toString(),
                                  u"Couldn't reach the server. Check your internet connection; synced music keeps working offline."_s,
                                  20000);
        server.clearFaults();
    }

    // The system refuses to hold the screen on: the switch stays as the user
    // set it and the tile says that the screen may still dim.
    void keepAwakeTileSaysWhenTheSystemRefuses()
    {
        services->screenAwake()->setBackend(std::make_unique<RefusingScreenSaver>());
        openRoute(u"/settings"_s, u"page-settings"_s);
        QVERIFY(services->settings()->keepScreenAwake());
        auto note = [this] {
            QList<QQuickItem *> found;
            collect(visible(u"keepAwakeTile"_s), u"tileNote"_s, found);
            return found.isEmpty() || !found.first()->isVisible() ? QString() : found.first()->property("text").toString();
        };
        QCOMPARE(note(), QString());
        {
            ScreenAwakeRequest reader(services->screenAwake()); // a reader on screen asks for the hold
            QTRY_VERIFY(services->screenAwake()->isRefused());
        }
        QTRY_COMPARE(note(), u"This system refused to keep the screen on, so it may still dim while you read."_s);
        QVERIFY(visible(u"keepAwakeSwitch"_s)->property("checked").toBool());
        // Off, there is nothing the system refuses.
        click(u"keepAwakeSwitch"_s);
        QTRY_VERIFY(!services->settings()->keepScreenAwake());
        QTRY_COMPARE(note(), QString());
        click(u"keepAwakeSwitch"_s);
        QTRY_VERIFY(services->settings()->keepScreenAwake());
        services->screenAwake()->setBackend(nullptr);
        QTRY_COMPARE(note(), QString());
    }

    // "Delete" on the cleaned-up copies: the figure of the library afterwards
    // shows the room freed, on disk too (the write-ahead log folded back).
    void clearingTheCopiesShrinksTheFigure()
    {
        await(addCopies(services->databases(), 3, 1 << 20));
        openRoute(u"/settings"_s, u"page-settings"_s);
        QTRY_VERIFY_WITH_TIMEOUT(visible(u"clearCopiesButton"_s), 20000);
        // The rows are made anew for every measurement.
        auto shown = [this] {
            QList<QQuickItem *> sizes;
            collect(visible(u"storageRow0"_s), u"storageSize"_s, sizes);
            return sizes.isEmpty() ? QString() : sizes.first()->property("text").toString();
        };
        const qint64 before = shownBytes(shown());
        QVERIFY2(before > 3 << 20, qPrintable(shown()));

        click(u"clearCopiesButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(services->noticeCenter()->current().startsWith(u"Freed 3.0 MB from Personal library"_s),
                                 20000);
        QTRY_VERIFY(!visible(u"clearCopiesButton"_s));
        QTRY_VERIFY(shownBytes(shown()) > 0 && shownBytes(shown()) != before);
        const qint64 after = shownBytes(shown());
        QVERIFY2(after <= before - (3 << 20) + (256 << 10),
                 qPrintable(u"%1 before, %2 after"_s.arg(before).arg(after)));
        QVERIFY(libraryBytesOnDisk(dataDir.path()) <= before - (3 << 20) + (256 << 10));
        services->noticeCenter()->clear();
    }

    void typedWordEnablesTheWipeAndCancelEmptiesTheField()
    {
        // The page behind is dimmed darker in the dark theme too.
        await(services->settings()->setThemeMode(AppSettings::ThemeMode::Dark));
        QTRY_COMPARE(window->property("backgroundColour").value<QColor>(), services->theme()->surface());
        openRoute(u"/settings/advanced"_s, u"page-settings-advanced"_s);
        auto pageColour = [this] {
            const QImage shot = window->grabWindow();
            return shot.pixelColor(QPoint(12, shot.height() * 2 / 3) * shot.devicePixelRatio());
        };
        const QColor undimmed = pageColour();
        QVERIFY(!visible(u"wipeAllButton"_s)->isEnabled());
        click(u"understoodCheck"_s);
        QTRY_VERIFY(visible(u"wipeAllButton"_s)->isEnabled());

        click(u"wipeAllButton"_s);
        QTRY_VERIFY(visible(u"typedConfirmField"_s));
        QQuickItem *field = visible(u"typedConfirmField"_s);
        QTRY_VERIFY(field->hasActiveFocus());
        QTRY_VERIFY2(pageColour().lightness() < undimmed.lightness() - 4,
                     qPrintable(pageColour().name() + u" over "_s + undimmed.name()));
        typeText(window, u" wipe "_s);
        QTRY_VERIFY(visible(u"typedConfirmButton"_s)->isEnabled());
        typeText(window, u"it"_s);
        QTRY_VERIFY(!visible(u"typedConfirmButton"_s)->isEnabled());

        click(u"typedConfirmCancel"_s);
        QTRY_VERIFY(!dialogShown(u"wipeDialog"_s));
        click(u"wipeAllButton"_s);
        QTRY_VERIFY(visible(u"typedConfirmField"_s));
        QCOMPARE(visible(u"typedConfirmField"_s)->property("text").toString(), QString());
        click(u"typedConfirmCancel"_s);
        QTRY_VERIFY(!dialogShown(u"wipeDialog"_s));
        await(services->settings()->setThemeMode(AppSettings::ThemeMode::Light));
    }

    void failedWipeIsShownAndDoesNotRestart()
    {
        keyWipe = &failingKeyWipe;
        openRoute(u"/settings/advanced"_s, u"page-settings-advanced"_s);
        const int generation = restart->generation();
        confirmWipe(u"WIPE"_s);

        QTRY_VERIFY_WITH_TIMEOUT(services->noticeCenter()->current().startsWith(u"Failed to wipe data: "_s), 20000);
        QVERIFY(services->noticeCenter()->current().contains(u"store locked"_s));
        QTRY_VERIFY(visible(u"wipeError"_s));
        QCOMPARE(restart->generation(), generation);
        QVERIFY(visible(u"page-settings-advanced"_s));
        keyWipe = {};
    }

    void wipeRestartsAFreshApplicationAtHome()
    {
        await(services->settings()->setThemeMode(AppSettings::ThemeMode::Dark));
        openRoute(u"/settings/advanced"_s, u"page-settings-advanced"_s);
        const int generation = restart->generation();
        // Nothing of the handles the wipe closes reaches the screen: no
        // sentence is made for a notice or an error view, and no notice
        // shows, until the application has started again.
        QStringList shown;
        AppLog::setSink({[&](const QString &category, const QString &message) {
                             if (category == u"ui"_s && message.startsWith(u"shown"_s))
                                 shown << message;
                         },
                         {}, {}});
        const auto unsink = qScopeGuard([] { AppLog::clearSink(); });
        QStringList notices;
        const QMetaObject::Connection noticed =
            connect(services->noticeCenter(), &NoticeCenter::currentChanged, this, [&] {
                if (!services->noticeCenter()->current().isEmpty())
                    notices << services->noticeCenter()->current();
            });
        const auto unnotice = qScopeGuard([noticed] { disconnect(noticed); });
        confirmWipe(u"wipe"_s);

        QTRY_VERIFY_WITH_TIMEOUT(restart->generation() > generation, 20000);
        QCOMPARE(services->router()->location(), u"/"_s);
        QVERIFY(store->values.isEmpty() || !store->values.contains(u"ui_theme_mode_v1"_s));
        QCOMPARE(services->settings()->themeMode(), AppSettings::ThemeMode::Light);
        QTRY_VERIFY_WITH_TIMEOUT(services->accountScope()->current()
                                     && services->accountScope()->current()->status() == AccountScopeState::Open,
                                 120000);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join(u'\n')));
    }
};

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
