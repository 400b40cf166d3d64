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
    if (message.isEmpty())
        return;
    if (m_current.isEmpty()) {
        m_current = message;
        Q_EMIT currentChanged();
    } else {
        m_queue.append(message);
    }
}

void NoticeCenter::next()
{
    m_current = m_queue.isEmpty() ? QString() : m_queue.takeFirst();
    Q_EMIT currentChanged();
}

void NoticeCenter::clear()
{
    m_queue.clear();
    if (!m_current.isEmpty()) {
        m_current.clear();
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
