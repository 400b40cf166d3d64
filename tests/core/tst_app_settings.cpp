// Settings and account preferences over the in-memory protected store:
// parsing of stored texts, defaults, clamping and the best-effort failures.
#include "core/secure/secure_storage.h"
#include "core/settings/app_preferences.h"
#include "core/settings/app_settings.h"
#include "support/held_store.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QtTest>

using Theme = AppSettings::ThemeMode;
using Stored = QHash<QString, QString>;
using OptText = std::optional<QString>;

// The test and the settings share one in-memory store: a test plants texts in store->values or
// reads them back, and drives the settings through runTask until their coroutine has ended. The
// same storage serves the AppPreferences functions, which are called without an object.
class TestAppSettings : public QObject {
    Q_OBJECT
    std::shared_ptr<MemorySecureStoreBackend> store;
    // Default-constructed here and given its backend in init(), so it is of use only from there
    // on.
    SecureStorage storage;
    std::unique_ptr<AppSettings> own;
    // Points into own and does not own anything; init() sets it anew whenever it replaces the
    // object.
    AppSettings *settings = nullptr;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no stored
    // text, read count or failure flag carries over from one row to the next.
    void init()
    {
        store = std::make_shared<MemorySecureStoreBackend>();
        // The storage gets the same shared backend the test keeps, which is why a change to
        // store->values or failReads takes effect without going through the settings.
        storage = SecureStorage(store);
        own = std::make_unique<AppSettings>(storage, nullptr);
        settings = own.get();
        settings->resetToDefaults();
    }

    void loadParsesStoredTexts_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<bool>("keepAwake");
        QTest::addColumn<int>("autoHide");
        QTest::addColumn<double>("zoom");
        // This row fixes the defaults the other rows fall back to: light theme, keep awake, 3
        // seconds and full zoom.
        QTest::newRow("empty store") << Stored{} << Theme::Light << true << 3 << 1.0;
        QTest::newRow("all set") << Stored{{SecureKeys::themeMode, u"dark"_qs},
                                           {SecureKeys::keepScreenAwake, u"false"_qs},
                                           {SecureKeys::controlsAutoHideSeconds, u"10"_qs},
                                           {SecureKeys::verticalZoom, u"0.5000"_qs}}
                                 << Theme::Dark << false << 10 << 0.5;
        // A stored 0 is a valid choice and must not be mistaken for a missing value, which would
        // give 3.
        QTest::newRow("system theme, never hide")
            << Stored{{SecureKeys::themeMode, u"system"_qs}, {SecureKeys::controlsAutoHideSeconds, u"0"_qs}}
            << Theme::System << true << 0 << 1.0;
        // Theme names are matched with their case: "Dark" is not "dark" and falls back to light.
        QTest::newRow("unknown theme is light") << Stored{{SecureKeys::themeMode, u"Dark"_qs}} << Theme::Light << true
                                                << 3 << 1.0;
        // The text is present but not the expected "true", so it reads as false; it does not fall
        // back to the default, which is true.
        QTest::newRow("keep-awake in capitals is false")
            << Stored{{SecureKeys::keepScreenAwake, u"TRUE"_qs}} << Theme::Light << false << 3 << 1.0;
        // An empty text counts as nothing stored, unlike "TRUE" in the row above, so the default
        // of true stays.
        QTest::newRow("empty keep-awake keeps the default")
            << Stored{{SecureKeys::keepScreenAwake, QString()}} << Theme::Light << true << 3 << 1.0;
        // 7 parses as a number but is not one of the offered delays; it is replaced by the default
        // 3, not moved to a neighbour such as 10.
        QTest::newRow("auto-hide outside the list") << Stored{{SecureKeys::controlsAutoHideSeconds, u"7"_qs}}
                                                    << Theme::Light << true << 3 << 1.0;
        // The whole text has to be a number: the leading 5 of "5s" is not picked out.
        QTest::newRow("auto-hide not a number") << Stored{{SecureKeys::controlsAutoHideSeconds, u"5s"_qs}}
                                                << Theme::Light << true << 3 << 1.0;
        // Loading does not apply the floor that the setter has: 0.01 is kept here, while
        // setVerticalZoom(0.01) raises it to 0.05.
        QTest::newRow("tiny zoom is accepted when loaded")
            << Stored{{SecureKeys::verticalZoom, u"0.01"_qs}} << Theme::Light << true << 3 << 0.01;
        QTest::newRow("zoom of 0") << Stored{{SecureKeys::verticalZoom, u"0"_qs}} << Theme::Light << true << 3 << 1.0;
        // 1.5 ends as 1.0, which is both the upper limit and the default.
        QTest::newRow("zoom above 1") << Stored{{SecureKeys::verticalZoom, u"1.5"_qs}} << Theme::Light << true << 3
                                      << 1.0;
        QTest::newRow("zoom not a number") << Stored{{SecureKeys::verticalZoom, u"nan"_qs}} << Theme::Light << true
                                           << 3 << 1.0;
    }
    void loadParsesStoredTexts()
    {
        QFETCH(Stored, stored);
        store->values = stored;
        QFETCH(Theme, theme);
        QFETCH(bool, keepAwake);
        QFETCH(int, autoHide);
        QFETCH(double, zoom);
        runTask(settings->load());
        QCOMPARE(settings->themeMode(), theme);
        QCOMPARE(settings->keepScreenAwake(), keepAwake);
        QCOMPARE(settings->controlsAutoHideSeconds(), autoHide);
        QCOMPARE(settings->verticalZoom(), zoom);
    }

    void autoHideDuration_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("expectedSeconds"); // -1: none
        QTest::newRow("never") << 0 << -1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("ten") << 10 << 10;
    }
    void autoHideDuration()
    {
        QFETCH(int, seconds);
        QFETCH(int, expectedSeconds);
        runTask(settings->setControlsAutoHideSeconds(seconds));
        const auto duration = settings->autoHideDuration();
        // The -1 in the table means that no duration is expected. For 0 seconds the optional must
        // be empty, while 1 and 10 must come back as that many seconds.
        QCOMPARE(duration.has_value(), expectedSeconds >= 0);
        if (duration)
            QCOMPARE(duration->count(), expectedSeconds);
        // Zero is stored as the text "0" although it yields no duration, so the choice never to
        // hide can be read back by a later load.
        QCOMPARE(store->values.value(SecureKeys::controlsAutoHideSeconds), QString::number(seconds));
    }

    void settersPublishAtOnceAndStore_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("storedText");
        QTest::newRow("half") << 0.5 << 0.5 << u"0.5000"_qs;
        // Out-of-range values are clamped before they are published and stored: 0.01 rises to
        // 0.05, and in the next row 3.0 drops to 1.0.
        QTest::newRow("below the floor") << 0.01 << 0.05 << u"0.0500"_qs;
        QTest::newRow("above one") << 3.0 << 1.0 << u"1.0000"_qs;
        // Memory keeps the full value and only the stored text is rounded to four decimals, so a
        // later load would give 0.1235 instead of 0.123456.
        QTest::newRow("four digits") << 0.123456 << 0.123456 << u"0.1235"_qs;
    }
    void settersPublishAtOnceAndStore()
    {
        QFETCH(double, zoom);
        QFETCH(double, expected);
        QFETCH(QString, storedText);
        QSignalSpy zoomSpy(settings, &AppSettings::verticalZoomChanged);
        // The task is kept instead of run at once, so the checks below see the state between the
        // call and the write.
        auto task = settings->setVerticalZoom(zoom);
        // Published before the write has happened.
        QCOMPARE(settings->verticalZoom(), expected);
        QVERIFY(!store->values.contains(SecureKeys::verticalZoom));
        runTask(std::move(task));
        QCOMPARE(store->values.value(SecureKeys::verticalZoom), storedText);
        // The zoom starts at 1.0 after init(). Clamping 3.0 gives 1.0 again, which is no change
        // and sends no signal; the other rows send exactly one.
        QCOMPARE(zoomSpy.count(), expected == 1.0 ? 0 : 1);

        runTask(settings->setThemeMode(Theme::System));
        runTask(settings->setKeepScreenAwake(false));
        QCOMPARE(store->values.value(SecureKeys::themeMode), u"system"_qs);
        QCOMPARE(store->values.value(SecureKeys::keepScreenAwake), u"false"_qs);
    }

    void loadReadsOnceUntilReset()
    {
        store->values.insert(SecureKeys::themeMode, u"dark"_qs);
        runTask(settings->load());
        const int reads = store->reads;
        // One read for each of the four settings: theme, keep-awake, auto-hide and zoom.
        QCOMPARE(reads, 4);
        // Changed behind the back of the settings: the second load must neither read the store nor
        // notice this, and only the load after a reset picks it up.
        store->values.insert(SecureKeys::themeMode, u"system"_qs);
        runTask(settings->load());
        QCOMPARE(store->reads, reads);
        QCOMPARE(settings->themeMode(), Theme::Dark);
        settings->resetToDefaults();
        QCOMPARE(settings->themeMode(), Theme::Light);
        runTask(settings->load());
        QCOMPARE(settings->themeMode(), Theme::System);
    }

    void valuesSetWhileLoadingAreNotReadOver()
    {
        store->values = {{SecureKeys::themeMode, u"dark"_qs},
                         {SecureKeys::keepScreenAwake, u"true"_qs},
                         {SecureKeys::controlsAutoHideSeconds, u"10"_qs},
                         {SecureKeys::verticalZoom, u"0.5000"_qs}};
        // The load is started but not yet awaited, so the two assignments below fall between its
        // start and its end.
        auto loading = settings->load();
        // Chosen on a page while the stored values are still being read.
        settings->assignThemeMode(Theme::System);
        settings->assignVerticalZoom(0.25);
        runTask(std::move(loading));

        QCOMPARE(settings->themeMode(), Theme::System);
        QCOMPARE(settings->verticalZoom(), 0.25);
        // The others are read as they were stored.
        QCOMPARE(settings->controlsAutoHideSeconds(), 10);
        QCOMPARE(settings->keepScreenAwake(), true);
        // The assign calls hand back no task here, so their writes are polled for. The chosen
        // values must also replace the old texts in the store, or the next load would bring back
        // dark and 0.5.
        QTRY_COMPARE(store->values.value(SecureKeys::themeMode), u"system"_qs);
        QTRY_COMPARE(store->values.value(SecureKeys::verticalZoom), u"0.2500"_qs);
    }

    void aResetWhileLoadingDropsTheReadValues()
    {
        store->values = {{SecureKeys::themeMode, u"dark"_qs}, {SecureKeys::verticalZoom, u"0.5000"_qs}};
        auto loading = settings->load();
        // A wipe: the store is emptied and the defaults are back in memory.
        settings->resetToDefaults();
        // The load ends only after the reset, and what it read must not overwrite the defaults.
        runTask(std::move(loading));

        QCOMPARE(settings->themeMode(), Theme::Light);
        QCOMPARE(settings->verticalZoom(), 1.0);
        // The dropped load does not count as done, so a later load() still reads the store.
        QVERIFY(!settings->isLoaded());
    }

    void storeFailuresNeverReachTheCaller()
    {
        store->failReads = true;
        runTask(settings->load());
        // A load whose reads fail still counts as loaded and leaves the defaults in place.
        QVERIFY(settings->isLoaded());
        QCOMPARE(settings->controlsAutoHideSeconds(), 3);
        store->failWrites = true;
        runTask(settings->setControlsAutoHideSeconds(5));
        // The new value stays in memory until the next start.
        QCOMPARE(settings->controlsAutoHideSeconds(), 5);
    }

    // A keyring that never answers: the load ends at its limit with the
    // defaults, and the stored values that come later are not applied.
    void aStoreThatDoesNotAnswerLeavesTheDefaultsForThisRun()
    {
        auto held = std::make_shared<testsupport::HeldStore>();
        held->values = {{SecureKeys::themeMode, u"dark"_qs},
                        {SecureKeys::keepScreenAwake, u"false"_qs},
                        {SecureKeys::controlsAutoHideSeconds, u"10"_qs},
                        {SecureKeys::verticalZoom, u"0.5000"_qs}};
        // The limit of 20 ms replaces the usual one so that the test does not wait long for a
        // store that holds its answers back.
        AppSettings late(SecureStorage(held), nullptr, std::chrono::milliseconds(20));
        QSignalSpy themeChanges(&late, &AppSettings::themeModeChanged);
        runTask(late.load());
        QVERIFY(late.isLoaded());
        // All four reads were asked for and are still unanswered when the load gives up.
        QCOMPARE(held->held, 4);

        held->release();
        // The checks below mean something only once all four late answers have arrived. Each held
        // text differs from its default (dark, false, 10, 0.5 against light, true, 3, 1.0), so any
        // one applied late would show.
        QTRY_COMPARE(held->answered, 4);
        QCOMPARE(late.themeMode(), Theme::Light);
        QCOMPARE(late.keepScreenAwake(), true);
        QCOMPARE(late.controlsAutoHideSeconds(), 3);
        QCOMPARE(late.verticalZoom(), 1.0);
        QCOMPARE(themeChanges.count(), 0);
    }

    void preferencesRead_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<OptText>("email");
        QTest::addColumn<QString>("name");
        QTest::addColumn<OptText>("avatarPath");
        QTest::newRow("nothing stored") << Stored{} << false << OptText() << u"Tambrel"_qs << OptText();
        // Without an account name the old drawer title serves as the name, and it keeps its
        // blanks.
        QTest::newRow("legacy title and logo")
            << Stored{{SecureKeys::drawerHeaderTitle, u"  Old band "_qs}, {SecureKeys::drawerHeaderLogoPath, u"/l.png"_qs}}
            << false << OptText() << u"  Old band "_qs << OptText(u"/l.png"_qs);
        // A stored account name wins over the old title, and the account texts are trimmed when
        // read: " Ana " becomes "Ana".
        QTest::newRow("profile")
            << Stored{{SecureKeys::accountRegistered, u"1"_qs},
                      {SecureKeys::accountEmail, u" ana@example.org "_qs},
                      {SecureKeys::accountName, u" Ana "_qs},
                      {SecureKeys::accountAvatarPath, u" /a.png "_qs},
                      {SecureKeys::drawerHeaderTitle, u"Old"_qs}}
            << true << OptText(u"ana@example.org"_qs) << u"Ana"_qs << OptText(u"/a.png"_qs);
        // Here the case does not matter, unlike the keep-awake setting, where "TRUE" reads as
        // false.
        QTest::newRow("registered as true in capitals") << Stored{{SecureKeys::accountRegistered, u"TrUe"_qs}} << true
                                                        << OptText() << u"Tambrel"_qs << OptText();
        // "yes" is not taken for registered, and texts of blanks alone count as missing: no
        // e-mail, and the name falls back to "Tambrel".
        QTest::newRow("other registered text, blank e-mail and name")
            << Stored{{SecureKeys::accountRegistered, u"yes"_qs},
                      {SecureKeys::accountEmail, u"   "_qs},
                      {SecureKeys::accountName, u"  "_qs},
                      {SecureKeys::accountAvatarPath, QString()}}
            << false << OptText() << u"Tambrel"_qs << OptText();
    }
    void preferencesRead()
    {
        QFETCH(Stored, stored);
        store->values = stored;
        QFETCH(bool, registered);
        QFETCH(OptText, email);
        QFETCH(QString, name);
        QFETCH(OptText, avatarPath);
        QCOMPARE(runTask(AppPreferences::getAccountRegistered(storage)), registered);
        QCOMPARE(runTask(AppPreferences::getAccountEmail(storage)), email);
        QCOMPARE(runTask(AppPreferences::getAccountName(storage)), name);
        QCOMPARE(runTask(AppPreferences::getAccountAvatarPath(storage)), avatarPath);
    }

    void preferencesWrite()
    {
        runTask(AppPreferences::setAccountRegistered(storage, true));
        // Trimmed on the way in as well, so the store holds the address without its blanks.
        runTask(AppPreferences::setAccountEmail(storage, u" ana@example.org "_qs));
        runTask(AppPreferences::setAccountName(storage, u" Ana "_qs));
        runTask(AppPreferences::setEnsemblesJson(storage, u"[]"_qs));
        QCOMPARE(store->values.value(SecureKeys::accountRegistered), u"1"_qs);
        QCOMPARE(store->values.value(SecureKeys::accountEmail), u"ana@example.org"_qs);
        QCOMPARE(store->values.value(SecureKeys::accountName), u"Ana"_qs);
        QCOMPARE(runTask(AppPreferences::getEnsemblesJson(storage)), OptText(u"[]"_qs));

        runTask(AppPreferences::setAccountEmail(storage, std::nullopt));
        // Clearing writes an empty text and keeps the key. The fallback "missing" tells the two
        // apart: it would come back if the key had been removed.
        QCOMPARE(store->values.value(SecureKeys::accountEmail, u"missing"_qs), QString());
        QCOMPARE(runTask(AppPreferences::getAccountEmail(storage)), OptText());
        runTask(AppPreferences::setAccountRegistered(storage, false));
        QCOMPARE(store->values.value(SecureKeys::accountRegistered), u"0"_qs);
        store->values.insert(SecureKeys::accountAvatarPath, u"/a.png"_qs);
        // Called without a path, the setter clears the one planted just above.
        runTask(AppPreferences::setAccountAvatarPath(storage));
        QCOMPARE(store->values.value(SecureKeys::accountAvatarPath, u"missing"_qs), QString());
    }

    void preferencesFallBackWhenTheStoreFails()
    {
        // The store holds "1", which would read as true, so the false below can only come from the
        // failing read.
        store->values.insert(SecureKeys::accountRegistered, u"1"_qs);
        store->failReads = true;
        store->failWrites = true;
        QCOMPARE(runTask(AppPreferences::getAccountRegistered(storage)), false);
        QCOMPARE(runTask(AppPreferences::getAccountEmail(storage)), OptText());
        // A failed read gives a different name than an empty store, which gives "Tambrel".
        QCOMPARE(runTask(AppPreferences::getAccountName(storage)), u"Personal (local)"_qs);
        QCOMPARE(runTask(AppPreferences::getDrawerHeaderTitle(storage)), u"Tambrel"_qs);
        QCOMPARE(runTask(AppPreferences::getAccountAvatarPath(storage)), OptText());
        QCOMPARE(runTask(AppPreferences::getEnsemblesJson(storage)), OptText());
        // The failing writes must end quietly too; no exception may come out of these two calls.
        runTask(AppPreferences::setAccountName(storage, u"x"_qs));
        runTask(AppPreferences::setAccountAvatarPath(storage));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
