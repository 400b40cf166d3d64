// A real window that shows the router's pages inside the account scope, as the
// root does, over the in-memory protected store: for tests of the pages a user
// reaches through the router, driven by real mouse, key and touch events.
#pragma once

#include "core/secure/secure_store_backend.h"
#include "support/qml_window.h"
#include "support/quick_items.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

namespace detail {
// The in-memory protected store of the window's root: that of the root the
// test hands in (which must be built over one), or a new one for the
// window's own.
struct InstalledMemoryStore {
    explicit InstalledMemoryStore(AppServices *services);
    std::shared_ptr<MemorySecureStoreBackend> store;
};
} // namespace detail

// Made in a test's init() over a database environment the test owns, and
// dropped in its cleanup() before that environment.
class ScopeWindow : private detail::InstalledMemoryStore, public QmlWindow {
public:
    // `services` as for QmlWindow: the test's root, or one of the window's own.
    explicit ScopeWindow(QSize size, AppServices *services = nullptr);

    using detail::InstalledMemoryStore::store;

    // Hands in the personal context once the window stands, as the root does,
    // and waits until the scope is open and the library page shows.
    void openPersonalScope();

    // The shown item of that name with a size of its own, or null.
    QQuickItem *shown(const QString &name) const;
    // The text of the shown item of that name, or "<not shown>".
    QString textOf(const QString &name) const;
    // Whether the dialog of that name has finished opening (it grows in while
    // it opens, so clicks before then land beside their targets).
    bool dialogReady(const QString &name) const;

    // Replaces the text of the focused field by typing.
    void retype(const QString &text);
    // Holds a press on the item's centre, by mouse or one finger, until the
    // item (a card with a longPressed signal) reports a long press.
    void longPress(QQuickItem *item, bool touch);

    // The visible delegates of a list whose objectName starts with `prefix`,
    // top to bottom.
    static QList<QQuickItem *> rowsOf(QQuickItem *list, const QString &prefix);
    // The same of the shown list of that name; none while it is not shown.
    QList<QQuickItem *> rowsOf(const QString &listName, const QString &prefix) const;
};

} // namespace testsupport

// Clicks the shown item of that name in a ScopeWindow, failing the test when
// it never shows.
#define CLICK_SHOWN(window, name)                                                                                     \
    do {                                                                                                              \
        QQuickItem *item_ = nullptr;                                                                                  \
        QTRY_VERIFY2((item_ = (window)->shown(name)) != nullptr, qPrintable(QString(name)));                          \
        (window)->click(item_);                                                                                       \
    } while (false)
