// The members page's flows against the fake ensemble server: what each
// action sends and what the server holds afterwards, what a cancelled dialog
// leaves alone, the rows the page lists, one action at a time, and failures.
#include "app/app_services.h"
#include "core/widgets/notice_center.h"
#include "features/account/models/people_rows_model.h"
#include "features/account/viewmodels/account_view_model.h"
#include "support/account_test_env.h"
#include "features/account/viewmodels/members_view_model.h"
#include "support/api_test_env.h"

#include <QAbstractItemModelTester>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
// An ensemble with an admin (signed in), a member, a guest, two parts, a
// setlist, one pending and one accepted invitation and one join request.
struct Band {
    // Fills the server first and signs in last, so the admin's session starts with the complete
    // ensemble. addEnsemble() also makes the admin a member, which the unchecked member(admin)
    // lookup below relies on.
    explicit Band(ApiTestEnv &env)
    {
        auto &s = env.server;
        admin = s.addUser(u"alex@example.test"_s, u"admin-pass-1"_s, u"Alex"_s);
        user = s.addUser(u"mia@example.test"_s, u"member-pass-1"_s, u"Mia"_s);
        guest = s.addUser(u"gus@example.test"_s, u"guest-pass-1"_s);
        requester = s.addUser(u"rita@example.test"_s, u"rita-pass-1"_s, u"Rita"_s);
        id = s.addEnsemble(u"Big Band"_s, admin);
        trumpet = s.addPart(id, u"Trumpet"_s);
        piano = s.addPart(id, u"Piano"_s);
        gala = s.addSetlist(id, u"Gala"_s, {});
        // One part for the member and none for the guest, which is where "1 part(s)" and "0
        // part(s)" in the expected rows come from.
        userMember = s.addMember(id, user, u"user"_s, {trumpet});
        guestMember = s.addMember(id, guest, u"guest"_s);
        fake::Ensemble *e = s.state().ensemble(id);
        adminMember = e->member(admin)->id;
        // The two invitations differ in status so that tests can tell the listed one from the one
        // left out.
        e->invites.append({u"inv-pending"_s, u"new@example.test"_s, u"user"_s, u"pending"_s});
        e->invites.append({u"inv-done"_s, u"old@example.test"_s, u"guest"_s, u"accepted"_s});
        e->joinRequests.append({u"req-1"_s, requester});
        // Without a display name a member is shown by the e-mail address.
        e->member(guest)->displayName.clear();
        env.signIn(admin);
    }
    // "@trumpet" and friends in test data stand for the ids made above.
    QVariant resolve(const QVariant &v) const
    {
        // Strings are looked up, lists are resolved element by element, and other values, maps
        // included, pass through untouched. A list of "@trumpet" and "@piano" becomes a list of
        // the two part ids, but a placeholder inside a map would stay as it is.
        if (v.metaType().id() == QMetaType::QString) {
            const QString t = v.toString();
            const QHash<QString, QString> ids{{u"@trumpet"_s, trumpet}, {u"@piano"_s, piano}, {u"@gala"_s, gala}};
            // A string that is no placeholder comes back unchanged, so answers such as "guest" or
            // "  Mimi  " reach the dialog as written.
            return ids.value(t, t);
        }
        if (v.metaType().id() == QMetaType::QVariantList) {
            QVariantList out;
            for (const QVariant &e : v.toList())
                out << resolve(e);
            return out;
        }
        return v;
    }
    // Takes the account id, not the membership id, and returns null once the user is no longer a
    // member; checks for removal rely on that.
    fake::Member *member(fake::State &s, const QString &userId) const { return s.ensemble(id)->member(userId); }

    // admin, user, guest and requester are account ids for looking into the server. The three
    // ending in Member are membership ids, which the view model's actions and the request paths
    // take.
    QString admin, user, guest, requester, id, trumpet, piano, gala, userMember, guestMember, adminMember;
};

// One dialog the view model asked for: its kind and the values it was to be shown with, such as
// the current role or the starting selection.
struct Asked {
    QString kind;
    QVariantMap args;
};

using Check = std::function<void(const Band &, fake::State &, const QList<Asked> &)>;
} // namespace

// Lets a Check be stored in a test data column. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Check)

class TestMembersViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> env;
    std::unique_ptr<Band> band;
    // Built over env and used by the services and the view model below. The members are declared
    // in the order init() creates them, so plain destruction also runs from the view model back to
    // the server.
    std::unique_ptr<AccountTestEnv> account;
    // The view model's notices are shown by this root's queue; its account
    // is the test's.
    std::unique_ptr<AppServices> services;
    std::unique_ptr<MembersViewModel> vm;
    // Answers for the dialogs to come, taken from the front. Placeholders are resolved when an
    // answer is taken, not when it is queued.
    QList<QVariant> answers;
    // The dialogs asked for since init(), in order, so a test can check both how many there were
    // and what they offered.
    QList<Asked> asked;

    // Every dialog the view model asks for takes the next queued answer
    // (none left: cancelled), a moment later, as a shown dialog would.
    void answerDialogs()
    {
        // The connection ends with the view model, so init() has to call this again for each new
        // one.
        connect(vm.get(), &MembersViewModel::dialogRequested, this,
                [this](int token, const QString &kind, const QVariantMap &args) {
                    asked.append({kind, args});
                    // An invalid QVariant stands for a cancelled dialog, so a test can also queue
                    // one on purpose to cancel the first of two dialogs.
                    const QVariant answer = answers.isEmpty() ? QVariant() : band->resolve(answers.takeFirst());
                    // The zero timer lets the code that emitted the request return before the
                    // answer arrives. With the view model as context, a pending answer is dropped
                    // if the view model is destroyed first. The token ties the answer to its
                    // request.
                    QTimer::singleShot(0, vm.get(), [this, token, answer] { vm->answer(token, answer); });
                });
    }
    // Translates the words of the test tables into a call on the view model and passes on whether
    // the action was started. An unknown action returns false, so a misspelt table row fails at
    // the caller's QVERIFY.
    bool start(const QString &action, const QString &target)
    {
        const QHash<QString, QString> ids{{u"user"_s, band->userMember},     {u"guest"_s, band->guestMember},
                                          {u"admin"_s, band->adminMember},   {u"request"_s, u"req-1"_s},
                                          {u"invite"_s, u"inv-pending"_s}};
        // An unknown target gives an empty id; the invite rows pass one on purpose, as invite()
        // takes no id.
        const QString id = ids.value(target);
        if (action == u"role") return vm->changeRole(id);
        if (action == u"remove") return vm->removeMember(id);
        if (action == u"name") return vm->editDisplayName(id);
        if (action == u"parts") return vm->assignParts(id);
        if (action == u"setlists") return vm->assignSetlists(id);
        if (action == u"admit") return vm->admit(id, u"user"_s);
        if (action == u"admitGuest") return vm->admit(id, u"guest"_s);
        if (action == u"reject") return vm->rejectRequest(id);
        if (action == u"revoke") return vm->revokeInvite(id);
        if (action == u"invite") return vm->invite();
        return false;
    }
    // Requests other than GET since the log was last cleared, which init() does at its end.
    int changesSent() const
    {
        int n = 0;
        for (const auto &r : env->server.requests())
            n += r.method != "GET";
        return n;
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: Band needs the server to fill, the account environment comes after
        // Band has signed in, and the services and the view model both use that account's
        // repository.
        env = std::make_unique<ApiTestEnv>();
        band = std::make_unique<Band>(*env);
        account = std::make_unique<AccountTestEnv>(*env);
        services = std::make_unique<AppServices>(AppServices::Options{.secureStore = env->store, .account = account->repo});
        vm = std::make_unique<MembersViewModel>(AccountViewModel::of(account->repo), nullptr);
        // Ties the view model to this root, so that its notices turn up in the notice centre the
        // tests read.
        services->serve(vm.get());
        vm->setEnsembleId(band->id);
        answers.clear();
        asked.clear();
        answerDialogs();
        // Tests compare the current notice with an exact text or expect none, so nothing from the
        // setup may be left.
        services->noticeCenter()->clear();
        // Tests start from loaded lists; the state check below makes a failed load stop here and
        // not in some later comparison.
        await(vm->reload());
        QVERIFY(vm->state() != ScreenKind::Error);
        // Request counts in the tests start from zero, without the sign-in and the first load.
        env->server.clearRequests();
    }
    void cleanup()
    {
        // Reverse order of creation: the view model goes while the services, the account and the
        // server it uses still exist.
        vm.reset();
        services.reset();
        account.reset();
        band.reset();
        env.reset();
    }

    void answeringARequestLowersTheDrawerBadge_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariantList>("dialogAnswers");
        // The outer list is the queue of answers, the inner one the parts ticked in a single
        // dialog. The explicit QVariant keeps the inner list as one element; nested braces alone
        // could be read as a copy of it.
        QTest::newRow("admitted") << u"admit"_s << QVariantList{QVariant(QVariantList{u"@trumpet"_s})};
        QTest::newRow("refused") << u"reject"_s << QVariantList{true};
    }
    void answeringARequestLowersTheDrawerBadge()
    {
        QFETCH(QString, action);
        QFETCH(QVariantList, dialogAnswers);
        AccountRepository *repo = account->repo;
        repo->switchToEnsemble(band->id);
        // The count has to reach 1 first, or the 0 at the end would prove nothing.
        QTRY_COMPARE(repo->pendingJoinRequestCount(), 1);
        answers = dialogAnswers;

        QVERIFY(start(action, u"request"_s));
        QTRY_VERIFY(vm->runningAction().isEmpty());

        QVERIFY(env->server.state().ensemble(band->id)->joinRequests.isEmpty());
        // Compared without waiting: the count must already be down when the action reports its
        // end.
        QCOMPARE(repo->pendingJoinRequestCount(), 0);
    }

    void listsRequestsPendingInvitesAndPeople()
    {
        // Watches the model during the reload below and turns a wrong signal or an inconsistent
        // index into a test failure.
        QAbstractItemModelTester tester(vm->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        await(vm->reload());
        QStringList shown;
        // Writes each row as kind|title|subtitle|pill. The kinds seen here are 0 for a header, 1
        // for a request, 2 for an invitation, 3 for a member and 4 for the empty row between two
        // sections. Mia's row becomes "3|Mia|Member · 1 part(s)|", with nothing after the last bar
        // because she has no pill.
        for (const PeopleRow &r : vm->rows()->rows())
            shown << QString::number(r.kind) + u'|' + r.title + u'|' + r.subtitle + u'|' + r.pill;
        QCOMPARE(shown, (QStringList{
                            u"0|Requests||"_s,
                            u"1|Rita|rita@example.test · wants to join|"_s,
                            u"4|||"_s,
                            u"0|Pending invites||"_s,
                            u"2|new@example.test|user · pending|"_s,
                            u"4|||"_s,
                            u"0|People||"_s,
                            u"3|Alex|Admin · All parts|"_s,
                            u"3|Mia|Member · 1 part(s)|"_s,
                            u"3|gus@example.test|Guest · 0 part(s) · 0 setlist(s)|No parts"_s,
                        }));
        // The accepted invitation is not listed; the sections go with their content.
        env->server.state().ensemble(band->id)->joinRequests.clear();
        env->server.state().ensemble(band->id)->invites.clear();
        await(vm->reload());
        QCOMPARE(vm->rows()->rows().first().title, u"People"_s);
        // The People header and three members; with a single section left there is no separating
        // row.
        QCOMPARE(vm->rows()->count(), 4);
    }

    void memberRowTexts_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QStringList>("setlists");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("letter");
        // Expected ending for the rows with synced set. The time stamp used in the test has no
        // zone, so 09:07 goes in and 09:07 is expected back.
        const QString synced = u" · synced 5 Mar 2024, 09:07"_s;
        // For an admin an empty part list means all parts, not none, so there is no pill. The
        // status "active" is left out of the text, unlike "pending" below.
        QTest::newRow("admin, all parts") << u"admin"_s << u"active"_s << QStringList{} << QStringList{} << false
                                          << u"Admin · All parts"_s << QString() << u"A"_s;
        // Once an admin has a list of their own, its parts are counted like anyone else's.
        QTest::newRow("admin, two parts") << u"admin"_s << u""_s << QStringList{u"a"_s, u"b"_s} << QStringList{} << false
                                          << u"Admin · 2 part(s)"_s << QString() << u"A"_s;
        QTest::newRow("pending member, synced") << u"user"_s << u"pending"_s << QStringList{} << QStringList{} << true
                                                << u"Member · pending · 0 part(s)"_s + synced << u"No parts"_s << u"U"_s;
        // Setlists are counted for guests only, and a guest with parts but no setlists gets the
        // pill for the missing setlists.
        QTest::newRow("guest without setlists") << u"guest"_s << u""_s << QStringList{u"a"_s} << QStringList{} << false
                                                << u"Guest · 1 part(s) · 0 setlist(s)"_s << u"No setlists"_s << u"G"_s;
        // With both missing there is still one pill, and the parts come first.
        QTest::newRow("guest with neither") << u"guest"_s << u""_s << QStringList{} << QStringList{} << false
                                            << u"Guest · 0 part(s) · 0 setlist(s)"_s << u"No parts"_s << u"G"_s;
        QTest::newRow("guest with both") << u"guest"_s << u""_s << QStringList{u"a"_s} << QStringList{u"s"_s} << false
                                         << u"Guest · 1 part(s) · 1 setlist(s)"_s << QString() << u"G"_s;
        // An unknown role is shown as it came and gets no pill even without parts. The avatar
        // takes its first letter in upper case: "conductor" gives "C".
        QTest::newRow("unknown role") << u"conductor"_s << u""_s << QStringList{} << QStringList{} << false
                                      << u"conductor · 0 part(s)"_s << QString() << u"C"_s;
        // An empty role leaves the separator at the start of the text, and the avatar falls back
        // to "?".
        QTest::newRow("no role") << u""_s << u""_s << QStringList{} << QStringList{} << false << u" · 0 part(s)"_s
                                 << QString() << u"?"_s;
    }
    void memberRowTexts()
    {
        QFETCH(QString, role);
        QFETCH(QString, status);
        QFETCH(QStringList, parts);
        QFETCH(QStringList, setlists);
        QFETCH(bool, synced);
        RemoteMember m;
        m.role = role;
        m.status = status;
        m.partIds = parts;
        m.setlistIds = setlists;
        if (synced)
            m.lastSyncedAt = u"2024-03-05T09:07:00"_s;
        // QTEST compares with the named column of the current row, so these names must match the
        // ones added above.
        QTEST(people::memberSubtitle(m), "subtitle");
        QTEST(people::gapLabel(m), "pill");
        QTEST(people::avatarLetter(role), "letter");
    }

    void actionsChangeTheServer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QVariantList>("dialogAnswers");
        // Runs after the action has ended and gets the ids, the server's state and the dialogs
        // that were asked for.
        QTest::addColumn<Check>("check");

        QTest::newRow("change a member's role")
            << u"role"_s << u"user"_s << QVariantList{u"guest"_s}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   // The dialog starts from the role the member has now, before the answer changes
                   // it.
                   QCOMPARE(asked.first().args.value(u"current"_s).toString(), u"user"_s);
                   QCOMPARE(b.member(s, b.user)->role, u"guest"_s);
               });
        QTest::newRow("remove a member")
            << u"remove"_s << u"user"_s << QVariantList{true}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   QCOMPARE(asked.first().args.value(u"message"_s).toString(), u"Remove Mia?"_s);
                   QVERIFY(!b.member(s, b.user));
               });
        QTest::newRow("admit a request as member with a part")
            << u"admit"_s << u"request"_s << QVariantList{QVariant(QVariantList{u"@trumpet"_s})}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   // Accepting as a member asks for parts alone; the guest case below goes on to a
                   // second dialog.
                   QCOMPARE(asked.size(), 1);
                   QCOMPARE(asked.first().args.value(u"title"_s).toString(), u"Granted parts"_s);
                   QCOMPARE(b.member(s, b.requester)->role, u"user"_s);
                   QCOMPARE(b.member(s, b.requester)->partIds, QStringList{b.trumpet});
                   QVERIFY(s.ensemble(b.id)->joinRequests.isEmpty());
               });
        // The invalid first answer cancels the parts dialog. The request is accepted all the same,
        // so the flow goes on to the setlists and the new guest ends up with one setlist and no
        // parts.
        QTest::newRow("admit as guest: parts cancelled, setlists still asked")
            << u"admitGuest"_s << u"request"_s << QVariantList{QVariant(), QVariant(QVariantList{u"@gala"_s})}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   QCOMPARE(asked.size(), 2);
                   QCOMPARE(asked.at(1).args.value(u"title"_s).toString(), u"Permitted setlists"_s);
                   QCOMPARE(b.member(s, b.requester)->role, u"guest"_s);
                   QVERIFY(b.member(s, b.requester)->partIds.isEmpty());
                   QCOMPARE(b.member(s, b.requester)->setlistIds, QStringList{b.gala});
               });
        QTest::newRow("reject a request")
            << u"reject"_s << u"request"_s << QVariantList{true}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   QCOMPARE(asked.first().args.value(u"name"_s).toString(), u"Rita"_s);
                   QVERIFY(s.ensemble(b.id)->joinRequests.isEmpty());
                   QVERIFY(!b.member(s, b.requester));
               });
        // The address is queued with spaces around it and must reach the server without them. This
        // is the action that ends in a notice on success, which is why its check captures this to
        // read the notice centre.
        QTest::newRow("invite by e-mail, trimmed, as guest")
            << u"invite"_s << QString() << QVariantList{QVariantMap{{u"email"_s, u"  sam@example.test "_s}, {u"role"_s, u"guest"_s}}}
            << Check([this](const Band &b, fake::State &s, const QList<Asked> &) {
                   // The new invitation is appended after the two made by Band.
                   const fake::Invite &i = s.ensemble(b.id)->invites.last();
                   QCOMPARE(i.email, u"sam@example.test"_s);
                   QCOMPARE(i.role, u"guest"_s);
                   QCOMPARE(services->noticeCenter()->current(),
                            u"Invite sent to sam@example.test. Assign parts once they accept (or now)."_s);
               });
        QTest::newRow("revoke an invitation")
            << u"revoke"_s << u"invite"_s << QVariantList{}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   // Revoking starts at once, without a dialog to confirm it.
                   QVERIFY(asked.isEmpty());
                   QCOMPARE(s.ensemble(b.id)->invites.size(), 1);
                   QCOMPARE(s.ensemble(b.id)->invites.first().id, u"inv-done"_s);
               });
        QTest::newRow("parts in the order ticked")
            << u"parts"_s << u"user"_s << QVariantList{QVariant(QVariantList{u"@trumpet"_s, u"@piano"_s})}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   QCOMPARE(asked.first().args.value(u"selected"_s).toStringList(), QStringList{b.trumpet});
                   QCOMPARE(b.member(s, b.user)->partIds, (QStringList{b.trumpet, b.piano}));
               });
        // The admin's stored list is empty, yet the dialog opens with both parts ticked. Saving
        // with both still ticked stores an empty list again, even though the answer names them in
        // another order, so the admin goes on reading all parts.
        QTest::newRow("an admin with every part reads all parts")
            << u"parts"_s << u"admin"_s << QVariantList{QVariant(QVariantList{u"@piano"_s, u"@trumpet"_s})}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   QCOMPARE(asked.first().args.value(u"title"_s).toString(), u"Reading parts"_s);
                   QCOMPARE(asked.first().args.value(u"selected"_s).toStringList(), (QStringList{b.trumpet, b.piano}));
                   QVERIFY(b.member(s, b.admin)->partIds.isEmpty());
               });
        // As soon as one part is missing from the answer, the rest is stored as an explicit list:
        // of trumpet and piano, just piano is left.
        QTest::newRow("an admin unticking one part")
            << u"parts"_s << u"admin"_s << QVariantList{QVariant(QVariantList{u"@piano"_s})}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &) {
                   QCOMPARE(b.member(s, b.admin)->partIds, QStringList{b.piano});
               });
        QTest::newRow("display name trimmed")
            << u"name"_s << u"user"_s << QVariantList{u"  Mimi  "_s}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &asked) {
                   // The dialog is given the present name, while the server gets the new one
                   // without its outer spaces.
                   QCOMPARE(asked.first().args.value(u"current"_s).toString(), u"Mia"_s);
                   QCOMPARE(b.member(s, b.user)->displayName, u"Mimi"_s);
               });
        QTest::newRow("a guest's setlists")
            << u"setlists"_s << u"guest"_s << QVariantList{QVariant(QVariantList{u"@gala"_s})}
            << Check([](const Band &b, fake::State &s, const QList<Asked> &) {
                   QCOMPARE(b.member(s, b.guest)->setlistIds, QStringList{b.gala});
               });
    }
    void actionsChangeTheServer()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        QFETCH(QVariantList, dialogAnswers);
        QFETCH(Check, check);
        answers = dialogAnswers;
        QVERIFY(start(action, target));
        // The flag must be up as soon as the call returns. A dialog's answer cannot have come yet,
        // as it waits for the event loop.
        QVERIFY(vm->actionRunning());
        QTRY_VERIFY(!vm->actionRunning());
        // Apart from the invitation, a notice here would mean the action failed, so its text is
        // printed with the failure.
        QVERIFY2(services->noticeCenter()->current().isEmpty() || action == u"invite",
                 qPrintable(services->noticeCenter()->current()));
        // A failing macro inside the check returns from the check alone; the test still counts as
        // failed, but the lines below run.
        check(*band, env->server.state(), asked);
        // Every change ends in a reload that shows it.
        QVERIFY(vm->state() != ScreenKind::Loading);
        // init() cleared the log, so a request for the members found here was made by the action.
        QVERIFY(env->server.count("GET", u"/ensembles/"_s + band->id + u"/members"_s) >= 1);
    }

    void cancelledOrUnchangedSendsNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QVariantList>("dialogAnswers");
        QTest::newRow("role dialog dismissed") << u"role"_s << u"user"_s << QVariantList{};
        // Choosing the role the member already has counts as no change.
        QTest::newRow("current role chosen") << u"role"_s << u"user"_s << QVariantList{u"user"_s};
        QTest::newRow("name of spaces") << u"name"_s << u"user"_s << QVariantList{u"   "_s};
        // Trimmed, this equals the current name "Mia", so there is nothing to save.
        QTest::newRow("name unchanged") << u"name"_s << u"user"_s << QVariantList{u" Mia "_s};
        // A plain false refuses just as a dismissed dialog does; the rejection row below covers
        // the dismissed kind.
        QTest::newRow("removal cancelled") << u"remove"_s << u"user"_s << QVariantList{false};
        QTest::newRow("rejection cancelled") << u"reject"_s << u"request"_s << QVariantList{};
        // The address is empty once trimmed.
        QTest::newRow("invite without address")
            << u"invite"_s << QString() << QVariantList{QVariantMap{{u"email"_s, u"  "_s}, {u"role"_s, u"user"_s}}};
        QTest::newRow("parts dialog cancelled") << u"parts"_s << u"user"_s << QVariantList{};
    }
    void cancelledOrUnchangedSendsNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        QFETCH(QVariantList, dialogAnswers);
        answers = dialogAnswers;
        QVERIFY(start(action, target));
        QTRY_VERIFY(!vm->actionRunning());
        // Shows that the dialog did open, so the lack of requests comes from the answer and not
        // from an action that ended early.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(changesSent(), 0);
        QVERIFY(services->noticeCenter()->current().isEmpty());
    }

    void anEnsembleWithoutPartsOffersNothingAndKeepsTheParts()
    {
        fake::Ensemble *e = env->server.state().ensemble(band->id);
        // The member keeps an id that matches no part of the ensemble any more, and the reload
        // brings both facts to the view model.
        e->parts.clear();
        e->member(band->user)->partIds = {u"gone"_s};
        await(vm->reload());
        answers = {QVariant(QVariantList{u"gone"_s})}; // Save with the starting selection
        QVERIFY(vm->assignParts(band->userMember));
        QTRY_VERIFY(!vm->actionRunning());
        QVERIFY(asked.first().args.value(u"choices"_s).toList().isEmpty());
        QStringList sent;
        // Collects the ids from the body of PUT requests. A result of exactly "gone" means the old
        // assignment was sent back once and unchanged, not emptied because no choice was offered.
        for (const auto &r : env->server.requests()) {
            if (r.method == "PUT")
                sent << r.json().value(u"part_ids"_s).toVariant().toStringList();
        }
        QCOMPARE(sent, QStringList{u"gone"_s});
    }

    void oneActionRunsAtATime()
    {
        const QString accept = u"/ensembles/"_s + band->id + u"/join-requests/req-1/accept"_s;
        env->server.hold("POST", accept);
        // The held reply keeps this action running through the refusals checked below.
        QVERIFY(vm->admit(u"req-1"_s));
        QTRY_COMPARE(env->server.heldCount(), 1);
        // The name of the running action includes the request's id, so it tells which row is busy
        // and not merely that something is.
        QCOMPARE(vm->runningAction(), u"admit:req-1"_s);
        // Nothing else starts meanwhile, not even the same action again.
        QVERIFY(!vm->admit(u"req-1"_s));
        QVERIFY(!vm->rejectRequest(u"req-1"_s));
        QVERIFY(!vm->removeMember(band->userMember));
        QVERIFY(!vm->changeRole(band->userMember));
        QVERIFY(!vm->invite());
        env->server.release();
        QTRY_VERIFY(!vm->actionRunning());
        // The refused second admit sent no request of its own.
        QCOMPARE(env->server.count("POST", accept), 1);
        // With the first action over, a new one is accepted. No answer is queued, so its dialog is
        // cancelled and the member stays.
        QVERIFY(vm->removeMember(band->userMember));
        QTRY_VERIFY(!vm->actionRunning());
    }

    void aFailedActionShowsTheServersMessage()
    {
        // The path holds the membership id, while the check on the server further down looks the
        // member up by account id.
        env->server.inject("DELETE", u"/ensembles/"_s + band->id + u"/members/"_s + band->userMember,
                           fake::Fault::error(409, u"last_admin"_s, u"An ensemble needs an admin"_s));
        answers = {true};
        QVERIFY(vm->removeMember(band->userMember));
        QTRY_VERIFY(!vm->actionRunning());
        QCOMPARE(services->noticeCenter()->current(), u"An ensemble needs an admin"_s);
        QVERIFY(band->member(env->server.state(), band->user));
        // A failed action is reported as a notice; the page keeps its state and its three members
        // and does not turn into an error view.
        QVERIFY(vm->state() != ScreenKind::Error);
        QCOMPARE(vm->members().size(), 3);
    }

    void admittingWithoutAMemberIdOpensNoDialog()
    {
        fake::Fault empty;
        // The acceptance succeeds, but its body holds no member id, so there is nobody to assign
        // parts to.
        empty.status = 200;
        empty.body = "{}";
        env->server.inject("POST", u"/ensembles/"_s + band->id + u"/join-requests/req-1/accept"_s, empty);
        QVERIFY(vm->admit(u"req-1"_s));
        QTRY_VERIFY(!vm->actionRunning());
        QVERIFY(asked.isEmpty());
        // The flow still ends in its one reload, although the dialog was skipped.
        QCOMPARE(env->server.count("GET", u"/ensembles/"_s + band->id + u"/members"_s), 1);
    }

    void aFailedReloadKeepsTheListsForTheNext()
    {
        // Fails a single request of the reload; the lists loaded in init() are what must survive
        // it.
        env->server.inject("GET", u"/ensembles/"_s + band->id + u"/join-requests"_s,
                           fake::Fault::error(500, u"boom"_s, u"Server trouble"_s));
        await(vm->reload());
        QCOMPARE(vm->state(), ScreenKind::Error);
        QCOMPARE(vm->errorKind(), ScreenKind::ServerRefused);
        QCOMPARE(vm->errorMessage(), u"Server trouble"_s);
        // The three members come from that earlier load.
        QCOMPARE(vm->members().size(), 3);
        // The plan of the reload: one after the other, stopping at the failure.
        QCOMPARE(env->server.count("GET", u"/ensembles/"_s + band->id + u"/parts"_s), 0);
        env->server.clearFaults();
        vm->retry();
        // retry() is not awaited like reload() above, so the state is polled.
        QTRY_COMPARE(vm->state(), ScreenKind::Content);
        QCOMPARE(vm->requests().size(), 1);
    }

    void theEnsembleNameComesFromTheAccountsList()
    {
        vm->start();
        // Read without waiting: the name is there as soon as start() returns, while the lists are
        // still to be awaited.
        QCOMPARE(vm->ensembleName(), u"Big Band"_s);
        // Lets the first load finish before the account's list is emptied and the view model is
        // started again.
        QTRY_VERIFY(vm->state() != ScreenKind::Loading);
        // Without the ensemble in the account's list the QR sheet gets "".
        account->repo->setEnsembles({});
        vm->start();
        QCOMPARE(vm->ensembleName(), QString());
        // The second load has to end as well, so that cleanup() does not take the view model down
        // in the middle of it.
        QTRY_VERIFY(vm->state() != ScreenKind::Loading);
    }
};

QTEST_MAIN(TestMembersViewModel)
#include "tst_members_view_model.moc"
