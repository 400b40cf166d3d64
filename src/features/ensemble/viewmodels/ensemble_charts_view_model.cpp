/*
 * Reads an ensemble's titles and the two id sets behind their pills from the cache, and shows them
 * through a row model wrapped in a filtering and sorting proxy. The first start subscribes to
 * completed syncs and then loads; each later sync loads again. Loads may overlap, so a generation
 * counter lets only the newest one write the rows and the screen state. Opening a title stores the
 * position first and signals afterwards.
 */
#include "features/ensemble/viewmodels/ensemble_charts_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/display_text.h"
#include "features/ensemble/models/ensemble_reader_state.h"
#include "features/account/viewmodels/screen_failure.h"

#include <QPointer>

int EnsembleTitleRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant EnsembleTitleRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RemoteTitle &title = m_titles.at(index.row());
    switch (role) {
    case TitleIdRole:
        return title.id;
    case Qt::DisplayRole:
    case NameRole:
        return displayText(title.name);
    case CreatedAtRole:
        // A title without a date sorts as the oldest.
        return title.createdAt ? QVariant(*title.createdAt) : QVariant();
    case PillRole:
        return pillFor(title.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> EnsembleTitleRowsModel::roleNames() const
{
    return {{TitleIdRole, "titleId"}, {NameRole, "name"}, {CreatedAtRole, "createdAt"}, {PillRole, "pill"}};
}

// Replaces the titles and both id sets inside one model reset, so a view never pairs new titles
// with old pills.
void EnsembleTitleRowsModel::reset(QList<RemoteTitle> titles, QSet<QString> noPart, QSet<QString> tacet)
{
    beginResetModel();
    m_titles = std::move(titles);
    m_noPart = std::move(noPart);
    m_tacet = std::move(tacet);
    endResetModel();
}

QString EnsembleTitleRowsModel::pillFor(const QString &titleId) const
{
    // The no-part set decides whether there is a pill at all, and the tacet set only its text: an
    // id in both gives "Tacet", one in the tacet set alone gives none.
    if (!m_noPart.contains(titleId))
        return {};
    return m_tacet.contains(titleId) ? QStringLiteral("Tacet") : QStringLiteral("No part");
}

EnsembleChartsViewModel::EnsembleChartsViewModel(QObject *parent)
    : QObject(parent), m_rows(new EnsembleTitleRowsModel(this)), m_filtered(new NameFilterProxyModel(this))
{
    m_filtered->setSourceModel(m_rows);
    // These names must match the ones in roleNames().
    m_filtered->setRoles("name", "createdAt");
    m_filtered->setSort(ItemSort::addedNewest);
    connect(m_filtered, &NameFilterProxyModel::queryChanged, this, &EnsembleChartsViewModel::searchQueryChanged);
    connect(m_filtered, &NameFilterProxyModel::sortChanged, this, &EnsembleChartsViewModel::sortChanged);
}

EnsembleChartsViewModel::~EnsembleChartsViewModel() = default;

void EnsembleChartsViewModel::setEnsembleId(const QString &id)
{
    if (id == m_ensembleId)
        return;
    // Changing the id does not load anything: load reads it when it begins, so set it before start
    // or call reload afterwards.
    m_ensembleId = id;
    Q_EMIT ensembleIdChanged();
}

void EnsembleChartsViewModel::setSortValue(int sort)
{
    m_filtered->setSortValue(sort);
}

void EnsembleChartsViewModel::setQuery(const QString &text)
{
    m_filtered->setQuery(text);
}

QStringList EnsembleChartsViewModel::shownNames() const
{
    QStringList names;
    // Walks the proxy, not the source rows, so the search and the sort order apply.
    for (int row = 0; row < m_filtered->rowCount(); ++row)
        names << m_filtered->index(row, 0).data(EnsembleTitleRowsModel::NameRole).toString();
    return names;
}

void EnsembleChartsViewModel::start()
{
    if (m_start.isValid())
        return;
    m_start = SharedTask<void>::start(init());
}

QCoro::Task<> EnsembleChartsViewModel::started()
{
    // The shared task covers init including the first load; without an earlier start this returns
    // at once.
    if (m_start.isValid())
        co_await m_start.wait();
}

QCoro::Task<> EnsembleChartsViewModel::init()
{
    m_reads = AccountViewModel::forScreen(this);
    if (!m_reads) {
        m_screen.fail(std::make_exception_ptr(StateError(QStringLiteral("The account is not ready yet"))));
        Q_EMIT stateChanged();
        co_return;
    }
    // Before the first await: a sync that completes while the list loads
    // still reloads it.
    QPointer self(this);
    m_synced = m_reads->onSynced([self] {
        if (self)
            self->reload();
    });
    co_await load();
}

void EnsembleChartsViewModel::reload()
{
    // load uses the account without checking it, so it must not run before init has obtained one.
    if (!m_reads)
        return;
    runDetached(load(), lcEnsembleCharts, QStringLiteral("reload"));
}

QCoro::Task<> EnsembleChartsViewModel::load()
{
    QPointer self(this);
    // Local copies last across the awaits: the account stays alive even if this object goes, and
    // all three reads use the same ensemble even if the id changes meanwhile.
    auto reads = m_reads;
    const QString id = m_ensembleId;
    // If a sync starts load 2 while load 1 waits, load 1 resumes with 1 against 2 and leaves
    // without touching anything.
    const quint64 generation = ++m_generation;
    m_screen.set(ScreenKind::Loading);
    Q_EMIT stateChanged();
    std::exception_ptr failure;
    QList<RemoteTitle> titles;
    QSet<QString> noPart, tacet;
    try {
        titles = co_await reads->cachedTitles(id);
        noPart = co_await reads->cachedNoPartTitleIds(id);
        tacet = co_await reads->cachedTacetTitleIds(id);
    } catch (...) {
        // Kept for after the generation check, so that an outdated load cannot put its error over
        // a newer result.
        failure = std::current_exception();
    }
    // A later load (a sync that ended meanwhile) owns the screen.
    if (!self || generation != self->m_generation)
        co_return;
    if (failure) {
        self->m_rows->reset({}, {}, {});
        self->m_screen.fail(failure);
    } else {
        self->m_rows->reset(std::move(titles), std::move(noPart), std::move(tacet));
        self->m_screen.set(ScreenKind::Content);
    }
    // hasTitles is announced by this signal too, so the rows must be replaced before it.
    Q_EMIT self->stateChanged();
}

void EnsembleChartsViewModel::open(const QString &titleId)
{
    if (!m_reads)
        return;
    runDetached(openTitle(titleId), lcEnsembleCharts, QStringLiteral("open a chart"));
}

// The id is taken by value because the coroutine can outlast the caller's string.
QCoro::Task<> EnsembleChartsViewModel::openTitle(QString titleId)
{
    QPointer self(this);
    auto reads = m_reads;
    try {
        // The title id finds the chart; index 0 counts only if that title is not in the sequence.
        co_await reads->setLastOpenedReader(m_ensembleId,
                                            EnsembleLastOpened(QStringLiteral("browse"), {}, 0, titleId).encode());
    } catch (...) {
        // The reader then opens at its previous position.
        AppLog::warn(lcEnsembleCharts, QStringLiteral("could not store the reader position"), std::current_exception());
    }
    if (self)
        Q_EMIT self->openRequested();
}
