/*
 * Shows notices one at a time: the first becomes m_current at once, later ones wait in m_queue
 * until next() moves them up in order of arrival. An empty message in m_current is the mark for
 * "nothing shown", so enqueue() must keep empty messages out.
 */
#include "core/widgets/notice_center.h"

#include "core/diagnostics/app_log.h"
#include "core/diagnostics/log_areas.h"
#include "core/util/service_registry.h"

#include <QJSEngine>

NoticeCenter::NoticeCenter(QObject *parent) : QObject(parent) {}

NoticeCenter *NoticeCenter::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<NoticeCenter>(engine);
}

void showNotice(const QObject *context, const QString &message)
{
    if (NoticeCenter *center = serviceFor<NoticeCenter>(context))
        center->show(message);
    else
        AppLog::warn(lcUi, QStringLiteral("a notice with nowhere to show it: ") + message);
}

void NoticeCenter::show(const QString &message)
{
    enqueue({message, {}, {}});
}

void NoticeCenter::showWithAction(const QString &message, const QString &actionText, std::function<void()> action)
{
    // Without a callable action the label is dropped too, so actionText stays empty. The braces
    // evaluate left to right, so `action` is tested before it is moved from.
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
    // With A shown and B, C queued, B becomes current and C stays. An empty queue gives a blank
    // Notice, and the next post is shown at once.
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
