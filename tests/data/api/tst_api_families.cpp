// Every family of server calls against the fake ensemble server: what each
// call sends, what it makes of the reply, and the server's refusals.
#include "data/api/auth_api.h"
#include "data/api/blobs_api.h"
#include "data/api/device_id.h"
#include "data/api/ensemble_api.h"
#include "data/api/invites_api.h"
#include "data/api/members_api.h"
#include "data/api/parts_api.h"
#include "data/api/setlists_api.h"
#include "data/api/sync_api.h"
#include "data/api/titles_api.h"
#include "support/api_test_env.h"

#include <QJsonArray>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
// Reads the JSON body of the newest request the server has recorded. It has to be called right
// after the call under test, since another request would take its place, and it needs at least one
// recorded request because constLast() has no answer for an empty list.
QJsonObject lastBody(const FakeEnsembleServer &server)
{
    return server.requests().constLast().json();
}

// An ensemble with an admin (signed in) and a member.
struct Band {
    // The order matters: the users exist before the ensemble that takes the admin's id, and the
    // parts exist before the member who is given the trumpet. Signing in comes last, so a test
    // starts as the admin and has to call signIn() to act as someone else. The piano is left
    // without a player, which lets tests tell the member's own part from the others.
    explicit Band(ApiTestEnv &env)
    {
        admin = env.server.addUser(u"admin@example.test"_s, u"admin-pass-1"_s, u"Alex"_s);
        member = env.server.addUser(u"member@example.test"_s, u"member-pass-1"_s, u"Mia"_s);
        id = env.server.addEnsemble(u"Band"_s, admin);
        trumpet = env.server.addPart(id, u"Trumpet"_s);
        piano = env.server.addPart(id, u"Piano"_s);
        env.server.addMember(id, member, u"user"_s, {trumpet});
        env.signIn(admin);
    }
    // Ids handed out by the fake server. Tests pass them to the calls and look up the same records
    // in the server's state.
    QString admin, member, id, trumpet, piano;
};
} // namespace

// Qt Test runs the private slots as separate test functions, and a slot named with the suffix
// _data feeds its rows to the function of the same name. Each test function builds its own
// ApiTestEnv, so accounts, tokens and recorded requests don't carry over from one to the next.
class TestApiFamilies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registrationSignInAndProfile();
    void passwordResetAndSignOut();
    void accountRefusals_data();
    void accountRefusals();
    void ensembleLifecycle();
    void invitationsAndJoinCodes();
    void members();
    void ensembleRefusals_data();
    void ensembleRefusals();
    void partsAndTitles();
    void setlists();
    void syncSnapshotAndPreview();
    void noSecretInAnyLogOrError();
};

// Follows one account from sign-up to a later login. Codes are read from the server's state,
// because that is where a test can get at them.
void TestApiFamilies::registrationSignInAndProfile()
{
    ApiTestEnv env;
    AuthApi auth(env.client.get());
    // Kept for the whole test: the same id has to turn up in the bodies of registerComplete() and
    // login().
    const QString device = await(DeviceId::getOrCreate(env.storage));

    await(auth.registerBegin(u"Ann"_s, u"ann@example.test"_s, u"long-password"_s));
    // Comparing the whole object rather than single fields means that an extra or missing field
    // fails the test too.
    QCOMPARE(lastBody(env.server), QJsonObject({{u"email"_s, u"ann@example.test"_s},
                                                {u"password"_s, u"long-password"_s},
                                                {u"display_name"_s, u"Ann"_s}}));
    // Nobody is signed in yet, so the request must go out without credentials. A header that is
    // not there compares equal to an empty byte array.
    QCOMPARE(env.server.requests().constLast().header("authorization"), QByteArray());
    // Read before the resend, which may put another code under the same address.
    const QString first = env.server.state().registrationCodes.value(u"ann@example.test"_s);
    await(auth.registerResend(u"ann@example.test"_s));
    const QString code = env.server.state().registrationCodes.value(u"ann@example.test"_s);
    QVERIFY(!code.isEmpty());
    // The old code can only be tested as stale if the resend produced a different one. With equal
    // codes, completing the registration here would use up the code needed below.
    if (code != first) {
        const std::optional<ApiException> stale =
            apiFailure(auth.registerComplete(u"ann@example.test"_s, first, device));
        QVERIFY(stale);
        QCOMPARE(stale->code(), u"invalid_code"_s);
    }

    // Completing the registration already yields a full login result, with user and both tokens,
    // so no separate login() follows.
    const LoginResult login = await(auth.registerComplete(u"ann@example.test"_s, code, device));
    QCOMPARE(lastBody(env.server).value(u"device_id"_s).toString(), device);
    QCOMPARE(login.user.email, u"ann@example.test"_s);
    QCOMPARE(login.user.displayName, u"Ann"_s);
    QCOMPARE(login.user.avatarId, QString());
    // The test stores the tokens from the result itself, which gives the me() call below a session
    // to use.
    await(env.tokens->save(login.accessToken, login.refreshToken));

    QCOMPARE(await(auth.me()).email, u"ann@example.test"_s);
    // The server's answer counts, not the name sent.
    QCOMPARE(await(auth.updateMe(u"  Ann B  "_s)).displayName, u"Ann B"_s);
    // The name leaves the client with its spaces, while the reply above holds "Ann B". The
    // trimming is therefore the server's work, and the client has to take the name from the reply.
    QCOMPARE(lastBody(env.server), QJsonObject({{u"display_name"_s, u"  Ann B  "_s}}));

    // The byte 0x89 can't start a UTF-8 character, so the picture would come back changed if it
    // were handled as text on the way. The escape ends before the P because P is not a hex digit.
    const QByteArray picture("\x89PNG picture bytes");
    const QString avatarId = await(auth.setMyAvatar(picture));
    QVERIFY(!avatarId.isEmpty());
    QCOMPARE(await(auth.me()).avatarId, avatarId);
    QCOMPARE(await(auth.myAvatarBytes()), picture);

    // Drops the session so that the login starts from a signed-out client.
    await(env.tokens->clear());
    const LoginResult again = await(auth.login(u"ann@example.test"_s, u"long-password"_s, device));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"email"_s, u"ann@example.test"_s},
                                                {u"password"_s, u"long-password"_s},
                                                {u"device_id"_s, device}}));
    // The avatar set in the earlier session has to be part of the user that a new login returns.
    QCOMPARE(again.user.avatarId, avatarId);
}

// Changes a forgotten password through a mailed-style code, then proves both sides of each step:
// the new password works and the old one doesn't, and a logout ends the session on the server.
void TestApiFamilies::passwordResetAndSignOut()
{
    ApiTestEnv env;
    AuthApi auth(env.client.get());
    env.server.addUser(u"ann@example.test"_s, u"old-password"_s);

    await(auth.passwordForgot(u"ann@example.test"_s));
    // An address without an account is awaited like a known one, so the call is expected to
    // succeed and not to reveal that the account is missing.
    await(auth.passwordForgot(u"nobody@example.test"_s));
    const QString code = env.server.state().resetCodes.value(u"ann@example.test"_s);
    QVERIFY(!code.isEmpty());
    // The spaces around the new password are deliberate test data. They must reach the server
    // unchanged, and the login further down has to work with the same spaces.
    const LoginResult login = await(auth.passwordReset(u"ann@example.test"_s, code, u" new password "_s, u"d1"_s));
    QCOMPARE(lastBody(env.server).value(u"password"_s).toString(), u" new password "_s);
    QCOMPARE(login.user.email, u"ann@example.test"_s);

    const std::optional<ApiException> old = apiFailure(auth.login(u"ann@example.test"_s, u"old-password"_s, u"d1"_s));
    QVERIFY(old);
    QCOMPARE(old->statusCode(), 401);
    await(auth.login(u"ann@example.test"_s, u" new password "_s, u"d1"_s));

    // Logout names the session by its refresh token. The one used here comes from the password
    // reset, not from the login just above.
    await(auth.logout(login.refreshToken));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"refresh_token"_s, login.refreshToken}}));
    // Puts the ended session's tokens back into the store. Without them me() could fail merely for
    // lack of a token, which would prove nothing about the logout.
    await(env.tokens->save(login.accessToken, login.refreshToken));
    // Signed out: the access token is gone, and so is its refresh.
    const std::optional<ApiException> gone = apiFailure(auth.me());
    QVERIFY(gone);
    QCOMPARE(gone->statusCode(), 401);
}

// The call column picks the branch in accountRefusals(), while status and code are what the
// exception must carry. Column names and types have to match the QFETCH lines there.
void TestApiFamilies::accountRefusals_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("wrong password") << u"login"_s << 401 << u"invalid_credentials"_s;
    QTest::newRow("address taken") << u"register"_s << 409 << u"email_taken"_s;
    QTest::newRow("wrong reset code") << u"reset"_s << 400 << u"invalid_code"_s;
    QTest::newRow("deletion with wrong password") << u"delete wrong"_s << 403 << u"wrong_password"_s;
    QTest::newRow("deletion of a sole admin") << u"delete admin"_s << 409 << u"sole_admin"_s;
    QTest::newRow("profile without login") << u"me signed out"_s << 401 << u"unauthorized"_s;
}

// Runs one refused call per row as the admin of a fresh Band and compares the exception with the
// row. The optional stays empty if the call succeeds, which fails the row.
void TestApiFamilies::accountRefusals()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QString, code);
    ApiTestEnv env;
    Band band(env);
    AuthApi auth(env.client.get());
    std::optional<ApiException> e;
    // The arguments are chosen so that one thing is wrong at a time. "delete admin", for instance,
    // sends the correct password, so the refusal can only come from being the sole admin.
    if (call == u"login"_s)
        e = apiFailure(auth.login(u"admin@example.test"_s, u"nope"_s, u"d1"_s));
    else if (call == u"register"_s)
        e = apiFailure(auth.registerBegin(u"X"_s, u"member@example.test"_s, u"long-password"_s));
    else if (call == u"reset"_s)
        e = apiFailure(auth.passwordReset(u"admin@example.test"_s, u"000000"_s, u"long-password"_s, u"d1"_s));
    else if (call == u"delete wrong"_s)
        e = apiFailure(auth.deleteMe(u"nope"_s));
    else if (call == u"delete admin"_s)
        e = apiFailure(auth.deleteMe(u"admin-pass-1"_s));
    else {
        // This branch takes "me signed out" and also any row whose call text matches none of the
        // above, so a new row needs its own branch. Clearing the store undoes the sign-in made by
        // Band.
        await(env.tokens->clear());
        e = apiFailure(auth.me());
    }
    // Has to come before the lines that dereference e, because a failed QVERIFY leaves the
    // function.
    QVERIFY(e);
    QCOMPARE(e->statusCode(), status);
    QCOMPARE(e->code(), code);
    QVERIFY(!e->message().isEmpty());
    // This refusal also lists the ensembles that stand in the way. Band has made the admin the
    // only admin of one ensemble, so exactly that one is expected, with id and name.
    if (code == u"sole_admin"_s) {
        const QJsonArray ensembles = e->details()->value(u"ensembles"_s).toArray();
        QCOMPARE(ensembles.size(), 1);
        QCOMPARE(ensembles[0].toObject().value(u"id"_s).toString(), band.id);
        QCOMPARE(ensembles[0].toObject().value(u"name"_s).toString(), u"Band"_s);
    }
    // A refused call must not set off a token refresh. This matters for the 401 rows: a wrong
    // password is no expired session, and a signed-out client has nothing to refresh.
    QCOMPARE(env.server.count("POST", u"/auth/refresh"_s), 0);
}

// Takes ensembles through creation, change, activation and removal. Much of it checks how the
// absence of a value is expressed, which differs between create() and update().
void TestApiFamilies::ensembleLifecycle()
{
    ApiTestEnv env;
    Band band(env);
    EnsembleApi ensembles(env.client.get());

    // For create() an empty address means none: the body has no email field, and the reply's
    // address reads as nullopt.
    const RemoteEnsemble created = await(ensembles.create(u"Quartet"_s, QString()));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"name"_s, u"Quartet"_s}}));
    QCOMPARE(created.role, u"admin"_s);
    QCOMPARE(created.email, std::nullopt);
    await(ensembles.create(u"Trio"_s, u"trio@example.test"_s));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"name"_s, u"Trio"_s}, {u"email"_s, u"trio@example.test"_s}}));

    const QList<RemoteEnsemble> list = await(ensembles.list());
    // Band plus the two created above, in the order of their creation.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].id, band.id);
    QCOMPARE(list[1].name, u"Quartet"_s);

    // In update(), nullopt leaves a field out of the body, so the server keeps its value.
    await(ensembles.update(created.id, u"String Quartet"_s, std::nullopt));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"name"_s, u"String Quartet"_s}}));
    // An empty string is different from nullopt here: it is sent, as the way to clear the address.
    // The check on the server's state shows that the name from the previous update survived.
    await(ensembles.update(created.id, std::nullopt, QString()));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"email"_s, QString()}}));
    QCOMPARE(env.server.state().ensemble(created.id)->name, u"String Quartet"_s);

    await(ensembles.activate(band.id));
    // The raw body is checked because a parsed object would not tell an empty body from an empty
    // JSON object.
    QVERIFY(env.server.requests().constLast().body.isEmpty());
    // The server keeps the active ensemble on the device record, not on the ensemble.
    QCOMPARE(env.server.state().device(u"test-device"_s)->activeEnsembleId, band.id);

    const QByteArray picture("ensemble picture");
    const QString avatarId = await(ensembles.setAvatar(band.id, picture));
    QCOMPARE(await(ensembles.list())[0].avatarId, avatarId);
    QCOMPARE(await(ensembles.avatarBytes(band.id)), picture);

    const SubscriptionInfo plan = await(ensembles.subscription(band.id));
    QCOMPARE(plan.tier, u"free"_s);
    QCOMPARE(plan.availableTiers.size(), 2);
    // A negative limit must come through the parsing unchanged.
    QCOMPARE(plan.availableTiers[1].maxMembers, -1);
    const EnsembleUsage usage = await(ensembles.usage(band.id));
    // Alex and Mia. The limit below has to agree with the one from the subscription call, although
    // the two come from separate requests.
    QCOMPARE(usage.memberCount, 2);
    QCOMPARE(usage.memberLimit, plan.current.maxMembers);

    // Alex is the only admin of Band, so leaving is refused and the ensemble stays in the list.
    const std::optional<ApiException> lastAdmin = apiFailure(ensembles.leave(band.id));
    QVERIFY(lastAdmin);
    QCOMPARE(lastAdmin->code(), u"last_admin"_s);
    await(ensembles.remove(created.id));
    // Three ensembles less the removed quartet; the refused leave() took none away.
    QCOMPARE(await(ensembles.list()).size(), 2);
}

// Covers the two ways into an ensemble: an invitation, which the invited user accepts, and a join
// code, which only files a request that an admin has to accept. One InvitesApi serves all three
// accounts, as signIn() changes whom the client speaks for.
void TestApiFamilies::invitationsAndJoinCodes()
{
    ApiTestEnv env;
    Band band(env);
    const QString guest = env.server.addUser(u"guest@example.test"_s, u"guest-pass-1"_s, u"Gus"_s);
    const QString joiner = env.server.addUser(u"joiner@example.test"_s, u"joiner-pass-1"_s, u"Jo"_s);
    InvitesApi invites(env.client.get());

    const RemoteInvite sent = await(invites.create(band.id, u"guest@example.test"_s, u"guest"_s));
    // Parts and setlists were not given, yet they are sent as empty arrays instead of being left
    // out.
    QCOMPARE(lastBody(env.server), QJsonObject({{u"email"_s, u"guest@example.test"_s},
                                                {u"role"_s, u"guest"_s},
                                                {u"part_ids"_s, QJsonArray()},
                                                {u"setlist_ids"_s, QJsonArray()}}));
    QCOMPARE(sent.status, u"pending"_s);
    QCOMPARE(await(invites.list(band.id)).size(), 1);
    // Fetched while the admin is signed in, and kept for the joiner further down.
    const JoinToken token = await(invites.joinToken(band.id));
    QCOMPARE(token.code.size(), 8);

    env.signIn(guest);
    const QList<MyInvite> mine = await(invites.mine());
    QCOMPARE(mine.size(), 1);
    QCOMPARE(mine[0].ensembleName, u"Band"_s);
    QCOMPARE(mine[0].role, u"guest"_s);
    // The invited user accepts by the id from their own list. Membership follows at once, and the
    // invite leaves that list.
    await(invites.accept(mine[0].id));
    QVERIFY(env.server.state().ensemble(band.id)->member(guest));
    QVERIFY(await(invites.mine()).isEmpty());

    env.signIn(joiner);
    const MyJoinRequest asked = await(invites.redeemJoinCode(token.code));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"code"_s, token.code}}));
    QCOMPARE(asked.ensembleName, u"Band"_s);
    QCOMPARE(await(invites.myJoinRequests()).size(), 1);
    // Redeeming the code must not make the joiner a member yet. That happens in
    // acceptJoinRequest(), where the admin also chooses the role.
    QVERIFY(!env.server.state().ensemble(band.id)->member(joiner));

    env.signIn(band.admin);
    const QList<JoinRequest> requests = await(invites.listJoinRequests(band.id));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].displayName, u"Jo"_s);
    const QString memberId = await(invites.acceptJoinRequest(band.id, requests[0].id, u"user"_s));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"role"_s, u"user"_s}}));
    // The returned id is that of the membership, not of the user: the record is looked up by user
    // id and its own id is compared.
    QCOMPARE(env.server.state().ensemble(band.id)->member(joiner)->id, memberId);

    const JoinToken fresh = await(invites.regenerateJoinToken(band.id));
    QVERIFY(fresh.code != token.code);
    const RemoteInvite other = await(invites.create(band.id, u"x@example.test"_s, u"user"_s));
    await(invites.revoke(band.id, other.id));
    QCOMPARE(await(invites.list(band.id)).size(), 1);
}

// Changes a member step by step and then reads the list again, so that both the request bodies and
// the lasting result are checked.
void TestApiFamilies::members()
{
    ApiTestEnv env;
    Band band(env);
    MembersApi members(env.client.get());
    const QString setlist = env.server.addSetlist(band.id, u"Gig"_s, {});

    QList<RemoteMember> list = await(members.list(band.id));
    QCOMPARE(list.size(), 2);
    // The admin comes first in the list and Mia second, as she was added later. This is a copy, so
    // it keeps her id while the list is read anew.
    const RemoteMember mia = list[1];
    QCOMPARE(mia.displayName, u"Mia"_s);
    QCOMPARE(mia.partIds, QStringList{band.trumpet});
    QCOMPARE(mia.lastSyncedAt, std::nullopt);

    await(members.update(band.id, mia.id, u"Mia M"_s, u"guest"_s));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"role"_s, u"guest"_s}, {u"display_name"_s, u"Mia M"_s}}));
    // With nullopt the name is left out of the body, and the list read later must still show "Mia
    // M".
    await(members.update(band.id, mia.id, std::nullopt, u"user"_s));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"role"_s, u"user"_s}}));
    // Replaces the whole set of parts, which was the trumpet alone. The order is the reverse of
    // that in which Band created the parts, so any sorting along the way would show.
    await(members.setParts(band.id, mia.id, {band.piano, band.trumpet}));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"part_ids"_s, QJsonArray{band.piano, band.trumpet}}}));
    await(members.setSetlists(band.id, mia.id, {setlist}));

    list = await(members.list(band.id));
    QCOMPARE(list[1].displayName, u"Mia M"_s);
    QCOMPARE(list[1].role, u"user"_s);
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its comma and give QCOMPARE three arguments.
    QCOMPARE(list[1].partIds, (QStringList{band.piano, band.trumpet}));
    QCOMPARE(list[1].setlistIds, QStringList{setlist});

    // Written straight into the server's state, because Mia is not signed in here to set a picture
    // of her own.
    env.server.state().user(band.member)->avatarId = env.server.addAvatar("mia");
    QCOMPARE(await(members.avatarBytes(band.id, mia.id)), QByteArray("mia"));
    await(members.remove(band.id, mia.id));
    QCOMPARE(await(members.list(band.id)).size(), 1);
}

// Same scheme as accountRefusals_data(), for calls within an ensemble. An existing ensemble that
// the caller doesn't belong to gives 403, while one that doesn't exist gives 404.
void TestApiFamilies::ensembleRefusals_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("a member renames a part") << u"member rename"_s << 403 << u"forbidden"_s;
    QTest::newRow("an outsider reads the parts") << u"outsider"_s << 403 << u"forbidden"_s;
    QTest::newRow("unknown ensemble") << u"unknown"_s << 404 << u"not_found"_s;
    QTest::newRow("unknown join code") << u"code"_s << 404 << u"invalid_code"_s;
    QTest::newRow("attach before upload") << u"attach"_s << 404 << u"blob_not_found"_s;
    QTest::newRow("reorder without every part") << u"reorder"_s << 400 << u"invalid_request"_s;
    QTest::newRow("the last admin steps down") << u"demote"_s << 409 << u"last_admin"_s;
    QTest::newRow("upload of no PDF") << u"upload"_s << 400 << u"invalid_request"_s;
}

// Runs one refused call per row. The API objects are temporaries, which live until the end of the
// full expression and thus until apiFailure() has returned.
void TestApiFamilies::ensembleRefusals()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QString, code);
    ApiTestEnv env;
    Band band(env);
    ApiClient *c = env.client.get();
    const QString title = env.server.addTitle(band.id, u"Song"_s);
    std::optional<ApiException> e;
    if (call == u"member rename"_s) {
        env.signIn(band.member);
        e = apiFailure(PartsApi(c).rename(band.id, band.trumpet, u"Cornet"_s));
    } else if (call == u"outsider"_s) {
        // A new user who belongs to no ensemble, in contrast to the plain member of the branch
        // above.
        env.signIn(env.server.addUser(u"out@example.test"_s, u"out-pass-1"_s));
        e = apiFailure(PartsApi(c).list(band.id));
    } else if (call == u"unknown"_s) {
        e = apiFailure(SyncApi(c).snapshot(u"e999"_s));
    } else if (call == u"code"_s) {
        e = apiFailure(InvitesApi(c).redeemJoinCode(u"ZZZZ9999"_s));
    } else if (call == u"attach"_s) {
        // The hash has the 64 characters of a SHA-256 in hex, but nothing was uploaded under it,
        // so the refusal is about the missing blob and not about a malformed hash.
        e = apiFailure(TitlesApi(c).attach(band.id, title, band.trumpet, QString(64, u'a'), u"x.pdf"_s));
    } else if (call == u"reorder"_s) {
        // Band has two parts and only one is named, so the order would be incomplete.
        e = apiFailure(PartsApi(c).reorder(band.id, {band.piano}));
    } else if (call == u"demote"_s) {
        const QList<RemoteMember> list = await(MembersApi(c).list(band.id));
        // The first entry is Alex, the only admin. Taking the role away would leave the ensemble
        // without one.
        e = apiFailure(MembersApi(c).update(band.id, list[0].id, std::nullopt, u"user"_s));
    } else {
        // Serves the upload row and any call text without a branch of its own.
        e = apiFailure(BlobsApi(c).upload(band.id, QByteArray("not a pdf")));
    }
    QVERIFY(e);
    QCOMPARE(e->statusCode(), status);
    QCOMPARE(e->code(), code);
}

// Leads one title through its files and rests. A blob is uploaded first and then attached by its
// hash, so the bytes and their use in a title are separate steps.
void TestApiFamilies::partsAndTitles()
{
    ApiTestEnv env;
    Band band(env);
    PartsApi parts(env.client.get());
    TitlesApi titles(env.client.get());
    BlobsApi blobs(env.client.get());

    const RemotePart bass = await(parts.create(band.id, u"Bass"_s));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"name"_s, u"Bass"_s}}));
    // Names all three parts, as reorder() is refused otherwise. The new part goes first, which the
    // list below has to reflect.
    await(parts.reorder(band.id, {bass.id, band.piano, band.trumpet}));
    await(parts.rename(band.id, band.piano, u"Keys"_s));
    QList<RemotePart> list = await(parts.list(band.id));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].id, bass.id);
    QCOMPARE(list[1].name, u"Keys"_s);

    const RemoteTitle song = await(titles.create(band.id, u"Blue Bossa"_s));
    QCOMPARE(song.filledParts, 0);
    const QByteArray pdf = FakeEnsembleServer::pdf(u"Blue Bossa"_s);
    const BlobUploadResult stored = await(blobs.upload(band.id, pdf));
    // The expected hash is computed from the bytes by the test side, not taken from the reply.
    QCOMPARE(stored.sha256, FakeEnsembleServer::sha256Hex(pdf));
    // The same bytes again are deduplicated under the same hash.
    QCOMPARE(await(blobs.upload(band.id, pdf)).sha256, stored.sha256);

    const RemoteFile attached = await(titles.attach(band.id, song.id, band.trumpet, stored.sha256, u"bossa.pdf"_s));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"blob_sha256"_s, stored.sha256},
                                                {u"filename"_s, u"bossa.pdf"_s},
                                                {u"kind"_s, u"pdf"_s}}));
    QCOMPARE(attached.partId, band.trumpet);
    QCOMPARE(attached.sizeBytes, pdf.size());
    // The word "shared" takes the place of a part id and attaches the file to no single part. Such
    // a file is read back with partId nullopt, as the second of the two files below.
    await(titles.attach(band.id, song.id, u"shared"_s, stored.sha256, u"score.pdf"_s));
    await(titles.setTacet(band.id, song.id, bass.id, u"Rest"_s));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"note"_s, u"Rest"_s}}));

    TitleWithFiles full = await(titles.get(band.id, song.id));
    QCOMPARE(full.title.name, u"Blue Bossa"_s);
    QCOMPARE(full.files.size(), 2);
    QCOMPARE(full.files[1].partId, std::nullopt);
    QCOMPARE(full.tacets.size(), 1);
    QCOMPARE(full.tacets[0].note, u"Rest"_s);

    // Removes the trumpet's file only. The shared one uses the same blob and must stay, which
    // leaves one of two files.
    await(titles.detach(band.id, song.id, band.trumpet));
    await(titles.clearTacet(band.id, song.id, bass.id));
    await(titles.rename(band.id, song.id, u"Blue Bossa (slow)"_s));
    full = await(titles.get(band.id, song.id));
    QCOMPARE(full.files.size(), 1);
    QVERIFY(full.tacets.isEmpty());
    QCOMPARE(full.title.name, u"Blue Bossa (slow)"_s);

    await(titles.remove(band.id, song.id));
    const QList<RemoteTitle> all = await(titles.list(band.id));
    // A removed title stays in the list, marked as deleted, so code that shows titles has to look
    // at the flag.
    QCOMPARE(all.size(), 1);
    QVERIFY(all[0].deleted);
    await(parts.remove(band.id, bass.id));
    // Parts behave differently from titles: the removed bass is gone from the list, leaving two of
    // three.
    QCOMPARE(await(parts.list(band.id)).size(), 2);
}

// Checks that a setlist keeps the order it is given. The titles are set as second, first, against
// their order of creation, so a sorted reply would fail.
void TestApiFamilies::setlists()
{
    ApiTestEnv env;
    Band band(env);
    SetlistsApi setlists(env.client.get());
    const QString first = env.server.addTitle(band.id, u"First"_s);
    const QString second = env.server.addTitle(band.id, u"Second"_s);

    const RemoteSetlist gig = await(setlists.create(band.id, u"Gig"_s));
    QCOMPARE(gig.eventDate, std::nullopt);
    QVERIFY(gig.createdAt);
    await(setlists.setItems(band.id, gig.id, {second, first}));
    QCOMPARE(lastBody(env.server), QJsonObject({{u"title_ids"_s, QJsonArray{second, first}}}));
    const SetlistWithItems read = await(setlists.get(band.id, gig.id));
    QCOMPARE(read.items, (QStringList{second, first}));

    await(setlists.rename(band.id, gig.id, u"Friday gig"_s));
    QCOMPARE(await(setlists.list(band.id))[0].name, u"Friday gig"_s);
    await(setlists.remove(band.id, gig.id));
    // Unlike a removed title, a removed setlist no longer appears in the list.
    QVERIFY(await(setlists.list(band.id)).isEmpty());
}

// Fills the ensemble on the server side, reads it as a snapshot, and then uses the snapshot's
// cursor to ask what has changed since.
void TestApiFamilies::syncSnapshotAndPreview()
{
    ApiTestEnv env;
    Band band(env);
    const QString title = env.server.addTitle(band.id, u"Song"_s);
    const QByteArray pdf = FakeEnsembleServer::pdf(u"Song"_s);
    const QString file = env.server.addFile(band.id, title, band.trumpet, pdf, u"song.pdf"_s);
    env.server.state().ensemble(band.id)->title(title)->tacets.insert(band.piano, u"Tacet"_s);
    env.server.addSetlist(band.id, u"Gig"_s, {title});
    // The snapshot depends on who asks: for Mia, myParts holds the trumpet alone, although parts
    // lists both.
    env.signIn(band.member);
    SyncApi sync(env.client.get());

    const SyncSnapshot snapshot = await(sync.snapshot(band.id));
    QCOMPARE(snapshot.parts.size(), 2);
    QCOMPARE(snapshot.titles.size(), 1);
    QCOMPARE(snapshot.files.size(), 1);
    QCOMPARE(snapshot.files[0].blobSha, FakeEnsembleServer::sha256Hex(pdf));
    QCOMPARE(snapshot.setlists[0].titleIds, QStringList{title});
    QCOMPARE(snapshot.tacets[0].partId, band.piano);
    QCOMPARE(snapshot.myParts, QStringList{band.trumpet});
    QVERIFY(!snapshot.cursor.isEmpty());
    QCOMPARE(await(env.client->downloadFileBytes(file)), pdf);

    // Nothing has changed since the cursor was issued, so the preview is empty. Without a cursor,
    // as in the next call, everything counts as new: one title, one setlist and the bytes of the
    // one PDF.
    SyncPreview preview = await(sync.preview(band.id, snapshot.cursor));
    QCOMPARE(preview.total, 0);
    preview = await(sync.preview(band.id, std::nullopt));
    QCOMPARE(preview.titles, 1);
    QCOMPARE(preview.setlists, 1);
    QCOMPARE(preview.blobBytes, pdf.size());

    env.server.addTitle(band.id, u"New song"_s);
    // Reuses the older cursor after one title was added, so exactly that title is counted and the
    // rest is not reported again.
    preview = await(sync.preview(band.id, snapshot.cursor));
    QCOMPARE(preview.titles, 1);
    QCOMPARE(preview.total, 1);
}

// Provokes failures at many points, collects log lines and exception texts, and searches them at
// the end for passwords, codes and tokens.
void TestApiFamilies::noSecretInAnyLogOrError()
{
    ApiTestEnv env;
    // Created before the first API call, so that the messages of the calls below are recorded.
    LogRecorder log;
    QStringList texts;
    // Keeps both message() and what(), as either may end up in a log or on screen. A call that
    // succeeded adds nothing.
    const auto keep = [&](const std::optional<ApiException> &e) {
        if (e)
            texts << e->message() << QString::fromUtf8(e->what());
    };
    AuthApi auth(env.client.get());
    const QString password = u"Sup3r-Secret-Pass"_s;
    const QString newPassword = u"An0ther-Secret-Pass"_s;

    // Registration with a wrong code first, then the right one.
    await(auth.registerBegin(u"Ann"_s, u"ann@example.test"_s, password));
    const QString code = env.server.state().registrationCodes.value(u"ann@example.test"_s);
    keep(apiFailure(auth.registerComplete(u"ann@example.test"_s, u"999999"_s, u"d1"_s)));
    const LoginResult login = await(auth.registerComplete(u"ann@example.test"_s, code, u"d1"_s));
    await(env.tokens->save(login.accessToken, login.refreshToken));
    // Failures of every kind while signed in.
    env.server.inject("GET", u"/me"_s, fake::Fault::error(500, u"boom"_s));
    keep(apiFailure(auth.me()));
    // A dropped connection, in contrast to the error statuses injected elsewhere, so the exception
    // text comes about without a reply from the server.
    fake::Fault drop;
    drop.drop = true;
    env.server.inject("PATCH", u"/me"_s, drop);
    keep(apiFailure(auth.updateMe(u"Ann"_s)));
    // The wrong password contains the real one, so the search for secrets would also find a leak
    // of the value that was sent. The failed login further down works the same way.
    keep(apiFailure(auth.deleteMe(u"wrong "_s + password)));
    // A refresh that the server answers with 503.
    env.server.clearFaults();
    // With its access token expired, the me() call below has to try a refresh, which then meets
    // the injected 503.
    env.server.expireAccessTokens();
    env.server.inject("POST", u"/auth/refresh"_s, fake::Fault::error(503, u"down"_s));
    keep(apiFailure(auth.me()));
    // A refresh that the server refuses, then one that works.
    env.server.clearFaults();
    keep(apiFailure(auth.passwordReset(u"ann@example.test"_s, u"000000"_s, newPassword, u"d1"_s)));
    await(auth.passwordForgot(u"ann@example.test"_s));
    // Taken before the injected 502, so the code joins the list of secrets and is sent in a
    // request that fails.
    const QString resetCode = env.server.state().resetCodes.value(u"ann@example.test"_s);
    env.server.inject("POST", u"/auth/password/reset"_s, fake::Fault::error(502, u"gateway"_s));
    keep(apiFailure(auth.passwordReset(u"ann@example.test"_s, resetCode, newPassword, u"d1"_s)));
    keep(apiFailure(auth.login(u"ann@example.test"_s, u"bad"_s + password, u"d1"_s)));
    // Without this check the search would pass trivially if nothing had been logged.
    QVERIFY(!log.lines.isEmpty());

    QStringList secrets{password, newPassword, code, resetCode, login.accessToken, login.refreshToken};
    // Adds the tokens of the sessions the server holds, beyond the pair returned by the
    // registration.
    for (const fake::Session &s : std::as_const(env.server.state().sessions))
        secrets << s.accessToken << s.refreshToken;
    // Each text is searched for each secret. On failure the offending line is printed to show
    // where the secret got out.
    for (const QString &line : log.lines + texts) {
        for (const QString &secret : std::as_const(secrets))
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestApiFamilies)
#include "tst_api_families.moc"
