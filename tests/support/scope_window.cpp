/*
 * Shows the router's pages in an account scope and adds the steps tests of those pages share. The
 * window starts with no context, so its Loader stays inactive until openPersonalScope() sets one;
 * call that before looking for pages. The lookups poll nothing and answer for the present moment,
 * so a test repeats them until they hold.
 */
#include "support/scope_window.h"

#include "core/secure/secure_storage.h"
#include "data/account/models/account_context.h"
#include "support/db_test_env.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace testsupport {

namespace {
// The test hands in the context once the window stands, as the root does.
const QString kWindowBody = QStringLiteral(R"(
    id: testWindow
    property var scopeContext: null
    Loader {
        anchors.fill: parent
        active: testWindow.scopeContext !== null
        sourceComponent: AccountScopeView {
            context: testWindow.scopeContext
            content: Component { RouterView { objectName: "routerView" } }
        }
    }
    NoticeHost {}
)");
} // namespace

detail::InstalledMemoryStore::InstalledMemoryStore(AppServices *services)
    : store(services ? std::dynamic_pointer_cast<MemorySecureStoreBackend>(services->secureStorage().backend())
                     : std::make_shared<MemorySecureStoreBackend>())
{
    // Null here means the given root uses another kind of backend, and the run is aborted.
    if (!store)
        qFatal("a scope window's root keeps its keys in an in-memory store");
}

// The store's base class is listed before QmlWindow and so is built first; the services made in
// the arguments below can therefore already share it.
ScopeWindow::ScopeWindow(QSize size, AppServices *services)
    : detail::InstalledMemoryStore(services),
      QmlWindow(kWindowBody, size, services,
                services ? nullptr
                         : std::make_unique<AppServices>(
                               AppServices::Options{.secureStore = store, .databases = noDatabases()}))
{
}

void ScopeWindow::openPersonalScope()
{
    // A failed check returns from this function only; the calling test carries on unless it looks
    // at the test's state.
    QVERIFY2(ok(), qPrintable(errors()));
    window()->setProperty("scopeContext", QVariant::fromValue(AccountContext::personal()));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("page-library")), 60000);
}

QQuickItem *ScopeWindow::shown(const QString &name) const
{
    // Only the first shown item of that name is judged: if it has no size the answer is null, even
    // when a later namesake has one.
    QQuickItem *item = findVisible(name);
    return item && item->width() > 0 && item->height() > 0 ? item : nullptr;
}

QString ScopeWindow::textOf(const QString &name) const
{
    QQuickItem *item = shown(name);
    return item ? item->property("text").toString() : QStringLiteral("<not shown>");
}

bool ScopeWindow::dialogReady(const QString &name) const
{
    // Asks for a QObject because a pop-up is not an item.
    auto *dialog = find<QObject>(name);
    return dialog && dialog->property("opened").toBool();
}

void ScopeWindow::retype(const QString &text)
{
    // The field must already have the focus. An empty text just clears it, and typeText() can send
    // Latin-1 characters only.
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_Backspace);
    typeText(window(), text);
}

void ScopeWindow::longPress(QQuickItem *item, bool touch)
{
    // Where the list stands once the selection bar came or went.
    const QPoint p = centreOf(item);
    // The press is held until the card says it was long.
    QSignalSpy held(item, SIGNAL(longPressed()));
    // Checked before the press, so that leaving here does not leave a button or finger down.
    QVERIFY2(held.isValid(), "the item has no longPressed signal");
    if (touch)
        QTest::touchEvent(window(), touchScreen()).press(0, p, window());
    else
        QTest::mousePress(window(), Qt::LeftButton, {}, p);
    // The result is kept until after the release: failing at once would return with the pointer
    // still pressed and upset later input.
    const bool long_ = held.wait(10000);
    if (touch)
        QTest::touchEvent(window(), touchScreen()).release(0, p, window());
    else
        QTest::mouseRelease(window(), Qt::LeftButton, {}, p);
    QVERIFY2(long_, "the press never counted as long");
}

QList<QQuickItem *> ScopeWindow::rowsOf(QQuickItem *list, const QString &prefix)
{
    // The list must not be null and must have a contentItem, whose children are its delegates.
    QList<QQuickItem *> rows;
    for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems()) {
        if (child->objectName().startsWith(prefix) && child->isVisible())
            rows << child;
    }
    // Child order need not match position: rows at y 120, 0 and 60 come back as 0, 60, 120. Items
    // with equal y have no fixed order.
    std::sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
    return rows;
}

QList<QQuickItem *> ScopeWindow::rowsOf(const QString &listName, const QString &prefix) const
{
    QQuickItem *list = findVisible(listName);
    return list ? rowsOf(list, prefix) : QList<QQuickItem *>();
}

} // namespace testsupport
