/*
 * Creates a test's own QML window and drives it by clicks and keys. load() must succeed before any
 * input is sent. Each input ends in settle(), so a test can check the result straight after the
 * call, and clicks on items also wait for a stable position beforehand.
 */
#include "support/quick_harness.h"
#include "app/qml_engine_setup.h"
#include "support/db_test_env.h"
#include "core/widgets/popup_layer.h"
#include "support/quick_items.h"
#include "support/run_queued.h"

#include <QQmlComponent>
#include <QTest>

#include <algorithm>

QuickHarness::QuickHarness(AppServices *services)
    : m_ownServices(services ? nullptr
                             : std::make_unique<AppServices>(AppServices::Options{.databases = testsupport::noDatabases()})),
      m_services(services ? services : m_ownServices.get()),
      m_engine(std::make_unique<QQmlEngine>())
{
    prepareQmlEngine(m_engine.get(), *m_services);
}

QuickHarness::~QuickHarness()
{
    // The root goes first, as its objects and bindings live in the engine.
    m_root.reset();
    m_engine.reset();
}

bool QuickHarness::load(const QByteArray &qml, const QVariantMap &initialProperties)
{
    QQmlComponent component(m_engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/tests/Harness.qml")));
    // Errors in the source show here; those met while the objects are made show only after
    // creation, below.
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
    // A QML Window starts hidden unless its source says otherwise.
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
    // Both searches follow QObject children. An item that hangs in the visual tree alone is missed
    // here, though clickWhenShown() finds it.
    if (QObject *o = m_root->findChild<QObject *>(objectName))
        return o;
    return m_window->contentItem()->findChild<QObject *>(objectName);
}

QPoint QuickHarness::centreOf(const QQuickItem *item)
{
    return testsupport::settledCentreOf(item);
}

void QuickHarness::settle()
{
    if (!m_window)
        return;
    // Queued work comes first because it may change layouts or open pop-ups, which the later steps
    // then wait for.
    testsupport::runQueued();
    QQuickTest::qWaitForPolish(m_window);
    // A listed pop-up that is not "opened" is still on its way in or out; with none listed this
    // passes at once. The result is dropped, so after 10 s settle() goes on regardless.
    QTest::qWaitFor(
        [this] {
            const QList<QObject *> popups = PopupLayer::openPopups(m_window);
            return std::all_of(popups.begin(), popups.end(),
                               [](QObject *popup) { return popup->property("opened").toBool(); });
        },
        10000);
    testsupport::passFrames(m_window, 1);
}

void QuickHarness::click(const QQuickItem *item)
{
    clickAt(centreOf(item));
}

bool QuickHarness::clickWhenShown(const QString &objectName)
{
    // Looks afresh on each call, as a list may replace its items. It stops at the first match even
    // if hidden, so a hidden namesake earlier in the tree keeps the wait going.
    const auto find = [&] { return m_window ? testsupport::findVisual(m_window->contentItem(), objectName) : nullptr; };
    if (!QTest::qWaitFor([&] {
            QQuickItem *item = find();
            return item && item->isVisible() && item->width() > 0 && item->isEnabled();
        }, 30000))
        return false;
    settle();
    QQuickItem *item = find();
    if (!item || !item->isVisible())
        return false;
    click(item);
    return true;
}

void QuickHarness::clickAt(QPointF windowPos)
{
    // Rounds to whole pixels: (10.4, 20.6) is clicked at (10, 21).
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, windowPos.toPoint());
    settle();
}

void QuickHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, key, modifiers);
    settle();
}
