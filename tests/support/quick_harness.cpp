#include "support/quick_harness.h"
#include "support/quick_items.h"

#include <QQmlComponent>
#include <QTest>

QuickHarness::QuickHarness() : m_engine(std::make_unique<QQmlEngine>())
{
    // Qt 6.4 does not look in the resource root of qt_add_qml_module by itself.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QuickHarness::~QuickHarness()
{
    m_root.reset();
    m_engine.reset();
}

bool QuickHarness::load(const QByteArray &qml, const QVariantMap &initialProperties)
{
    QQmlComponent component(m_engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/tests/Harness.qml")));
    if (component.isError()) {
        qWarning().noquote() << component.errorString();
        return false;
    }
    m_root.reset(component.createWithInitialProperties(initialProperties));
    if (!m_root) {
        qWarning().noquote() << component.errorString();
        return false;
    }
    m_window = qobject_cast<QQuickWindow *>(m_root.get());
    if (!m_window)
        return false;
    m_window->show();
    m_window->requestActivate();
    if (!QTest::qWaitForWindowExposed(m_window))
        return false;
    settle();
    return true;
}

QObject *QuickHarness::findAnywhere(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    if (QObject *o = m_root->findChild<QObject *>(objectName))
        return o;
    return m_window->contentItem()->findChild<QObject *>(objectName);
}

QPoint QuickHarness::centreOf(const QQuickItem *item)
{
    return testsupport::settledCentreOf(item);
}

void QuickHarness::settle(int ms)
{
    QTest::qWait(ms);
}

void QuickHarness::click(const QQuickItem *item)
{
    clickAt(centreOf(item));
}

void QuickHarness::clickAt(QPointF windowPos)
{
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, windowPos.toPoint());
    settle(10);
}

void QuickHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, key, modifiers);
    settle(10);
}
