/*
 * Builds the picker's rows from one of two sources: the view model's filtered library when one is
 * set, otherwise the names given by the caller. Setters that change an input call rebuild(), which
 * hands a fresh list to the rows model. Scroll offsets are computed from row positions and a fixed
 * row height. Keeping the marked row in place takes two calls, one that records its height and
 * applies the sort, and one that turns the height into an offset once the list has followed.
 */
#include "unified_picker_controller.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/chart_display_name.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/viewmodels/home_view_model.h"

#include <algorithm>

UnifiedPickerController::UnifiedPickerController(QObject *parent)
    : QObject(parent), m_rows(new PickerRowsModel(this))
{
}

void UnifiedPickerController::setViewModel(HomeViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    // Without this the former view model would go on triggering rebuilds.
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel) {
        connect(m_viewModel, &HomeViewModel::filteredLibraryFilesChanged, this, &UnifiedPickerController::rebuild);
        connect(m_viewModel, &HomeViewModel::librarySortChanged, this, &UnifiedPickerController::librarySortChanged);
    }
    Q_EMIT libraryChanged();
    Q_EMIT librarySortChanged();
    rebuild();
}

void UnifiedPickerController::setSelectedId(qint64 id)
{
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    Q_EMIT selectionChanged();
    rebuild();
}

void UnifiedPickerController::setNames(const QStringList &names)
{
    if (names == m_names)
        return;
    m_names = names;
    Q_EMIT namesChanged();
    rebuild();
}

void UnifiedPickerController::setIcons(const QStringList &icons)
{
    if (icons == m_icons)
        return;
    m_icons = icons;
    // Icons share the notify signal of the names.
    Q_EMIT namesChanged();
    rebuild();
}

void UnifiedPickerController::setSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    Q_EMIT selectionChanged();
    rebuild();
}

QList<int> UnifiedPickerController::filterNames(const QStringList &names, const QString &query)
{
    const QString q = query.trimmed().toLower();
    QList<int> kept;
    for (int i = 0; i < names.size(); ++i) {
        // Returns indexes into the full list, not the names: "a" over {"Bach", "Holst", "Satie"}
        // gives 0 and 2.
        if (q.isEmpty() || names[i].toLower().contains(q))
            kept.append(i);
    }
    return kept;
}

qreal UnifiedPickerController::clampOffset(qreal offset, qreal maxOffset)
{
    // std::clamp needs its lower bound not to exceed the upper one, so a negative maximum is
    // raised to 0 first.
    return std::clamp(offset, 0.0, std::max(0.0, maxOffset));
}

int UnifiedPickerController::librarySort() const
{
    return m_viewModel ? m_viewModel->librarySortValue() : 0;
}

void UnifiedPickerController::setSearchText(const QString &text)
{
    // In library mode the view model owns the search, and the rows follow through its
    // filteredLibraryFilesChanged signal.
    if (m_viewModel) {
        m_viewModel->setSearchQuery(text);
        return;
    }
    if (text == m_query)
        return;
    m_query = text;
    rebuild();
}

QString UnifiedPickerController::searchText() const
{
    return m_viewModel ? m_viewModel->searchQuery() : m_query;
}

void UnifiedPickerController::rebuild()
{
    QList<PickerRow> rows;
    if (m_viewModel) {
        for (const MusicFileMeta &chart : m_viewModel->filteredLibraryFiles()) {
            PickerRow row;
            row.chartId = chart.id();
            row.label = chartDisplayName(chart.name());
            // A negative selected id means no selection and marks no row.
            row.selected = m_selectedId >= 0 && chart.id() == m_selectedId;
            rows.append(row);
        }
    } else {
        // Each row keeps its own index: a setlist may hold one chart twice and
        // two setlists may share a name, and each row must still report itself.
        for (int i : filterNames(m_names, m_query)) {
            PickerRow row;
            row.sourceIndex = i;
            row.label = m_names[i];
            // The icon list may be shorter than the names; rows beyond its end get an empty icon.
            row.icon = i < m_icons.size() ? m_icons[i] : QString();
            row.selected = i == m_selectedIndex;
            rows.append(row);
        }
    }
    m_rows->setRows(std::move(rows));
}

std::optional<int> UnifiedPickerController::selectedPosition() const
{
    if (m_viewModel) {
        // The position counts within the filtered charts, so a marked chart that the search hides
        // has none.
        const MusicFileList &charts = m_viewModel->filteredLibraryFiles();
        for (int i = 0; i < charts.size(); ++i) {
            if (charts[i].id() == m_selectedId)
                return i;
        }
        return std::nullopt;
    }
    if (m_selectedIndex >= 0 && m_selectedIndex < m_names.size())
        return m_selectedIndex;
    return std::nullopt;
}

qreal UnifiedPickerController::openingOffset(qreal maxOffset)
{
    if (m_centred)
        return -1;
    // Set before the lookup, so a first call without a selection also uses up the single opening
    // move.
    m_centred = true;
    const auto position = selectedPosition();
    if (!position)
        return -1;
    // Leaves three rows above the marked one: position 10 gives 570 - 171 = 399, while position 2
    // gives -57, clamped to 0.
    return clampOffset(qreal(*position) * kRowHeight - kRowsAbove * kRowHeight, maxOffset);
}

void UnifiedPickerController::setLibrarySortPreservingPosition(int sort, qreal scrollOffset, bool attached)
{
    if (!m_viewModel)
        return;
    m_pendingRowTop.reset();
    if (m_selectedId >= 0) {
        // The row's top relative to the viewport: position 10 at scroll offset 399 stands at 570 -
        // 399 = 171. When not attached, the scroll offset is left out.
        if (const auto before = selectedPosition())
            m_pendingRowTop = qreal(*before) * kRowHeight - (attached ? scrollOffset : 0.0);
    }
    // Comes after the measurement, because the new sort may change the marked row's position.
    m_viewModel->setLibrarySortValue(sort);
}

qreal UnifiedPickerController::preservedOffset(qreal maxOffset)
{
    if (!m_pendingRowTop)
        return -1;
    const qreal rowTop = *m_pendingRowTop;
    // Used up by one call, so later calls return -1 until another sort is applied.
    m_pendingRowTop.reset();
    const auto after = selectedPosition();
    if (!after)
        return -1;
    // A row that stood at 171 and is now at position 20 needs 1140 - 171 = 969.
    return clampOffset(qreal(*after) * kRowHeight - rowTop, maxOffset);
}

void UnifiedPickerController::choose(int row)
{
    // Taps are ignored while a chart is opening, so two openings never overlap.
    if (row < 0 || row >= m_rows->count() || m_busy)
        return;
    // A copy, since a handler of the signals below may change the selection and thereby replace
    // the rows.
    const PickerRow chosen = m_rows->rows().at(row);
    if (!m_viewModel) {
        Q_EMIT selected(chosen.sourceIndex);
        Q_EMIT closeRequested();
        return;
    }
    // The chart is already the selected one, so the sheet closes without opening it again.
    if (chosen.chartId == m_selectedId) {
        Q_EMIT closeRequested();
        return;
    }
    runDetached(openChart(chosen.chartId), lcPicker, QStringLiteral("open chart"));
}

QCoro::Task<> UnifiedPickerController::openChart(qint64 chartId)
{
    QPointer self(this);
    m_busy = true;
    Q_EMIT busyChanged();
    // Stays empty on success; the text is kept so that the notice comes after the check that the
    // controller still exists.
    QString failure;
    try {
        co_await m_viewModel->openLibraryFileById(chartId);
    } catch (const std::exception &e) {
        failure = userErrorText(e);
        AppLog::warn(lcPicker, QStringLiteral("could not open the chart"), std::current_exception());
    }
    // The sheet may have been destroyed during the await, and then no member may be touched.
    if (!self)
        co_return;
    // Cleared on success and failure alike, otherwise choose() would ignore further taps.
    m_busy = false;
    Q_EMIT busyChanged();
    if (!failure.isEmpty()) {
        // The sheet stays open so that the user can pick again.
        showNotice(this, failure);
        co_return;
    }
    Q_EMIT closeRequested();
}
