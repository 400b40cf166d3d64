// The keyboard in the real application, as on any desktop: Tab walks every
// control of a page in the order it stands on screen, each one visible,
// inside the window and marked while it holds the focus; Enter and Space
// press a focused button, row or row menu as a click does.
#include "app/account_scope.h"
#include "app/router.h"
#include "core/widgets/popup_layer.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/views/setlist_horizontal_pdf_view_state.h"
#include "support/await.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/file_dialog.h"
#include "support/pdf_fixtures.h"
#include "support/run_queued.h"
#include "support/test_tls.h"

#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QStringList kCharts{u"Autumn Leaves.pdf"_s, u"Blue Bossa.pdf"_s, u"Cherokee.pdf"_s};

// Pixels of `region` that differ clearly (by a quarter of the range in some
// channel) between two pictures of the window.
int clearlyChanged(const QImage &a, const QImage &b, QRect region)
{
    region &= a.rect();
    int changed = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())})
                >= 64)
                ++changed;
        }
    }
    return changed;
}
} // namespace

class TestE2eKeyboard : public QObject {
    Q_OBJECT
    e2e::Home m_home;
    FakeEnsembleServer m_server;
    std::unique_ptr<e2e::App> m_app;
    QString m_band, m_trumpet, m_alexMember, m_miaMember, m_title, m_serverSetlist;
    qint64 m_setlist = 0;
    bool m_bookAdded = false;

    QQuickItem *focused() const { return m_app->window()->activeFocusItem(); }
    QRectF sceneRect(const QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // Set-up, not what is tested: the library of the user's own gets its
    // charts and a setlist once the welcome page has been seen.
    void fillTheLibrary()
    {
        if (m_setlist)
            return;
        AccountScopeState *scope = m_app->services().accountScope()->current();
        QList<qint64> files;
        for (const QString &name : kCharts)
            files << testsupport::await(scope->musicRepository()->addPdf(makeTestPdf(1), name));
        m_setlist = testsupport::await(scope->setlistRepository()->create(u"Friday Gig"_s));
        testsupport::await(scope->setlistRepository()->addFile(m_setlist, files.first()));
    }
    void closePopups()
    {
        if (m_app->openPopups() > 0) {
            m_app->key(Qt::Key_Escape);
            QTRY_COMPARE(m_app->openPopups(), 0);
        }
    }
    // Set-up: signed in and at work in the ensemble (signing in and switching
    // are other tests' paths), or back in the library of one's own.
    void enterContext(bool ensemble)
    {
        closePopups();
        AccountRepository *account = m_app->services().account();
        const auto in = [this] {
            AccountScopeState *scope = m_app->services().accountScope()->current();
            return scope && scope->status() == AccountScopeState::Open ? scope->accountContext().ensembleId()
                                                                       : u"(opening)"_s;
        };
        if (ensemble && in() != m_band) {
            if (account->ensembles().isEmpty()) {
                const QString failure = testsupport::failureText(
                    account->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
                QVERIFY2(failure.isEmpty(), qPrintable(failure));
                QTRY_COMPARE(account->ensembles().size(), 1);
            }
            account->switchToEnsemble(m_band);
            QTRY_COMPARE_WITH_TIMEOUT(in(), m_band, 150000);
        } else if (!ensemble && !in().isEmpty()) {
            account->switchToLocal();
            QTRY_COMPARE_WITH_TIMEOUT(in(), QString(), 150000);
        }
    }
    // The menu button of the page's bar, or of the reader's bars (shown by a tap).
    QQuickItem *menuButton() const
    {
        QQuickItem *menu = nullptr;
        QTest::qWaitFor(
            [&] {
                menu = m_app->find(u"appBarMenu"_s);
                if (!menu && (m_app->find(u"readerMenuButton"_s) || m_app->showReaderBars()))
                    menu = m_app->find(u"readerMenuButton"_s);
                return menu != nullptr;
            },
            30000);
        return menu;
    }
    // Set-up: the page at `location` (its ids filled in), then the names of
    // `open` clicked in turn (a row's menu, an entry, a dialog's opener;
    // "(menu)": the menu button of the page's bar, or of the reader's bars
    // shown by a tap; "(bars)": the reader's bars shown by a tap, not
    // clicked further; "=name": waited for, not clicked).
    // In the context the row names, on its page with what it opens there.
    void arriveAt(bool ensemble, const QString &location, const QStringList &open)
    {
        enterContext(ensemble);
        if (!QTest::currentTestFailed())
            openPage(location, open);
    }
    void openPage(QString location, const QStringList &open)
    {
        location.replace(u"{ensemble}"_s, m_band).replace(u"{setlist}"_s, QString::number(m_setlist));
        closePopups();
        if (m_app->location() != location)
            m_app->services().router()->go(location);
        QTRY_COMPARE(m_app->location(), location);
        m_app->settle();
        for (QString name : open) {
            name.replace(u"{mia}"_s, m_miaMember);
            if (name.startsWith(u'=')) {
                QVERIFY2(m_app->waitFor(name.mid(1), 60000), qPrintable(u"not shown: "_s + name));
                continue;
            }
            if (name == u"(bars)"_s) {
                // Once the chart is drawn: a tap on a reader still loading is nobody's.
                const auto drawn = [this] {
                    const QList<QQuickItem *> pages = m_app->shownOfClass("PdfPageItem");
                    return std::any_of(pages.begin(), pages.end(),
                                       [](QQuickItem *page) { return static_cast<PdfPageItem *>(page)->drawn(); });
                };
                QTRY_VERIFY_WITH_TIMEOUT(drawn(), 30000);
                QVERIFY2(m_app->showReaderBars(), "the reader's bars do not come");
                continue;
            }
            QQuickItem *item = name != u"(menu)"_s ? m_app->waitFor(name, 30000) : menuButton();
            QVERIFY2(item, qPrintable(u"not shown: "_s + name));
            QVERIFY(m_app->waitStill(item));
            m_app->click(item);
            m_app->settle();
        }
        // The pointer rests on a corner of the window: no hover, no tool tip.
        QTest::mouseMove(m_app->window(), QPoint(m_app->window()->width() - 1, m_app->window()->height() - 1));
        QTRY_COMPARE(m_app->shownToolTip(), QString());
    }

    // Tabs once around the page from where the focus is, checking each stop;
    // `names` gets the stops' names in order.
    void walkTabStops(QStringList &names)
    {
        // The page as it first looks, to tell each mark by; a control that
        // held the focus then (a text field) is told by the picture of the
        // stop before it.
        const QQuickItem *first = focused();
        const QImage unfocused = m_app->grab();
        QImage previous = unfocused;
        QList<const QQuickItem *> seen;
        const QRectF window(0, 0, m_app->window()->width(), m_app->window()->height());
        for (int i = 0; i < 40; ++i) {
            m_app->key(Qt::Key_Tab);
            QQuickItem *item = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((item = focused()) != nullptr, 5000);
            if (seen.contains(item))
                break;
            seen << item;
            names << item->objectName();
            m_app->screenshot(u"keyboard-%1-%2"_s.arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'))
                                  .arg(names.size()));
            const QString what = names.join(u", "_s) + u" ("_s
                                 + QString::fromLatin1(item->metaObject()->className()) + u")"_s;
            QVERIFY2(item->isVisible() && item->width() > 0 && item->height() > 0,
                     qPrintable(what + u" is not visible"_s));
            // Scrolled into view by the time the frame is drawn.
            QTRY_VERIFY2(window.contains(sceneRect(item)), qPrintable(what + u" is outside the window"_s));
            // Marked: close around the item (a text field's frame stands a
            // little outside its text), what the window shows differs
            // clearly from the page without focus, along at least half the
            // item's outline.
            const QRect around = sceneRect(item).toAlignedRect().adjusted(-12, -12, 12, 12);
            const int outline = around.width() + around.height();
            const QImage reference = item == first ? previous : unfocused;
            QTRY_VERIFY2(clearlyChanged(previous = m_app->grab(), reference, around) >= outline,
                         qPrintable(what + u" shows no focus mark"_s));
        }
    }

    // Tabs until the focus is on the first stop of that name inside `under` (or anywhere).
    bool tabTo(const QString &name, const QQuickItem *under = nullptr)
    {
        for (int i = 0; i < 40; ++i) {
            m_app->key(Qt::Key_Tab);
            QQuickItem *item = focused();
            if (item && item->objectName() == name && (!under || under == item || under->isAncestorOf(item)))
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        const QString alex = m_server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        const QString mia = m_server.addUser(u"mia@example.org"_s, u"mia-pass-1"_s, u"Mia"_s);
        m_band = m_server.addEnsemble(u"Riverside Big Band"_s, alex);
        const QString trumpet = m_trumpet = m_server.addPart(m_band, u"Trumpet"_s);
        m_miaMember = m_server.addMember(m_band, mia, u"user"_s, {trumpet});
        m_alexMember = m_server.state().ensemble(m_band)->member(alex)->id;
        const QString blues = m_title = m_server.addTitle(m_band, u"Blues March"_s);
        m_server.addFile(m_band, blues, trumpet, makeTestPdf(3), u"Blues March - Trumpet.pdf"_s);
        m_serverSetlist = m_server.addSetlist(m_band, u"Summer Concert"_s, {blues});
        const ApiEndpoint endpoint{m_server.baseUrl(), TestTls::shared().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(
            m_home, AppServices::Options{.databaseClock = testsupport::DbTestEnv::steppingClock(),
                                         .accountOptions = {.endpoint = endpoint}});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        QVERIFY(m_app->waitForHome());
    }
    // What a case opened is closed again: a dialog still open would hold
    // its caller waiting for an answer when the application goes.
    void cleanup() { closePopups(); }
    void cleanupTestCase() { m_app.reset(); }

    // Each page's stops, in the order Tab reaches them from the first (the
    // welcome page first, before the library has charts; the ensemble's
    // pages last).
    void tabWalksEachPageInScreenOrder_data()
    {
        QTest::addColumn<bool>("ensemble");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("welcome") << false << u"/"_s << QStringList()
                                 << QStringList{u"appBarMenu"_s, u"welcomeExample"_s, u"welcomeLibrary"_s, u"welcomeJoin"_s};
        QTest::newRow("library") << false << u"/library"_s << QStringList()
                                 << QStringList{u"appBarMenu"_s, u"librarySearch"_s, u"librarySort"_s,
                                                u"libraryCard_Cherokee.pdf"_s, u"libraryCardMenu"_s,
                                                u"libraryCard_Blue Bossa.pdf"_s, u"libraryCardMenu"_s,
                                                u"libraryCard_Autumn Leaves.pdf"_s, u"libraryCardMenu"_s,
                                                u"addChartsButton"_s};
        QTest::newRow("settings") << false << u"/settings"_s << QStringList()
                                  << QStringList{u"appBarMenu"_s, u"keepAwakeSwitch"_s, u"autoHideCombo"_s, u"themeCombo"_s,
                                                 u"storageActions"_s, u"updatesTile"_s, u"privacyTile"_s,
                                                 u"feedbackTile"_s, u"advancedTile"_s};
        QTest::newRow("advanced settings") << false << u"/settings/advanced"_s << QStringList()
                                           << QStringList{u"appBarBack"_s, u"serverCheckTile"_s, u"understoodCheck"_s,
                                                          u"licencesTile"_s};
        QTest::newRow("signed out account") << false << u"/account"_s << QStringList()
                                            << QStringList{u"appBarMenu"_s, u"personalTile:tap"_s, u"personalMore"_s,
                                                           u"joinEnsembleButton"_s,
                                                           u"createEnsembleButton"_s};
        QTest::newRow("sign-in") << false << u"/signin"_s << QStringList()
                                 << QStringList{u"appBarBack"_s, u"signInEmailInput"_s, u"signInPasswordInput"_s,
                                                u"signInSubmit"_s, u"signInForgot"_s, u"signInRegister"_s};
        QTest::newRow("registration") << false << u"/register"_s << QStringList()
                                      << QStringList{u"appBarBack"_s, u"registerPhoto"_s, u"registerEmailInput"_s,
                                                     u"registerPasswordInput"_s, u"registerNameInput"_s,
                                                     u"registerSubmit"_s, u"registerSignIn"_s, u"registerSkip"_s};
        QTest::newRow("password reset") << false << u"/forgot-password"_s << QStringList()
                                        << QStringList{u"appBarBack"_s, u"resetEmailInput"_s, u"resetSendCode"_s};
        QTest::newRow("setlists") << false << u"/setlists"_s << QStringList()
                                  << QStringList{u"appBarMenu"_s, u"setlistsSearch"_s, u"setlistsSort"_s,
                                                 u"setlistCard_Friday Gig"_s, u"setlistCardMenu"_s, u"newSetlistButton"_s};
        QTest::newRow("setlist editor") << false << u"/setlists/{setlist}/edit"_s << QStringList()
                                        << QStringList{u"appBarBack"_s, u"editorSearch"_s, u"editorAddButton"_s,
                                                       u"editorAddButton"_s, u"editorAddButton"_s, u"editorRemoveButton"_s};
        // The reader's bars, reached by Tab from the chart (the bars shown by
        // a tap first, so that the picture without rings has them too).
        QTest::newRow("personal reader's bars") << false << u"/"_s << QStringList{u"=fullPageSpread"_s, u"(bars)"_s}
                                                << QStringList{u"readerMenuButton"_s, u"enhanceWand"_s,
                                                               u"homePdfVariantMenu"_s, u"readerFullScreenButton"_s,
                                                               u"setlistField"_s, u"chartField"_s};
        QTest::newRow("rename dialog") << false << u"/library"_s << QStringList{u"libraryCardMenu"_s, u"rowAction:Rename"_s}
                                       << QStringList{u"renameField"_s, u"renameCancel"_s, u"renameSave"_s};
        QTest::newRow("delete confirmation") << false << u"/library"_s << QStringList{u"libraryCardMenu"_s, u"rowAction:Delete"_s}
                                             << QStringList{u"confirmDeleteCancel"_s, u"confirmDeleteConfirm"_s};
        const QStringList cleanUp{u"libraryCard_Blue Bossa.pdf"_s, u"(bars)"_s, u"enhanceWand"_s};
        QTest::newRow("clean-up dialog") << false << u"/library"_s << cleanUp
                                         << QStringList{u"tile-original"_s, u"tile-cleaned"_s, u"optimiseAdvanced"_s,
                                                        u"optimiseDone"_s};
        QTest::newRow("clean-up dialog, advanced") << false << u"/library"_s << cleanUp + QStringList{u"optimiseAdvanced"_s}
                                                   << QStringList{u"tile-original"_s, u"tile-cleaned"_s,
                                                                  u"optimiseAdvanced"_s, u"op-deskew"_s, u"op-whiten"_s,
                                                                  u"op-contrast"_s, u"op-trim"_s, u"optimiseDone"_s};
        QTest::newRow("ensemble hub") << true << u"/account"_s << QStringList()
                                      << QStringList{u"appBarMenu"_s, u"syncStatusButton"_s, u"personalTile:tap"_s,
                                                     u"personalMore"_s, u"ensembleTile:{ensemble}:tap"_s,
                                                     u"ensembleMore:{ensemble}"_s, u"joinEnsembleButton"_s,
                                                     u"createEnsembleButton"_s};
        QTest::newRow("join dialog") << true << u"/account"_s << QStringList{u"joinEnsembleButton"_s}
                                     << QStringList{u"joinScan"_s, u"joinCodeField"_s};
        const QStringList drawer{u"drawerSwitchButton"_s, u"drawerSyncStatus"_s, u"drawerTile:Home"_s,
                                 u"drawerTile:Library"_s, u"drawerTile:Setlists"_s, u"drawerTile:Manage charts"_s,
                                 u"drawerTile:Manage setlists"_s, u"drawerTile:Manage people"_s,
                                 u"drawerTile:Manage parts"_s, u"drawerTile:Plan & usage"_s,
                                 u"drawerTile:Account & Ensembles"_s, u"drawerTile:Settings"_s};
        QTest::newRow("drawer") << true << u"/account"_s << QStringList{u"appBarMenu"_s} << drawer;
        // Opened from the ensemble reader's bars once its chart is on screen.
        QTest::newRow("drawer from the reader") << true << u"/"_s << QStringList{u"=fullPageSpread"_s, u"(menu)"_s}
                                                << drawer;
        QTest::newRow("ensemble reader's bars") << true << u"/"_s << QStringList{u"=fullPageSpread"_s, u"(bars)"_s}
                                                << QStringList{u"readerMenuButton"_s, u"enhanceWand"_s,
                                                               u"ensemblePdfVariantMenu"_s, u"readerFullScreenButton"_s,
                                                               u"ensembleSetlistField"_s, u"ensembleChartField"_s,
                                                               u"ensemblePartField"_s};
        QTest::newRow("members") << true << u"/ensembles/{ensemble}/members"_s << QStringList()
                                 << QStringList{u"appBarMenu"_s, u"syncStatusButton"_s, u"member:{alex}"_s,
                                                u"memberMenu:{alex}"_s, u"member:{mia}"_s, u"memberMenu:{mia}"_s,
                                                u"inviteButton"_s};
        QTest::newRow("sync") << true << u"/ensembles/{ensemble}/sync"_s << QStringList()
                              << QStringList{u"appBarBack"_s, u"syncStatusButton"_s, u"syncNowButton"_s};
        QTest::newRow("plan") << true << u"/ensembles/{ensemble}/plan"_s << QStringList()
                              << QStringList{u"appBarMenu"_s, u"syncStatusButton"_s, u"tierSwitch"_s};
        QTest::newRow("ensemble setlists") << true << u"/ensembles/{ensemble}/setlists"_s << QStringList()
                                           << QStringList{u"appBarMenu"_s, u"syncStatusButton"_s,
                                                          u"setlistsSearch"_s, u"setlistsSort"_s, u"setlistRow:{setlist}"_s,
                                                          u"setlistMenu:{setlist}"_s, u"newSetlistButton"_s};
        QTest::newRow("ensemble charts") << true << u"/ensembles/{ensemble}/library"_s << QStringList()
                                         << QStringList{u"appBarBack"_s, u"syncStatusButton"_s, u"ensembleChartsSearch"_s,
                                                        u"ensembleChartsSort"_s, u"ensembleChartRow_Blues March"_s};
        QTest::newRow("ensemble titles") << true << u"/ensembles/{ensemble}/titles"_s << QStringList()
                                         << QStringList{u"appBarMenu"_s, u"syncStatusButton"_s, u"titlesSearch"_s,
                                                        u"titlesSort"_s, u"titleRow:{title}"_s, u"titleMenu:{title}"_s,
                                                        u"newTitleButton"_s};
        QTest::newRow("ensemble parts") << true << u"/ensembles/{ensemble}/parts"_s << QStringList()
                                        << QStringList{u"appBarMenu"_s, u"syncStatusButton"_s, u"partMenu:{trumpet}"_s,
                                                       u"addPartButton"_s};
        // The members page's dialogs: every choice and field is a stop.
        QTest::newRow("change role dialog") << true << u"/ensembles/{ensemble}/members"_s
                                            << QStringList{u"memberMenu:{mia}"_s, u"rowAction:Change role"_s}
                                            << QStringList{u"roleChoice:admin"_s, u"roleChoice:user"_s,
                                                           u"roleChoice:guest"_s, u"dialogCancel"_s};
        QTest::newRow("invite dialog") << true << u"/ensembles/{ensemble}/members"_s
                                       << QStringList{u"inviteButton"_s, u"inviteByEmail"_s}
                                       << QStringList{u"inviteEmail"_s, u"inviteRole"_s, u"dialogCancel"_s,
                                                      u"dialogConfirm"_s};
    }
    void tabWalksEachPageInScreenOrder()
    {
        QFETCH(bool, ensemble);
        QFETCH(QString, location);
        QFETCH(QStringList, open);
        QFETCH(QStringList, stops);
        stops.replaceInStrings(u"{ensemble}"_s, m_band)
            .replaceInStrings(u"{trumpet}"_s, m_trumpet)
            .replaceInStrings(u"{setlist}"_s, m_serverSetlist)
            .replaceInStrings(u"{title}"_s, m_title)
            .replaceInStrings(u"{alex}"_s, m_alexMember)
            .replaceInStrings(u"{mia}"_s, m_miaMember);
        if (location != u"/"_s || !open.isEmpty())
            fillTheLibrary();
        arriveAt(ensemble, location, open);
        if (QTest::currentTestFailed())
            return;
        // Loaded: every stop is on the page and takes input (a dialog's
        // tiles wait for its check).
        for (const QString &stop : stops) {
            QQuickItem *item = m_app->waitFor(stop, 30000);
            QVERIFY2(item, qPrintable(u"not shown: "_s + stop));
            QTRY_VERIFY2_WITH_TIMEOUT(item->isEnabled(), qPrintable(u"disabled: "_s + stop), 30000);
        }
        QStringList seen;
        walkTabStops(seen);
        if (QTest::currentTestFailed())
            return;
        m_app->screenshot(u"keyboard-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        // Around from wherever the walk began.
        const qsizetype first = seen.indexOf(stops.first());
        QVERIFY2(first >= 0, qPrintable(seen.join(u", "_s)));
        QCOMPARE(seen.mid(first) + seen.mid(0, first), stops);
    }

    // A focused row, row menu or button answers Enter, keypad Enter and Space
    // as its click: `shows` comes (a menu's entry, a dialog, the reader), or
    // the location it leads to.
    void aFocusedStopAnswersTheKeys_data()
    {
        QTest::addColumn<bool>("ensemble");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("shows");
        const QString blueBossa = u"libraryCard_Blue Bossa.pdf"_s;
        QTest::newRow("row menu, Enter") << false << u"/library"_s << QStringList() << blueBossa << u"libraryCardMenu"_s << Qt::Key_Return << u"rowAction:Rename"_s;
        QTest::newRow("row menu, Space") << false << u"/library"_s << QStringList() << blueBossa << u"libraryCardMenu"_s << Qt::Key_Space << u"rowAction:Rename"_s;
        QTest::newRow("row, Enter") << false << u"/library"_s << QStringList() << QString() << blueBossa << Qt::Key_Return << u"homeReaderShell"_s;
        QTest::newRow("row, keypad Enter") << false << u"/library"_s << QStringList() << QString() << blueBossa << Qt::Key_Enter << u"homeReaderShell"_s;
        QTest::newRow("row, Space") << false << u"/library"_s << QStringList() << QString() << blueBossa << Qt::Key_Space << u"homeReaderShell"_s;
        QTest::newRow("setlist row, Enter") << false << u"/setlists"_s << QStringList() << QString() << u"setlistCard_Friday Gig"_s << Qt::Key_Return << u"homeReaderShell"_s;
        QTest::newRow("settings tile, Enter") << false << u"/settings"_s << QStringList() << QString() << u"advancedTile"_s << Qt::Key_Return << u"/settings/advanced"_s;
        QTest::newRow("settings drop-down, Space") << false << u"/settings"_s << QStringList() << QString() << u"themeCombo"_s << Qt::Key_Space << u"themeChoice0"_s;
        // The clean-up dialog of a chart in the reader: a tile chooses its
        // version (the cleaned-up copy is built and checked), "Advanced"
        // shows the switches. Each row has a chart of its own, its choice
        // being stored.
        const auto cleanUp = [](const QString &chart) {
            return QStringList{u"libraryCard_"_s + chart, u"(bars)"_s, u"enhanceWand"_s};
        };
        QTest::newRow("clean-up tile, Enter") << false << u"/library"_s << cleanUp(u"Cherokee.pdf"_s) << QString() << u"tile-cleaned"_s << Qt::Key_Return << u"tile-cleanedCheck"_s;
        QTest::newRow("clean-up tile, Space") << false << u"/library"_s << cleanUp(u"Autumn Leaves.pdf"_s) << QString() << u"tile-cleaned"_s << Qt::Key_Space << u"tile-cleanedCheck"_s;
        QTest::newRow("clean-up advanced, Enter") << false << u"/library"_s << cleanUp(u"Blue Bossa.pdf"_s) << QString() << u"optimiseAdvanced"_s << Qt::Key_Return << u"op-deskew"_s;
        QTest::newRow("clean-up advanced, Space") << false << u"/library"_s << cleanUp(u"Blue Bossa.pdf"_s) << QString() << u"optimiseAdvanced"_s << Qt::Key_Space << u"op-deskew"_s;
        // The reader's bars: each control acts on Enter or Space as on its click.
        const QStringList reader{u"=fullPageSpread"_s};
        const QStringList opened{u"libraryCard_Autumn Leaves.pdf"_s, u"=fullPageSpread"_s};
        QTest::newRow("reader menu, Enter") << false << u"/library"_s << opened << QString() << u"readerMenuButton"_s << Qt::Key_Return << u"drawerTile:Library"_s;
        QTest::newRow("reader clean-up, Space") << false << u"/library"_s << opened << QString() << u"enhanceWand"_s << Qt::Key_Space << u"tile-original"_s;
        QTest::newRow("reader reading mode, Enter") << false << u"/library"_s << opened << QString() << u"homePdfVariantMenu"_s << Qt::Key_Return << u"pdfVariant_verticalPaged"_s;
        QTest::newRow("reader setlist field, Space") << false << u"/library"_s << opened << QString() << u"setlistField"_s << Qt::Key_Space << u"pickerSearchField"_s;
        QTest::newRow("reader chart field, Enter") << false << u"/library"_s << opened << QString() << u"chartField"_s << Qt::Key_Return << u"pickerSearchField"_s;
        QTest::newRow("ensemble reader menu, Space") << true << u"/"_s << reader << QString() << u"readerMenuButton"_s << Qt::Key_Space << u"drawerTile:Library"_s;
        QTest::newRow("ensemble reader clean-up, Enter") << true << u"/"_s << reader << QString() << u"enhanceWand"_s << Qt::Key_Return << u"tile-original"_s;
        QTest::newRow("ensemble reader reading mode, Space") << true << u"/"_s << reader << QString() << u"ensemblePdfVariantMenu"_s << Qt::Key_Space << u"pdfVariant_verticalPaged"_s;
        QTest::newRow("ensemble reader setlist field, Enter") << true << u"/"_s << reader << QString() << u"ensembleSetlistField"_s << Qt::Key_Return << u"pickerSearchField"_s;
        QTest::newRow("ensemble reader chart field, keypad Enter") << true << u"/"_s << reader << QString() << u"ensembleChartField"_s << Qt::Key_Enter << u"pickerSearchField"_s;
        QTest::newRow("members row, Enter") << true << u"/ensembles/{ensemble}/members"_s << QStringList() << QString() << u"member:{mia}"_s << Qt::Key_Return << u"choice:Trumpet"_s;
    }
    void aFocusedStopAnswersTheKeys()
    {
        QFETCH(bool, ensemble);
        QFETCH(QString, location);
        QFETCH(QStringList, open);
        QFETCH(QString, under);
        QFETCH(QString, stop);
        QFETCH(Qt::Key, key);
        QFETCH(QString, shows);
        stop.replace(u"{mia}"_s, m_miaMember);
        fillTheLibrary();
        arriveAt(ensemble, location, open);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *row = under.isEmpty() ? nullptr : m_app->find(under);
        QVERIFY(under.isEmpty() || row);
        QQuickItem *item = m_app->waitFor(stop, 30000);
        QVERIFY2(item, qPrintable(u"not shown: "_s + stop));
        QTRY_VERIFY2_WITH_TIMEOUT(item->isEnabled(), qPrintable(u"disabled: "_s + stop), 30000);
        QVERIFY(tabTo(stop, row));
        QTest::keyClick(m_app->window(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        if (shows.startsWith(u'/'))
            QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), shows, 30000);
        else
            QVERIFY2(m_app->waitFor(shows, 30000), qPrintable(shows));
        m_app->screenshot(u"keyboard-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // The clean-up dialog holds the keyboard while it is open: the reader's
    // turn keys do nothing behind it, a switch takes Space; closed by Escape
    // or by "Done" from the keyboard, it hands the keyboard back to the
    // reader, whose keys turn again.
    void theCleanUpDialogHoldsTheKeysUntilItCloses_data()
    {
        QTest::addColumn<QString>("closeBy");
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Escape") << QString() << Qt::Key_Escape;
        QTest::newRow("Done, Enter") << u"optimiseDone"_s << Qt::Key_Return;
        QTest::newRow("Done, Space") << u"optimiseDone"_s << Qt::Key_Space;
    }
    void theCleanUpDialogHoldsTheKeysUntilItCloses()
    {
        QFETCH(QString, closeBy);
        QFETCH(Qt::Key, key);
        enterContext(false);
        if (QTest::currentTestFailed())
            return;
        // Set-up: a chart with pages to turn, in a library page that lists it.
        const QString book = u"Long book.pdf"_s;
        fillTheLibrary();
        if (!m_bookAdded) {
            AccountScopeState *scope = m_app->services().accountScope()->current();
            testsupport::await(scope->musicRepository()->addPdf(makeTestPdf(12), book));
            m_bookAdded = true;
            openPage(u"/settings"_s, {});
        }
        openPage(u"/library"_s, {u"libraryCard_"_s + book});
        if (QTest::currentTestFailed())
            return;
        const auto fullPage = [this]() -> SetlistHorizontalPdfViewState * {
            QQuickItem *view = m_app->find(u"setlistHorizontalPdfView"_s);
            return view ? view->property("viewState").value<SetlistHorizontalPdfViewState *>() : nullptr;
        };
        const auto spread = [&] { return fullPage() ? fullPage()->currentSpread() : -1; };
        const auto readerHasTheKeys = [this] {
            const QQuickItem *reader = m_app->find(u"homeReaderView"_s);
            return reader && focused() && reader->isAncestorOf(focused());
        };
        QTRY_VERIFY_WITH_TIMEOUT(fullPage() && fullPage()->spreadCount() > 3, 30000);
        QTRY_VERIFY(readerHasTheKeys());
        // Somewhere in the middle, so that both ways turn.
        while (spread() < 2) {
            const int before = spread();
            m_app->key(Qt::Key_Right);
            QTRY_VERIFY(spread() > before);
        }
        const int at = spread();

        QVERIFY(m_app->showReaderBars());
        QQuickItem *wand = m_app->waitFor(u"enhanceWand"_s);
        QVERIFY(wand && m_app->waitStill(wand));
        m_app->click(wand);
        QTRY_COMPARE(m_app->openPopups(), 1);
        QQuickItem *done = m_app->waitFor(u"optimiseDone"_s);
        QVERIFY(done && m_app->waitStill(done));
        QTRY_VERIFY(focused() && !readerHasTheKeys());
        for (Qt::Key turn : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Backspace})
            m_app->key(turn);
        // Tab starts at the top, once the check lets the tiles take input.
        QQuickItem *original = m_app->find(u"tile-original"_s);
        QVERIFY(original);
        QTRY_VERIFY_WITH_TIMEOUT(original->isEnabled(), 30000);
        m_app->key(Qt::Key_Tab);
        QTRY_COMPARE(focused(), original);
        // And Backtab from the top to the bottom.
        m_app->key(Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(focused(), done);
        m_app->key(Qt::Key_Tab);
        QTRY_COMPARE(focused(), original);
        // A switch takes Space; the turn keys on it turn nothing either.
        m_app->click(m_app->find(u"optimiseAdvanced"_s));
        QQuickItem *deskew = m_app->waitFor(u"op-deskew"_s);
        QVERIFY(deskew);
        const bool wasOn = deskew->property("checked").toBool();
        QVERIFY(tabTo(u"op-deskew"_s));
        m_app->key(Qt::Key_Space);
        QTRY_COMPARE(deskew->property("checked").toBool(), !wasOn);
        m_app->key(Qt::Key_Space);
        QTRY_COMPARE(deskew->property("checked").toBool(), wasOn);
        for (Qt::Key turn : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Up})
            m_app->key(turn);
        QCOMPARE(m_app->openPopups(), 1);
        QCOMPARE(spread(), at);

        if (!closeBy.isEmpty())
            QVERIFY(tabTo(closeBy));
        m_app->key(key);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QCOMPARE(spread(), at);
        QTRY_VERIFY(readerHasTheKeys());
        m_app->key(Qt::Key_Right);
        QTRY_COMPARE(spread(), at + 1);
        m_app->key(Qt::Key_Left);
        QTRY_COMPARE(spread(), at);
        m_app->screenshot(u"keyboard-clean-up-closed-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // A sync that ends while the drawer is open over the ensemble's reader
    // renews the reader's page view behind it: the keys stay in the drawer
    // (Tab walks its tiles, Escape closes it).
    void theDrawerKeepsTheKeysWhenASyncRenewsTheReaderBehindIt()
    {
        enterContext(true);
        if (QTest::currentTestFailed())
            return;
        openPage(u"/"_s, {u"=fullPageSpread"_s, u"(menu)"_s});
        if (QTest::currentTestFailed())
            return;
        const QPointer<QQuickItem> view = m_app->find(u"fullPageSpread"_s);
        QVERIFY(view);
        QVERIFY(m_app->waitFor(u"drawerTile:Home"_s));
        testsupport::await(AccountViewModel::of(m_app->services().account())->syncEnsemble(m_band));
        QTRY_VERIFY_WITH_TIMEOUT(!view || !view->isVisible(), 30000);
        // The new view has loaded, and its hand-overs, queued as it did, have run.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"fullPageSpread"_s) && m_app->find(u"fullPageSpread"_s) != view, 30000);
        QVERIFY(testsupport::passFrames(m_app->window()));
        QVERIFY2(PopupLayer::holdsKeyFocus(m_app->window()),
                 qPrintable(focused() ? focused()->objectName() : u"nobody"_s));
        QVERIFY(tabTo(u"drawerTile:Home"_s));
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }

    // The reader's bars give the keys back to the chart: Escape in a bar, or
    // the bars hiding by themselves with the focus in one.
    // The turn keys then turn again. Full screen goes on and off by Enter.
    void theReadersBarsGiveTheKeysBack_data()
    {
        QTest::addColumn<bool>("ensemble");
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("personal, Escape") << false << true;
        QTest::newRow("personal, the bars hide") << false << false;
        QTest::newRow("ensemble, Escape") << true << true;
        QTest::newRow("ensemble, the bars hide") << true << false;
    }
    void theReadersBarsGiveTheKeysBack()
    {
        QFETCH(bool, ensemble);
        QFETCH(bool, byEscape);
        fillTheLibrary();
        enterContext(ensemble);
        if (QTest::currentTestFailed())
            return;
        // Set-up: a chart with pages to turn.
        if (ensemble) {
            openPage(u"/"_s, {u"=fullPageSpread"_s});
        } else {
            const QString book = u"Long book.pdf"_s;
            if (!m_bookAdded) {
                AccountScopeState *scope = m_app->services().accountScope()->current();
                testsupport::await(scope->musicRepository()->addPdf(makeTestPdf(12), book));
                m_bookAdded = true;
                openPage(u"/settings"_s, {});
            }
            openPage(u"/library"_s, {u"libraryCard_"_s + book});
        }
        if (QTest::currentTestFailed())
            return;
        const QString readerName = ensemble ? u"ensembleReaderView"_s : u"homeReaderView"_s;
        QQuickItem *shell = m_app->waitFor(ensemble ? u"ensembleReaderShell"_s : u"homeReaderShell"_s, 30000);
        QVERIFY(shell);
        const auto barsShown = [shell] { return shell->property("barsVisible").toBool(); };
        const auto spread = [this] {
            QQuickItem *view = m_app->find(u"setlistHorizontalPdfView"_s);
            auto *state = view ? view->property("viewState").value<SetlistHorizontalPdfViewState *>() : nullptr;
            return state && state->spreadCount() > 1 ? state->currentSpread() : -1;
        };
        const auto readerHasTheKeys = [&] {
            const QQuickItem *reader = m_app->find(readerName);
            return reader && focused() && reader->isAncestorOf(focused());
        };
        QTRY_VERIFY_WITH_TIMEOUT(spread() >= 0, 30000);
        // The reader's page has come in: at the end of its arrival the page
        // hands the keys to its page view, which would take them back from a
        // bar that a Tab sent sooner had reached.
        m_app->settle();
        QTRY_VERIFY(readerHasTheKeys());
        const int at = spread();
        const auto focusName = [this] { return focused() ? focused()->objectName() : QString(); };

        // Set-up: the bars away (shown by a tap or by Tab before, they stay).
        if (barsShown())
            QVERIFY(QMetaObject::invokeMethod(shell->property("controller").value<QObject *>(), "toggleControls"));
        QTRY_VERIFY(!barsShown());
        // Tab shows the bars and goes to their first control.
        m_app->key(Qt::Key_Tab);
        QTRY_VERIFY(barsShown());
        QTRY_COMPARE(focusName(), u"readerMenuButton"_s);
        // Backtab goes round to the last one.
        m_app->key(Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(focusName(), ensemble ? u"ensemblePartField"_s : u"chartField"_s);
        QVERIFY(tabTo(u"readerFullScreenButton"_s));
        // Until the keys go back, the turn keys on a bar's control turn nothing.
        m_app->key(Qt::Key_Right);
        QVERIFY(testsupport::passFrames(m_app->window()));
        QCOMPARE(spread(), at);
        QCOMPARE(focusName(), u"readerFullScreenButton"_s);
        m_app->key(Qt::Key_Return);
        QTRY_VERIFY(shell->property("fullScreen").toBool());
        QCOMPARE(focusName(), u"readerFullScreenButton"_s);
        m_app->key(Qt::Key_Return);
        QTRY_VERIFY(!shell->property("fullScreen").toBool());
        // The window back at its size, and the chart laid out for it again.
        QTRY_VERIFY(spread() >= 0);
        const int back = spread();

        if (byEscape) {
            m_app->key(Qt::Key_Escape);
        } else {
            // Set-up: the bars' wait started, as opening one of their menus
            // starts it; a move between the controls gives it its full time.
            QVERIFY(QMetaObject::invokeMethod(shell->property("controller").value<QObject *>(), "noteMenuInteraction"));
            QVERIFY(tabTo(ensemble ? u"ensemblePdfVariantMenu"_s : u"homePdfVariantMenu"_s));
            // The pointer off the bars: resting on one, it holds them.
            QTest::mouseMove(m_app->window(), m_app->at(0.5, 0.5).toPoint());
            QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 30000);
        }
        QTRY_VERIFY(readerHasTheKeys());
        QCOMPARE(spread(), back);
        m_app->key(back > 0 ? Qt::Key_Left : Qt::Key_Right);
        QTRY_VERIFY(spread() != back);
        m_app->key(back > 0 ? Qt::Key_Right : Qt::Key_Left);
        QTRY_COMPARE(spread(), back);
        // A turn hides the bars as it always did.
        QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 30000);
        m_app->screenshot(u"keyboard-reader-keys-back-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // Where the application starts once it has been used, the reader, the
    // keyboard alone reaches the library: Tab to "Menu", Enter, Tab to
    // "Library" in the drawer, Enter.
    void theLibraryIsReachedFromTheReaderByKeys_data()
    {
        QTest::addColumn<bool>("ensemble");
        QTest::newRow("personal") << false;
        QTest::newRow("ensemble") << true;
    }
    void theLibraryIsReachedFromTheReaderByKeys()
    {
        QFETCH(bool, ensemble);
        fillTheLibrary();
        arriveAt(ensemble, u"/"_s, {u"=fullPageSpread"_s});
        if (QTest::currentTestFailed())
            return;
        const QQuickItem *reader = m_app->find(ensemble ? u"ensembleReaderView"_s : u"homeReaderView"_s);
        QVERIFY(reader);
        QTRY_VERIFY(focused() && reader->isAncestorOf(focused()));
        m_app->key(Qt::Key_Tab);
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), u"readerMenuButton"_s);
        m_app->key(Qt::Key_Return);
        QVERIFY(m_app->waitFor(u"drawerTile:Library"_s));
        QVERIFY(tabTo(u"drawerTile:Library"_s));
        m_app->key(Qt::Key_Return);
        QTRY_COMPARE(m_app->location(), u"/library"_s);
    }

    // A name or code typed into a form's field goes on by Enter, as by its
    // button: `shows` comes (an object name, "text:" a shown text, "^" a
    // pattern of the location).
    void enterInAFieldSubmits_data()
    {
        QTest::addColumn<bool>("ensemble");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("shows");
        QTest::newRow("create setlist, Enter") << false << u"/setlists"_s << QStringList{u"newSetlistButton"_s}
                                               << u"setlistNameField"_s << u"Late Set"_s << Qt::Key_Return
                                               << u"^/setlists/\\d+/edit$"_s;
        QTest::newRow("ensemble name, Enter") << true << u"/ensembles/create"_s << QStringList() << u"createNameField"_s
                                              << u"Night Owls"_s << Qt::Key_Return << u"templateList"_s;
        // Checked as the button checks it: five digits are not a code.
        QTest::newRow("e-mailed code, Enter") << false << u"/verify"_s << QStringList() << u"verifyCodeInput"_s
                                              << u"12345"_s << Qt::Key_Return << u"text:Enter the 6-digit code"_s;
    }
    void enterInAFieldSubmits()
    {
        QFETCH(bool, ensemble);
        QFETCH(QString, location);
        QFETCH(QStringList, open);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(Qt::Key, key);
        QFETCH(QString, shows);
        fillTheLibrary();
        arriveAt(ensemble, location, open);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *input = m_app->waitFor(field, 30000);
        QVERIFY2(input, qPrintable(u"not shown: "_s + field));
        // Focused as the form opens, or reached by Tab.
        if (!input->hasActiveFocus())
            QVERIFY(tabTo(field));
        m_app->type(typed);
        QTRY_COMPARE(input->property("text").toString(), typed);
        QTest::keyClick(m_app->window(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        if (shows.startsWith(u'^')) {
            const QRegularExpression pattern(shows);
            QTRY_VERIFY2_WITH_TIMEOUT(pattern.match(m_app->location()).hasMatch(), qPrintable(m_app->location()), 30000);
        } else if (shows.startsWith(u"text:"_s)) {
            QTRY_VERIFY2_WITH_TIMEOUT(m_app->findText(shows.mid(5)), qPrintable(shows), 30000);
        } else {
            QVERIFY2(m_app->waitFor(shows, 30000), qPrintable(shows));
        }
        m_app->screenshot(u"keyboard-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // The chart picker of each setlist editor: what is typed stays in the
    // search field, also after a Tab into the list (typing there goes on in
    // the field); Down goes from the field into the list, Up back, and Enter
    // on a chart adds it to the setlist.
    void theChartPickerKeepsTheTyping_data()
    {
        QTest::addColumn<bool>("ensemble");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("chart");
        QTest::newRow("personal editor") << false << u"/setlists/{setlist}/edit"_s << u"Blue Bossa.pdf"_s;
        QTest::newRow("ensemble editor") << true << u"/ensembles/{ensemble}/setlists/{serverSetlist}"_s
                                         << u"Blues March"_s;
    }
    void theChartPickerKeepsTheTyping()
    {
        QFETCH(bool, ensemble);
        QFETCH(QString, location);
        QFETCH(QString, chart);
        fillTheLibrary();
        arriveAt(ensemble, location.replace(u"{serverSetlist}"_s, m_serverSetlist), {});
        if (QTest::currentTestFailed())
            return;
        const auto entries = [this] {
            QStringList names;
            for (int i = 0;; ++i) {
                QQuickItem *entry = m_app->find(u"editorEntry_"_s + QString::number(i));
                QQuickItem *title = entry ? m_app->find(u"editorEntryTitle"_s, entry) : nullptr;
                if (!title)
                    return names;
                names << title->property("text").toString();
            }
        };
        QQuickItem *search = m_app->waitFor(u"editorSearch"_s, 30000);
        QVERIFY(search);
        QVERIFY(m_app->waitFor(u"editorAddButton"_s, 30000));
        QTRY_VERIFY(!entries().isEmpty());
        const QStringList before = entries();
        QVERIFY(tabTo(u"editorSearch"_s));
        m_app->type(u"Blu"_s);
        QTRY_COMPARE(search->property("text").toString(), u"Blu"_s);
        QCOMPARE(focused(), search);
        // Tab into the list, where the typing goes on in the field.
        m_app->key(Qt::Key_Tab);
        QTRY_VERIFY2(focused() && focused()->objectName() == u"editorAddButton"_s,
                     qPrintable(focused() ? focused()->objectName() + u" "_s + QString::fromLatin1(focused()->metaObject()->className()) : u"nobody"_s));
        m_app->type(u"e"_s);
        QTRY_COMPARE(search->property("text").toString(), u"Blue"_s);
        QTRY_COMPARE(focused(), search);
        // Down into the list, Up back, Down again: the one chart found.
        m_app->key(Qt::Key_Down);
        QQuickItem *add = nullptr;
        QTRY_VERIFY((add = focused()) && add->objectName() == u"editorAddButton"_s);
        QVERIFY(add->property("visualFocus").toBool());
        QQuickItem *row = m_app->find(u"editorSourceRow_"_s + chart);
        QVERIFY2(row && row->isAncestorOf(add), qPrintable(chart));
        m_app->key(Qt::Key_Up);
        QTRY_COMPARE(focused(), search);
        m_app->key(Qt::Key_Down);
        QTRY_COMPARE(focused(), add);
        m_app->screenshot(u"keyboard-picker-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        m_app->key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(entries(), before + QStringList{chart}, 30000);
    }

    // The notice of files not added holds the keys when it shows: Enter on
    // its button closes it, with no Tab first.
    void theImportNoticeTakesTheKeysAtOnce()
    {
        fillTheLibrary();
        arriveAt(false, u"/library"_s, {});
        if (QTest::currentTestFailed())
            return;
        const QDir documents(QDir(m_home.path()).filePath(u"Documents"_s));
        QStringList broken;
        for (const QString &name : {u"broken one.pdf"_s, u"broken two.pdf"_s}) {
            QFile f(documents.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this download broke off before");
            broken << name;
        }
        QVERIFY(m_app->waitFor(u"addChartsButton"_s, 30000));
        QVERIFY(tabTo(u"addChartsButton"_s));
        m_app->key(Qt::Key_Return);
        const e2e::FileDialog dialog = e2e::FileDialog::waitForOpen();
        QVERIFY(dialog.isOpen());
        QVERIFY(dialog.select(broken));
        QVERIFY(dialog.accept());
        QQuickItem *ok = m_app->waitFor(u"rejectedOk"_s, 30000);
        QVERIFY(ok);
        QVERIFY(m_app->findText(u"2 files weren't added"_s));
        QTRY_COMPARE(focused(), ok);
        QVERIFY(ok->property("visualFocus").toBool());
        m_app->screenshot(u"keyboard-import-notice"_s);
        m_app->key(Qt::Key_Return);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }

    // "Change role" by the arrow keys: they go round the three choices, each
    // marked, and Enter or Space chooses the one reached.
    void theRoleChoicesTakeTheArrowKeys_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Enter") << Qt::Key_Return;
        QTest::newRow("Space") << Qt::Key_Space;
    }
    void theRoleChoicesTakeTheArrowKeys()
    {
        QFETCH(Qt::Key, key);
        arriveAt(true, u"/ensembles/{ensemble}/members"_s, {u"memberMenu:{mia}"_s, u"rowAction:Change role"_s});
        if (QTest::currentTestFailed())
            return;
        QQuickItem *admin = m_app->waitFor(u"roleChoice:admin"_s);
        QQuickItem *member = m_app->waitFor(u"roleChoice:user"_s);
        QQuickItem *guest = m_app->waitFor(u"roleChoice:guest"_s);
        QVERIFY(admin && member && guest);
        QVERIFY(tabTo(u"roleChoice:admin"_s));
        m_app->key(Qt::Key_Down);
        QTRY_COMPARE(focused(), member);
        m_app->key(Qt::Key_Down);
        QTRY_COMPARE(focused(), guest);
        m_app->key(Qt::Key_Down);
        QTRY_COMPARE(focused(), admin);
        m_app->key(Qt::Key_Up);
        QTRY_COMPARE(focused(), guest);
        m_app->key(Qt::Key_Up);
        QTRY_COMPARE(focused(), member);
        QVERIFY(member->property("visualFocus").toBool());
        m_app->screenshot(u"keyboard-change-role-"_s + QString::fromLatin1(QTest::currentDataTag()));
        // Her own role again: the dialog answers and goes, nothing changes.
        m_app->key(key);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }

    // The title page's drop zone is a Tab stop, marked, that opens the file
    // picker by Enter or Space as a tap does.
    void theDropZoneOpensThePickerByKeys_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Enter") << Qt::Key_Return;
        QTest::newRow("Space") << Qt::Key_Space;
    }
    void theDropZoneOpensThePickerByKeys()
    {
        QFETCH(Qt::Key, key);
        arriveAt(true, u"/ensembles/{ensemble}/titles/"_s + m_title, {});
        if (QTest::currentTestFailed())
            return;
        QQuickItem *zone = m_app->waitFor(u"dropZone"_s, 30000);
        QVERIFY(zone);
        QVERIFY(m_app->waitStill(zone));
        // Unmarked first (the last row left the focus there).
        if (zone->hasActiveFocus()) {
            m_app->key(Qt::Key_Tab);
            QTRY_VERIFY(!zone->hasActiveFocus());
        }
        const QImage unmarked = m_app->grab();
        QVERIFY(tabTo(u"dropZone"_s));
        const QRect around = sceneRect(zone).toAlignedRect().adjusted(-12, -12, 12, 12);
        QTRY_VERIFY2(clearlyChanged(m_app->grab(), unmarked, around) >= around.width() + around.height(),
                     "the drop zone shows no focus mark");
        m_app->screenshot(u"keyboard-drop-zone-"_s + QString::fromLatin1(QTest::currentDataTag()));
        m_app->key(key);
        const e2e::FileDialog dialog = e2e::FileDialog::waitForOpen();
        QVERIFY(dialog.isOpen());
        QCOMPARE(dialog.dialog()->windowTitle(), u"Add part files"_s);
        QTest::keyClick(dialog.dialog(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog.isOpen());
    }

    // A sheet opened from a control by the keyboard and closed by Escape
    // gives the focus back to that control, marked.
    void aSheetClosedByEscapeGivesTheFocusBack_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("opener");
        QTest::newRow("hub, personal More") << u"/account"_s << u"personalMore"_s;
        QTest::newRow("hub, ensemble's More") << u"/account"_s << u"ensembleMore:{ensemble}"_s;
        QTest::newRow("hub, join") << u"/account"_s << u"joinEnsembleButton"_s;
        QTest::newRow("members, invite") << u"/ensembles/{ensemble}/members"_s << u"inviteButton"_s;
    }
    void aSheetClosedByEscapeGivesTheFocusBack()
    {
        QFETCH(QString, location);
        QFETCH(QString, opener);
        opener.replace(u"{ensemble}"_s, m_band);
        arriveAt(true, location, {});
        if (QTest::currentTestFailed())
            return;
        QQuickItem *item = m_app->waitFor(opener, 30000);
        QVERIFY2(item, qPrintable(opener));
        QTRY_VERIFY_WITH_TIMEOUT(item->isEnabled(), 30000);
        QVERIFY(tabTo(opener));
        m_app->key(Qt::Key_Return);
        QTRY_COMPARE(m_app->openPopups(), 1);
        QTRY_VERIFY(PopupLayer::holdsKeyFocus(m_app->window()));
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QTRY_COMPARE(focused(), item);
        QVERIFY(item->property("visualFocus").toBool());
        m_app->screenshot(u"keyboard-sheet-closed-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        // And the keys act there again.
        m_app->key(Qt::Key_Return);
        QTRY_COMPARE(m_app->openPopups(), 1);
    }

    // An invitation by keys alone: "Invite", "By email", the address typed
    // into the field that has the focus, the role by the arrow keys, "Send
    // invite".
    void anInvitationIsSentByKeys()
    {
        arriveAt(true, u"/ensembles/{ensemble}/members"_s, {});
        if (QTest::currentTestFailed())
            return;
        QQuickItem *invite = m_app->waitFor(u"inviteButton"_s, 30000);
        QVERIFY(invite);
        QTRY_VERIFY_WITH_TIMEOUT(invite->isEnabled(), 30000);
        QVERIFY(tabTo(u"inviteButton"_s));
        m_app->key(Qt::Key_Return);
        QVERIFY(m_app->waitFor(u"inviteByEmail"_s));
        QVERIFY(tabTo(u"inviteByEmail"_s));
        m_app->key(Qt::Key_Return);
        QQuickItem *email = m_app->waitFor(u"inviteEmail"_s, 30000);
        QVERIFY(email);
        QTRY_COMPARE(focused(), email);
        m_app->type(u"sam@example.org"_s);
        QTRY_COMPARE(email->property("text").toString(), u"sam@example.org"_s);
        m_app->key(Qt::Key_Tab);
        QQuickItem *role = m_app->find(u"inviteRole"_s);
        QTRY_COMPARE(focused(), role);
        m_app->key(Qt::Key_Down);
        QTRY_COMPARE(role->property("currentText").toString(), u"Guest"_s);
        QVERIFY(tabTo(u"dialogConfirm"_s));
        m_app->screenshot(u"keyboard-invite-by-keys"_s);
        m_app->key(Qt::Key_Return);
        const auto sent = [this] {
            for (const fake::Invite &i : m_server.state().ensemble(m_band)->invites) {
                if (i.email == u"sam@example.org"_s)
                    return i.role;
            }
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(sent(), u"guest"_s, 30000);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
};

QTEST_MAIN(TestE2eKeyboard)
#include "tst_e2e_keyboard.moc"
