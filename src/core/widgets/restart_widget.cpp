/*
 * Builds the child component into a single item that fills this one, and replaces it on each
 * rebuild(). A new child, a change of `active` and restart() all lead there; the two setters hold
 * back until the element is complete, so that start-up builds once with the final properties.
 * Switching `active` off discards the tree and builds nothing in its place.
 */
#include "core/widgets/restart_widget.h"

#include "core/diagnostics/app_log.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QSet>

RestartWidget::RestartWidget(QQuickItem *parent) : QQuickItem(parent) {}

RestartWidget::~RestartWidget() = default;

void RestartWidget::setChild(QQmlComponent *child)
{
    if (m_child == child)
        return;
    m_child = child;
    Q_EMIT childChanged();
    if (isComponentComplete())
        rebuild();
}

void RestartWidget::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    if (isComponentComplete())
        rebuild();
}

void RestartWidget::componentComplete()
{
    QQuickItem::componentComplete();
    rebuild();
}

void RestartWidget::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_item)
        m_item->setSize(newGeometry.size());
}

void RestartWidget::discardItem()
{
    if (!m_item)
        return;
    // A restart is usually asked for from inside a handler of the old tree,
    // so the tree goes away once that handler has returned.
    QQuickItem *old = m_item.data();
    // Cleared before the item is touched, so item() and geometryChange() no longer reach the old
    // tree. Hiding, disabling and unparenting it keeps it off the screen and away from input until
    // the deferred delete runs.
    m_item = nullptr;
    old->setVisible(false);
    old->setEnabled(false);
    old->setParentItem(nullptr);
    old->deleteLater();
}

void RestartWidget::rebuild()
{
    discardItem();
    // Counts passes, not successes: it also rises when inactive or when creation fails.
    ++m_generation;
    if (m_active && m_child) {
        QQmlContext *context = m_child->creationContext() ? m_child->creationContext() : qmlContext(this);
        // Creation is split in two so that parent and size are in place before completeCreate()
        // runs the completion handlers.
        QObject *object = m_child->beginCreate(context);
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item) {
            delete object;
            AppLog::warn(lcRestart, QStringLiteral("the root is not an item ") + m_child->errorString());
        } else {
            // The QObject parent set below owns the item; without this the QML garbage collector
            // might claim it.
            QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
            item->setParentItem(this);
            item->setParent(this);
            item->setSize(size());
            m_child->completeCreate();
            m_item = item;
        }
    }
    Q_EMIT itemChanged();
}

RestartWidget *RestartWidget::findAbove(QObject *element)
{
    // Visual parents first; an element inside a popup reaches the tree
    // through its object parents.
    QList<QObject *> queue{element};
    // The visual and object parents of an item often meet again further up, so visited objects are
    // skipped. The search goes level by level and tests `element` itself first.
    QSet<QObject *> seen;
    while (!queue.isEmpty()) {
        QObject *o = queue.takeFirst();
        if (!o || seen.contains(o))
            continue;
        seen.insert(o);
        if (auto *w = qobject_cast<RestartWidget *>(o))
            return w;
        if (auto *item = qobject_cast<QQuickItem *>(o))
            queue.append(item->parentItem());
        queue.append(o->parent());
    }
    return nullptr;
}

void RestartWidget::restart(QObject *element)
{
    RestartWidget *widget = findAbove(element);
    if (!widget) {
        AppLog::info(lcRestart, QStringLiteral("no RestartWidget ancestor - request dropped"));
        return;
    }
    AppLog::info(lcRestart, QStringLiteral("rebuilding the app from the root"));
    widget->rebuild();
}

RestartWidgetAttached *RestartWidget::qmlAttachedProperties(QObject *object)
{
    return new RestartWidgetAttached(object);
}
