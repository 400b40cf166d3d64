/*
 * Turns what the home page has open into the texts, rows and marks of the bottom bar, and turns a
 * picked row back into an opening or a jump. The controller supplies the view model; signals from
 * the view model and the reader lead to recompute, which rebuilds the whole field set and
 * announces it only when it differs. Choices don't write the fields: they act on the view model,
 * and its signals bring the new values back.
 */
#include "home_navigator.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/chart_display_name.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/pdf/reader_core.h"
#include "features/home/pdf/reader_position.h"
#include "features/home/viewmodels/home_view_model.h"
#include "features/home/views/home_page_controller.h"

namespace {
const QString kLibrary = QStringLiteral("Library");
const QString kLibraryIcon = QStringLiteral("library_music");
const QString kSetlistIcon = QStringLiteral("playlist_play");
} // namespace

HomeNavigatorFields HomeNavigatorFields::of(const HomeViewState &state, int index, const MusicFileList &visibleCharts,
                                            const SetlistList &setlists)
{
    HomeNavigatorFields f;

    // At most one of these two gets set: the flag for a single library chart, or the id of the
    // open setlist, filled or empty. In the other states both stay unset, which leads to the last
    // branch below.
    bool libraryIsSource = false;
    std::optional<qint64> sourceSetlist;
    switch (state.kind()) {
    case HomeViewState::Content:
        libraryIsSource = true;
        break;
    case HomeViewState::SetlistContent:
        sourceSetlist = state.setlistWithFiles().setlist().id();
        break;
    case HomeViewState::SetlistEmpty:
        sourceSetlist = state.setlist().id();
        break;
    default:
        break;
    }

    // Matched by id, since names may repeat. It stays -1 while no setlist is open or the list
    // doesn't hold the open one.
    int setlistPosition = -1;
    if (sourceSetlist) {
        for (int i = 0; i < setlists.size(); ++i) {
            if (setlists[i].id() == *sourceSetlist) {
                setlistPosition = i;
                break;
            }
        }
    }

    f.sourceOptions << kLibrary;
    f.sourceIcons << kLibraryIcon;
    for (const Setlist &s : setlists) {
        f.sourceOptions << s.name();
        f.sourceIcons << kSetlistIcon;
    }
    // Row 0 is the library, so the setlist at position 2 is row 3, and position -1 falls back to
    // row 0. chooseSource undoes the same shift.
    f.sourceSelectedIndex = setlistPosition >= 0 ? setlistPosition + 1 : 0;
    f.setlistValue = setlistPosition >= 0 ? setlists[setlistPosition].name() : kLibrary;

    if (libraryIsSource) {
        // The field names the chart on screen, even while a search in the
        // picker hides it; the picker marks that chart too.
        const MusicFileMeta &shown = state.meta();
        // The state's own name wins. Only when it is empty is the same id looked up among the
        // visible charts, and without a match the field asks for a choice.
        QString name = shown.name();
        if (name.isEmpty()) {
            for (const MusicFileMeta &c : visibleCharts) {
                if (c.id() == shown.id())
                    name = c.name();
            }
        }
        f.markedChartId = shown.id();
        f.chartValue = name.isEmpty() ? QStringLiteral("Select a chart") : chartDisplayName(name);
        f.chartEnabled = true;
        f.chartPicker = LibraryPicker;
    } else if (sourceSetlist && state.kind() == HomeViewState::SetlistContent) {
        for (const SetlistFileItem &entry : state.setlistWithFiles().files())
            f.chartOptions << chartDisplayName(entry.fileName());
        // An index outside the entries shows the first one: with three entries, 1 shows the
        // second, while 3 or -1 shows the first.
        if (f.chartOptions.isEmpty())
            f.chartValue = QStringLiteral("Chart");
        else
            f.chartValue = f.chartOptions.value(index >= 0 && index < f.chartOptions.size() ? index : 0);
        f.chartSelectedIndex = index;
        f.chartEnabled = true;
        f.chartPicker = SetlistPicker;
    } else if (sourceSetlist && state.kind() == HomeViewState::SetlistEmpty) {
        // Neither this branch nor the next enables the field or sets a picker, so the struct's
        // defaults, disabled and NoPicker, stand.
        f.chartValue = QStringLiteral("This setlist has no charts");
    } else {
        f.chartValue = QStringLiteral("Select a setlist");
    }
    return f;
}

HomeNavigator::HomeNavigator(QObject *parent) : QObject(parent)
{
    // Fills in the texts for the state with nothing open, so the bar has values before a view
    // model arrives.
    recompute();
}

void HomeNavigator::setController(HomePageController *controller)
{
    if (controller == m_controller)
        return;
    // Without this, an old controller that is still alive would go on replacing the view model
    // here.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (m_controller) {
        connect(m_controller, &HomePageController::viewModelChanged, this,
                [this] { setViewModel(m_controller ? m_controller->viewModel() : nullptr); });
    }
    Q_EMIT controllerChanged();
    // The controller has no view model until its start() has made one. Until then this passes
    // null, and the connection above brings the real one later.
    setViewModel(m_controller ? m_controller->viewModel() : nullptr);
}

void HomeNavigator::setReader(ReaderCore *reader)
{
    if (reader == m_reader)
        return;
    if (m_reader)
        disconnect(m_reader, nullptr, this, nullptr);
    m_reader = reader;
    if (m_reader)
        connect(m_reader, &ReaderCore::changed, this, &HomeNavigator::recompute);
    Q_EMIT readerChanged();
    // The new reader may stand at another index, so the fields can't wait for its next change
    // signal.
    recompute();
}

void HomeNavigator::setViewModel(HomeViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel) {
        // The state decides the source and the chart, the setlists give the rows, and the filtered
        // list can supply a missing chart name.
        connect(m_viewModel, &HomeViewModel::stateChanged, this, &HomeNavigator::recompute);
        connect(m_viewModel, &HomeViewModel::setlistsChanged, this, &HomeNavigator::recompute);
        connect(m_viewModel, &HomeViewModel::filteredLibraryFilesChanged, this, &HomeNavigator::recompute);
    }
    Q_EMIT viewModelChanged();
    recompute();
}

void HomeNavigator::recompute()
{
    // A reader set from outside takes precedence over the view model's own. The members are
    // QPointers, so a deleted object reads as null; without a view model the fields fall back to
    // the initial state.
    const ReaderCore *reader = m_reader ? m_reader.data() : m_viewModel ? m_viewModel->reader() : nullptr;
    HomeNavigatorFields next = m_viewModel && reader
                                   ? HomeNavigatorFields::of(m_viewModel->state(), reader->index(),
                                                             m_viewModel->filteredLibraryFiles(), m_viewModel->setlists())
                                   : HomeNavigatorFields::of(HomeViewState::initial(), 0, {}, {});
    // Compares all the fields, so a signal that alters none of the shown values causes no update
    // in QML.
    if (next == m_fields)
        return;
    m_fields = std::move(next);
    Q_EMIT fieldsChanged();
}

void HomeNavigator::chooseSource(int option)
{
    if (!m_viewModel || option < 0)
        return;
    if (option == 0) {
        // The picker's search and sort decide which chart comes first, and a search without
        // matches leaves the open chart alone. The const reference keeps the returned temporary
        // list alive to the end of this block.
        const MusicFileList &visible = m_viewModel->filteredLibraryFiles();
        if (visible.isEmpty())
            return;
        runDetached(runChoice(m_viewModel->openLibraryFileById(visible.first().id()),
                              QStringLiteral("could not open the chart"), serviceFor<NoticeCenter>(this)),
                    lcHome, QStringLiteral("open the chart"));
        return;
    }
    const SetlistList &setlists = m_viewModel->setlists();
    // With two setlists, option 2 opens the second and option 3 is ignored, which matters if the
    // list shrank while the sheet was open.
    if (option - 1 >= setlists.size())
        return;
    runDetached(runChoice(m_viewModel->openSetlistAndIndex(setlists.at(option - 1).id()),
                          QStringLiteral("could not open the setlist"), serviceFor<NoticeCenter>(this)),
                lcHome, QStringLiteral("open the setlist"));
}

void HomeNavigator::chooseChart(int index)
{
    if (!m_viewModel || m_viewModel->state().kind() != HomeViewState::SetlistContent)
        return;
    // Picking the chart the reader already stands at does nothing.
    if (index != m_viewModel->reader()->index())
        m_viewModel->jumpToPdf(index);
}

QCoro::Task<> HomeNavigator::runChoice(QCoro::Task<> task, QString what, QPointer<NoticeCenter> notices)
{
    QString failure;
    try {
        // A failed opening is rethrown here, so this one handler serves both the chart and the
        // setlist choice.
        co_await std::move(task);
    } catch (const std::exception &e) {
        failure = userErrorText(e);
        AppLog::warn(lcHome, what, std::current_exception());
    }
    if (!failure.isEmpty() && notices)
        notices->show(failure);
}
