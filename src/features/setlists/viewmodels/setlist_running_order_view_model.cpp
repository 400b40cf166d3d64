/*
 * Reads one setlist's entries into a list model and keeps the page state in step with that
 * asynchronous read. Setting the repository or the id only signals the change; a load has to be
 * started afterwards to show the new input.
 */
#include "features/setlists/viewmodels/setlist_running_order_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/user_error_text.h"
#include "data/music/repositories/setlist_repository.h"

SetlistRunningOrderViewModel::SetlistRunningOrderViewModel(QObject *parent)
    : QObject(parent), m_entries(new SetlistEntriesModel(this))
{
    setObjectName(QStringLiteral("SetlistRunningOrder"));
}

void SetlistRunningOrderViewModel::setSetlistRepository(SetlistRepository *repo)
{
    if (m_repo == repo)
        return;
    m_repo = repo;
    Q_EMIT inputsChanged();
}

void SetlistRunningOrderViewModel::setSetlistId(qint64 id)
{
    if (m_setlistId == id)
        return;
    m_setlistId = id;
    Q_EMIT inputsChanged();
}

QCoro::Task<> SetlistRunningOrderViewModel::load()
{
    QPointer self(this);
    // Each load takes a new number: if load 1 is still waiting when load 2 starts, the counter is
    // 2 and load 1 stops at the check after its read, whether that succeeded or threw.
    const quint64 generation = ++m_generation;
    m_state = ScreenKind::Loading;
    m_error.clear();
    Q_EMIT changed();
    try {
        QPointer<SetlistRepository> repo = m_repo;
        if (!repo)
            throw StateError(QStringLiteral("The setlists are not open."));
        const QList<SetlistFileItem> items = co_await repo->getFiles(m_setlistId);
        // self is tested first, since m_generation cannot be read once the object is gone.
        if (!self || generation != m_generation)
            co_return;
        m_entries->setItems(items);
        m_state = items.isEmpty() ? ScreenKind::Empty : ScreenKind::Content;
    } catch (...) {
        if (!self || generation != m_generation)
            co_return;
        m_state = ScreenKind::Error;
        m_error = userErrorText(std::current_exception());
    }
    Q_EMIT changed();
}

void SetlistRunningOrderViewModel::startLoad()
{
    runDetached(load(), lcSetlists, QStringLiteral("loading a running order"));
}

void SetlistRunningOrderViewModel::rememberIndex(int index)
{
    if (m_repo)
        m_repo->setLastOpenedIndex(m_setlistId, index);
}
