/*
 * Serves an in-memory ensemble API and a separate file store from two local HTTPS listeners, and
 * lets a test seed data, force failures and hold requests back. An API request is recorded,
 * announced by signal, then either parked behind a barrier or passed to answer(), which applies an
 * injected fault or lets dispatch() find the route, check access and run a handler on m_state.
 * Storage requests take a shorter path with no barriers, but share the fault rules, the hung list
 * and the streamed byte counter. Lookups return raw pointers into the lists of m_state, so a
 * pointer must not be used after its list has grown. The listeners need start() before the URL
 * getters give usable addresses.
 */
#include "support/fake_ensemble_server.h"

#include "support/pdf_fixtures.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

namespace fake {

namespace {
// Returns a pointer to the element itself, so callers can edit it in place, or nullptr when
// nothing matches. With duplicates the earliest element wins.
template <typename T, typename Pred>
T *firstWhere(QList<T> &list, Pred matches)
{
    for (T &item : list) {
        if (matches(item))
            return &item;
    }
    return nullptr;
}

template <typename T>
T *byId(QList<T> &list, const QString &id)
{
    return firstWhere(list, [&](const T &item) { return item.id == id; });
}

} // namespace

// Builds the one error shape used by the API, {"error":{"code":...,"message":...}}. The details
// key is left out entirely when it would be empty.
HttpResponse errorResponse(int status, const QString &code, const QString &message, const QJsonObject &details)
{
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    if (!details.isEmpty())
        error.insert(QStringLiteral("details"), details);
    return jsonResponse(QJsonObject{{QStringLiteral("error"), error}}, status);
}

HttpResponse jsonResponse(const QJsonObject &object, int status)
{
    return HttpResponse{status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", {}};
}

Member *Ensemble::member(const QString &userId)
{
    return firstWhere(members, [&](const Member &m) { return m.userId == userId; });
}

Title *Ensemble::title(const QString &id)
{
    return byId(titles, id);
}

Setlist *Ensemble::setlist(const QString &id)
{
    return byId(setlists, id);
}

Part *Ensemble::part(const QString &id)
{
    return byId(parts, id);
}

User *State::user(const QString &id)
{
    return byId(users, id);
}

User *State::userByEmail(const QString &email)
{
    return firstWhere(users, [&](const User &u) { return u.email.compare(email, Qt::CaseInsensitive) == 0; });
}

Ensemble *State::ensemble(const QString &id)
{
    return byId(ensembles, id);
}

Device *State::device(const QString &id)
{
    return byId(devices, id);
}

// A body that is not valid JSON, or whose top level is an array, gives an empty object here rather
// than an error.
QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

Fault Fault::error(int status, const QString &code, const QString &message, const QJsonObject &details)
{
    Fault fault;
    fault.status = status;
    // Only the body of the built response is kept. The status lives in the fault itself, and the
    // JSON content type is added when the fault is answered.
    fault.body = errorResponse(status, code, message.isEmpty() ? QStringLiteral("Injected failure") : message, details)
                     .body;
    return fault;
}

// The secret is drawn once per server and has to appear in the query of a storage request, so a
// signed URL from one instance does not work on another. newToken() runs here before the
// constructor body, so it must not depend on members that are set up later.
FakeEnsembleServer::FakeEnsembleServer(QObject *parent) : QObject(parent), m_storageSecret(newToken())
{
    m_api.onRequest = [this](std::shared_ptr<HttpExchange> exchange) { onApiRequest(std::move(exchange)); };
    m_storage.onRequest = [this](std::shared_ptr<HttpExchange> exchange) { onStorageRequest(std::move(exchange)); };
}

FakeEnsembleServer::~FakeEnsembleServer()
{
    // Clients waiting on held or hung requests see the connection close.
    for (const Held &held : std::as_const(m_held))
        held.exchange->drop();
    for (const auto &exchange : std::as_const(m_hung))
        exchange->drop();
}

bool FakeEnsembleServer::start(quint16 port, const TestTls &tls)
{
    // The requested port applies to the API listener only. If that listener fails, the storage one
    // is not started and the result is false.
    return m_api.listen(tls.serverConfiguration(), port) && m_storage.listen(tls.serverConfiguration());
}

QString FakeEnsembleServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/v1").arg(m_api.port());
}

QString FakeEnsembleServer::storageUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_storage.port());
}

// Strips the version prefix so that tests and routes can use short paths: "/v1/me" becomes "/me",
// since mid(3) keeps the second slash. A path without the prefix comes back unchanged.
QString FakeEnsembleServer::clientPath(const QByteArray &target)
{
    const QString path = QString::fromLatin1(target);
    return path.startsWith(QLatin1String("/v1/")) ? path.mid(3) : path;
}

void FakeEnsembleServer::inject(const QByteArray &method, const QString &path, Fault fault)
{
    // Newer rules go to the front and takeFault() scans from there, so a later injection overrides
    // an earlier one for the same request.
    m_faults.prepend(FaultRule{method, path, std::move(fault)});
}

// Affects only API requests that arrive from now on. The path is given without "/v1", and "*"
// stands for any path with this method.
void FakeEnsembleServer::hold(const QByteArray &method, const QString &path)
{
    m_barriers.append({method, path});
}

void FakeEnsembleServer::release()
{
    m_barriers.clear();
    // The list is emptied before anything is answered, so the loop runs over its own copy whatever
    // answering sets off.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &h : held)
        answer(h.exchange);
}

// Lifts one barrier and answers the held requests that fit. A path of "*" answers every held
// request with this method, but barriers are removed only on an exact match of method and path, so
// a barrier on "/me" outlives a release of "*".
void FakeEnsembleServer::release(const QByteArray &method, const QString &path)
{
    m_barriers.removeAll(QPair<QByteArray, QString>{method, path});
    // Matches are collected first and answered after the loop, so that nothing answer() sets off
    // can invalidate the iterator. Arrival order is kept.
    QList<Held> answered;
    for (auto it = m_held.begin(); it != m_held.end();) {
        const HttpRequest &request = it->exchange->request();
        if (request.method == method && (path == QLatin1String("*") || clientPath(request.path) == path)) {
            answered.append(*it);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (const Held &h : answered)
        answer(h.exchange);
}

// Counts API requests only, including those still held or hung, because recording comes before
// either. The path is compared literally, without "/v1" and without the query, and "*" is no
// wildcard here.
int FakeEnsembleServer::count(const QByteArray &method, const QString &path) const
{
    int n = 0;
    for (const RecordedRequest &r : m_requests) {
        if (r.method == method && r.path == path)
            ++n;
    }
    return n;
}

// Forgets the recorded traffic only. Held requests, barriers and fault rules stay in force.
void FakeEnsembleServer::clearRequests()
{
    m_requests.clear();
    m_storageRequests.clear();
}

// Finds the newest rule that fits and uses up one of its times. A negative count never runs out,
// and a rule at zero is skipped, which uncovers older ones. If a rule with times -1 is injected
// first and one with times 1 after it, the first matching request gets the second rule and all
// later ones get the first.
std::optional<Fault> FakeEnsembleServer::takeFault(const QByteArray &method, const QString &path)
{
    for (FaultRule &rule : m_faults) {
        if (rule.method != method || (rule.path != path && rule.path != QLatin1String("*")) || rule.fault.times == 0)
            continue;
        if (rule.fault.times > 0)
            --rule.fault.times;
        return rule.fault;
    }
    return std::nullopt;
}

namespace {
RecordedRequest record(const HttpRequest &request, const QString &path)
{
    return RecordedRequest{request.method, path, QString::fromLatin1(request.query), request.headers, request.body};
}

// Applies a fault's way of answering to a computed response.
void deliver(const std::shared_ptr<HttpExchange> &exchange, const std::optional<Fault> &fault,
             const HttpResponse &response, qint64 *streamed)
{
    // One mode applies at most: streaming wins over truncation, and truncation over trickling. The
    // callback keeps the raw pointer, so the counter must outlive the sending; both callers pass
    // m_streamed, which therefore sums both listeners.
    if (fault && fault->stream > 0)
        exchange->respondStreamed(response, fault->stream, [streamed](qint64 n) { *streamed += n; });
    else if (fault && fault->truncate)
        exchange->respondTruncated(response);
    else if (fault && fault->trickle > 0)
        exchange->respondTrickled(response, fault->trickle, fault->delay);
    else
        exchange->respond(response);
}
} // namespace

void FakeEnsembleServer::onApiRequest(std::shared_ptr<HttpExchange> exchange)
{
    const HttpRequest &request = exchange->request();
    const QString path = clientPath(request.path);
    m_requests.append(record(request, path));
    // Emitted after recording, so a directly connected slot already sees the request in
    // m_requests. It also comes before the barrier check, so a hold() made in such a slot still
    // catches this very request.
    Q_EMIT requestReceived();
    for (const auto &[method, barrierPath] : std::as_const(m_barriers)) {
        if (method == request.method && (barrierPath == path || barrierPath == QLatin1String("*"))) {
            m_held.append(Held{exchange});
            return;
        }
    }
    answer(std::move(exchange));
}

// Reached at once for a free request and on release for a held one. The fault is taken here, not
// on arrival, so a fault injected while a request is held still applies to it.
void FakeEnsembleServer::answer(std::shared_ptr<HttpExchange> exchange)
{
    const HttpRequest &request = exchange->request();
    const std::optional<Fault> fault = takeFault(request.method, clientPath(request.path));
    if (fault && fault->drop) {
        exchange->drop();
        return;
    }
    if (fault && fault->hang) {
        // Keeping the shared pointer keeps the exchange alive without a reply. Unlike held
        // requests, these are not touched by release() and stay until the destructor drops them.
        m_hung.append(std::move(exchange));
        return;
    }
    auto respond = [this, exchange, fault] {
        // A fault with a status replaces the handler, so m_state stays as it was. A fault without
        // one, such as a bare truncate, still runs the handler: the change takes effect although
        // the client gets a damaged reply. Dispatch happens inside the lambda, so a delayed
        // request sees the state as it is after the delay.
        const HttpResponse response =
            fault && fault->status ? HttpResponse{fault->status, fault->body, "application/json", fault->headers}
                                   : dispatch(exchange->request());
        deliver(exchange, fault, response, &m_streamed);
    };
    // When trickling, the delay is passed on to respondTrickled() and does not postpone the start.
    // Using this as the timer's context means a pending reply is discarded if the server is
    // destroyed first.
    if (fault && fault->delay.count() > 0 && fault->trickle == 0)
        QTimer::singleShot(fault->delay, this, respond);
    else
        respond();
}

void FakeEnsembleServer::onStorageRequest(std::shared_ptr<HttpExchange> exchange)
{
    const HttpRequest &request = exchange->request();
    const QString path = QString::fromLatin1(request.path);
    m_storageRequests.append(record(request, path));
    Q_EMIT requestReceived();
    // Storage faults are matched on the full path, such as "/blobs/<sha>". The rules are shared
    // with the API, so a "*" rule for GET with one use left is spent by whichever listener is
    // asked first.
    const std::optional<Fault> fault = takeFault(request.method, path);
    if (fault && fault->drop) {
        exchange->drop();
        return;
    }
    if (fault && fault->hang) {
        m_hung.append(std::move(exchange));
        return;
    }
    HttpResponse response{404, "not found", "text/plain", {}};
    // Takes everything after the first "=", so "sig=abc" yields "abc".
    const QString signature = QUrl::fromPercentEncoding(request.query).section(QLatin1Char('='), 1);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An injected status comes before the signature check, so it is returned even for a badly
    // signed request. After that, a wrong method, signature or segment count gives 403, and a
    // well-formed request for an unknown entry keeps the 404 set above.
    if (fault && fault->status) {
        response = HttpResponse{fault->status, fault->body, "application/json", fault->headers};
    } else if (request.method != "GET" || signature != m_storageSecret || parts.size() != 2) {
        response = HttpResponse{403, "forbidden", "text/plain", {}};
    } else if (parts[0] == QLatin1String("blobs") && m_state.blobs.contains(parts[1])) {
        response = HttpResponse{200, m_state.blobs.value(parts[1]), "application/pdf", {}};
    } else if (parts[0] == QLatin1String("avatars") && m_state.avatars.contains(parts[1])) {
        response = HttpResponse{200, m_state.avatars.value(parts[1]), "application/octet-stream", {}};
    }
    // Unlike on the API side, the response is already computed and captured here, so a delay does
    // not pick up later changes to the stored bytes.
    auto respond = [this, exchange, fault, response] { deliver(exchange, fault, response, &m_streamed); };
    if (fault && fault->delay.count() > 0 && fault->trickle == 0)
        QTimer::singleShot(fault->delay, this, respond);
    else
        respond();
}

// Turns a request into a handler call. The checks run in a fixed order that decides which error a
// client sees when several apply: route, JSON body, session, then ensemble membership. A malformed
// body therefore gives 400 even when the caller is not signed in.
HttpResponse FakeEnsembleServer::dispatch(const HttpRequest &request)
{
    const QString path = clientPath(request.path);
    if (!request.path.startsWith("/v1/"))
        return errorResponse(404, QStringLiteral("not_found"), QStringLiteral("No such endpoint"));
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const Route *route = nullptr;
    QStringList params;
    // The first match wins, so where a literal pattern and one with a ":" segment both fit, the
    // literal one must come earlier in routes(). The method is part of the match, so a known path
    // with the wrong method gives 404.
    for (const Route &candidate : routes()) {
        if (candidate.method != request.method || candidate.pattern.size() != segments.size())
            continue;
        QStringList bound;
        bool matches = true;
        for (qsizetype i = 0; i < segments.size() && matches; ++i) {
            // Decoding follows the split, so "a%2Fb" stays one segment and binds as "a/b". Bound
            // values keep the order of their ":" segments, which is how handlers address them.
            if (candidate.pattern[i].startsWith(QLatin1Char(':')))
                bound.append(QUrl::fromPercentEncoding(segments[i].toLatin1()));
            else
                matches = candidate.pattern[i] == segments[i];
        }
        if (matches) {
            route = &candidate;
            params = bound;
            break;
        }
    }
    if (!route)
        return errorResponse(404, QStringLiteral("not_found"), QStringLiteral("No such endpoint"));

    // The pointers filled in below refer to elements of the m_state lists. A handler that appends
    // to one of those lists must not use the matching pointer afterwards.
    Call call{request, params, {}};
    // Other content types are left unparsed, so handlers see an empty call.body for them, as they
    // do for an empty JSON request.
    if (request.header("content-type").startsWith("application/json") && !request.body.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        if (!doc.isObject())
            return errorResponse(400, QStringLiteral("invalid_json"), QStringLiteral("The body is not a JSON object"));
        call.body = doc.object();
    }
    if (route->access != Access::Public) {
        const QByteArray authorization = request.header("authorization");
        if (!authorization.startsWith("Bearer "))
            return errorResponse(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in first"));
        const QString token = QString::fromUtf8(authorization.mid(7));
        for (Session &s : m_state.sessions) {
            if (s.accessToken == token)
                call.session = &s;
        }
        if (!call.session)
            return errorResponse(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in first"));
        // An outdated token gets its own code, so a client can tell it from an unknown one. A
        // token is refused from the exact moment of expiry.
        if (call.session->accessExpires <= QDateTime::currentDateTimeUtc())
            return errorResponse(401, QStringLiteral("token_expired"), QStringLiteral("The session has expired"));
        call.user = m_state.user(call.session->userId);
        // The device may be null, which is why the eviction check below tests it, whereas a
        // missing user ends the request.
        call.device = m_state.device(call.session->deviceId);
        if (!call.user)
            return errorResponse(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in first"));
    }
    // The first ":" segment of every Member or Admin route must be the ensemble id, because
    // param(0) is looked up as one.
    if (route->access == Access::Member || route->access == Access::Admin) {
        call.ensemble = m_state.ensemble(call.param(0));
        if (!call.ensemble)
            return errorResponse(404, QStringLiteral("not_found"), QStringLiteral("No such ensemble"));
        // Membership is tested before the disabled flag, so an outsider gets "forbidden" and only
        // members learn that an ensemble is disabled.
        call.member = call.ensemble->member(call.user->id);
        if (!call.member)
            return errorResponse(403, QStringLiteral("forbidden"), QStringLiteral("You are not in this ensemble"));
        if (call.ensemble->disabled)
            return errorResponse(403, QStringLiteral("ensemble_disabled"), QStringLiteral("This ensemble was disabled"));
        // Eviction is per ensemble: the same session keeps working for the user's other ensembles.
        if (call.device && call.device->evictedFrom.contains(call.ensemble->id))
            return errorResponse(403, QStringLiteral("context_evicted"),
                                 QStringLiteral("This device was signed out of the ensemble"));
        if (route->access == Access::Admin && call.member->role != QLatin1String("admin"))
            return errorResponse(403, QStringLiteral("forbidden"), QStringLiteral("Only admins can do this"));
    }
    return (this->*route->handler)(call);
}

// One counter serves every prefix, so numbers are not consecutive within a kind: if a user gets
// "u7", an ensemble created next gets "e8".
QString FakeEnsembleServer::newId(const char *prefix)
{
    return QLatin1String(prefix) + QString::number(m_nextId++);
}

QString FakeEnsembleServer::newToken()
{
    // 24 bytes fill exactly six 32-bit words and encode to 32 characters without padding. The
    // URL-safe alphabet lets the token stand in a query string unescaped. Another size must stay a
    // multiple of 4, or the last bytes would remain uninitialised.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString FakeEnsembleServer::newJoinCode()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ23456789";
    QString code;
    // sizeof counts the terminating zero, so 34 usable characters give 35, and bounded(34) picks
    // an index from 0 to 33.
    for (int i = 0; i < 8; ++i)
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return code;
}

// Registers the device or moves it to this user, then opens a session valid for one hour. A known
// device keeps its evictions, so signing in again does not lift them, and earlier sessions are
// left open. The returned reference holds only until the next session is appended.
Session &FakeEnsembleServer::issueSession(const QString &userId, const QString &deviceId)
{
    if (Device *device = m_state.device(deviceId))
        device->userId = userId;
    else
        m_state.devices.append(Device{deviceId, userId, {}, {}});
    m_state.sessions.append(
        Session{userId, deviceId, newToken(), newToken(), QDateTime::currentDateTimeUtc().addSecs(3600)});
    return m_state.sessions.last();
}

Session FakeEnsembleServer::signIn(const QString &userId, const QString &deviceId)
{
    return issueSession(userId, deviceId);
}

// Moves the expiry one second into the past, so the next authenticated call gets "token_expired".
// The sessions are not marked as ended.
void FakeEnsembleServer::expireAccessTokens()
{
    for (Session &s : m_state.sessions)
        s.accessExpires = QDateTime::currentDateTimeUtc().addSecs(-1);
}

// Also expires the access tokens, because dispatch() looks at the expiry and not at the ended
// flag. Returns how many sessions were still open: with three sessions of which one had ended, the
// result is 2, and a second call gives 0.
qsizetype FakeEnsembleServer::endSessions()
{
    expireAccessTokens();
    qsizetype open = 0;
    for (Session &s : m_state.sessions) {
        open += s.ended ? 0 : 1;
        s.ended = true;
    }
    return open;
}

// Does nothing for an unknown device, so the device must have signed in before.
void FakeEnsembleServer::evictDevice(const QString &deviceId, const QString &ensembleId)
{
    if (Device *device = m_state.device(deviceId))
        device->evictedFrom.append(ensembleId);
}

void FakeEnsembleServer::disableEnsemble(const QString &ensembleId)
{
    if (Ensemble *ensemble = m_state.ensemble(ensembleId))
        ensemble->disabled = true;
}

// Call this before copying the version into a changed item, so that the item carries the new
// number. From version 4, adding a part leaves both the ensemble and the part at 5.
void FakeEnsembleServer::touch(Ensemble &ensemble)
{
    ++ensemble.version;
}

QString FakeEnsembleServer::addUser(const QString &email, const QString &password, const QString &displayName)
{
    const QString id = newId("u");
    m_state.users.append(User{id, email, password, displayName.isEmpty() ? email.section(QLatin1Char('@'), 0, 0) : displayName,
                              true, {}});
    return id;
}

QString FakeEnsembleServer::addEnsemble(const QString &name, const QString &adminUserId)
{
    Ensemble e;
    e.id = newId("e");
    e.name = name;
    e.joinCode = newJoinCode();
    m_state.ensembles.append(e);
    // addMember() looks the ensemble up by id, so the append has to come first. The admin is added
    // to the stored copy, not to the local e. With an unknown user id the ensemble is still
    // created, but has no members.
    addMember(e.id, adminUserId, QStringLiteral("admin"));
    return e.id;
}

// Returns an empty id and changes nothing if the ensemble or the user is unknown. The display name
// is copied at this moment, so a later change to the user does not reach the member by itself.
QString FakeEnsembleServer::addMember(const QString &ensembleId, const QString &userId, const QString &role,
                                      const QStringList &partIds)
{
    Ensemble *e = m_state.ensemble(ensembleId);
    const User *u = m_state.user(userId);
    if (!e || !u)
        return {};
    const QString id = newId("m");
    e->members.append(Member{id, userId, role, u->displayName, partIds, {}, {}});
    return id;
}

QString FakeEnsembleServer::addPart(const QString &ensembleId, const QString &name)
{
    Ensemble *e = m_state.ensemble(ensembleId);
    if (!e)
        return {};
    touch(*e);
    const QString id = newId("p");
    e->parts.append(Part{id, name, e->version});
    return id;
}

QString FakeEnsembleServer::addTitle(const QString &ensembleId, const QString &name)
{
    Ensemble *e = m_state.ensemble(ensembleId);
    if (!e)
        return {};
    touch(*e);
    Title t;
    t.id = newId("t");
    t.name = name;
    t.createdAt = QDateTime::currentDateTimeUtc();
    t.version = e->version;
    e->titles.append(t);
    return t.id;
}

// Stores the bytes under their hash, so identical files share one blob, and keeps at most one file
// per part: a second upload for the same part replaces the entry under a new id. The replaced blob
// stays in the store. An unknown ensemble or title returns an empty id before anything is stored.
QString FakeEnsembleServer::addFile(const QString &ensembleId, const QString &titleId, const QString &partId,
                                    const QByteArray &bytes, const QString &filename)
{
    Ensemble *e = m_state.ensemble(ensembleId);
    Title *t = e ? e->title(titleId) : nullptr;
    if (!t)
        return {};
    const QString sha = sha256Hex(bytes);
    m_state.blobs.insert(sha, bytes);
    t->files.removeIf([&](const File &f) { return f.partId == partId; });
    const QString id = newId("f");
    t->files.append(File{id, partId, sha, filename, bytes.size()});
    touch(*e);
    t->version = e->version;
    return id;
}

// The title ids are stored in the given order and are not checked against the ensemble's titles.
QString FakeEnsembleServer::addSetlist(const QString &ensembleId, const QString &name, const QStringList &titleIds)
{
    Ensemble *e = m_state.ensemble(ensembleId);
    if (!e)
        return {};
    touch(*e);
    Setlist s;
    s.id = newId("s");
    s.name = name;
    s.createdAt = QDateTime::currentDateTimeUtc();
    s.titleIds = titleIds;
    s.version = e->version;
    e->setlists.append(s);
    return s.id;
}

// The returned id is also the last segment of the download path, "/avatars/<id>".
QString FakeEnsembleServer::addAvatar(const QByteArray &bytes)
{
    const QString id = newId("a");
    m_state.avatars.insert(id, bytes);
    return id;
}

// Fills an empty server with two users, one ensemble, four parts, three titles and two setlists.
// Returns the sign-in data in the order admin, member. Entries are looked up again by id before
// each edit instead of keeping pointers.
QList<FakeEnsembleServer::SeededUser> FakeEnsembleServer::seedDemo()
{
    const QList<SeededUser> users{{QStringLiteral("admin@example.test"), QStringLiteral("admin-pass-1"), QStringLiteral("admin")},
                                  {QStringLiteral("member@example.test"), QStringLiteral("member-pass-1"), QStringLiteral("user")}};
    const QString admin = addUser(users[0].email, users[0].password, QStringLiteral("Alex Admin"));
    const QString member = addUser(users[1].email, users[1].password, QStringLiteral("Mia Member"));
    const QString band = addEnsemble(QStringLiteral("Demo Big Band"), admin);
    m_state.ensemble(band)->email = QStringLiteral("band@example.test");
    const QStringList partNames{QStringLiteral("Trumpet 1"), QStringLiteral("Trumpet 2"), QStringLiteral("Alto Sax"),
                                QStringLiteral("Piano")};
    QStringList parts;
    for (const QString &name : partNames)
        parts.append(addPart(band, name));
    addMember(band, member, QStringLiteral("user"), {parts[0]});
    m_state.ensemble(band)->member(admin)->partIds = {parts[3]};
    QStringList titles;
    for (const QString &name : {QStringLiteral("Blue Bossa"), QStringLiteral("Autumn Leaves"), QStringLiteral("Take the A Train")}) {
        const QString title = addTitle(band, name);
        titles.append(title);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Leaves out Trumpet 2 for this title, so 11 files are made from 3 titles and 4 parts.
            // The gap is explained by the tacet note set after the loop, which relies on the same
            // indexes: titles[1] and parts[1].
            if (name == QLatin1String("Autumn Leaves") && i == 1)
                continue;
            addFile(band, title, parts[i], pdf(name + QStringLiteral(" - ") + partNames[i]),
                    name + QStringLiteral(" - ") + partNames[i] + QStringLiteral(".pdf"));
        }
    }
    m_state.ensemble(band)->title(titles[1])->tacets.insert(parts[1], QStringLiteral("Tacet until the last chorus"));
    addSetlist(band, QStringLiteral("Friday gig"), {titles[2], titles[0]});
    addSetlist(band, QStringLiteral("Rehearsal"), titles);
    return users;
}

QString FakeEnsembleServer::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray FakeEnsembleServer::pdf(const QString &text)
{
    // Latin-1 text in a literal string; only parentheses and backslashes need escaping.
    QByteArray escaped = text.toLatin1();
    // Backslashes must be doubled first. "a(b" then becomes "a\(b"; in the reverse order the
    // backslash added for the parenthesis would itself be doubled and the parenthesis would be
    // left unescaped.
    escaped.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    const QByteArray content = "BT /F1 24 Tf 72 720 Td (" + escaped + ") Tj ET";
    // The references such as "2 0 R" rely on objects being numbered from 1 in list order, so
    // inserting or moving one means renumbering them. The length is taken from the escaped
    // content, because it has to match the bytes actually written.
    return rawPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    }, "1.4");
}

} // namespace fake
