// The outermost element of the user interface: it builds its child component
// and can throw the whole tree away and build it again from the same root.
// Process-wide objects (router, account repository, settings, databases)
// are C++ and survive; every page, view model and scope is made anew.
#pragma once

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class RestartWidgetAttached;

class RestartWidget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(RestartWidgetAttached)
    Q_CLASSINFO("DefaultProperty", "child")
    Q_PROPERTY(QQmlComponent *child READ child WRITE setChild NOTIFY childChanged FINAL)
    // Start-up turns it on once the settings are loaded.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(QQuickItem *item READ item NOTIFY itemChanged FINAL)
    // Changes with every rebuild (the key of the subtree).
    Q_PROPERTY(int generation READ generation NOTIFY itemChanged FINAL)

public:
    explicit RestartWidget(QQuickItem *parent = nullptr);
    ~RestartWidget() override;

    QQmlComponent *child() const { return m_child.data(); }
    void setChild(QQmlComponent *child);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    QQuickItem *item() const { return m_item.data(); }
    int generation() const { return m_generation; }

    // Rebuilds the user interface from the root above `element`; dropped
    // (with a console line) when there is no RestartWidget above it.
    static void restart(QObject *element);
    static RestartWidget *findAbove(QObject *element);
    static RestartWidgetAttached *qmlAttachedProperties(QObject *object);

Q_SIGNALS:
    void childChanged();
    void activeChanged();
    void itemChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void rebuild();
    void discardItem();

    QPointer<QQmlComponent> m_child;
    QPointer<QQuickItem> m_item;
    bool m_active = true;
    int m_generation = 0;
};

// `RestartWidget.restart()` from any QML element.
class RestartWidgetAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit RestartWidgetAttached(QObject *attachee) : QObject(attachee), m_attachee(attachee) {}
    Q_INVOKABLE void restart() { RestartWidget::restart(m_attachee); }

private:
    QObject *m_attachee;
};
