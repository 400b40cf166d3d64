/*
 * Puts a QML body inside a Window, creates it over either a borrowed services root or one the
 * object owns, and then looks up items and sends clicks in it. The public constructors all end in
 * the protected one, which does the loading. A failure there throws nothing but leaves a text in
 * m_errors, so a test reads ok() and errors() before it drives the window.
 */
#include "support/qml_window.h"
#include "app/qml_engine_setup.h"
#include "support/db_test_env.h"
#include "support/quick_items.h"

#include <QQmlComponent>
#include <QTest>

QmlWindow::QmlWindow(const QString &body, QSize size, AppServices *services)
    : QmlWindow(body, size, services,
                services ? nullptr
                         : std::make_unique<AppServices>(AppServices::Options{.databases = testsupport::noDatabases()}))
{
}

namespace {
AppServices::Options withDatabases(AppServices::Options options)
{
    // A registry the caller named is kept; only an empty one is replaced.
    if (!options.databases)
        options.databases = testsupport::noDatabases();
    return options;
}
} // namespace

QmlWindow::QmlWindow(const QString &body, QSize size, AppServices::Options options)
    : QmlWindow(body, size, nullptr, std::make_unique<AppServices>(withDatabases(std::move(options))))
{
}

// m_ownServices is declared before m_services and so is filled first, which lets get() see the
// root just moved in.
QmlWindow::QmlWindow(const QString &body, QSize size, AppServices *services, std::unique_ptr<AppServices> own)
    : m_ownServices(std::move(own)),
      m_services(services ? services : m_ownServices.get()),
      m_engine(std::make_unique<QQmlEngine>())
{
    prepareQmlEngine(m_engine.get(), *m_services);
    // The body goes in last, so a percent sign followed by a digit in it is not taken for a
    // placeholder.
    const QString source = QStringLiteral(
        "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\nimport QtQuick.Layouts\n"
        "import Tambrel\nWindow {\n objectName: \"root\"\n width: %1\n height: %2\n visible: true\n"
        " color: Theme.surface\n%3\n}\n").arg(size.width()).arg(size.height()).arg(body);
    QQmlComponent component(m_engine.get());
    component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/test/Harness.qml")));
    QObject *object = component.create();
    if (!object) {
        m_errors = component.errorString();
        return;
    }
    m_window = qobject_cast<QQuickWindow *>(object);
    if (!m_window) {
        m_errors = QStringLiteral("root is not a window");
        delete object;
        return;
    }
    m_window->requestActivate();
    // The window is kept here, so ok() is true although errors() has a text.
    if (!QTest::qWaitForWindowExposed(m_window))
        m_errors = QStringLiteral("window not exposed");
}

QmlWindow::~QmlWindow()
{
    // Runs before the members go, so the window's bindings still have their engine and services.
    delete m_window.data();
}

QQuickItem *QmlWindow::findVisible(const QString &name) const
{
    // The visual tree: list delegates and popup contents need not be QObject
    // children of the window.
    return m_window ? testsupport::findShown(m_window->contentItem(), name) : nullptr;
}

QPoint QmlWindow::centreOf(const QQuickItem *item) const
{
    return testsupport::settledCentreOf(item);
}

// Waits before the click but not after it: the test waits for the effect itself.
void QmlWindow::click(const QQuickItem *item)
{
    clickAt(centreOf(item));
}

void QmlWindow::clickAt(QPoint p)
{
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, p);
}

QStringList QmlWindow::visibleTexts(QQuickItem *from) const
{
    QStringList out;
    if (!m_window)
        return out;
    QQuickItem *root = from ? from : m_window->contentItem(); // the overlay is in here too
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        // Skips the whole subtree; an item at opacity 0.1 still counts.
        if (!item->isVisible() || item->opacity() == 0)
            return;
        if (item->inherits("QQuickText")) {
            const QString t = item->property("text").toString();
            if (!t.isEmpty())
                out << t;
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return out;
}
