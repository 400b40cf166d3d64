// The members page, its QR sheet and the plan page on real QML, driven by
// real mouse events against the fake ensemble server: the dialogs the rows
// open, what they change on the server, the controls held while an action
// runs, and the error view.
#include "core/models/screen_kind.h"
#include "core/widgets/notice_center.h"
#include "data/account/repositories/ensemble_admin.h"
#include "support/admin_ensemble_env.h"
#include "support/fake_file_picker.h"
#include "support/qml_window.h"
#include "support/quick_items.h"

#include <QPointer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

// Test methods open a page from QML text in a window of its own and compare what it shows with the
// state of the fake server behind env. init() fills that server and signs the admin in, openPage()
// builds the window, and shown(), click() and rowAction() then find items by object name. Server
// replies and popup transitions take time, so the helpers poll before they act. The window uses
// services owned by env, so it has to be destroyed first.
class TestMembersPage : public QObject {
    Q_OBJECT

    // The admin's account and the pages' root over it.
    std::unique_ptr<AdminEnsembleEnv> env;
    std::unique_ptr<QmlWindow> w;
    // Server ids filled in by init(). user and requester are account ids, which the server's
    // member() lookup takes; userMember is the id of a membership, which the rows and their menus
    // carry in their names.
    QString id, user, requester, userMember, trumpet;

    // The visible item of that name a user could click, popups included.
    QQuickItem *shown(const QString &name) const { return findClickable(w->window(), name); }
    // A popup (dialog, sheet) of that name that is open and done growing in.
    bool opened(const QString &name) const
    {
        // More than one object may carry the name, so a closed match must not end the search.
        for (QObject *o : w->window()->findChildren<QObject *>(name)) {
            if (o->property("opened").toBool())
                return true;
        }
        return false;
    }
    // Stays true through the exit transition, when opened() is already false, so its negation
    // means the popup has really gone.
    bool popupVisible(const QString &name) const
    {
        for (QObject *o : w->window()->findChildren<QObject *>(name)) {
            if (o->property("visible").toBool())
                return true;
        }
        return false;
    }
    // Waits for the item to become clickable, then clicks it. On a timeout the macro returns from
    // this helper alone: the failure is recorded, but the calling test runs on to its next line.
    void click(const QString &name)
    {
        QQuickItem *item = nullptr;
        QTRY_VERIFY2((item = shown(name)) != nullptr, qPrintable(name));
        // Pending layout has to be finished, or the click could land where the item no longer is.
        QQuickTest::qWaitForPolish(w->window());
        clickItem(w->window(), item);
    }
    // Opens a row's menu and picks an entry; waits until the menu has gone.
    // Until the page's action and the reload it ends with are over.
    void idle()
    {
        QObject *vm = w->find<QObject>(u"membersViewModel"_s);
        QVERIFY(vm);
        QTRY_VERIFY(!vm->property("actionRunning").toBool() && vm->property("state").toInt() != ScreenKind::Loading);
    }
    // The entry's object name is "rowAction:" plus the action text, so "Change role" clicks
    // "rowAction:Change role".
    void rowAction(const QString &menu, const QString &action)
    {
        QQuickItem *button = nullptr;
        QTRY_VERIFY2((button = shown(menu)) != nullptr, qPrintable(menu));
        // The menu is a child of the row's button and dies with it when a reload rebuilds the row.
        // QPointer then turns null, which the last wait below counts as closed.
        QPointer<QObject> popup = button->findChild<QObject *>(u"rowActionsMenu"_s);
        QVERIFY(popup);
        QQuickTest::qWaitForPolish(w->window());
        clickItem(w->window(), button);
        QTRY_VERIFY(popup->property("opened").toBool());
        click(u"rowAction:"_s + action);
        // The closing menu still takes clicks until its exit transition ends.
        QTRY_VERIFY(!popup || !popup->property("visible").toBool());
    }
    // Builds the page as QML source with a NoticeHost beside it. The ensemble id is pasted between
    // quotes unescaped, so it must not contain a quote or backslash. Without services the page
    // runs on those of env.
    void openPage(const QString &page, AppServices *services = nullptr)
    {
        w = std::make_unique<QmlWindow>(page + u" { anchors.fill: parent; ensembleId: \""_s + id + u"\" }\nNoticeHost {}"_s,
                                        QSize(1000, 720), services ? services : env->services.get());
        QVERIFY2(w->ok(), qPrintable(w->errors()));
    }
    void openMembers(AppServices *services = nullptr)
    {
        openPage(u"ManageMembersPage"_s, services);
        QTRY_VERIFY(shown(u"membersList"_s));
        // The list can be on screen before its rows are, so the member's row is awaited as well;
        // tests may use it straight away.
        QTRY_VERIFY(shown(u"member:"_s + userMember));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<AdminEnsembleEnv>();
        auto &s = env->api.server;
        user = s.addUser(u"mia@example.test"_s, u"member-pass-1"_s, u"Mia"_s);
        requester = s.addUser(u"rita@example.test"_s, u"rita-pass-1"_s, u"Rita"_s);
        id = env->addEnsemble(u"Big Band"_s);
        trumpet = s.addPart(id, u"Trumpet"_s);
        s.addPart(id, u"Piano"_s);
        // Added without parts, which is what gives this member's row the gap pill.
        userMember = s.addMember(id, user, u"user"_s);
        s.state().ensemble(id)->joinRequests.append({u"req-1"_s, requester});
        env->signIn(AdminEnsembleEnv::NoSync);
    }
    void cleanup()
    {
        // The window holds a plain pointer to the services in env, so it goes first.
        w.reset();
        env.reset();
    }

    void admittingOpensThePartsDialogAndSavesTheTickedPart()
    {
        openMembers();
        QVERIFY(shown(u"membersHeader:Requests"_s));
        QVERIFY(shown(u"gapPill:"_s + userMember));
        click(u"admit:req-1"_s);
        QTRY_VERIFY(opened(u"multiSelectDialog"_s));
        // Choices are named after the part's name, while the server stores its id; the check below
        // therefore compares with trumpet.
        click(u"choice:Trumpet"_s);
        click(u"dialogConfirm"_s);
        // member() is null until the request has been accepted, and the next line dereferences it.
        // The parts arrive later than the membership, hence the second wait.
        QTRY_VERIFY(env->api.server.state().ensemble(id)->member(requester));
        QTRY_COMPARE(env->api.server.state().ensemble(id)->member(requester)->partIds, QStringList{trumpet});
        QTRY_VERIFY(!shown(u"membersHeader:Requests"_s));
        QTRY_VERIFY(shown(u"membersList"_s));
    }

    void roleAndRemovalGoThroughTheRowMenu()
    {
        openMembers();
        rowAction(u"memberMenu:"_s + userMember, u"Change role"_s);
        click(u"roleChoice:guest"_s);
        QTRY_COMPARE(env->api.server.state().ensemble(id)->member(user)->role, u"guest"_s);
        // The row controls are disabled during an action, so the next menu click has to wait for
        // its end.
        idle();
        // The closing dialog's overlay still takes clicks until its exit transition ends.
        QTRY_VERIFY(!popupVisible(u"changeRoleDialog"_s));
        rowAction(u"memberMenu:"_s + userMember, u"Remove from ensemble"_s);
        QTRY_VERIFY(opened(u"confirmDeleteDialog"_s));
        click(u"confirmDeleteConfirm"_s);
        QTRY_VERIFY(!env->api.server.state().ensemble(id)->member(user));
        // The server drops the member before the page has reloaded. Without this wait the row
        // could still be there for the last check.
        idle();
        QVERIFY(shown(u"membersList"_s));
        QVERIFY(!shown(u"member:"_s + userMember));
    }

    void controlsAreHeldWhileAnActionRuns()
    {
        openMembers();
        // Holding the reply keeps the action running for as long as the checks below need.
        env->api.server.hold("POST", u"/ensembles/"_s + id + u"/join-requests/req-1/accept"_s);
        click(u"admit:req-1"_s);
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        QQuickItem *admit = shown(u"admit:req-1"_s);
        QVERIFY(admit);
        QVERIFY(!admit->isEnabled());
        QVERIFY(admit->property("busy").toBool());
        QVERIFY(!shown(u"memberMenu:"_s + userMember)->isEnabled());
        QVERIFY(!shown(u"inviteButton"_s)->isEnabled());
        // A second click on the held row sends nothing more.
        clickItem(w->window(), admit);
        env->api.server.release();
        QTRY_VERIFY(opened(u"multiSelectDialog"_s));
        click(u"dialogCancel"_s);
        // shown() gives null while the button cannot be clicked, so it is tested before
        // isEnabled().
        QTRY_VERIFY(shown(u"inviteButton"_s) && shown(u"inviteButton"_s)->isEnabled());
        QCOMPARE(env->api.server.count("POST", u"/ensembles/"_s + id + u"/join-requests/req-1/accept"_s), 1);
    }

    void aFailedLoadShowsTheErrorViewWithoutInvite()
    {
        // Set before the page opens, so that its first load is the one that fails.
        env->api.server.inject("GET", u"/ensembles/"_s + id + u"/members"_s,
                           fake::Fault::error(500, u"boom"_s, u"Server trouble"_s, {}));
        openPage(u"ManageMembersPage"_s);
        QTRY_VERIFY(shown(u"membersError"_s));
        QCOMPARE(shown(u"emptyStateTitle"_s)->property("text").toString(), u"Couldn't load people"_s);
        QCOMPARE(shown(u"emptyStateMessage"_s)->property("text").toString(), u"Server trouble"_s);
        QVERIFY(!shown(u"inviteButton"_s));
        // The fault has to go before the retry click, so that the new load is answered from the
        // server's data.
        env->api.server.clearFaults();
        click(u"emptyStateAction"_s);
        QTRY_VERIFY(shown(u"member:"_s + userMember));
        QVERIFY(shown(u"inviteButton"_s));
    }

    void qrSheetShowsTheCodeAndSavesTheCard()
    {
        // Declared ahead of withPicker, whose options point to it, and so destroyed after it.
        PickerFixture picker;
        AppServices::Options options = env->pageOptions();
        options.filePicker = &picker.picker;
        AppServices withPicker(options);
        // The window goes before its root.
        const auto closeWindow = qScopeGuard([this] { w.reset(); });
        // No file may exist here beforehand, or the wait for it below would pass without any
        // saving.
        const QUrl target = picker.missing(u"card.png"_s);
        picker.picker.answers.enqueue({target});
        openMembers(&withPicker);
        click(u"inviteButton"_s);
        QTRY_VERIFY(opened(u"inviteOptionsSheet"_s));
        click(u"inviteWithQr"_s);
        QTRY_VERIFY(opened(u"joinQrSheet"_s));
        QTRY_VERIFY(shown(u"joinQrCode"_s));
        const QString code = env->api.server.state().ensemble(id)->joinCode;
        QCOMPARE(shown(u"joinQrCode"_s)->property("text").toString(), code);
        // 21 modules a side is the smallest standard QR symbol.
        QCOMPARE(shown(u"joinQrCode"_s)->property("moduleCount").toInt(), 21);
        // Shown in two groups of four: a code ABCD1234 would read "ABCD 1234".
        QCOMPARE(shown(u"joinQrPrettyCode"_s)->property("text").toString(), code.left(4) + u' ' + code.right(4));
        click(u"joinQrSave"_s);
        QTRY_VERIFY(QFile::exists(target.toLocalFile()));
        // The buttons are held until the saving is over, file written or not.
        QObject *model = w->window()->findChild<QObject *>(u"joinQrModel"_s);
        QVERIFY(model);
        QTRY_COMPARE(model->property("runningAction").toString(), QString());
        // "New code", confirmed, replaces the code on the server and on screen.
        click(u"joinQrNewCode"_s);
        QObject *newCode = w->window()->findChild<QObject *>(u"joinQrSheet"_s)->property("newCodeDialog").value<QObject *>();
        QVERIFY(newCode);
        QTRY_VERIFY(newCode->property("opened").toBool());
        click(u"dialogConfirm"_s);
        // The server has the new code before the sheet does, so the screen is awaited separately
        // below.
        QTRY_VERIFY(env->api.server.state().ensemble(id)->joinCode != code);
        const QString renewed = env->api.server.state().ensemble(id)->joinCode;
        QTRY_VERIFY(shown(u"joinQrCode"_s) && shown(u"joinQrCode"_s)->property("text").toString() == renewed);
    }

    void planPageShowsFiguresAndExplainsSwitch()
    {
        openPage(u"EnsemblePlanPage"_s);
        QTRY_VERIFY(shown(u"planContent"_s));
        QCOMPARE(shown(u"planCurrent"_s)->property("text").toString(), u"Current plan: Free"_s);
        QVERIFY(shown(u"tierCurrent"_s));
        click(u"tierSwitch"_s);
        QTRY_VERIFY(opened(u"switchPlanDialog"_s));
        click(u"dialogConfirm"_s);
        QTRY_VERIFY(!opened(u"switchPlanDialog"_s));
        // Loading the page makes the one usage request; going through the switch dialog adds none.
        QCOMPARE(env->api.server.count("GET", u"/ensembles/"_s + id + u"/usage"_s), 1);
    }
};

// Generates main(), which runs init() and cleanup() around each test. The class is declared in a
// .cpp file, so its moc output must be included below.
QTEST_MAIN(TestMembersPage)
#include "tst_members_page.moc"
