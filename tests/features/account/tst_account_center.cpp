// The account hub in the real application window (root, account scope,
// router, drawer and notices), signed in against the fake ensemble server:
// switching the working context, invitations, the join code sheet, the
// creation wizard end to end, the ensemble actions, the profile sheet, and a
// second press on a running action sending nothing more.
#include "app/qml_engine_setup.h"
#include "app/router.h"
#include "core/platform/window_manager.h"
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "core/widgets/restart_widget.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "features/account/models/account_flags.h"
#include "features/account/models/grouped_code_formatter.h"
#include "support/api_test_env.h"
#include "support/fake_file_picker.h"
#include "support/quick_items.h"
#include "support/run_queued.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QWheelEvent>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace testsupport;

class TestAccountCenter : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> api;
    std::unique_ptr<PickerFixture> picker;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QPointer<QQuickWindow> window;
    AccountRepository *repo = nullptr;
    QString ann, bob, brass, choir;

    // The visible item of that name a user could click, popups included.
    QQuickItem *shown(const QString &name) const
    {
        std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *item) -> QQuickItem * {
            if (!item->isVisible() || effectiveOpacity(item) < 0.99)
                return nullptr;
            if (item->objectName() == name && item->width() > 0 && item->height() > 0)
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = walk(child))
                    return found;
            }
            return nullptr;
        };
        QQuickItem *top = window->contentItem()->parentItem();
        return walk(top ? top : window->contentItem());
    }
    // The shown item of that name once it is there; a blank stand-in (which
    // fails whatever is asked of it) when it never comes.
    QQuickItem *must(const QString &name)
    {
        QQuickItem *item = nullptr;
        QTest::qWaitFor([&] { return (item = shown(name)) != nullptr; }, 10000);
        if (!item)
            qWarning("not shown: %s", qPrintable(name));
        return item ? item : &m_missing;
    }
    QQuickItem m_missing;
    bool popupOpen(const QString &name) const
    {
        for (QObject *o : window->findChildren<QObject *>(name)) {
            if (o->property("opened").toBool())
                return true;
        }
        return false;
    }
    bool popupVisible(const QString &name) const
    {
        for (QObject *o : window->findChildren<QObject *>(name)) {
            if (o->property("visible").toBool())
                return true;
        }
        return false;
    }
    // Until the pages have stopped sliding: an old page on its way out still
    // shows (and takes clicks on) the same items.
    void settle()
    {
        auto *view = window->findChild<QQuickItem *>(u"routerView"_s);
        QTRY_VERIFY_WITH_TIMEOUT((view = window->findChild<QQuickItem *>(u"routerView"_s)) && !view->property("busy").toBool(),
                                 60000);
    }
    void click(const QString &name)
    {
        settle();
        QPointer<QQuickItem> item;
        // The hub lays its tiles out again when the context changes under it,
        // and a sheet may make its rows anew: find the item again until one
        // stands still.
        QTRY_VERIFY2_WITH_TIMEOUT((item = shown(name)) && waitStill(window, item) && item, qPrintable(name), 20000);
        clickItem(window, item);
    }
    QQuickItem *currentPage() const
    {
        auto *view = window->findChild<QQuickItem *>(u"routerView"_s);
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    QObject *hub() const { return currentPage() ? currentPage()->findChild<QObject *>(u"accountCenterViewModel"_s) : nullptr; }
    // Until the hub stands and no change of it runs.
    void hubIdle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(currentPage() && currentPage()->objectName() == u"page-account"_s, 60000);
        QTRY_VERIFY(hub() && hub()->property("ready").toBool() && !hub()->property("actionRunning").toBool());
    }
    void openHub()
    {
        picker->services.router()->go(u"/account"_s);
        hubIdle();
        settle();
        QTRY_VERIFY(shown(u"personalTile"_s));
    }
    void waitClosed(const QString &name) { QTRY_VERIFY2(!popupVisible(name), qPrintable(name)); }
    // The picker's fixture holds the database folder.
    QString ensembleFile(const QString &id) const { return picker->env.path(u"ensemble_"_s + id + u".db"_s); }
    bool noticeShown(const QString &text) const { return picker->services.noticeCenter()->current() == text; }
    // Opens a tile's "more" sheet and picks one of its actions.
    void tileAction(const QString &more, const QString &action)
    {
        click(more);
        QTRY_VERIFY(shown(u"hubAction:"_s + action));
        QTRY_VERIFY(!shown(u"hubAction:"_s + action) || effectiveOpacity(shown(u"hubAction:"_s + action)) > 0.99);
        // Its tiles stand still once the sheet has risen.
        QTRY_VERIFY(popupOpen(u"hubActionsSheet"_s));
        click(u"hubAction:"_s + action);
        // The closing sheet still takes clicks until it has gone.
        waitClosed(u"hubActionsSheet"_s);
    }
    void typeInto(const QString &field, const QString &text)
    {
        click(field);
        QTRY_VERIFY(shown(field)->hasActiveFocus());
        typeText(window, text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        api = std::make_unique<ApiTestEnv>();
        auto &s = api->server;
        picker = std::make_unique<PickerFixture>(AccountOptions{
            .endpoint = ApiEndpoint{s.baseUrl(), TestTls::shared().clientConfiguration()},
            .limits = {3s, 3s, 5s, 5s}},
            // Opening derives the keys of six connections, slow in a sanitizer build.
            RepositoryOpenLimits{120s, 120s});
        ann = s.addUser(u"ann@x.org"_s, u"pw-ann-1"_s, u"Ann"_s);
        bob = s.addUser(u"bob@x.org"_s, u"pw-bob-1"_s, u"Bob"_s);
        brass = s.addEnsemble(u"Brass"_s, ann);
        choir = s.addEnsemble(u"Choir"_s, bob);
        s.addMember(choir, ann, u"user"_s);
        s.addPart(brass, u"Trumpet"_s);

        picker->services.noticeCenter()->setDurationMs(60000);

        engine = std::make_unique<QQmlApplicationEngine>();
        prepareQmlEngine(engine.get(), picker->services);
        engine->load(QUrl(u"qrc:/qt/qml/Tambrel/app/Main.qml"_s));
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        window->resize(1100, 800);
        picker->services.windowManager()->ensureInitialized(window);
        picker->services.windowManager()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->setProperty("started", true);
        repo = await(picker->services.accountHolder()->repository());
        await(repo->session().signIn(u"ann@x.org"_s, u"pw-ann-1"_s));
        QTRY_COMPARE(repo->ensembles().size(), 2);
    }

    void cleanupTestCase()
    {
        engine.reset();
        picker.reset();
        api.reset();
    }

    void init()
    {
        // Whatever a failed case left open goes first.
        for (int i = 0; i < 3 && window; ++i)
            QTest::keyClick(window, Qt::Key_Escape);
        repo->switchToLocal();
        picker->services.noticeCenter()->clear();
        api->server.clearFaults();
    }

    void switchingContextsRebuildsDrawerHomeAndDatabase()
    {
        openHub();
        QVERIFY(shown(u"activeBadge"_s));
        click(u"ensembleTile:"_s + brass + u":tap"_s);
        QTRY_COMPARE(repo->currentContext().ensembleId(), brass);
        QTRY_COMPARE(picker->services.router()->location(), u"/"_s);
        // The scope now works on the ensemble's own database, and the home
        // page shows the ensemble reader.
        QTRY_VERIFY_WITH_TIMEOUT(picker->services.accountScope()->current()
                                     && picker->services.accountScope()->current()->accountContext().ensembleId() == brass
                                     && picker->services.accountScope()->current()->ensembleRepository(),
                                 60000);
        QVERIFY2(QFile::exists(ensembleFile(brass)), qPrintable(QDir(picker->env.dir()).entryList().join(u' ')));
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"ensembleReaderBody"_s), 60000);
        QTRY_COMPARE(currentPage()->findChild<QQuickItem *>(u"drawerHeaderName"_s)->property("text").toString(),
                     u"Brass"_s);

        // And back to the personal library from the hub's personal tile.
        openHub();
        QTRY_VERIFY(must(u"ensembleTile:"_s + brass)->property("selected").toBool());
        click(u"personalTile:tap"_s);
        QTRY_VERIFY(!repo->currentContext().isEnsemble());
        QTRY_VERIFY_WITH_TIMEOUT(picker->services.accountScope()->current()
                                     && !picker->services.accountScope()->current()->accountContext().isEnsemble()
                                     && picker->services.accountScope()->current()->musicRepository(),
                                 60000);
        QTRY_COMPARE(picker->services.router()->location(), u"/"_s);
        QTRY_VERIFY_WITH_TIMEOUT(currentPage() && !shown(u"ensembleReaderBody"_s), 60000);
        QTRY_COMPARE(currentPage()->findChild<QQuickItem *>(u"drawerHeaderName"_s)->property("text").toString(),
                     u"Ann"_s);
    }

    void invitationsAreAcceptedOnceAndDeclined()
    {
        auto &s = api->server;
        const QString strings = s.addEnsemble(u"Strings"_s, bob);
        const QString winds = s.addEnsemble(u"Winds"_s, bob);
        s.state().ensemble(strings)->invites.append({u"inv-s"_s, u"ann@x.org"_s, u"user"_s});
        s.state().ensemble(winds)->invites.append({u"inv-w"_s, u"ann@x.org"_s, u"guest"_s});
        openHub();
        QTRY_VERIFY(shown(u"invitationsHeading"_s));
        // The rows are laid out after their heading.
        QTRY_VERIFY(shown(u"invite:inv-s"_s));
        QTRY_VERIFY(shown(u"invite:inv-w"_s));

        // While the accept runs every server action of the hub is held.
        s.hold("POST", u"/me/invites/inv-s/accept"_s);
        click(u"accept:inv-s"_s);
        QTRY_COMPARE(s.heldCount(), 1);
        QQuickItem *accept = shown(u"accept:inv-s"_s);
        QVERIFY(accept->property("busy").toBool());
        QVERIFY(!accept->isEnabled());
        QVERIFY(!must(u"decline:inv-w"_s)->isEnabled());
        QVERIFY(!must(u"createEnsembleButton"_s)->isEnabled());
        clickItem(window, accept);
        s.release();
        QTRY_VERIFY(noticeShown(u"Joined Strings"_s));
        QTRY_VERIFY(shown(u"ensembleTile:"_s + strings));
        QTRY_VERIFY(!shown(u"invite:inv-s"_s));
        QCOMPARE(s.count("POST", u"/me/invites/inv-s/accept"_s), 1);
        QVERIFY(s.state().ensemble(strings)->member(ann));

        hubIdle();
        click(u"decline:inv-w"_s);
        QTRY_VERIFY(!shown(u"invitationsHeading"_s));
        QVERIFY(!s.state().ensemble(winds)->member(ann));
        QCOMPARE(s.count("POST", u"/me/invites/inv-w/decline"_s), 1);
        QVERIFY(!shown(u"ensembleTile:"_s + winds));
    }

    // Names, addresses, roles and messages that the server wrote reach the
    // hub each on the one line the layout gives it, in the order written.
    void serverTextIsShownOnOneLine()
    {
        auto &s = api->server;
        const QString evil = s.addEnsemble(u"Evil\nBand\x1b[2J \u202eRED\r\nEnd"_s, bob);
        s.state().ensemble(evil)->email = u"evil@x.org\r\n\u2066forged\u2069"_s;
        s.addMember(evil, ann, u"user"_s);
        const QString jazz = s.addEnsemble(u"Jazz\u2028Trio"_s, bob);
        s.state().ensemble(jazz)->invites.append({u"inv-j"_s, u"ann@x.org"_s, u"user\n\u202eguest"_s});
        await(repo->ensembleList().loadEnsemblesFromServer());
        openHub();

        QQuickItem *tile = must(u"ensembleTile:"_s + evil);
        auto *title = tile->findChild<QQuickItem *>(u"hubTileTitle"_s);
        auto *subtitle = tile->findChild<QQuickItem *>(u"hubTileSubtitle"_s);
        QVERIFY(title && subtitle);
        QCOMPARE(title->property("text").toString(), u"Evil Band [2J RED End"_s);
        QCOMPARE(subtitle->property("text").toString(), u"evil@x.org forged \u00b7 Tap to switch"_s);
        // One line each, as tall as the lines of a tile with a plain name.
        auto *plain = must(u"ensembleTile:"_s + brass)->findChild<QQuickItem *>(u"hubTileTitle"_s);
        QVERIFY(plain);
        for (QQuickItem *line : {title, subtitle})
            QCOMPARE(line->property("lineCount").toInt(), 1);
        QCOMPARE(title->height(), plain->height());

        QQuickItem *invite = must(u"invite:inv-j"_s);
        auto *inviteTitle = invite->findChild<QQuickItem *>(u"inviteTitle"_s);
        auto *inviteRole = invite->findChild<QQuickItem *>(u"inviteSubtitle"_s);
        QVERIFY(inviteTitle && inviteRole);
        QCOMPARE(inviteTitle->property("text").toString(), u"Jazz Trio"_s);
        QCOMPARE(inviteRole->property("text").toString(), u"Invited as user guest"_s);
        QCOMPARE(inviteRole->property("lineCount").toInt(), 1);

        // The server's failure message, as its notice shows it.
        s.inject("POST", u"/me/invites/inv-j/accept"_s,
                 fake::Fault::error(400, u"refused"_s, u"Bad\nthing\x1b[2J\r\ntambrel: [1000] \u202eFORGED ERROR"_s));
        click(u"accept:inv-j"_s);
        const QString cleaned = u"Bad thing [2J tambrel: [1000] FORGED ERROR"_s;
        QTRY_VERIFY2(noticeShown(cleaned), qPrintable(picker->services.noticeCenter()->current()));
        QQuickItem *notice = must(u"noticeText"_s);
        QTRY_COMPARE(notice->property("text").toString(), cleaned);
        QCOMPARE(notice->property("lineCount").toInt(), 1);

        // The other cases find the hub as it was.
        s.state().ensemble(evil)->members.removeIf([&](const fake::Member &m) { return m.userId == ann; });
        s.state().ensemble(jazz)->invites.clear();
        await(repo->ensembleList().loadEnsemblesFromServer());
        QTRY_VERIFY(!shown(u"ensembleTile:"_s + evil));
    }

    void joinCodeIsGroupedWhileTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("lower case") << u"abcd2345"_s << u"ABCD · 2345"_s << QString() << true;
        QTest::newRow("blanks and dashes") << u"ab cd-23 45"_s << u"ABCD · 2345"_s << QString() << true;
        QTest::newRow("four, no separator") << u"wxyz"_s << u"WXYZ"_s << u"4 of 8"_s << false;
        QTest::newRow("0 and 1 vanish, I and O stay") << u"io01ab2"_s << u"IOAB · 2"_s << u"5 of 8"_s << false;
        QTest::newRow("a ninth character") << u"ABCD23456"_s << u"ABCD · 23456"_s << u"9 of 8"_s << false;
        QTest::newRow("punctuation") << u"a.b,c;d!e?f#g@h"_s << u"ABCD · EFGH"_s << QString() << true;
    }
    void joinCodeIsGroupedWhileTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shownText);
        QFETCH(QString, counter);
        QFETCH(bool, sendable);
        QCOMPARE(GroupedCodeFormatter::group(typed), shownText);

        openHub();
        click(u"joinEnsembleButton"_s);
        QTRY_VERIFY(popupOpen(u"joinCodeSheet"_s));
        QTRY_VERIFY(shown(u"joinCodeField"_s) && must(u"joinCodeField"_s)->hasActiveFocus());
        typeText(window, typed);
        QCOMPARE(must(u"joinCodeField"_s)->property("text").toString(), shownText);
        QCOMPARE(must(u"joinCodeField"_s)->property("cursorPosition").toInt(), int(shownText.size()));
        QQuickItem *counterLabel = shown(u"joinCodeCounter"_s);
        QCOMPARE(counterLabel ? counterLabel->property("text").toString() : QString(), counter);
        QCOMPARE(must(u"joinCodeSend"_s)->isEnabled(), sendable);
        QTest::keyClick(window, Qt::Key_Escape);
        waitClosed(u"joinCodeSheet"_s);
        QCOMPARE(api->server.count("POST", u"/join"_s), 0);
    }

    void aSentJoinRequestWaitsToJoin()
    {
        auto &s = api->server;
        const QString band = s.addEnsemble(u"Night Band"_s, bob);
        s.state().ensemble(band)->joinCode = u"NBQR7K2M"_s;
        openHub();
        QVERIFY(!shown(u"waitingHeading"_s));
        click(u"joinEnsembleButton"_s);
        QTRY_VERIFY(shown(u"joinCodeField"_s) && must(u"joinCodeField"_s)->hasActiveFocus());
        // A wrong code is told under the field and can be mended.
        typeText(window, u"nbqr7k2n"_s);
        click(u"joinCodeSend"_s);
        QTRY_VERIFY(shown(u"joinCodeError"_s));
        QCOMPARE(must(u"joinCodeError"_s)->property("text").toString(), u"No ensemble has this code"_s);
        // The press took the focus to the button: back into the field.
        click(u"joinCodeField"_s);
        QTRY_VERIFY(must(u"joinCodeField"_s)->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_End);
        QTest::keyClick(window, Qt::Key_Backspace);
        typeText(window, u"m"_s);
        s.hold("POST", u"/join"_s);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(s.heldCount(), 1);
        QVERIFY(must(u"joinCodeSend"_s)->property("busy").toBool());
        QTest::keyClick(window, Qt::Key_Return);
        s.release();
        QTRY_VERIFY(shown(u"joinCodeConfirmation"_s));
        QCOMPARE(must(u"joinCodeConfirmation"_s)->property("text").toString(),
                 u"Your request to join Night Band has been sent. You'll get access when the admin admits you."_s);
        QCOMPARE(s.count("POST", u"/join"_s), 2);
        QCOMPARE(s.requests().last().json().value(u"code"_s).toString(), u"NBQR7K2M"_s);
        click(u"joinCodeDone"_s);
        waitClosed(u"joinCodeSheet"_s);
        QTRY_VERIFY(shown(u"waitingHeading"_s));
        QTRY_VERIFY(shown(u"joinRequest:0"_s));
    }

    void aPendingJoinOpensTheSheetOnce()
    {
        picker->services.accountFlags()->setPendingJoinAfterAuth(true);
        openHub();
        QTRY_VERIFY(popupOpen(u"joinCodeSheet"_s));
        QVERIFY(!picker->services.accountFlags()->pendingJoinAfterAuth());
        QTest::keyClick(window, Qt::Key_Escape);
        waitClosed(u"joinCodeSheet"_s);
        testsupport::runQueued();
        QVERIFY(!popupVisible(u"joinCodeSheet"_s));
    }

    void creatingAnEnsembleEndToEnd()
    {
        const QUrl picture = picker->file(u"band.png"_s, pictureBytes("PNG", Qt::darkCyan, {64, 64}));
        picker->picker.answers.enqueue({picture});
        openHub();
        click(u"createEnsembleButton"_s);
        // The wizard is a large page: on a loaded machine it takes more than five seconds to build.
        QTRY_VERIFY_WITH_TIMEOUT(currentPage() && currentPage()->objectName() == u"page-ensemble-create"_s, 30000);
        settle();
        QQuickItem *next = nullptr;
        QTRY_VERIFY((next = shown(u"createNext"_s)) != nullptr);
        QVERIFY(!next->isEnabled());
        typeInto(u"createNameField"_s, u"Quartet Nova"_s);
        click(u"createPickPicture"_s);
        QTRY_VERIFY(must(u"createAvatar"_s)->property("hasImage").toBool());
        click(u"createNext"_s);
        typeInto(u"templateSearch"_s, u"string q"_s);
        QTRY_VERIFY(!shown(u"templateCustom"_s));
        // The string quartet's parts, the viola removed, a harp added at the end.
        click(u"template:String Quartet"_s);
        QTRY_VERIFY(shown(u"part:3"_s));
        click(u"removePart:2"_s);
        QTRY_VERIFY(!shown(u"part:3"_s));
        click(u"addPart"_s);
        QTRY_VERIFY(popupOpen(u"partNameDialog"_s));
        QTRY_VERIFY(shown(u"partNameField"_s) && must(u"partNameField"_s)->hasActiveFocus());
        // The name of a part in the list is refused, the dialog stays to take another.
        typeText(window, u"cello"_s);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"partNameFieldHelper"_s));
        QCOMPARE(must(u"partNameFieldHelper"_s)->property("text").toString(),
                 u"There is already a part named \"Cello\"."_s);
        QVERIFY(popupOpen(u"partNameDialog"_s));
        QVERIFY(!shown(u"part:3"_s));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(window, u"  Harp "_s);
        QTRY_VERIFY(!shown(u"partNameFieldHelper"_s));
        QTest::keyClick(window, Qt::Key_Return);
        waitClosed(u"partNameDialog"_s);
        QTRY_VERIFY(shown(u"part:3"_s));
        QCOMPARE(must(u"createNext"_s)->property("text").toString(), u"Create"_s);
        click(u"createNext"_s);

        // Back on the hub, which made the ensemble on the server and works in it now.
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(u"Ensemble \"Quartet Nova\" created"_s), 30000);
        const fake::Ensemble *made = nullptr;
        for (const fake::Ensemble &e : api->server.state().ensembles) {
            if (e.name == u"Quartet Nova"_s)
                made = &e;
        }
        QVERIFY(made);
        QStringList parts;
        for (const fake::Part &p : made->parts)
            parts << p.name;
        QCOMPARE(parts, (QStringList{u"Violin 1"_s, u"Violin 2"_s, u"Cello"_s, u"Harp"_s}));
        QVERIFY(!made->avatarId.isEmpty());
        QCOMPARE(repo->currentContext().ensembleId(), made->id);
        hubIdle();
        QTRY_VERIFY(shown(u"ensembleTile:"_s + made->id));
    }

    // The wizard's part list stays where the user has it: a part moved by
    // its handle leaves the list scrolled as it was, an added part is
    // scrolled into view at the end, and the scroll bar leaves every row's
    // buttons clear.
    void theWizardsPartListKeepsItsPlace()
    {
        // The hub's way in is another test's: its button may lie below the
        // ensembles made before.
        openHub();
        picker->services.router()->push(u"/ensembles/create"_s);
        QTRY_VERIFY_WITH_TIMEOUT(currentPage() && currentPage()->objectName() == u"page-ensemble-create"_s, 30000);
        settle();
        typeInto(u"createNameField"_s, u"Night Band"_s);
        click(u"createNext"_s);
        click(u"template:Big Band"_s);
        QQuickItem *list = must(u"partList"_s);
        QTRY_VERIFY(shown(u"part:0"_s));
        QVERIFY(waitStill(window, list));
        const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const auto sceneRect = [](const QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        // The rows wholly inside the list's view, top to bottom.
        const auto onScreen = [&] {
            QList<int> rows;
            for (int i = 0; i < 30; ++i) {
                QQuickItem *row = shown(u"part:"_s + QString::number(i));
                if (row && view.contains(sceneRect(row)))
                    rows << i;
            }
            return rows;
        };

        // Down the list by three notches of the wheel. A Flickable drops a
        // turn that comes no later than the one before it (it has no time to
        // reckon a speed from), so the notches are 30 ms apart, as a hand
        // turns them: sent back to back they mostly fell in one millisecond in
        // an optimised build and only the first moved the list.
        const QPointF over = view.center();
        QElapsedTimer now;
        now.start();
        const ulong first = ulong(now.msecsSinceReference());
        for (int i = 0; i < 3; ++i) {
            QWheelEvent turn(over, window->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            turn.setTimestamp(first + ulong(i) * 30);
            QCoreApplication::sendEvent(window, &turn);
        }
        QTRY_VERIFY(list->property("contentY").toReal() > 100 && !list->property("moving").toBool());
        const qreal scrolled = list->property("contentY").toReal();
        QList<int> rows = onScreen();
        QVERIFY(rows.size() > 3);

        // The scroll bar beside the rows, not over their buttons.
        QQuickItem *bar = nullptr;
        for (QQuickItem *child : list->childItems()) {
            if (child->inherits("QQuickScrollBar"))
                bar = child;
        }
        QVERIFY(bar && bar->isVisible());
        for (int i : rows) {
            for (const QString &button : {u"removePart:"_s, u"renamePart:"_s}) {
                QQuickItem *b = shown(button + QString::number(i));
                QVERIFY(b);
                QVERIFY2(!sceneRect(b).intersects(sceneRect(bar)), qPrintable(button + QString::number(i)));
            }
        }

        // The first row on screen, moved two rows down by its handle.
        const int from = rows.first();
        const QString moved = shown(u"part:"_s + QString::number(from))->findChild<QQuickItem *>(u"partName"_s)->property("text").toString();
        QQuickItem *handle = shown(u"partHandle:"_s + QString::number(from));
        QVERIFY(handle);
        const QPoint grab = settledCentreOf(handle);
        const qreal step = shown(u"part:"_s + QString::number(from + 1))->y() - shown(u"part:"_s + QString::number(from))->y();
        QTest::mouseMove(window, grab);
        QTest::mousePress(window, Qt::LeftButton, {}, grab);
        for (int i = 1; i <= 10; ++i) {
            const QPoint p(grab.x(), grab.y() + int(step * 2.2 * i / 10));
            QTest::mouseMove(window, p);
            QTRY_VERIFY(list->property("dragFrom").toInt() == from && qAbs(list->property("pointerY").toReal()
                            - (p.y() - view.top() + list->property("contentY").toReal())) < 1.0);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(grab.x(), grab.y() + int(step * 2.2)));
        QTRY_COMPARE(shown(u"part:"_s + QString::number(from + 2))->findChild<QQuickItem *>(u"partName"_s)->property("text").toString(),
                     moved);
        testsupport::runQueued();
        QCOMPARE(list->property("contentY").toReal(), scrolled);
        QCOMPARE(onScreen(), rows);

        // A part added goes last, into view.
        click(u"addPart"_s);
        QTRY_VERIFY(popupOpen(u"partNameDialog"_s));
        QTRY_VERIFY(shown(u"partNameField"_s) && must(u"partNameField"_s)->hasActiveFocus());
        typeText(window, u"Vibraphone"_s);
        QTest::keyClick(window, Qt::Key_Return);
        waitClosed(u"partNameDialog"_s);
        QTRY_VERIFY(onScreen().contains(18));
        QCOMPARE(shown(u"part:18"_s)->findChild<QQuickItem *>(u"partName"_s)->property("text").toString(), u"Vibraphone"_s);
    }

    void leavingAnEnsembleDeletesItsDatabase()
    {
        // Working in the choir first leaves its database on the device.
        repo->switchToEnsemble(choir);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ensembleFile(choir)), 60000);
        openHub();
        tileAction(u"ensembleMore:"_s + choir, u"leave"_s);
        QTRY_VERIFY(popupOpen(u"leaveEnsembleDialog"_s));
        api->server.hold("POST", u"/ensembles/"_s + choir + u"/leave"_s);
        click(u"hubConfirmAction"_s);
        QTRY_COMPARE(api->server.heldCount(), 1);
        QQuickItem *leave = shown(u"hubConfirmAction"_s);
        QVERIFY(leave && leave->property("busy").toBool() && !leave->isEnabled());
        clickItem(window, leave);
        api->server.release();
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(u"You left \"Choir\""_s), 30000);
        QTRY_VERIFY(!QFile::exists(ensembleFile(choir)));
        QVERIFY(!repo->currentContext().isEnsemble());
        QCOMPARE(api->server.count("POST", u"/ensembles/"_s + choir + u"/leave"_s), 1);
        QVERIFY(!api->server.state().ensemble(choir)->member(ann));
        hubIdle();
        QTRY_VERIFY(!shown(u"ensembleTile:"_s + choir));
    }

    void theOnlyAdminCannotLeave()
    {
        api->server.inject("POST", u"/ensembles/"_s + brass + u"/leave"_s,
                           fake::Fault::error(409, u"last_admin"_s, u"Last admin"_s));
        openHub();
        tileAction(u"ensembleMore:"_s + brass, u"leave"_s);
        QTRY_VERIFY(popupOpen(u"leaveEnsembleDialog"_s));
        click(u"hubConfirmAction"_s);
        QTRY_VERIFY(noticeShown(
            u"You're the only admin. Make someone else an admin first, or delete the ensemble."_s));
        waitClosed(u"leaveEnsembleDialog"_s);
        QVERIFY(shown(u"ensembleTile:"_s + brass));
    }

    void editingAnEnsembleSendsOnlyWhatChanged()
    {
        openHub();
        tileAction(u"ensembleMore:"_s + brass, u"edit"_s);
        QTRY_VERIFY(popupOpen(u"editEnsembleSheet"_s));
        api->server.clearRequests();
        // An emptied name is refused on the sheet.
        click(u"editEnsembleNameField"_s);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        click(u"editEnsembleSave"_s);
        QTRY_VERIFY(noticeShown(u"An ensemble needs a name."_s));
        QVERIFY(popupOpen(u"editEnsembleSheet"_s));
        picker->services.noticeCenter()->clear();
        typeInto(u"editEnsembleNameField"_s, u"Brass Section"_s);
        click(u"editEnsembleSave"_s);
        QTRY_VERIFY(noticeShown(u"Ensemble updated"_s));
        waitClosed(u"editEnsembleSheet"_s);
        QJsonObject body;
        for (const fake::RecordedRequest &r : api->server.requests()) {
            if (r.method == "PATCH")
                body = r.json();
        }
        QCOMPARE(body.keys(), QStringList{u"name"_s});
        QCOMPARE(api->server.state().ensemble(brass)->name, u"Brass Section"_s);
        QTRY_COMPARE(must(u"ensembleTile:"_s + brass)->property("title").toString(), u"Brass Section"_s);
    }

    // The profile sheet's Save: a name the server refuses and a picture it
    // refuses are each told in a notice and keep the sheet; accepted, both
    // reach the server and the sheet closes.
    void profileSheetSavesNameAndPicture()
    {
        const QByteArray refused = R"({"error":{"code":"bad_request","message":"That name is taken"}})";
        openHub();
        tileAction(u"personalMore"_s, u"editProfile"_s);
        QTRY_VERIFY(popupOpen(u"profileSheet"_s));

        api->server.inject("PATCH", u"/me"_s, fake::Fault{.status = 400, .body = refused});
        click(u"profileNameField"_s);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(window, u"Ann Lee"_s);
        click(u"profileSave"_s);
        QTRY_VERIFY(picker->services.noticeCenter()->current().contains(u"That name is taken"_s));
        hubIdle();
        QVERIFY(popupOpen(u"profileSheet"_s));
        QCOMPARE(api->server.state().userByEmail(u"ann@x.org"_s)->displayName, u"Ann"_s);
        api->server.clearFaults();
        picker->services.noticeCenter()->clear();

        // A picture the server refuses: the name goes, the picture is told of.
        picker->picker.answers.enqueue({picker->file(u"me.png"_s, pictureBytes("PNG", Qt::red, {64, 64}))});
        click(u"profileChangeAvatar"_s);
        QTRY_VERIFY(shown(u"profileAvatar"_s)->property("hasImage").toBool());
        api->server.inject("PUT", u"/me/avatar"_s, fake::Fault{.status = 400, .body = refused});
        click(u"profileSave"_s);
        QTRY_VERIFY(picker->services.noticeCenter()->current().startsWith(u"Could not set picture: "_s));
        hubIdle();
        QVERIFY(popupOpen(u"profileSheet"_s));
        QTRY_COMPARE(api->server.state().userByEmail(u"ann@x.org"_s)->displayName, u"Ann Lee"_s);
        QVERIFY(api->server.state().userByEmail(u"ann@x.org"_s)->avatarId.isEmpty());
        api->server.clearFaults();
        picker->services.noticeCenter()->clear();

        click(u"profileSave"_s);
        QTRY_VERIFY(noticeShown(u"Avatar updated"_s));
        waitClosed(u"profileSheet"_s);
        QVERIFY(!api->server.state().userByEmail(u"ann@x.org"_s)->avatarId.isEmpty());
        QCOMPARE(repo->displayName(), u"Ann Lee"_s);
        QTRY_VERIFY(repo->avatarBytes().has_value());
    }

    void signingOutEmptiesTheHub()
    {
        openHub();
        tileAction(u"personalMore"_s, u"signOut"_s);
        QTRY_VERIFY(noticeShown(u"Signed out"_s));
        QTRY_VERIFY(shown(u"noEnsembles"_s));
        QCOMPARE(must(u"personalTile"_s)->property("subtitle").toString(), u"Tap to register or sign in"_s);
        // Without an account, joining asks for one first.
        click(u"joinEnsembleButton"_s);
        QTRY_VERIFY(popupOpen(u"accountRequiredDialog"_s));
        click(u"authRequiredCancel"_s);
        waitClosed(u"accountRequiredDialog"_s);
        QVERIFY(!picker->services.accountFlags()->pendingJoinAfterAuth());
    }

    // The personal tile's "Delete account": the sole admin is led to the
    // members page; once someone else is an admin too, the account goes and
    // the hub says so.
    void deletingTheAccountFromTheHub()
    {
        api->server.addMember(brass, bob, u"user"_s);
        await(repo->session().signIn(u"ann@x.org"_s, u"pw-ann-1"_s));
        QTRY_VERIFY(!repo->ensembles().isEmpty());
        openHub();
        tileAction(u"personalMore"_s, u"deleteAccount"_s);
        QTRY_VERIFY(popupOpen(u"deleteAccountDialog"_s));
        typeInto(u"deleteAccountPasswordInput"_s, u"pw-ann-1"_s);
        click(u"deleteAccountConfirm"_s);
        QTRY_VERIFY(shown(u"openMembers:"_s + brass));
        click(u"openMembers:"_s + brass);
        waitClosed(u"deleteAccountDialog"_s);
        QTRY_COMPARE(picker->services.router()->location(), u"/ensembles/"_s + brass + u"/members"_s);
        QVERIFY(!noticeShown(u"Account deleted"_s));

        api->server.state().ensemble(brass)->member(bob)->role = u"admin"_s;
        openHub();
        tileAction(u"personalMore"_s, u"deleteAccount"_s);
        QTRY_VERIFY(popupOpen(u"deleteAccountDialog"_s));
        typeInto(u"deleteAccountPasswordInput"_s, u"pw-ann-1"_s);
        click(u"deleteAccountConfirm"_s);
        QTRY_VERIFY(noticeShown(u"Account deleted"_s));
        waitClosed(u"deleteAccountDialog"_s);
        QVERIFY(!api->server.state().userByEmail(u"ann@x.org"_s));
        QTRY_COMPARE(must(u"personalTile"_s)->property("subtitle").toString(), u"Tap to register or sign in"_s);
    }
};

QTEST_MAIN(TestAccountCenter)
#include "tst_account_center.moc"
