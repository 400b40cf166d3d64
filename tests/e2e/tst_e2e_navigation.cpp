// No page of the real application is a dead end: every drawer entry leads to
// its page, every route, gone to or stacked on another page, can be left the
// way a user would (its back button, its drawer, the window's back action for
// the bare pages), the pages that other pages open lead back to them, and
// Escape closes every menu, drawer and dialog it opened.
#include "app/route_table.h"
#include "app/router.h"
#include "app/account_scope.h"
#include "core/widgets/app_scaffold.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "support/e2e_app.h"
#include "support/pdf_fixtures.h"
#include "support/quick_items.h"
#include "support/run_task.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// How a page is left.
enum class Exit {
    Back,       // its app bar's back button
    Drawer,     // its drawer, to another destination
    WindowBack, // a bare page: Alt+Left, the window's back action
    GoHome,     // the "not found" page's own button
};
} // namespace

Q_DECLARE_METATYPE(Exit)

class TestE2eNavigation : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    std::unique_ptr<e2e::App> m_app;
    qint64 m_setlistId = 0;

    // The page on top of the router's stack, once the pages have stopped sliding.
    QQuickItem *topPage(const QString &routeName) const
    {
        m_app->settle();
        return m_app->waitFor(u"page-"_s + routeName, 30000);
    }

    // Every destination the page's drawer offers, as its model lists them:
    // title and path; `marked` gets the title of the one highlighted.
    QList<std::pair<QString, QString>> destinations(QQuickItem *page, QString *marked = nullptr) const
    {
        QList<std::pair<QString, QString>> out;
        auto *drawer = page->property("drawer").value<QObject *>();
        auto *list = drawer ? drawer->property("contentItem").value<QObject *>() : nullptr;
        auto *model = list ? list->property("model").value<QAbstractItemModel *>() : nullptr;
        if (!model)
            return out;
        const QHash<int, QByteArray> roles = model->roleNames();
        const int kind = roles.key("kind"), title = roles.key("title"), path = roles.key("path");
        const int highlighted = roles.key("highlighted");
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(kind).toInt() != DrawerModel::Destination)
                continue;
            out.append({index.data(title).toString(), index.data(path).toString()});
            if (marked && index.data(highlighted).toBool())
                *marked = out.constLast().first;
        }
        return out;
    }

    // Opens the page's drawer with its menu button and takes a destination.
    void goByDrawer(QQuickItem *page, const QString &title)
    {
        // The home page shows its bar once it knows that it is the welcome page.
        QTRY_VERIFY2(m_app->find(u"appBarMenu"_s, page), qPrintable(u"no menu button on "_s + m_app->location()));
        QVERIFY2(m_app->goThroughDrawer(title), qPrintable(u"no drawer entry "_s + title));
    }

    void leave(QQuickItem *page, Exit exit, const QString &drawerEntry)
    {
        switch (exit) {
        case Exit::Back: {
            QQuickItem *back = m_app->find(u"appBarBack"_s, page);
            QVERIFY2(back, qPrintable(u"no back button on "_s + m_app->location()));
            QVERIFY(!m_app->find(u"appBarMenu"_s, page));
            m_app->click(back);
            break;
        }
        case Exit::Drawer:
            QVERIFY(!m_app->find(u"appBarBack"_s, page));
            goByDrawer(page, drawerEntry);
            break;
        case Exit::WindowBack:
            QVERIFY2(!m_app->find(u"appBar"_s, page), "a bare page");
            m_app->key(Qt::Key_Left, Qt::AltModifier);
            break;
        case Exit::GoHome: {
            QQuickItem *home = m_app->find(u"notFoundHome"_s, page);
            QVERIFY(home);
            m_app->click(home);
            break;
        }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<e2e::App>(m_home);
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        // A setlist of the personal library for the editor's route.
        SetlistRepository *setlists = m_app->services().accountScope()->current()->setlistRepository();
        QVERIFY(setlists);
        m_setlistId = runTask(setlists->create(u"Friday gig"_s));
    }
    void cleanupTestCase() { m_app.reset(); }

    void everyDrawerEntryLeadsToItsPage()
    {
        m_app->services().router()->go(u"/"_s);
        QQuickItem *page = topPage(u"home"_s);
        QVERIFY(page);
        const auto entries = destinations(page);
        QVERIFY2(entries.size() >= 4, qPrintable(QString::number(entries.size())));
        // Round the drawer twice from each page's own drawer, so that every
        // entry is taken from more than one page; the last leads home again.
        for (int round = 0; round < 2; ++round) {
            for (const auto &[title, path] : entries) {
                goByDrawer(page, title);
                if (QTest::currentTestFailed())
                    return;
                QTRY_COMPARE(m_app->location(), path);
                QVERIFY2((page = topPage(matchRoute(path).name)), qPrintable(path));
                QTRY_COMPARE(m_app->openPopups(), 0);
                // The same entries, the page's own one marked.
                QString marked;
                QCOMPARE(destinations(page, &marked), entries);
                QCOMPARE(marked, title);
            }
        }
    }

    void everyRouteCanBeLeft_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<Exit>("exit");
        QTest::addColumn<QString>("expected");

        // Below a stacked page lies the library; going back from a page gone
        // to leads home; the drawer leads to the settings.
        const QString below = u"/library"_s;
        const QVariantMap params{{u"id"_s, u"e1"_s}, {u"titleId"_s, u"t1"_s}, {u"setlistId"_s, u"s1"_s}};
        for (const RouteDefinition &route : routeTable()) {
            QVariantMap p = params;
            if (route.name == u"setlist-edit"_s)
                p.insert(u"id"_s, QString::number(m_setlistId));
            const QString location = routeLocation(route.name, p);
            // The settings' own sub-pages, a loaded setlist editor and the
            // creation wizard have a back button wherever they are; the main destinations have their
            // drawer; the pages not built yet have the drawer when gone to and
            // a back button when stacked.
            const bool subPage = route.name == u"settings-advanced"_s || route.name == u"settings-licences"_s
                                 || route.name == u"setlist-edit"_s || route.name == u"ensemble-create"_s
                                 || route.name == u"ensemble-title-detail"_s || route.name == u"signin"_s
                                 || route.name == u"register"_s || route.name == u"verify"_s
                                 || route.name == u"forgot-password"_s || route.name == u"ensemble-library"_s
                                 || route.name == u"ensemble-sync"_s || route.name == u"ensemble-setlist-editor"_s;
            const bool destination = route.name == u"home"_s || route.name == u"library"_s
                                     || route.name == u"setlists"_s || route.name == u"settings"_s;
            for (const bool stacked : {false, true}) {
                const Exit exit = subPage || (stacked && !destination) ? Exit::Back : Exit::Drawer;
                const QString expected =
                    exit == Exit::Drawer ? (location == u"/settings"_s ? u"/library"_s : u"/settings"_s)
                    : stacked            ? below
                                         : u"/"_s;
                QTest::addRow("%s %s", qPrintable(location), stacked ? "stacked" : "gone to")
                    << location << stacked << exit << expected;
            }
        }
        // A setlist that is not there: the editor says so, inside its frame with the drawer.
        QTest::newRow("a setlist that is gone") << u"/setlists/987654/edit"_s << true << Exit::Drawer << u"/settings"_s;
        // Bare by design: left with the window's back action.
        for (const bool stacked : {false, true})
            QTest::addRow("invalid setlist id, %s", stacked ? "stacked" : "gone to")
                << u"/setlists/abc/edit"_s << stacked << Exit::WindowBack << (stacked ? below : u"/"_s);
        QTest::newRow("no such page") << u"/no/such/page"_s << false << Exit::GoHome << u"/"_s;
    }
    void everyRouteCanBeLeft()
    {
        QFETCH(QString, location);
        QFETCH(bool, stacked);
        QFETCH(Exit, exit);
        QFETCH(QString, expected);

        m_app->services().router()->go(u"/library"_s);
        QVERIFY(topPage(u"library"_s));
        if (stacked)
            m_app->services().router()->push(location);
        else
            m_app->services().router()->go(location);
        QTRY_COMPARE(m_app->location(), location);
        const RouteMatch route = matchRoute(location);
        QQuickItem *page = topPage(route.found ? route.name : u"not-found"_s);
        QVERIFY(page);
        // The setlist editor shows its frame once it knows the setlist.
        if (route.name == u"setlist-edit"_s && route.pageProperties.contains(u"setlistId"_s))
            QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"appBar"_s, page), 30000);

        m_app->screenshot(u"route "_s + QString::fromLatin1(QTest::currentDataTag()).replace(u'/', u'_'));
        leave(page, exit, expected == u"/library"_s ? u"Library"_s : u"Settings"_s);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(m_app->location(), expected);
        QVERIFY(topPage(matchRoute(expected).name));
        QTRY_COMPARE(m_app->openPopups(), 0);
    }

    // The pages that other pages open, opened the way a user does, lead back
    // to where they were opened.
    void pagesOpenedFromAPageLeadBackToIt()
    {
        m_app->services().router()->go(u"/settings"_s);
        QVERIFY(topPage(u"settings"_s));
        QQuickItem *advanced = m_app->waitFor(u"advancedTile"_s);
        QVERIFY(advanced);
        // The tile ends the page: turned to with the wheel until it can be clicked.
        m_app->wheelIntoView(advanced);
        QVERIFY(m_app->window()->contentItem()->contains(testsupport::settledCentreOf(advanced)));
        m_app->click(advanced);
        QQuickItem *page = topPage(u"settings-advanced"_s);
        QVERIFY(page);
        QQuickItem *licencesTile = m_app->waitFor(u"licencesTile"_s);
        QVERIFY(licencesTile);
        m_app->click(licencesTile);
        QVERIFY((page = topPage(u"settings-licences"_s)));
        QTRY_COMPARE(m_app->location(), u"/settings/licences"_s);
        leave(page, Exit::Back, {});
        QVERIFY((page = topPage(u"settings-advanced"_s)));
        m_app->key(Qt::Key_Left, Qt::AltModifier);
        QVERIFY(topPage(u"settings"_s));
        QTRY_COMPARE(m_app->location(), u"/settings"_s);

        // A new setlist opens in the editor above the setlists page.
        m_app->services().router()->go(u"/setlists"_s);
        QVERIFY(topPage(u"setlists"_s));
        QQuickItem *create = m_app->waitFor(u"newSetlistButton"_s);
        QVERIFY(create);
        m_app->click(create);
        QQuickItem *field = m_app->waitFor(u"setlistNameField"_s);
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        m_app->type(u"Sunday"_s);
        QQuickItem *confirm = m_app->waitFor(u"setlistNameConfirm"_s);
        QVERIFY(confirm);
        QTRY_VERIFY(confirm->isEnabled());
        m_app->click(confirm);
        QVERIFY((page = topPage(u"setlist-edit"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"appBarBack"_s, page), 30000);
        leave(page, Exit::Back, {});
        QVERIFY(topPage(u"setlists"_s));
        QTRY_COMPARE(m_app->location(), u"/setlists"_s);

        // A row's menu: closed with Escape, then its running order and its editor.
        QTRY_VERIFY(m_app->find(u"setlistCard_Sunday"_s));
        QQuickItem *card = m_app->find(u"setlistCard_Sunday"_s);
        const auto rowMenu = [&] { return m_app->find(u"setlistCardMenu"_s, card); };
        QVERIFY(rowMenu());
        m_app->click(rowMenu());
        QVERIFY(m_app->waitFor(u"rowAction:Rename"_s));
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);

        for (const auto &[entry, pageName] : {std::pair{u"View running order"_s, u"setlist-running-order"_s},
                                              std::pair{u"Edit files"_s, u"setlist-edit"_s}}) {
            m_app->click(rowMenu());
            QQuickItem *action = m_app->waitFor(u"rowAction:"_s + entry);
            QVERIFY2(action, qPrintable(entry));
            m_app->click(action);
            QVERIFY2((page = topPage(pageName)), qPrintable(pageName));
            QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"appBarBack"_s, page), 30000);
            leave(page, Exit::Back, {});
            QVERIFY(topPage(u"setlists"_s));
            QTRY_COMPARE(m_app->location(), u"/setlists"_s);
            QTRY_COMPARE(m_app->openPopups(), 0);
            card = m_app->find(u"setlistCard_Sunday"_s);
            QVERIFY(card);
        }
    }

    // Escape closes what it opened, whatever was opened and closed before it.
    void escapeClosesMenusDrawersAndDialogs_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("shown"); // an item of what opened
        QTest::newRow("the drawer") << u"/library"_s << u"appBarMenu"_s << u"drawerTile:Settings"_s;
        QTest::newRow("a chart's menu") << u"/library"_s << u"libraryCardMenu"_s << u"rowAction:Rename"_s;
        QTest::newRow("a setlist's menu") << u"/setlists"_s << u"setlistCardMenu"_s << u"rowAction:Rename"_s;
        QTest::newRow("the setlists' sort menu") << u"/setlists"_s << u"setlistsSort"_s << u"sortEntry:Oldest"_s;
        QTest::newRow("the new setlist dialog") << u"/setlists"_s << u"newSetlistButton"_s << u"setlistNameField"_s;
        QTest::newRow("a setlist's menu after a dialog")
            << u"/setlists"_s << u"setlistCardMenu"_s << u"rowAction:Rename"_s;
        QTest::newRow("the storage row's menu") << u"/settings"_s << u"storageActions"_s << u"rowAction:Delete files"_s;
        QTest::newRow("the theme list") << u"/settings"_s << u"themeCombo"_s << u"themeChoice2"_s;
    }
    void escapeClosesMenusDrawersAndDialogs()
    {
        QFETCH(QString, location);
        QFETCH(QString, opener);
        QFETCH(QString, shown);
        // A chart for the library's rows; only now, so that home has been the
        // welcome page until here.
        bool fresh = m_app->location() != location;
        if (opener == u"libraryCardMenu"_s && !m_app->find(opener)) {
            MusicRepository *music = m_app->services().accountScope()->current()->musicRepository();
            QVERIFY(music);
            runTask(music->addPdf(makeTestPdf(2), u"Blue Bossa"_s));
            fresh = true;
        }
        if (fresh) {
            m_app->services().router()->go(location);
            QVERIFY(topPage(matchRoute(location).name));
        }
        QQuickItem *button = m_app->waitFor(opener, 30000);
        QVERIFY(button);
        m_app->click(button);
        QVERIFY(m_app->waitFor(shown));
        QCOMPARE(m_app->openPopups(), 1);
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QCOMPARE(m_app->location(), location);
    }
};

QTEST_MAIN(TestE2eNavigation)
#include "tst_e2e_navigation.moc"
