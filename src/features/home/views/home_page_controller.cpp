/*
 * Makes the home page's view model once, when start() is called after the route's setlist and both
 * repositories were set, and passes its state on to QML. Getters read through state(), which gives
 * a shared initial state until then, so they need no view model. The two longer actions, opening
 * the example chart and joining an ensemble, run as detached coroutines that show failures as
 * notices and check that the page still exists before touching it after a wait.
 */
#include "home_page_controller.h"

#include "core/diagnostics/app_log.h"
#include "core/diagnostics/startup_timing.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"
#include "data/account/repositories/account_repository.h"
#include "data/music/onboarding/demo_chart.h"
#include "features/account/models/account_flags.h"
#include "data/account/repositories/account_holder.h"

namespace {
const HomeViewState &noState()
{
    // Static because state() hands out a reference, which must stay valid after the call.
    static const HomeViewState initial;
    return initial;
}
} // namespace

HomePageController::HomePageController(QObject *parent) : QObject(parent) {}

HomePageController::~HomePageController() = default;

void HomePageController::setSetlist(const QVariant &setlist)
{
    if (setlist == m_setlist)
        return;
    m_setlist = setlist;
    Q_EMIT setlistChanged();
}

void HomePageController::setMusicRepository(MusicRepository *repository)
{
    if (repository == m_music)
        return;
    m_music = repository;
    Q_EMIT repositoriesChanged();
}

void HomePageController::setSetlistRepository(SetlistRepository *repository)
{
    if (repository == m_setlists)
        return;
    m_setlists = repository;
    Q_EMIT repositoriesChanged();
}

const HomeViewState &HomePageController::state() const
{
    return m_viewModel ? m_viewModel->state() : noState();
}

void HomePageController::start()
{
    // A second call keeps the view model, and with it whatever is open.
    if (m_viewModel)
        return;
    if (!m_music || !m_setlists) {
        // Nothing may escape a QML call; the page then stays on its spinner.
        AppLog::error(lcHome, QStringLiteral("no repositories"),
                      std::make_exception_ptr(StateError(QStringLiteral("AccountScope not found in context"))));
        return;
    }
    startup_timing::reached("home page made");
    // This object is the parent, so the view model is deleted along with it.
    m_viewModel = new HomeViewModel(m_music, m_setlists, this);
    connect(m_viewModel, &HomeViewModel::stateChanged, this, &HomePageController::onStateChanged);
    Q_EMIT viewModelChanged();
    // Connecting sends no signal by itself, so bindings that read the initial fallback are
    // refreshed by hand. This comes before the opening below, whose own changes then arrive
    // through the connection.
    onStateChanged();

    // The query is read only here: the page opens what its route asked for once.
    bool ok = false;
    // The flag turns true only when the value converts to a number: "12" opens setlist 12, while
    // an unset value, null or "abc" leaves it false and leads to the normal load.
    const qint64 setlistId = m_setlist.isValid() && !m_setlist.isNull() ? m_setlist.toLongLong(&ok) : 0;
    if (ok)
        m_viewModel->startOpenSetlistAndIndex(setlistId);
    else
        m_viewModel->startLoad();
}

void HomePageController::reselected()
{
    if (m_viewModel)
        m_viewModel->startReselected();
}

void HomePageController::onStateChanged()
{
    Q_EMIT stateChanged();
}

int HomePageController::stateKind() const
{
    return int(state().kind());
}

QString HomePageController::pageTitle() const
{
    return state().kind() == HomeViewState::Empty ? QStringLiteral("Tambrel") : QStringLiteral("Home");
}

bool HomePageController::controlsEnabled() const
{
    return state().hasContent();
}

QString HomePageController::errorMessage() const
{
    return state().kind() == HomeViewState::Error ? state().message() : QString();
}

QString HomePageController::setlistName() const
{
    // Only the two setlist states fill this record; in the others the name and the id come from a
    // default-made one.
    return state().setlist().name();
}

qint64 HomePageController::setlistId() const
{
    return state().setlist().id();
}

void HomePageController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void HomePageController::setVariant(int variant)
{
    if (m_viewModel)
        m_viewModel->setVariant(variant);
}

void HomePageController::tryExampleChart()
{
    // The busy flag is set before the coroutine first waits, so a second tap during the opening
    // starts nothing.
    if (!m_viewModel || m_busy)
        return;
    runDetached(openExampleChart(), lcHome, QStringLiteral("example chart"));
}

QCoro::Task<> HomePageController::openExampleChart()
{
    QPointer self(this);
    // Taken now: the failure is told even when this page is gone by then.
    QPointer<NoticeCenter> notices = serviceFor<NoticeCenter>(this);
    setBusy(true);
    QString failure;
    try {
        const qint64 id = co_await demo_chart::ensureDemoChart(databasesFor(this));
        // The page may have been destroyed while the demo chart was being prepared, so members are
        // reached only through the guarded pointer.
        if (self && self->m_viewModel)
            co_await self->m_viewModel->openLibraryFileById(id);
    } catch (const std::exception &e) {
        failure = userErrorText(e);
        AppLog::warn(lcHome, QStringLiteral("could not open the example chart"), std::current_exception());
    }
    if (!failure.isEmpty() && notices)
        notices->show(failure);
    // Reached after success and after a caught failure alike, so the page doesn't stay busy and
    // the example can be tried again.
    if (self)
        self->setBusy(false);
}

void HomePageController::joinEnsemble()
{
    runDetached(join(), lcHome, QStringLiteral("join an ensemble"));
}

QCoro::Task<> HomePageController::join()
{
    QPointer self(this);
    QPointer<NoticeCenter> notices = serviceFor<NoticeCenter>(this);
    QString failure;
    bool registered = false;
    try {
        // The root's flags outlive this page.
        AccountFlags &flags = requireService<AccountFlags>(this);
        // Looked up from this page before the first wait, while it surely exists; a failure skips
        // the flag below, so no join is left pending by it.
        AccountRepository *account = co_await AccountHolder::repositoryOf(this);
        registered = account->isRegistered();
        flags.setPendingJoinAfterAuth(true);
    } catch (const std::exception &e) {
        failure = userErrorText(e);
        AppLog::warn(lcHome, QStringLiteral("could not start joining an ensemble"), std::current_exception());
    }
    // Checked before the page itself: a failure is still told when the page is gone, and it leads
    // to no navigation.
    if (!failure.isEmpty()) {
        if (notices)
            notices->show(failure);
        co_return;
    }
    if (!self)
        co_return;
    // A registered user goes straight to the account route; anyone else gets the registration page
    // pushed first, with the pending join already noted in the flags.
    if (registered)
        Q_EMIT self->goRequested(QStringLiteral("/account"));
    else
        Q_EMIT self->pushRequested(QStringLiteral("/register"));
}
