// The real application over a keyring that never answers its settings, the
// stored profile, the login tokens or the database key: the window shows once
// the settings' read limit has passed, with the default theme (the store
// holds "dark"), the start goes on signed out once the tokens' limit has
// passed, and the library's opening, still waiting for the key when its time
// is up, ends on the recovery page with the keyring's sentence, not the
// library's.
#include "app/account_scope.h"
#include "app/app_services.h"
#include "core/settings/app_settings.h"
#include "support/e2e_app.h"
#include "support/held_store.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eSilentKeyring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWindowShowsWithTheDefaultsAndTheRecoveryPageBlamesTheKeyring()
    {
        e2e::Home home;
        auto held = std::make_shared<testsupport::HeldStore>();
        held->heldKeys = {SecureKeys::themeMode,        SecureKeys::keepScreenAwake,   SecureKeys::controlsAutoHideSeconds,
                          SecureKeys::verticalZoom,     SecureKeys::accountRegistered, SecureKeys::accountName,
                          SecureKeys::accountEmail,     SecureKeys::accountEnsembles,  SecureKeys::authAccessToken,
                          SecureKeys::authRefreshToken, SecureKeys::dbPass};
        held->values.insert(SecureKeys::themeMode, u"dark"_s);
        AppServices::Options options;
        options.secureStore = held;
        options.storedReadLimit = std::chrono::milliseconds(50);
        options.openLimits = RepositoryOpenLimits{std::chrono::seconds(120), std::chrono::milliseconds(300)};
        auto app = std::make_unique<e2e::App>(home, std::move(options));
        QVERIFY2(app->window(), qPrintable(app->error()));

        QCOMPARE(app->services().settings()->themeMode(), AppSettings::ThemeMode::Light);
        AccountScopeState *scope = app->services().accountScope()->current();
        QCOMPARE(scope->status(), AccountScopeState::Failed);
        QVERIFY(app->waitFor(u"startupRecoveryPage"_s));
        QVERIFY(app->findText(u"Tambrel couldn't read its key from the system keyring. Unlock the keyring (or start it "
                              "if it isn't running), then try again. Your data has not been touched."_s));
        QVERIFY(app->findText(u"The system keyring did not answer in time."_s));
        QVERIFY(!app->findText(u"The library on this device took too long to open."_s));

        // The keyring answers at last: nothing it says now changes this run's theme.
        held->release();
        QTRY_COMPARE(held->answered, held->held);
        QCOMPARE(app->services().settings()->themeMode(), AppSettings::ThemeMode::Light);
        app.reset();
    }
};

QTEST_MAIN(TestE2eSilentKeyring)
#include "tst_e2e_silent_keyring.moc"
