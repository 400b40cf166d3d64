#include "core/widgets/notice_center.h"

#include <QJSEngine>

NoticeCenter *NoticeCenter::instance()
{
    static NoticeCenter *center = new NoticeCenter;
    return center;
}

NoticeCenter *NoticeCenter::create(QQmlEngine *, QJSEngine *)
{
    NoticeCenter *center = instance();
    QJSEngine::setObjectOwnership(center, QJSEngine::CppOwnership);
    return center;
}

void NoticeCenter::show(const QString &message)
{
    enqueue({message, {}, {}});
}

void NoticeCenter::showWithAction(const QString &message, const QString &actionText, std::function<void()> action)
{
    enqueue({message, action ? actionText : QString(), std::move(action)});
}

void NoticeCenter::enqueue(Notice notice)
{
    if (notice.message.isEmpty())
        return;
    if (m_current.message.isEmpty()) {
        m_current = std::move(notice);
        Q_EMIT currentChanged();
    } else {
        m_queue.append(std::move(notice));
    }
}

void NoticeCenter::next()
{
    m_current = m_queue.isEmpty() ? Notice{} : m_queue.takeFirst();
    Q_EMIT currentChanged();
}

void NoticeCenter::triggerAction()
{
    // Taken off first: the action may post a notice of its own.
    std::function<void()> action = std::move(m_current.action);
    next();
    if (action)
        action();
}

void NoticeCenter::clear()
{
    m_queue.clear();
    if (!m_current.message.isEmpty()) {
        m_current = {};
        Q_EMIT currentChanged();
    }
}

void NoticeCenter::setDurationMs(int ms)
{
    if (m_durationMs == ms)
        return;
    m_durationMs = ms;
    Q_EMIT durationMsChanged();
}

void NoticeCenter::setActionDurationMs(int ms)
{
    if (m_actionDurationMs == ms)
        return;
    m_actionDurationMs = ms;
    Q_EMIT durationMsChanged();
}
