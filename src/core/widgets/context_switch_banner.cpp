#include "core/widgets/context_switch_banner.h"

#include <QJSEngine>

ContextAnnouncer *ContextAnnouncer::instance()
{
    static ContextAnnouncer *announcer = new ContextAnnouncer;
    return announcer;
}

ContextAnnouncer *ContextAnnouncer::create(QQmlEngine *, QJSEngine *)
{
    ContextAnnouncer *announcer = instance();
    QJSEngine::setObjectOwnership(announcer, QJSEngine::CppOwnership);
    return announcer;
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
    Q_EMIT lastAnnouncedChanged();
}
