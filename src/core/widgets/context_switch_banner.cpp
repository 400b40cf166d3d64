/*
 * Remembers the last announced context key, so asking about the same key twice in a row says new
 * at most once.
 */
#include "core/widgets/context_switch_banner.h"

#include "core/util/service_registry.h"

#include <QJSEngine>
#include <QQmlEngine>

ContextAnnouncer::ContextAnnouncer(QObject *parent) : QObject(parent) {}

ContextAnnouncer *ContextAnnouncer::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<ContextAnnouncer>(engine);
}

bool ContextAnnouncer::isNewContext(const QString &contextKey)
{
    const bool isNew = contextKey != m_last;
    if (isNew) {
        m_last = contextKey;
        Q_EMIT lastAnnouncedChanged();
    }
    return isNew;
}

void ContextAnnouncer::reset(const QString &contextKey)
{
    m_last = contextKey;
    // Signals even when the key stays the same, unlike isNewContext().
    Q_EMIT lastAnnouncedChanged();
}
