// The composition root: every service of the application is built here, once,
// at start-up, and owned here. QML engines are handed the root (their
// singletons' create() and the objects they create find their services
// through it); tests build the same root with their fakes.
#pragma once

#include "core/db/databases.h"
#include "core/secure/secure_storage.h"
#include "core/storage/app_reset_service.h"
#include "core/util/service_registry.h"
#include "core/util/timer_source.h"
#include "data/account/repositories/account_options.h"
#include "data/music/repositories/repository_open_limits.h"

#include <chrono>
#include <memory>
#include <optional>

class AccountFlags;
class AccountHolder;
class AccountScope;
class AccountRepository;
class AppSettings;
class ContextAnnouncer;
class DesktopUpdater;
class EnhanceStatus;
class FileDialogHost;
class FilePicker;
class NoticeCenter;
class PdfRenderService;
class Router;
class QJSEngine;
class ScreenKit;
class ScreenAwake;
class ShareSheet;
class ShellAccountFeed;
class SystemAppearance;
class Theme;
class WindowManager;

class AppServices {
public:
    // What a test hands in instead of the platform's own; each stays owned by
    // the test and must outlive the root.
    struct Options {
        FilePicker *filePicker = nullptr;
        ShareSheet *shareSheet = nullptr;
        // What the protected store keeps its keys in; the system's keychain
        // when empty.
        std::shared_ptr<SecureStoreBackend> secureStore;
        // The database files' registry (a test's own, over its temporary
        // folder, shared with its DbTestEnv); when empty the root builds its
        // own, which opens the files with its protected store's passphrase.
        std::optional<Databases> databases;
        // Where the root's own registry keeps the files (a test's temporary
        // folder); the application-data folder when empty.
        QString databaseDirectory;
        // The time the root's own registry stamps on rows; the system clock
        // when empty.
        DatabaseEnvironment::Clock databaseClock;
        // The account the screens work with; by default the root builds its
        // own from `accountOptions` (and a fresh one after a data wipe).
        AccountRepository *account = nullptr;
        // What the root's own repositories are built with (a test's fake
        // server and shorter limits); their store is always the root's.
        AccountOptions accountOptions;
        // What the data wipe deletes the protected store's keys with; the
        // root's store's deleteAll when empty.
        AppResetService::DeleteAllKeys deleteAllKeys;
        // How long the account scope's openings may take.
        RepositoryOpenLimits openLimits;
        // How long the start-up's reads of the settings, those of the
        // stored profile and that of the stored login wait for the protected
        // store in all (each group on its own); what has not come by then
        // keeps its default (no login: signed out).
        std::chrono::milliseconds storedReadLimit = std::chrono::seconds(2);
        // The clock of the screens' one-shot timers (the reader's bars, a held
        // press); real timers when empty.
        TimerSource *timers = nullptr;
    };

    AppServices();
    explicit AppServices(Options options);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // The engine's QML and what it creates find their services here.
    void attachTo(QJSEngine *engine) { m_registry.attachTo(engine); }
    // An object made in C++ (in a test) finds its services here.
    void serve(QObject *object) { m_registry.serve(object); }
    ServiceRegistry &registry() { return m_registry; }

    // The protected store every secret and setting of the application is in.
    const SecureStorage &secureStorage() const { return m_secureStorage; }
    // The registry of the database files.
    const Databases &databases() const { return m_databases; }
    // What a data wipe closes before it deletes: work that writes local data
    // holds a pass of it.
    const WorkFence &workFence() const { return m_workFence; }
    NoticeCenter *noticeCenter() const { return m_noticeCenter.get(); }
    Router *router() const { return m_router.get(); }
    Theme *theme() const { return m_theme.get(); }
    AppSettings *settings() const { return m_settings.get(); }
    PdfRenderService *pdfRenderService() const { return m_pdfRenderService.get(); }
    EnhanceStatus *enhanceStatus() const { return m_enhanceStatus.get(); }
    WindowManager *windowManager() const { return m_windowManager.get(); }
    SystemAppearance *systemAppearance() const { return m_systemAppearance.get(); }
    FilePicker *filePicker() const { return m_filePicker; }
    ShareSheet *shareSheet() const { return m_shareSheet; }
    ScreenAwake *screenAwake() const { return m_screenAwake.get(); }
    DesktopUpdater *desktopUpdater() const { return m_desktopUpdater.get(); }
    ScreenKit *screenKit() const { return m_screenKit.get(); }
    ContextAnnouncer *contextAnnouncer() const { return m_contextAnnouncer.get(); }
    AccountFlags *accountFlags() const { return m_accountFlags.get(); }
    // The account: its holder, and the repository of the moment (null before
    // the start-up asked for it and after a data wipe).
    AccountHolder *accountHolder() const { return m_accountHolder.get(); }
    AccountRepository *account() const;
    AppResetService *appReset() const { return m_appReset.get(); }
    AccountScope *accountScope() const { return m_accountScope.get(); }
    TimerSource *timers() const { return m_timers; }

private:
    ServiceRegistry m_registry;
    // The protected store, first and last: the database's passphrase and
    // every setting come from it.
    SecureStorage m_secureStorage;
    // The database files, opened with the store's passphrase.
    Databases m_databases;
    WorkFence m_workFence;
    TimerSource *m_timers = nullptr;
    // What every part of the application tells the user through.
    std::unique_ptr<NoticeCenter> m_noticeCenter;
    // Where the user is; it outlives every rebuild of the user interface.
    std::unique_ptr<Router> m_router;
    // The colours and whether things move; the window follows the settings'
    // theme mode into it.
    std::unique_ptr<Theme> m_theme;
    // What the user chose; read from the protected store at start-up.
    std::unique_ptr<AppSettings> m_settings;
    // The charts' renderer (its own thread) and the clean-up work that draws
    // with it; the status goes first. Both go before the application object,
    // so that documents close before PDFium and static storage go away.
    std::unique_ptr<PdfRenderService> m_pdfRenderService;
    std::unique_ptr<EnhanceStatus> m_enhanceStatus;
    // The platform layer.
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<SystemAppearance> m_systemAppearance;
    std::unique_ptr<FilePicker> m_ownFilePicker;
    // Shows the dialogs of the root's own picker (a test's fake answers itself).
    std::unique_ptr<FileDialogHost> m_fileDialogHost;
    FilePicker *m_filePicker = nullptr;
    std::unique_ptr<ShareSheet> m_ownShareSheet;
    ShareSheet *m_shareSheet = nullptr;
    std::unique_ptr<ScreenAwake> m_screenAwake;
    std::unique_ptr<DesktopUpdater> m_desktopUpdater;
    // What the screens share.
    std::unique_ptr<ScreenKit> m_screenKit;
    std::unique_ptr<ContextAnnouncer> m_contextAnnouncer;
    std::unique_ptr<AccountFlags> m_accountFlags;
    // Fills the page frame's account state from the account.
    std::unique_ptr<ShellAccountFeed> m_shellAccountFeed;
    // The data wipe.
    std::unique_ptr<AppResetService> m_appReset;
    // The account side; its repositories go first.
    std::unique_ptr<AccountHolder> m_accountHolder;
    // The scope's repositories close before the account goes.
    std::unique_ptr<AccountScope> m_accountScope;
};
