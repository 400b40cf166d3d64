/*
 * Builds the application's services in one constructor, in dependency order: the store and the
 * database registry first, then services that take pointers to earlier ones, with the account
 * holder and scope last. A file picker, share sheet, timer source or database registry handed in
 * through the options takes the place of the default. Once everything is built, the addresses of
 * the shared services go into one registry, where QML and C++ objects look them up. Destruction
 * runs backwards through the member declarations, so a new member belongs after whatever it points
 * to.
 */
#include "app/app_services.h"

#include "app/router.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/pdf/pdf_render_service.h"
#include "core/platform/file_dialog_host.h"
#include "core/platform/file_picker.h"
#include "core/platform/screen_awake.h"
#include "core/platform/share_sheet.h"
#include "core/platform/system_appearance.h"
#include "core/platform/window_manager.h"
#include "core/settings/app_settings.h"
#include "core/theme/theme.h"
#include "core/updates/desktop_updater.h"
#include "app/account_scope.h"
#include "core/widgets/context_switch_banner.h"
#include "core/widgets/notice_center.h"
#include "core/widgets/screen_kit.h"
#include "data/account/repositories/account_holder.h"
#include "features/account/models/account_flags.h"
#include "features/account/viewmodels/shell_account_feed.h"
#include "features/home/enhance/enhanced_open.h"

AppServices::AppServices() : AppServices(Options{}) {}

namespace {
// The application's own files, opened with the one generated passphrase from
// the protected store (made only while their folder holds no database file).
Databases ownDatabases(const AppServices::Options &options, const SecureStorage &store)
{
    // The lambda keeps its own copy of the store because it can be called long after this function
    // has returned.
    return Databases(DatabaseEnvironment{
        .directory = options.databaseDirectory,
        .passphrase = [store](QString directory) { return store.getOrCreateDbPass(std::move(directory)); },
        .clock = options.databaseClock});
}
} // namespace

// Members initialise in declaration order, so the store is ready when ownDatabases copies it. The
// secureStore option is moved from here; later code has to use m_secureStorage.
AppServices::AppServices(Options options)
    : m_secureStorage(std::move(options.secureStore)),
      m_databases(options.databases ? *options.databases : ownDatabases(options, m_secureStorage)),
      m_timers(options.timers ? options.timers : TimerSource::system())
{
    // Comes before EnhanceStatus, ShareSheet and DesktopUpdater, which take its pointer in their
    // constructors.
    m_noticeCenter = std::make_unique<NoticeCenter>(nullptr);
    m_router = std::make_unique<Router>(nullptr);
    m_theme = std::make_unique<Theme>(nullptr);
    m_settings = std::make_unique<AppSettings>(m_secureStorage, nullptr, options.storedReadLimit);
    m_pdfRenderService = std::make_unique<PdfRenderService>(nullptr);
    m_enhanceStatus = std::make_unique<EnhanceStatus>(m_pdfRenderService.get(), m_noticeCenter.get(), nullptr);
    m_windowManager = std::make_unique<WindowManager>(nullptr);
    m_systemAppearance = std::make_unique<SystemAppearance>(nullptr);
    m_filePicker = options.filePicker;
    // A handed-in picker leaves m_ownFilePicker and m_fileDialogHost null; only the root's own
    // picker gets a dialog host.
    if (!m_filePicker) {
        m_ownFilePicker = std::make_unique<FilePicker>(nullptr);
        m_filePicker = m_ownFilePicker.get();
        m_fileDialogHost = std::make_unique<FileDialogHost>(m_filePicker);
    }
    m_shareSheet = options.shareSheet;
    if (!m_shareSheet) {
        m_ownShareSheet = std::make_unique<ShareSheet>(m_noticeCenter.get(), nullptr);
        m_shareSheet = m_ownShareSheet.get();
    }
    m_screenAwake = std::make_unique<ScreenAwake>(m_settings.get(), nullptr);
    m_desktopUpdater = std::make_unique<DesktopUpdater>(m_noticeCenter.get(), nullptr);
    m_screenKit = std::make_unique<ScreenKit>(nullptr);
    m_contextAnnouncer = std::make_unique<ContextAnnouncer>(nullptr);
    m_accountFlags = std::make_unique<AccountFlags>(nullptr);
    m_shellAccountFeed = std::make_unique<ShellAccountFeed>();
    m_appReset = std::make_unique<AppResetService>(m_databases, m_workFence, m_secureStorage, std::move(options.deleteAllKeys));
    // A store or database registry set by the caller is overwritten, so the account works on the
    // same ones as the rest of the root. This has to precede the move into AccountHolder.
    options.accountOptions.store = m_secureStorage;
    options.accountOptions.limits.storedProfile = options.storedReadLimit;
    options.accountOptions.limits.storedTokens = options.storedReadLimit;
    options.accountOptions.databases = m_databases;
    m_accountHolder = std::make_unique<AccountHolder>(std::move(options.accountOptions), options.account);
    m_accountScope = std::make_unique<AccountScope>(m_databases, options.openLimits, nullptr);

    m_registry.provide(&m_secureStorage);
    m_registry.provide(&m_databases);
    m_registry.provide(&m_workFence);
    m_registry.provide(m_timers);
    m_registry.provide(m_noticeCenter.get());
    m_registry.provide(m_router.get());
    m_registry.provide(m_theme.get());
    m_registry.provide(m_settings.get());
    m_registry.provide(m_pdfRenderService.get());
    m_registry.provide(m_enhanceStatus.get());
    m_registry.provide(m_windowManager.get());
    m_registry.provide(m_systemAppearance.get());
    m_registry.provide(m_filePicker);
    m_registry.provide(m_shareSheet);
    m_registry.provide(m_screenAwake.get());
    m_registry.provide(m_desktopUpdater.get());
    m_registry.provide(m_screenKit.get());
    m_registry.provide(m_contextAnnouncer.get());
    m_registry.provide(m_accountFlags.get());
    m_registry.provide(m_accountHolder.get());
    m_registry.provide(m_appReset.get());
    m_registry.provide(m_accountScope.get());
    // The account view models follow the scope for the open ensemble repository.
    m_registry.provide<EnsembleRepositorySource>(m_accountScope.get());
    // The page frame in core shows the account through what is above it.
    m_registry.provide<ShellAccountSource>(m_shellAccountFeed.get());
}

// Defaulted here because deleting through unique_ptr needs the complete types, which the header
// only forward-declares.
AppServices::~AppServices() = default;

AccountRepository *AppServices::account() const
{
    // Asked of the holder on each call, since the repository is replaced after a data wipe.
    return m_accountHolder->current();
}
