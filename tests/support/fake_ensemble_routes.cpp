// The fake ensemble server's routing table and what each endpoint does with
// the server's state.
#include "support/fake_ensemble_server.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace fake {

namespace {
// Path segment that putFile and deleteFile take in place of a part id; it selects the slot with an
// empty partId, the file tied to no single part.
const QString kShared = QStringLiteral("shared");

// Plain success with an empty JSON object, for endpoints that have no data to hand back.
HttpResponse ok()
{
    return jsonResponse(QJsonObject());
}

// `what` completes the message, so "part" gives "No such part"; the error code stays not_found
// whatever was looked up.
HttpResponse notFound(const QString &what)
{
    return errorResponse(404, QStringLiteral("not_found"), QStringLiteral("No such %1").arg(what));
}

HttpResponse invalid(const QString &message)
{
    return errorResponse(400, QStringLiteral("invalid_request"), message);
}

// The state keeps an unset optional text as an empty string, while the replies carry JSON null for
// it: an empty composer goes out as null, not as "".
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString isoTime(const QDateTime &time)
{
    // Converted to UTC first, so the text ends in Z whatever time zone the stored value has.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString sixDigits()
{
    // bounded(1000000) yields 0 to 999999, and padding to width 6 keeps the leading zeros: 42
    // becomes "000042". The codes are compared as text, so the zeros count.
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

// order_index is the part's position in the ensemble's list, handed in by the caller; changing the
// order of the list is enough to renumber the parts.
QJsonObject partJson(const Part &part, int index)
{
    return {{QStringLiteral("id"), part.id}, {QStringLiteral("name"), part.name}, {QStringLiteral("order_index"), index}};
}

QJsonObject titleJson(const Title &t)
{
    // A removed title stays in the list (see deleteTitle), so the deleted flag is how a client can
    // tell it from a live one. Files and tacets appear here only as counts.
    return {{QStringLiteral("id"), t.id},
            {QStringLiteral("name"), t.name},
            {QStringLiteral("composer"), textOrNull(t.composer)},
            {QStringLiteral("arranger"), textOrNull(t.arranger)},
            {QStringLiteral("deleted"), t.deleted},
            {QStringLiteral("created_at"), isoTime(t.createdAt)},
            {QStringLiteral("filled_parts"), t.files.size()},
            {QStringLiteral("tacet_parts"), t.tacets.size()}};
}

QJsonObject fileJson(const Title &t, const File &f)
{
    // part_id is null for the shared slot. The kind can be a constant because uploadBlob accepts
    // nothing but PDFs.
    return {{QStringLiteral("id"), f.id},
            {QStringLiteral("title_id"), t.id},
            {QStringLiteral("part_id"), textOrNull(f.partId)},
            {QStringLiteral("blob_sha256"), f.blobSha},
            {QStringLiteral("filename"), f.filename},
            {QStringLiteral("kind"), QStringLiteral("pdf")},
            {QStringLiteral("size_bytes"), f.sizeBytes}};
}

QJsonArray tacetsJson(const Title &t)
{
    QJsonArray out;
    // The map's key is the part id and its value the note, so each entry becomes one object that
    // also names the title.
    for (auto it = t.tacets.cbegin(); it != t.tacets.cend(); ++it)
        out.append(QJsonObject{{QStringLiteral("title_id"), t.id},
                               {QStringLiteral("part_id"), it.key()},
                               {QStringLiteral("note"), it.value()}});
    return out;
}

QJsonObject setlistJson(const Setlist &s)
{
    // The title ids are not part of this object: syncSnapshot adds them as title_ids, and
    // getSetlist sends them beside it as items.
    return {{QStringLiteral("id"), s.id},
            {QStringLiteral("name"), s.name},
            {QStringLiteral("event_date"), textOrNull(s.eventDate)},
            {QStringLiteral("created_at"), isoTime(s.createdAt)}};
}

// The role belongs to a membership, not to the ensemble, so the caller passes it in; the same
// ensemble can go out as "admin" to one user and "guest" to another.
QJsonObject ensembleJson(const Ensemble &e, const QString &role)
{
    return {{QStringLiteral("id"), e.id},
            {QStringLiteral("name"), e.name},
            {QStringLiteral("email"), textOrNull(e.email)},
            {QStringLiteral("role"), role},
            {QStringLiteral("avatar_id"), e.avatarId}};
}

QJsonObject tierJson(const QString &key)
{
    // Any key other than "free" gets the Pro name and limits. The free storage limit works out as
    // 100 * 1024 * 1024 = 104857600 bytes; the LL suffixes give both branches the same 64-bit
    // type.
    const bool free = key == QLatin1String("free");
    return {{QStringLiteral("key"), key},
            {QStringLiteral("display_name"), free ? QStringLiteral("Free") : QStringLiteral("Pro")},
            {QStringLiteral("max_storage_bytes"), free ? 100LL * 1024 * 1024 : -1LL},
            {QStringLiteral("max_members"), free ? 10 : -1},
            {QStringLiteral("max_guests"), free ? 2 : -1},
            {QStringLiteral("max_devices_per_member"), free ? 2 : -1}};
}

QJsonArray texts(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// A field that is absent from the body is undefined, not an array, and is refused, while an empty
// array passes; that is how a client clears a list. One element that is not a string refuses the
// whole list.
bool isTextList(const QJsonValue &v)
{
    if (!v.isArray())
        return false;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return false;
    }
    return true;
}

QStringList textList(const QJsonValue &v)
{
    // Call isTextList first: toString() silently turns an element that is not a string into an
    // empty one, and a value that is not an array gives an empty list.
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out.append(e.toString());
    return out;
}

// The handlers that remove or demote a member rely on this: a count of 1, when that member is an
// admin, means that the ensemble would be left without one.
int adminCount(const Ensemble &e)
{
    return int(std::count_if(e.members.cbegin(), e.members.cend(),
                             [](const Member &m) { return m.role == QLatin1String("admin"); }));
}

// The comparison is exact, so "Admin" and an empty text are refused. createInvite,
// acceptJoinRequest and patchMember all pass the role from the request body through here before
// storing it.
bool validRole(const QString &role)
{
    return role == QLatin1String("admin") || role == QLatin1String("user") || role == QLatin1String("guest");
}

// The setlists a member may see: all of them, except for guests.
bool seesSetlist(const Member &m, const Setlist &s)
{
    // For a guest, setlistIds is the whole permission, and putMemberSetlists replaces it; for the
    // other roles the list does not limit what they see.
    return m.role != QLatin1String("guest") || m.setlistIds.contains(s.id);
}
} // namespace

// Ties a method and a path pattern to the access it needs and the handler that answers. Handlers
// read the placeholders by number from the left: in /ensembles/:e/titles/:t/files/:p the title is
// param(1) and the part param(2), while in /me/invites/:i/accept the invitation is param(0).
// Putting a new placeholder before an existing one therefore shifts the numbers its handler must
// use.
const QList<FakeEnsembleServer::Route> &FakeEnsembleServer::routes()
{
    using S = FakeEnsembleServer;
    // The pattern is stored as segments: "/ensembles/:e/parts" becomes "ensembles", ":e" and
    // "parts", and SkipEmptyParts drops the empty piece before the leading slash.
    const auto r = [](const char *method, const char *pattern, Access access, Handler handler) {
        return Route{method, QString::fromLatin1(pattern).split(QLatin1Char('/'), Qt::SkipEmptyParts), access, handler};
    };
    // The access level is also a promise to the handler. Those on U routes use c.user without a
    // null check, and those on M and A routes do the same with c.ensemble and c.member, so moving
    // a row to a looser level can make its handler dereference null.
    const Access P = Access::Public, U = Access::User, M = Access::Member, A = Access::Admin;
    // Built on the first call and shared from then on. The literal "reorder" row does not compete
    // with the ":p" rows of the same length, since it is a POST and they are PATCH and DELETE.
    static const QList<Route> table{
        r("GET", "/health", P, &S::health),
        // Accounts
        r("POST", "/auth/login", P, &S::login),
        r("POST", "/auth/register/begin", P, &S::registerBegin),
        r("POST", "/auth/register/resend", P, &S::registerResend),
        r("POST", "/auth/register/complete", P, &S::registerComplete),
        r("POST", "/auth/password/forgot", P, &S::passwordForgot),
        r("POST", "/auth/password/reset", P, &S::passwordReset),
        r("POST", "/auth/logout", P, &S::logout),
        r("POST", "/auth/refresh", P, &S::refresh),
        r("GET", "/me", U, &S::getMe),
        r("PATCH", "/me", U, &S::patchMe),
        r("DELETE", "/me", U, &S::deleteMe),
        r("PUT", "/me/avatar", U, &S::putMyAvatar),
        r("GET", "/me/avatar", U, &S::getMyAvatar),
        // Ensembles
        r("GET", "/ensembles", U, &S::listEnsembles),
        r("POST", "/ensembles", U, &S::createEnsemble),
        r("PATCH", "/ensembles/:e", A, &S::patchEnsemble),
        r("DELETE", "/ensembles/:e", A, &S::deleteEnsemble),
        r("POST", "/ensembles/:e/leave", M, &S::leaveEnsemble),
        r("POST", "/ensembles/:e/activate", M, &S::activateEnsemble),
        r("PUT", "/ensembles/:e/avatar", A, &S::putEnsembleAvatar),
        r("GET", "/ensembles/:e/avatar", M, &S::getEnsembleAvatar),
        r("GET", "/ensembles/:e/subscription", A, &S::subscription),
        r("GET", "/ensembles/:e/usage", A, &S::usage),
        // Invitations and join requests
        r("GET", "/me/invites", U, &S::myInvites),
        r("POST", "/me/invites/:i/accept", U, &S::acceptInvite),
        r("POST", "/me/invites/:i/decline", U, &S::declineInvite),
        r("GET", "/me/join-requests", U, &S::myJoinRequests),
        r("POST", "/join", U, &S::redeemJoinCode),
        r("GET", "/ensembles/:e/join-token", A, &S::getJoinToken),
        r("POST", "/ensembles/:e/join-token", A, &S::newJoinToken),
        r("GET", "/ensembles/:e/invites", A, &S::listInvites),
        r("POST", "/ensembles/:e/invites", A, &S::createInvite),
        r("DELETE", "/ensembles/:e/invites/:i", A, &S::revokeInvite),
        r("GET", "/ensembles/:e/join-requests", A, &S::listJoinRequests),
        r("POST", "/ensembles/:e/join-requests/:r/accept", A, &S::acceptJoinRequest),
        r("POST", "/ensembles/:e/join-requests/:r/reject", A, &S::rejectJoinRequest),
        r("GET", "/ensembles/:e/join-requests/:r/avatar", A, &S::joinRequestAvatar),
        // Members
        r("GET", "/ensembles/:e/members", M, &S::listMembers),
        r("PATCH", "/ensembles/:e/members/:m", A, &S::patchMember),
        r("DELETE", "/ensembles/:e/members/:m", A, &S::deleteMember),
        r("PUT", "/ensembles/:e/members/:m/parts", A, &S::putMemberParts),
        r("PUT", "/ensembles/:e/members/:m/setlists", A, &S::putMemberSetlists),
        r("GET", "/ensembles/:e/members/:m/avatar", M, &S::memberAvatar),
        // Content
        r("GET", "/ensembles/:e/parts", M, &S::listParts),
        r("POST", "/ensembles/:e/parts", A, &S::createPart),
        r("POST", "/ensembles/:e/parts/reorder", A, &S::reorderParts),
        r("PATCH", "/ensembles/:e/parts/:p", A, &S::patchPart),
        r("DELETE", "/ensembles/:e/parts/:p", A, &S::deletePart),
        r("GET", "/ensembles/:e/titles", M, &S::listTitles),
        r("POST", "/ensembles/:e/titles", A, &S::createTitle),
        r("GET", "/ensembles/:e/titles/:t", M, &S::getTitle),
        r("PATCH", "/ensembles/:e/titles/:t", A, &S::patchTitle),
        r("DELETE", "/ensembles/:e/titles/:t", A, &S::deleteTitle),
        r("PUT", "/ensembles/:e/titles/:t/tacets/:p", A, &S::putTacet),
        r("DELETE", "/ensembles/:e/titles/:t/tacets/:p", A, &S::deleteTacet),
        r("PUT", "/ensembles/:e/titles/:t/files/:p", A, &S::putFile),
        r("DELETE", "/ensembles/:e/titles/:t/files/:p", A, &S::deleteFile),
        r("POST", "/ensembles/:e/blobs", A, &S::uploadBlob),
        r("GET", "/ensembles/:e/setlists", M, &S::listSetlists),
        r("POST", "/ensembles/:e/setlists", A, &S::createSetlist),
        r("GET", "/ensembles/:e/setlists/:s", M, &S::getSetlist),
        r("PATCH", "/ensembles/:e/setlists/:s", A, &S::patchSetlist),
        r("DELETE", "/ensembles/:e/setlists/:s", A, &S::deleteSetlist),
        r("PUT", "/ensembles/:e/setlists/:s/items", A, &S::putSetlistItems),
        // Sync
        r("GET", "/ensembles/:e/sync/preview", M, &S::syncPreview),
        r("GET", "/ensembles/:e/sync", M, &S::syncSnapshot),
        r("GET", "/files/:f/download", U, &S::downloadFile),
    };
    return table;
}

QJsonObject FakeEnsembleServer::userJson(const User &user) const
{
    // The password is not among the fields, as this object goes out to clients in the login and
    // /me replies.
    return {{QStringLiteral("id"), user.id},
            {QStringLiteral("email"), user.email},
            {QStringLiteral("display_name"), user.displayName},
            {QStringLiteral("avatar_id"), user.avatarId},
            {QStringLiteral("email_verified"), user.verified}};
}

HttpResponse FakeEnsembleServer::loginReply(const Session &session)
{
    // The lookup can give null, in which case the reply carries an empty user object beside the
    // tokens.
    const User *user = m_state.user(session.userId);
    return jsonResponse({{QStringLiteral("access_token"), session.accessToken},
                         {QStringLiteral("refresh_token"), session.refreshToken},
                         {QStringLiteral("user"), user ? userJson(*user) : QJsonObject()}});
}

// ---- Accounts

HttpResponse FakeEnsembleServer::health(Call &)
{
    return jsonResponse({{QStringLiteral("status"), QStringLiteral("ok")}});
}

HttpResponse FakeEnsembleServer::login(Call &c)
{
    const User *user = m_state.userByEmail(c.text("email"));
    // An unknown address and a wrong password get the same answer, so the reply does not tell them
    // apart. The device id is looked at only after that, and the session is then issued for this
    // user and device.
    if (!user || user->password != c.text("password"))
        return errorResponse(401, QStringLiteral("invalid_credentials"), QStringLiteral("Wrong e-mail or password"));
    if (c.text("device_id").isEmpty())
        return invalid(QStringLiteral("device_id is required"));
    return loginReply(issueSession(user->id, c.text("device_id")));
}

void FakeEnsembleServer::sendCode(QHash<QString, QString> &codes, const QString &email, const QString &purpose)
{
    const QString code = sixDigits();
    // insert() replaces an earlier code for the address, so only the newest one works. The code
    // leaves through the mailSent signal and not in a reply, so a test has to listen there.
    // Callers pass the address in lower case, the form in which registerComplete and passwordReset
    // look it up.
    codes.insert(email, code);
    Q_EMIT mailSent(email, purpose, code);
}

HttpResponse FakeEnsembleServer::registerBegin(Call &c)
{
    const QString email = c.text("email");
    if (email.isEmpty() || !email.contains(QLatin1Char('@')) || c.text("password").size() < 8)
        return invalid(QStringLiteral("A valid e-mail and a password of at least 8 characters are needed"));
    if (m_state.userByEmail(email))
        return errorResponse(409, QStringLiteral("email_taken"), QStringLiteral("This e-mail is already registered"));
    // Beginning again with the same address, in whatever case, replaces the earlier attempt. That
    // leaves at most one pending entry for registerComplete to find, with the latest password and
    // name.
    m_state.pendingUsers.removeIf([&](const User &u) { return u.email.compare(email, Qt::CaseInsensitive) == 0; });
    m_state.pendingUsers.append(User{{}, email, c.text("password"), c.text("display_name"), false, {}});
    sendCode(m_state.registrationCodes, email.toLower(), QStringLiteral("registration"));
    return ok();
}

HttpResponse FakeEnsembleServer::registerResend(Call &c)
{
    const QString email = c.text("email").toLower();
    // A new code goes out only while a registration is waiting for this address, but the answer is
    // ok either way.
    if (m_state.registrationCodes.contains(email))
        sendCode(m_state.registrationCodes, email, QStringLiteral("registration"));
    return ok();
}

HttpResponse FakeEnsembleServer::registerComplete(Call &c)
{
    const QString email = c.text("email");
    const QString code = m_state.registrationCodes.value(email.toLower());
    // value() gives an empty text for an address without a code; without the isEmpty() test, a
    // request with an empty code would match it.
    if (code.isEmpty() || code != c.text("code"))
        return errorResponse(400, QStringLiteral("invalid_code"), QStringLiteral("The code is wrong or has expired"));
    // The entry is copied because it is removed from the pending list before addUser() needs its
    // fields. The code is removed as well, so it works once.
    User pending;
    for (const User &u : std::as_const(m_state.pendingUsers)) {
        if (u.email.compare(email, Qt::CaseInsensitive) == 0)
            pending = u;
    }
    m_state.pendingUsers.removeIf([&](const User &u) { return u.email.compare(email, Qt::CaseInsensitive) == 0; });
    m_state.registrationCodes.remove(email.toLower());
    const QString id = addUser(pending.email, pending.password, pending.displayName);
    // Completing the registration also signs the user in: the reply has the same shape as that of
    // login.
    return loginReply(issueSession(id, c.text("device_id")));
}

HttpResponse FakeEnsembleServer::passwordForgot(Call &c)
{
    // The same answer whether or not the address is known.
    if (m_state.userByEmail(c.text("email")))
        sendCode(m_state.resetCodes, c.text("email").toLower(), QStringLiteral("password reset"));
    return ok();
}

HttpResponse FakeEnsembleServer::passwordReset(Call &c)
{
    const QString email = c.text("email");
    const QString code = m_state.resetCodes.value(email.toLower());
    User *user = m_state.userByEmail(email);
    // An unknown address, an address without a code and a wrong code all get the same reply. The
    // isEmpty() test again keeps an empty code from matching an address that has none.
    if (!user || code.isEmpty() || code != c.text("code"))
        return errorResponse(400, QStringLiteral("invalid_code"), QStringLiteral("The code is wrong or has expired"));
    // Tested after the code but before the code is removed, so a password that is too short leaves
    // the code usable for another try.
    if (c.text("password").size() < 8)
        return invalid(QStringLiteral("The password needs at least 8 characters"));
    m_state.resetCodes.remove(email.toLower());
    user->password = c.text("password");
    const QString userId = user->id;
    // A reset signs the user out everywhere: all sessions go, and one new session is issued for
    // the device that asked. It has to be issued after this removal or it would be dropped too.
    m_state.sessions.removeIf([&](const Session &s) { return s.userId == userId; });
    return loginReply(issueSession(userId, c.text("device_id")));
}

HttpResponse FakeEnsembleServer::logout(Call &c)
{
    // The session is found by its refresh token, so the route needs no access token and can be
    // public. A token that matches nothing still gets ok.
    m_state.sessions.removeIf([&](const Session &s) { return s.refreshToken == c.text("refresh_token"); });
    return ok();
}

HttpResponse FakeEnsembleServer::refresh(Call &c)
{
    for (Session &s : m_state.sessions) {
        // An empty token is turned away before the comparison, so it cannot match a session whose
        // own token is empty. An ended session is not renewed.
        if (!s.ended && !c.text("refresh_token").isEmpty() && s.refreshToken == c.text("refresh_token")) {
            // Both tokens are replaced, so a refresh token works once and the client must store
            // the new pair. The access token gets a new term of 3600 seconds, one hour. The
            // session entry itself stays, and with it the user it belongs to.
            s.accessToken = newToken();
            s.refreshToken = newToken();
            s.accessExpires = QDateTime::currentDateTimeUtc().addSecs(3600);
            return jsonResponse({{QStringLiteral("access_token"), s.accessToken},
                                 {QStringLiteral("refresh_token"), s.refreshToken}});
        }
    }
    return errorResponse(401, QStringLiteral("invalid_refresh_token"), QStringLiteral("Sign in again"));
}

HttpResponse FakeEnsembleServer::getMe(Call &c)
{
    return jsonResponse(userJson(*c.user));
}

HttpResponse FakeEnsembleServer::patchMe(Call &c)
{
    // Trimmed before the test, so a name of blanks only is refused and the old one stays.
    const QString name = c.text("display_name").trimmed();
    if (name.isEmpty())
        return invalid(QStringLiteral("The name is empty"));
    c.user->displayName = name;
    return jsonResponse(userJson(*c.user));
}

HttpResponse FakeEnsembleServer::deleteMe(Call &c)
{
    // The password is asked for again although the caller is already signed in.
    if (c.text("password") != c.user->password)
        return errorResponse(403, QStringLiteral("wrong_password"), QStringLiteral("The password is wrong"));
    QJsonArray soleAdminOf;
    for (Ensemble &e : m_state.ensembles) {
        const Member *m = e.member(c.user->id);
        // Collects the ensembles that would lose their only admin while others remain. With one
        // admin and three users the ensemble blocks the deletion; with two admins, or with the
        // caller as its only member, it does not.
        if (m && m->role == QLatin1String("admin") && adminCount(e) == 1 && e.members.size() > 1)
            soleAdminOf.append(QJsonObject{{QStringLiteral("id"), e.id}, {QStringLiteral("name"), e.name}});
    }
    // Nothing has been changed up to here, so a refusal leaves the account whole. The ensembles in
    // the way are listed in the error by id and name.
    if (!soleAdminOf.isEmpty())
        return errorResponse(409, QStringLiteral("sole_admin"), QStringLiteral("Hand over the ensembles you run first"),
                             QJsonObject{{QStringLiteral("ensembles"), soleAdminOf}});
    // Copied so that the removals below do not read the id through c.user while the list of users
    // is itself being changed.
    const QString userId = c.user->id;
    for (Ensemble &e : m_state.ensembles)
        e.members.removeIf([&](const Member &m) { return m.userId == userId; });
    // Runs after the memberships are gone: an ensemble in which the user was alone is empty by now
    // and goes with the account.
    m_state.ensembles.removeIf([](const Ensemble &e) { return e.members.isEmpty(); });
    m_state.sessions.removeIf([&](const Session &s) { return s.userId == userId; });
    m_state.users.removeIf([&](const User &u) { return u.id == userId; });
    return ok();
}

HttpResponse FakeEnsembleServer::putMyAvatar(Call &c)
{
    if (c.request.body.isEmpty())
        return invalid(QStringLiteral("The picture is empty"));
    // The user keeps only the id of the picture, from which getMyAvatar builds the storage
    // address.
    c.user->avatarId = addAvatar(c.request.body);
    return jsonResponse({{QStringLiteral("avatar_id"), c.user->avatarId}});
}

namespace {
// The avatar and download handlers answer with this instead of the bytes, so a client has to
// follow the Location header to the storage address.
HttpResponse redirectTo(const QString &url)
{
    return HttpResponse{302, {}, {}, {{"Location", url.toUtf8()}}};
}
} // namespace

HttpResponse FakeEnsembleServer::getMyAvatar(Call &c)
{
    if (c.user->avatarId.isEmpty())
        return notFound(QStringLiteral("picture"));
    return redirectTo(storageUrl() + QStringLiteral("/avatars/") + c.user->avatarId + QStringLiteral("?sig=") +
                      m_storageSecret);
}

// ---- Ensembles

HttpResponse FakeEnsembleServer::listEnsembles(Call &c)
{
    QJsonArray out;
    for (Ensemble &e : m_state.ensembles) {
        // Ensembles without the caller are skipped, and the role sent is the caller's own in each
        // one.
        if (const Member *m = e.member(c.user->id))
            out.append(ensembleJson(e, m->role));
    }
    return jsonResponse({{QStringLiteral("ensembles"), out}});
}

HttpResponse FakeEnsembleServer::createEnsemble(Call &c)
{
    const QString name = c.text("name").trimmed();
    if (name.isEmpty())
        return invalid(QStringLiteral("The name is empty"));
    const QString id = addEnsemble(name, c.user->id);
    // addEnsemble returns only the id, so the entry is looked up again to set the e-mail, which is
    // not among its arguments.
    Ensemble *e = m_state.ensemble(id);
    e->email = c.text("email");
    return jsonResponse(ensembleJson(*e, QStringLiteral("admin")), 201);
}

HttpResponse FakeEnsembleServer::patchEnsemble(Call &c)
{
    // Only the fields present in the body change. A blank name is refused before the e-mail is
    // handled, so a 400 leaves both as they were.
    if (c.body.contains(QStringLiteral("name"))) {
        if (c.text("name").trimmed().isEmpty())
            return invalid(QStringLiteral("The name is empty"));
        c.ensemble->name = c.text("name").trimmed();
    }
    // Unlike the name, the e-mail may be emptied; ensembleJson then sends null for it.
    if (c.body.contains(QStringLiteral("email")))
        c.ensemble->email = c.text("email");
    return jsonResponse(ensembleJson(*c.ensemble, c.member->role));
}

HttpResponse FakeEnsembleServer::deleteEnsemble(Call &c)
{
    // Copied because c.ensemble refers to the very entry that is removed next; neither it nor
    // c.member may be used after that.
    const QString id = c.ensemble->id;
    m_state.ensembles.removeIf([&](const Ensemble &e) { return e.id == id; });
    return ok();
}

HttpResponse FakeEnsembleServer::leaveEnsemble(Call &c)
{
    // A sole admin may go only when nobody would stay behind: one admin and two users gives 409, a
    // lone admin may leave, and with two admins either one may.
    if (c.member->role == QLatin1String("admin") && adminCount(*c.ensemble) == 1 && c.ensemble->members.size() > 1)
        return errorResponse(409, QStringLiteral("last_admin"),
                             QStringLiteral("Make someone else an admin before you leave"));
    const QString userId = c.user->id;
    c.ensemble->members.removeIf([&](const Member &m) { return m.userId == userId; });
    return ok();
}

HttpResponse FakeEnsembleServer::activateEnsemble(Call &c)
{
    // The device can be null; the request then succeeds without recording an active ensemble.
    if (c.device)
        c.device->activeEnsembleId = c.ensemble->id;
    return ok();
}

HttpResponse FakeEnsembleServer::putEnsembleAvatar(Call &c)
{
    if (c.request.body.isEmpty())
        return invalid(QStringLiteral("The picture is empty"));
    c.ensemble->avatarId = addAvatar(c.request.body);
    return jsonResponse({{QStringLiteral("avatar_id"), c.ensemble->avatarId}});
}

HttpResponse FakeEnsembleServer::getEnsembleAvatar(Call &c)
{
    if (c.ensemble->avatarId.isEmpty())
        return notFound(QStringLiteral("picture"));
    return redirectTo(storageUrl() + QStringLiteral("/avatars/") + c.ensemble->avatarId + QStringLiteral("?sig=") +
                      m_storageSecret);
}

HttpResponse FakeEnsembleServer::subscription(Call &c)
{
    // Sends the limits of the current tier next to the full list of tiers, so a client can compare
    // them without another request.
    return jsonResponse({{QStringLiteral("tier"), c.ensemble->tier},
                         {QStringLiteral("status"), QStringLiteral("active")},
                         {QStringLiteral("current"), tierJson(c.ensemble->tier)},
                         {QStringLiteral("available_tiers"), QJsonArray{tierJson(QStringLiteral("free")),
                                                                        tierJson(QStringLiteral("pro"))}}});
}

HttpResponse FakeEnsembleServer::usage(Call &c)
{
    qint64 bytes = 0;
    // Storage is counted per distinct blob: if two titles both use the same blob of 300 bytes, 300
    // is added once, not 600.
    QSet<QString> counted;
    for (const Title &t : std::as_const(c.ensemble->titles)) {
        for (const File &f : t.files) {
            if (!counted.contains(f.blobSha)) {
                counted.insert(f.blobSha);
                bytes += f.sizeBytes;
            }
        }
    }
    const QJsonObject tier = tierJson(c.ensemble->tier);
    // Guests have a limit of their own, so they are taken out of the member count: 8 entries with
    // 2 guests are reported as 6 members and 2 guests.
    const auto guests = std::count_if(c.ensemble->members.cbegin(), c.ensemble->members.cend(),
                                      [](const Member &m) { return m.role == QLatin1String("guest"); });
    return jsonResponse(
        {{QStringLiteral("storage"), QJsonObject{{QStringLiteral("used_bytes"), bytes},
                                                 {QStringLiteral("limit_bytes"), tier.value(QStringLiteral("max_storage_bytes"))}}},
         {QStringLiteral("members"), QJsonObject{{QStringLiteral("count"), c.ensemble->members.size() - guests},
                                                 {QStringLiteral("limit"), tier.value(QStringLiteral("max_members"))}}},
         {QStringLiteral("guests"), QJsonObject{{QStringLiteral("count"), qint64(guests)},
                                                {QStringLiteral("limit"), tier.value(QStringLiteral("max_guests"))}}}});
}

// ---- Invitations and join requests

HttpResponse FakeEnsembleServer::myInvites(Call &c)
{
    QJsonArray out;
    for (const Ensemble &e : std::as_const(m_state.ensembles)) {
        for (const Invite &i : e.invites) {
            // Invitations are matched by address, ignoring case, because they are stored with an
            // e-mail and not a user id. Those already accepted or declined are left out.
            if (i.status == QLatin1String("pending") && i.email.compare(c.user->email, Qt::CaseInsensitive) == 0)
                out.append(QJsonObject{{QStringLiteral("id"), i.id},
                                       {QStringLiteral("ensemble_name"), e.name},
                                       {QStringLiteral("role"), i.role}});
        }
    }
    return jsonResponse({{QStringLiteral("invites"), out}});
}

HttpResponse FakeEnsembleServer::acceptInvite(Call &c)
{
    for (Ensemble &e : m_state.ensembles) {
        for (Invite &i : e.invites) {
            // The address must match as well as the id, so somebody else's invitation looks like
            // an unknown one. Accepting the same invitation a second time also gives 404, since it
            // is no longer pending.
            if (i.id == c.param(0) && i.status == QLatin1String("pending")
                && i.email.compare(c.user->email, Qt::CaseInsensitive) == 0) {
                i.status = QStringLiteral("accepted");
                // Someone who is already a member keeps their present role; the invitation is only
                // marked as accepted.
                if (!e.member(c.user->id))
                    addMember(e.id, c.user->id, i.role);
                return ok();
            }
        }
    }
    return notFound(QStringLiteral("invitation"));
}

HttpResponse FakeEnsembleServer::declineInvite(Call &c)
{
    for (Ensemble &e : m_state.ensembles) {
        for (Invite &i : e.invites) {
            if (i.id == c.param(0) && i.email.compare(c.user->email, Qt::CaseInsensitive) == 0) {
                i.status = QStringLiteral("declined");
                return ok();
            }
        }
    }
    return notFound(QStringLiteral("invitation"));
}

HttpResponse FakeEnsembleServer::myJoinRequests(Call &c)
{
    QJsonArray out;
    for (const Ensemble &e : std::as_const(m_state.ensembles)) {
        for (const JoinRequest &r : e.joinRequests) {
            // acceptJoinRequest and rejectJoinRequest both remove the entry, so what is found here
            // is still undecided.
            if (r.userId == c.user->id)
                out.append(QJsonObject{{QStringLiteral("id"), r.id}, {QStringLiteral("ensemble_name"), e.name}});
        }
    }
    return jsonResponse({{QStringLiteral("requests"), out}});
}

HttpResponse FakeEnsembleServer::redeemJoinCode(Call &c)
{
    const QString code = c.text("code");
    for (Ensemble &e : m_state.ensembles) {
        // The empty test keeps a request without a code from matching an ensemble whose joinCode
        // is empty.
        if (code.isEmpty() || e.joinCode != code)
            continue;
        if (e.member(c.user->id))
            return errorResponse(409, QStringLiteral("already_member"), QStringLiteral("You are already in this ensemble"));
        // Sending the code again while a request is waiting returns the id of that request instead
        // of filing a second one.
        for (const JoinRequest &r : std::as_const(e.joinRequests)) {
            if (r.userId == c.user->id)
                return jsonResponse({{QStringLiteral("id"), r.id}, {QStringLiteral("ensemble_name"), e.name}});
        }
        // The code alone does not make anyone a member: it files a request, which
        // acceptJoinRequest turns into a membership with the role an admin picks.
        e.joinRequests.append(JoinRequest{newId("r"), c.user->id});
        return jsonResponse({{QStringLiteral("id"), e.joinRequests.last().id}, {QStringLiteral("ensemble_name"), e.name}});
    }
    return errorResponse(404, QStringLiteral("invalid_code"), QStringLiteral("No ensemble has this code"));
}

HttpResponse FakeEnsembleServer::getJoinToken(Call &c)
{
    // expires_at is always null here: the code stays good until newJoinToken replaces it.
    return jsonResponse({{QStringLiteral("code"), c.ensemble->joinCode}, {QStringLiteral("expires_at"), QJsonValue::Null}});
}

HttpResponse FakeEnsembleServer::newJoinToken(Call &c)
{
    // redeemJoinCode compares with the current code only, so the previous one stops working at
    // once. Requests already filed with it stay.
    c.ensemble->joinCode = newJoinCode();
    return getJoinToken(c);
}

HttpResponse FakeEnsembleServer::listInvites(Call &c)
{
    QJsonArray out;
    // Lists invitations of every status, unlike myInvites, which shows the invited user the
    // pending ones only.
    for (const Invite &i : std::as_const(c.ensemble->invites))
        out.append(QJsonObject{{QStringLiteral("id"), i.id},
                               {QStringLiteral("email"), i.email},
                               {QStringLiteral("role"), i.role},
                               {QStringLiteral("status"), i.status}});
    return jsonResponse({{QStringLiteral("invites"), out}});
}

HttpResponse FakeEnsembleServer::createInvite(Call &c)
{
    // An address passes if it contains an @; the role must be one of the three that validRole
    // knows.
    if (!c.text("email").contains(QLatin1Char('@')) || !validRole(c.text("role")))
        return invalid(QStringLiteral("An e-mail and a role are needed"));
    c.ensemble->invites.append(Invite{newId("i"), c.text("email"), c.text("role"), QStringLiteral("pending")});
    // A reference into the list, valid only as long as nothing more is added before the reply is
    // built.
    const Invite &i = c.ensemble->invites.last();
    return jsonResponse({{QStringLiteral("id"), i.id},
                         {QStringLiteral("email"), i.email},
                         {QStringLiteral("role"), i.role},
                         {QStringLiteral("status"), i.status}},
                        201);
}

HttpResponse FakeEnsembleServer::revokeInvite(Call &c)
{
    // param(0) is the ensemble, so the invitation is param(1). removeIf returns how many entries
    // went, and 0 becomes a 404.
    const auto removed = c.ensemble->invites.removeIf([&](const Invite &i) { return i.id == c.param(1); });
    return removed ? ok() : notFound(QStringLiteral("invitation"));
}

HttpResponse FakeEnsembleServer::listJoinRequests(Call &c)
{
    QJsonArray out;
    for (const JoinRequest &r : std::as_const(c.ensemble->joinRequests)) {
        // The user may be gone, as deleteMe does not clear join requests; such a request is still
        // listed, with empty texts for the person.
        const User *u = m_state.user(r.userId);
        out.append(QJsonObject{{QStringLiteral("id"), r.id},
                               {QStringLiteral("email"), u ? u->email : QString()},
                               {QStringLiteral("display_name"), u ? u->displayName : QString()},
                               {QStringLiteral("avatar_id"), u ? u->avatarId : QString()}});
    }
    return jsonResponse({{QStringLiteral("requests"), out}});
}

HttpResponse FakeEnsembleServer::acceptJoinRequest(Call &c)
{
    const QString role = c.text("role");
    // Tested before the request is looked up, so an unknown role leaves the request waiting.
    if (!validRole(role))
        return invalid(QStringLiteral("Unknown role"));
    for (const JoinRequest &r : std::as_const(c.ensemble->joinRequests)) {
        if (r.id != c.param(1))
            continue;
        // Both ids are copied because the removal below invalidates r, which refers into that
        // list. The loop must not go on after it either, which the return ensures.
        const QString userId = r.userId;
        const QString ensembleId = c.ensemble->id;
        c.ensemble->joinRequests.removeIf([&](const JoinRequest &x) { return x.id == c.param(1); });
        const QString memberId = addMember(ensembleId, userId, role);
        return jsonResponse({{QStringLiteral("member_id"), memberId}});
    }
    return notFound(QStringLiteral("join request"));
}

HttpResponse FakeEnsembleServer::rejectJoinRequest(Call &c)
{
    // Nothing is kept of a rejected request, so the same user can file a new one with the code.
    const auto removed = c.ensemble->joinRequests.removeIf([&](const JoinRequest &r) { return r.id == c.param(1); });
    return removed ? ok() : notFound(QStringLiteral("join request"));
}

HttpResponse FakeEnsembleServer::joinRequestAvatar(Call &c)
{
    for (const JoinRequest &r : std::as_const(c.ensemble->joinRequests)) {
        const User *u = m_state.user(r.userId);
        // An unknown request, a user who no longer exists and a user without a picture all end in
        // the same 404.
        if (r.id == c.param(1) && u && !u->avatarId.isEmpty())
            return redirectTo(storageUrl() + QStringLiteral("/avatars/") + u->avatarId + QStringLiteral("?sig=") +
                              m_storageSecret);
    }
    return notFound(QStringLiteral("picture"));
}

// ---- Members

HttpResponse FakeEnsembleServer::listMembers(Call &c)
{
    QJsonArray out;
    for (const Member &m : std::as_const(c.ensemble->members)) {
        const User *u = m_state.user(m.userId);
        // The display name comes from the membership, where patchMember can change it for this
        // ensemble alone; the e-mail and picture come from the account and are empty if that is
        // gone.
        out.append(QJsonObject{{QStringLiteral("id"), m.id},
                               {QStringLiteral("email"), u ? u->email : QString()},
                               {QStringLiteral("role"), m.role},
                               {QStringLiteral("display_name"), m.displayName},
                               {QStringLiteral("status"), m.status},
                               {QStringLiteral("last_synced_at"), textOrNull(m.lastSyncedAt)},
                               {QStringLiteral("part_ids"), texts(m.partIds)},
                               {QStringLiteral("setlist_ids"), texts(m.setlistIds)},
                               {QStringLiteral("avatar_id"), u ? u->avatarId : QString()}});
    }
    return jsonResponse({{QStringLiteral("members"), out}});
}

namespace {
// The pointer leads into the ensemble's own list, so changes through it are stored, and it must
// not be used once members have been added or removed. Null means that the id is not in this
// ensemble.
Member *memberById(Ensemble &e, const QString &id)
{
    for (Member &m : e.members) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}
} // namespace

HttpResponse FakeEnsembleServer::patchMember(Call &c)
{
    Member *m = memberById(*c.ensemble, c.param(1));
    if (!m)
        return notFound(QStringLiteral("member"));
    if (c.body.contains(QStringLiteral("role"))) {
        const QString role = c.text("role");
        // Both role tests come before anything is written, so a refused request leaves the display
        // name unchanged too.
        if (!validRole(role))
            return invalid(QStringLiteral("Unknown role"));
        // Only taking the role away from the last admin is refused; setting an admin to "admin"
        // again passes.
        if (m->role == QLatin1String("admin") && role != QLatin1String("admin") && adminCount(*c.ensemble) == 1)
            return errorResponse(409, QStringLiteral("last_admin"), QStringLiteral("An ensemble needs an admin"));
        m->role = role;
    }
    if (c.body.contains(QStringLiteral("display_name")))
        m->displayName = c.text("display_name").trimmed();
    return ok();
}

HttpResponse FakeEnsembleServer::deleteMember(Call &c)
{
    Member *m = memberById(*c.ensemble, c.param(1));
    if (!m)
        return notFound(QStringLiteral("member"));
    // Stricter than leaveEnsemble: the last admin cannot be removed here even when alone in the
    // ensemble.
    if (m->role == QLatin1String("admin") && adminCount(*c.ensemble) == 1)
        return errorResponse(409, QStringLiteral("last_admin"), QStringLiteral("An ensemble needs an admin"));
    // Copied because m points into the list that removeIf is about to rearrange.
    const QString id = m->id;
    c.ensemble->members.removeIf([&](const Member &x) { return x.id == id; });
    return ok();
}

HttpResponse FakeEnsembleServer::putMemberParts(Call &c)
{
    Member *m = memberById(*c.ensemble, c.param(1));
    if (!m)
        return notFound(QStringLiteral("member"));
    // The list replaces the old one as a whole, so an empty array takes away all of the member's
    // parts.
    if (!isTextList(c.body.value(QStringLiteral("part_ids"))))
        return invalid(QStringLiteral("part_ids must be a list of ids"));
    const QStringList ids = textList(c.body.value(QStringLiteral("part_ids")));
    // Every id is checked before the assignment, so one unknown part leaves the old list
    // untouched.
    for (const QString &id : ids) {
        if (!c.ensemble->part(id))
            return invalid(QStringLiteral("Unknown part"));
    }
    m->partIds = ids;
    touch(*c.ensemble);
    return ok();
}

HttpResponse FakeEnsembleServer::putMemberSetlists(Call &c)
{
    Member *m = memberById(*c.ensemble, c.param(1));
    if (!m)
        return notFound(QStringLiteral("member"));
    if (!isTextList(c.body.value(QStringLiteral("setlist_ids"))))
        return invalid(QStringLiteral("setlist_ids must be a list of ids"));
    const QStringList ids = textList(c.body.value(QStringLiteral("setlist_ids")));
    // As in putMemberParts, one unknown id refuses the request before anything is stored.
    for (const QString &id : ids) {
        if (!c.ensemble->setlist(id))
            return invalid(QStringLiteral("Unknown setlist"));
    }
    // For a guest this decides which setlists the list, detail and sync endpoints show, through
    // seesSetlist.
    m->setlistIds = ids;
    touch(*c.ensemble);
    return ok();
}

HttpResponse FakeEnsembleServer::memberAvatar(Call &c)
{
    const Member *m = memberById(*c.ensemble, c.param(1));
    // An unknown member, a missing account and an account without a picture share one 404.
    const User *u = m ? m_state.user(m->userId) : nullptr;
    if (!u || u->avatarId.isEmpty())
        return notFound(QStringLiteral("picture"));
    return redirectTo(storageUrl() + QStringLiteral("/avatars/") + u->avatarId + QStringLiteral("?sig=") +
                      m_storageSecret);
}

// ---- Content

HttpResponse FakeEnsembleServer::listParts(Call &c)
{
    QJsonArray out;
    // The position in the list becomes order_index, so the first part has 0.
    for (qsizetype i = 0; i < c.ensemble->parts.size(); ++i)
        out.append(partJson(c.ensemble->parts[i], int(i)));
    return jsonResponse({{QStringLiteral("parts"), out}});
}

HttpResponse FakeEnsembleServer::createPart(Call &c)
{
    const QString name = c.text("name").trimmed();
    if (name.isEmpty())
        return invalid(QStringLiteral("The name is empty"));
    const QString id = addPart(c.ensemble->id, name);
    // The new part is reported with the last position: with four parts after the addition its
    // order_index is 3.
    return jsonResponse(partJson(*c.ensemble->part(id), int(c.ensemble->parts.size() - 1)), 201);
}

HttpResponse FakeEnsembleServer::patchPart(Call &c)
{
    Part *p = c.ensemble->part(c.param(1));
    if (!p)
        return notFound(QStringLiteral("part"));
    if (c.text("name").trimmed().isEmpty())
        return invalid(QStringLiteral("The name is empty"));
    p->name = c.text("name").trimmed();
    touch(*c.ensemble);
    // Stamped after touch(), with the version the ensemble then has. syncPreview counts an entry
    // only when its version is above the client's cursor, so a change without a stamp would not
    // show up there. The other handlers that edit a part, title or setlist follow the same order.
    p->version = c.ensemble->version;
    return ok();
}

HttpResponse FakeEnsembleServer::deletePart(Call &c)
{
    const QString id = c.param(1);
    if (!c.ensemble->part(id))
        return notFound(QStringLiteral("part"));
    c.ensemble->parts.removeIf([&](const Part &p) { return p.id == id; });
    touch(*c.ensemble);
    for (Title &t : c.ensemble->titles) {
        // Titles that lose a file or a tacet with the part get the new version, the others keep
        // theirs. The two removals are joined with + so that both run; with || a removed file
        // would leave the tacet in place.
        if (t.files.removeIf([&](const File &f) { return f.partId == id; }) + t.tacets.remove(id) > 0)
            t.version = c.ensemble->version;
    }
    // Members must not keep the id either, since syncSnapshot sends their partIds as they are.
    for (Member &m : c.ensemble->members)
        m.partIds.removeAll(id);
    return ok();
}

HttpResponse FakeEnsembleServer::reorderParts(Call &c)
{
    if (!isTextList(c.body.value(QStringLiteral("part_ids"))))
        return invalid(QStringLiteral("part_ids must be a list of ids"));
    const QStringList ids = textList(c.body.value(QStringLiteral("part_ids")));
    QStringList current;
    for (const Part &p : std::as_const(c.ensemble->parts))
        current.append(p.id);
    // Sorted copies are compared to see whether both lists hold the same ids equally often. With
    // parts a and b, [b, a] passes, while [a], [a, a] and [a, b, c] are refused.
    QStringList sortedIds = ids, sortedCurrent = current;
    sortedIds.sort();
    sortedCurrent.sort();
    if (sortedIds != sortedCurrent)
        return invalid(QStringLiteral("part_ids must name every part once"));
    QList<Part> reordered;
    // The lookup cannot give null, because the ids were just shown to be exactly those of the
    // parts. The parts are copied, so the old list stays intact until it is replaced below.
    for (const QString &id : ids)
        reordered.append(*c.ensemble->part(id));
    touch(*c.ensemble);
    // Every part is stamped, even one that kept its place, so syncPreview reports all of them
    // after a reorder.
    for (Part &p : reordered)
        p.version = c.ensemble->version;
    c.ensemble->parts = reordered;
    return ok();
}

HttpResponse FakeEnsembleServer::listTitles(Call &c)
{
    QJsonArray out;
    // Removed titles are included, marked by their deleted flag.
    for (const Title &t : std::as_const(c.ensemble->titles))
        out.append(titleJson(t));
    return jsonResponse({{QStringLiteral("titles"), out}});
}

HttpResponse FakeEnsembleServer::getTitle(Call &c)
{
    // A removed title is still found here and comes back with empty files and tacets, whereas
    // patchTitle treats it as unknown.
    const Title *t = c.ensemble->title(c.param(1));
    if (!t)
        return notFound(QStringLiteral("title"));
    QJsonArray files;
    for (const File &f : t->files)
        files.append(fileJson(*t, f));
    return jsonResponse({{QStringLiteral("title"), titleJson(*t)},
                         {QStringLiteral("files"), files},
                         {QStringLiteral("tacets"), tacetsJson(*t)}});
}

HttpResponse FakeEnsembleServer::createTitle(Call &c)
{
    const QString name = c.text("name").trimmed();
    if (name.isEmpty())
        return invalid(QStringLiteral("The name is empty"));
    const QString id = addTitle(c.ensemble->id, name);
    return jsonResponse(titleJson(*c.ensemble->title(id)), 201);
}

HttpResponse FakeEnsembleServer::patchTitle(Call &c)
{
    Title *t = c.ensemble->title(c.param(1));
    // A removed title cannot be renamed; it gets the same 404 as an unknown id.
    if (!t || t->deleted)
        return notFound(QStringLiteral("title"));
    if (c.text("name").trimmed().isEmpty())
        return invalid(QStringLiteral("The name is empty"));
    t->name = c.text("name").trimmed();
    touch(*c.ensemble);
    t->version = c.ensemble->version;
    return ok();
}

HttpResponse FakeEnsembleServer::deleteTitle(Call &c)
{
    Title *t = c.ensemble->title(c.param(1));
    if (!t || t->deleted)
        return notFound(QStringLiteral("title"));
    // Setlists go on naming a removed title.
    t->deleted = true;
    // The entry itself stays, so titleJson goes on sending it with deleted set and both counts at
    // 0. Its blobs are not removed from the store.
    t->files.clear();
    t->tacets.clear();
    touch(*c.ensemble);
    t->version = c.ensemble->version;
    return ok();
}

HttpResponse FakeEnsembleServer::putTacet(Call &c)
{
    Title *t = c.ensemble->title(c.param(1));
    if (!t || t->deleted)
        return notFound(QStringLiteral("title"));
    if (!c.ensemble->part(c.param(2)))
        return notFound(QStringLiteral("part"));
    // insert() overwrites, so sending the tacet again for the same part changes its note. The note
    // may be empty.
    t->tacets.insert(c.param(2), c.text("note"));
    touch(*c.ensemble);
    t->version = c.ensemble->version;
    return ok();
}

HttpResponse FakeEnsembleServer::deleteTacet(Call &c)
{
    Title *t = c.ensemble->title(c.param(1));
    if (!t)
        return notFound(QStringLiteral("title"));
    // Removing a tacet that is not there also ends in ok, and the title is stamped all the same.
    t->tacets.remove(c.param(2));
    touch(*c.ensemble);
    t->version = c.ensemble->version;
    return ok();
}

HttpResponse FakeEnsembleServer::putFile(Call &c)
{
    Title *t = c.ensemble->title(c.param(1));
    if (!t || t->deleted)
        return notFound(QStringLiteral("title"));
    // "shared" becomes an empty slot, which skips the part lookup below and goes out as a null
    // part_id; any other value must be the id of an existing part.
    const QString slot = c.param(2) == kShared ? QString() : c.param(2);
    if (!slot.isEmpty() && !c.ensemble->part(slot))
        return notFound(QStringLiteral("part"));
    const QString sha = c.text("blob_sha256");
    // The file's bytes come first, through uploadBlob; this request only names them by their hash.
    if (!m_state.blobs.contains(sha))
        return errorResponse(404, QStringLiteral("blob_not_found"), QStringLiteral("Upload the file first"));
    // A slot holds one file, so the old one goes before the new one is added. The replacement gets
    // a new id, and a download by the old id then gives 404.
    t->files.removeIf([&](const File &f) { return f.partId == slot; });
    // The size is taken from the stored blob, not from the request.
    t->files.append(File{newId("f"), slot, sha, c.text("filename"), m_state.blobs.value(sha).size()});
    touch(*c.ensemble);
    t->version = c.ensemble->version;
    return jsonResponse(fileJson(*t, t->files.last()));
}

HttpResponse FakeEnsembleServer::deleteFile(Call &c)
{
    Title *t = c.ensemble->title(c.param(1));
    if (!t)
        return notFound(QStringLiteral("title"));
    const QString slot = c.param(2) == kShared ? QString() : c.param(2);
    // Nothing removed means that the slot was empty, which is a 404 and leaves the versions alone.
    // The blob stays in the store, as other files may use it.
    if (t->files.removeIf([&](const File &f) { return f.partId == slot; }) == 0)
        return notFound(QStringLiteral("file"));
    touch(*c.ensemble);
    t->version = c.ensemble->version;
    return ok();
}

HttpResponse FakeEnsembleServer::uploadBlob(Call &c)
{
    // The content type must match exactly, so one with a parameter after it is refused, and the
    // body must begin with the PDF signature.
    if (c.request.header("content-type") != "application/pdf" || !c.request.body.startsWith("%PDF-"))
        return invalid(QStringLiteral("Only PDF files can be stored"));
    const QString sha = sha256Hex(c.request.body);
    // Looked up before the insert, which would make it true in every case. The same bytes give the
    // same hash, so a second upload answers 200 with deduplicated set, and the first one 201.
    const bool known = m_state.blobs.contains(sha);
    m_state.blobs.insert(sha, c.request.body);
    return jsonResponse({{QStringLiteral("sha256"), sha},
                         {QStringLiteral("size_bytes"), c.request.body.size()},
                         {QStringLiteral("deduplicated"), known}},
                        known ? 200 : 201);
}

HttpResponse FakeEnsembleServer::listSetlists(Call &c)
{
    QJsonArray out;
    for (const Setlist &s : std::as_const(c.ensemble->setlists)) {
        // Guests get only the setlists assigned to them, in the ensemble's order.
        if (seesSetlist(*c.member, s))
            out.append(setlistJson(s));
    }
    return jsonResponse({{QStringLiteral("setlists"), out}});
}

HttpResponse FakeEnsembleServer::getSetlist(Call &c)
{
    const Setlist *s = c.ensemble->setlist(c.param(1));
    // A setlist hidden from a guest gives the same 404 as one that does not exist.
    if (!s || !seesSetlist(*c.member, *s))
        return notFound(QStringLiteral("setlist"));
    QJsonArray items;
    // The items keep the setlist's own order and can name removed titles, since deleteTitle leaves
    // setlists alone.
    for (const QString &id : s->titleIds)
        items.append(QJsonObject{{QStringLiteral("title_id"), id}});
    return jsonResponse({{QStringLiteral("setlist"), setlistJson(*s)}, {QStringLiteral("items"), items}});
}

HttpResponse FakeEnsembleServer::createSetlist(Call &c)
{
    const QString name = c.text("name").trimmed();
    if (name.isEmpty())
        return invalid(QStringLiteral("The name is empty"));
    // Starts without titles; putSetlistItems fills it afterwards.
    const QString id = addSetlist(c.ensemble->id, name, {});
    return jsonResponse(setlistJson(*c.ensemble->setlist(id)), 201);
}

HttpResponse FakeEnsembleServer::patchSetlist(Call &c)
{
    Setlist *s = c.ensemble->setlist(c.param(1));
    if (!s)
        return notFound(QStringLiteral("setlist"));
    if (c.text("name").trimmed().isEmpty())
        return invalid(QStringLiteral("The name is empty"));
    s->name = c.text("name").trimmed();
    touch(*c.ensemble);
    s->version = c.ensemble->version;
    return ok();
}

HttpResponse FakeEnsembleServer::deleteSetlist(Call &c)
{
    const QString id = c.param(1);
    // An unknown id stops here, before the members and the version are touched.
    if (c.ensemble->setlists.removeIf([&](const Setlist &s) { return s.id == id; }) == 0)
        return notFound(QStringLiteral("setlist"));
    // Takes the id from every member's list, so that no guest's permission points at a setlist
    // that is gone.
    for (Member &m : c.ensemble->members)
        m.setlistIds.removeAll(id);
    touch(*c.ensemble);
    return ok();
}

HttpResponse FakeEnsembleServer::putSetlistItems(Call &c)
{
    Setlist *s = c.ensemble->setlist(c.param(1));
    if (!s)
        return notFound(QStringLiteral("setlist"));
    if (!isTextList(c.body.value(QStringLiteral("title_ids"))))
        return invalid(QStringLiteral("title_ids must be a list of ids"));
    const QStringList ids = textList(c.body.value(QStringLiteral("title_ids")));
    // All ids are checked before the old items are replaced, so one unknown title leaves the
    // setlist as it was.
    for (const QString &id : ids) {
        if (!c.ensemble->title(id))
            return invalid(QStringLiteral("Unknown title"));
    }
    // Stored as sent: the order is the running order, and a title may appear more than once.
    s->titleIds = ids;
    touch(*c.ensemble);
    s->version = c.ensemble->version;
    return ok();
}

// ---- Sync

namespace {
QString cursorFor(const Ensemble &e)
{
    // A cursor is the ensemble's version behind a "v", so version 7 gives "v7"; versionOf reads it
    // back.
    return QStringLiteral("v%1").arg(e.version);
}

// The version a cursor names; 0 (everything is new) for none or a foreign one.
qint64 versionOf(const QString &cursor)
{
    // Stays false when there is no leading "v" or no number after it: "v12" gives 12, while "12",
    // "vx" and an empty text give 0.
    bool ok = false;
    const qint64 v = cursor.startsWith(QLatin1Char('v')) ? cursor.mid(1).toLongLong(&ok) : 0;
    return ok ? v : 0;
}
} // namespace

HttpResponse FakeEnsembleServer::syncPreview(Call &c)
{
    const QUrlQuery query(QString::fromLatin1(c.request.query));
    // With no usable cursor this is 0, and everything with a version above that counts as changed.
    const qint64 since = versionOf(query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded));
    const Ensemble &e = *c.ensemble;
    qint64 parts = 0, titles = 0, files = 0, setlists = 0, blobBytes = 0, blobCount = 0;
    for (const Part &p : e.parts)
        parts += p.version > since;
    for (const Title &t : e.titles) {
        if (t.version <= since)
            continue;
        ++titles;
        // Files are not compared with the cursor themselves, so a changed title counts all of its
        // files. With since at 4, a title of version 5 with files of 100 and 200 bytes adds 1
        // title, 2 files and 300 bytes; a title of version 4 adds nothing.
        files += t.files.size();
        for (const File &f : t.files) {
            blobBytes += f.sizeBytes;
            ++blobCount;
        }
    }
    // Setlists the caller may not see are left out, so a guest's counts agree with what
    // syncSnapshot would send.
    for (const Setlist &s : e.setlists)
        setlists += s.version > since && seesSetlist(*c.member, s);
    return jsonResponse({{QStringLiteral("changes"), QJsonObject{{QStringLiteral("parts"), parts},
                                                                 {QStringLiteral("titles"), titles},
                                                                 {QStringLiteral("files"), files},
                                                                 {QStringLiteral("setlists"), setlists},
                                                                 {QStringLiteral("total"), parts + titles + files + setlists}}},
                         {QStringLiteral("download"), QJsonObject{{QStringLiteral("blob_bytes"), blobBytes},
                                                                  {QStringLiteral("blob_count"), blobCount}}},
                         {QStringLiteral("to_cursor"), cursorFor(e)}});
}

HttpResponse FakeEnsembleServer::syncSnapshot(Call &c)
{
    const Ensemble &e = *c.ensemble;
    QJsonArray parts, titles, files, setlists, tacets, mySetlists;
    // The snapshot does not look at a cursor: it holds the whole present state each time, and the
    // client works out the difference.
    for (qsizetype i = 0; i < e.parts.size(); ++i)
        parts.append(partJson(e.parts[i], int(i)));
    for (const Title &t : e.titles) {
        // Removed titles are sent too, with deleted set, so a client can drop its own copy.
        titles.append(titleJson(t));
        for (const File &f : t.files)
            files.append(fileJson(t, f));
        // Files and tacets go into flat lists for the whole ensemble; each one names its title, so
        // nothing is lost by not nesting them.
        for (const QJsonValue &tacet : tacetsJson(t))
            tacets.append(tacet);
    }
    for (const Setlist &s : e.setlists) {
        if (!seesSetlist(*c.member, s))
            continue;
        QJsonObject json = setlistJson(s);
        json.insert(QStringLiteral("title_ids"), texts(s.titleIds));
        setlists.append(json);
        // Collected from the visible setlists, not from the member's setlistIds, so for an admin
        // or user it names all of them.
        mySetlists.append(s.id);
    }
    // The one thing a snapshot changes on the server: the time that listMembers shows as
    // last_synced_at.
    c.member->lastSyncedAt = isoTime(QDateTime::currentDateTimeUtc());
    // The cursor names the same version as the version field; handed to syncPreview as since, it
    // asks for what has changed after this snapshot.
    return jsonResponse({{QStringLiteral("version"), e.version},
                         {QStringLiteral("cursor"), cursorFor(e)},
                         {QStringLiteral("parts"), parts},
                         {QStringLiteral("titles"), titles},
                         {QStringLiteral("files"), files},
                         {QStringLiteral("setlists"), setlists},
                         {QStringLiteral("tacets"), tacets},
                         {QStringLiteral("my_parts"), texts(c.member->partIds)},
                         {QStringLiteral("my_setlists"), mySetlists}});
}

HttpResponse FakeEnsembleServer::downloadFile(Call &c)
{
    // The path has no ensemble in it, so the file is searched for in all of them, and the checks
    // on the ensemble are made here by hand.
    for (Ensemble &e : m_state.ensembles) {
        for (const Title &t : std::as_const(e.titles)) {
            for (const File &f : t.files) {
                if (f.id != c.param(0))
                    continue;
                // Membership is tested first, so an outsider gets "forbidden" and does not learn
                // that the ensemble is disabled. Each refusal has its own code, by which a client
                // can tell the cases apart.
                if (!e.member(c.user->id))
                    return errorResponse(403, QStringLiteral("forbidden"), QStringLiteral("You are not in this ensemble"));
                if (e.disabled)
                    return errorResponse(403, QStringLiteral("ensemble_disabled"), QStringLiteral("This ensemble was disabled"));
                // The eviction belongs to the device, so the same user may still download from
                // another one. Without a known device this test is skipped.
                if (c.device && c.device->evictedFrom.contains(e.id))
                    return errorResponse(403, QStringLiteral("context_evicted"),
                                         QStringLiteral("This device was signed out of the ensemble"));
                // The storage address uses the blob's hash, not the file's id, so files with the
                // same content lead to the same address.
                return redirectTo(storageUrl() + QStringLiteral("/blobs/") + f.blobSha + QStringLiteral("?sig=") +
                                  m_storageSecret);
            }
        }
    }
    return notFound(QStringLiteral("file"));
}

} // namespace fake
