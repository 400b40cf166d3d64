// The one fake ensemble server of the tests (and of the standalone
// fake_ensemble_server program): real HTTPS on 127.0.0.1, real state (users,
// tokens, ensembles and their content, invitations, join requests, devices,
// sync cursors), every request recorded, and faults injected per route. File
// and picture downloads are redirected to a second host, the storage host.
//
// Extending it: add a state field below, a handler in fake_ensemble_routes.cpp
// and one line in the routing table there.
#pragma once

#include "support/fake_http.h"
#include "support/test_tls.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace fake {

struct User {
    QString id;
    QString email;
    QString password;
    QString displayName;
    bool verified = true;
    QString avatarId; // "" for no picture
};

// An issued login: the access token expires, the refresh token is replaced
// by every refresh.
struct Session {
    QString userId;
    QString deviceId;
    QString accessToken;
    QString refreshToken;
    QDateTime accessExpires;
    bool ended = false; // the refresh token is refused: the user must sign in again
};

struct Device {
    QString id;
    QString userId;
    QString activeEnsembleId;
    // Ensembles whose content this device may no longer reach ("context_evicted").
    QStringList evictedFrom;
};

struct Member {
    QString id;
    QString userId;
    QString role; // "admin", "user" or "guest"
    QString displayName;
    QStringList partIds;
    QStringList setlistIds; // the setlists a guest may see
    QString lastSyncedAt;
    QString status = QStringLiteral("active"); // "pending" until an invitation is accepted
};

struct Part {
    QString id;
    QString name;
    qint64 version = 0;
};

struct File {
    QString id;
    QString partId; // "" for a file of no part
    QString blobSha;
    QString filename;
    qint64 sizeBytes = 0;
};

struct Title {
    QString id;
    QString name;
    QString composer;
    QString arranger;
    bool deleted = false;
    QDateTime createdAt;
    QList<File> files;
    QMap<QString, QString> tacets; // part id -> note
    qint64 version = 0;
};

struct Setlist {
    QString id;
    QString name;
    QString eventDate;
    QDateTime createdAt;
    QStringList titleIds;
    qint64 version = 0;
};

struct Invite {
    QString id;
    QString email;
    QString role;
    QString status = QStringLiteral("pending");
};

struct JoinRequest {
    QString id;
    QString userId;
};

struct Ensemble {
    QString id;
    QString name;
    QString email;
    QString avatarId;
    QString tier = QStringLiteral("free");
    bool disabled = false;
    QString joinCode;
    QList<Member> members;
    QList<Part> parts;
    QList<Title> titles;
    QList<Setlist> setlists;
    QList<Invite> invites;
    QList<JoinRequest> joinRequests;
    qint64 version = 1; // raised by every content change; the sync cursor names it

    Member *member(const QString &userId);
    Title *title(const QString &id);
    Setlist *setlist(const QString &id);
    Part *part(const QString &id);
};

struct State {
    QList<User> users;
    QList<Session> sessions;
    QList<Device> devices;
    QList<Ensemble> ensembles;
    QHash<QString, QByteArray> blobs;   // SHA-256 -> PDF bytes
    QHash<QString, QByteArray> avatars; // picture id -> bytes
    // The codes "e-mailed" for registrations and password resets, by address.
    QHash<QString, QString> registrationCodes;
    QHash<QString, QString> resetCodes;
    // Registrations begun and not completed yet.
    QList<User> pendingUsers;

    User *user(const QString &id);
    User *userByEmail(const QString &email);
    Ensemble *ensemble(const QString &id);
    Device *device(const QString &id);
};

// A request as it reached one of the two hosts.
struct RecordedRequest {
    QByteArray method;
    QString path;  // the API path without "/v1" (storage: the full path), still encoded
    QString query; // still encoded
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QJsonObject json() const;
};

// What happens to requests of one route instead of (or besides) its answer.
struct Fault {
    int status = 0;  // answer with this status and `body` instead of the route's answer
    QByteArray body; // the body of that answer
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers of that answer (a "Location", say)
    std::chrono::milliseconds delay{0}; // answer only after this long
    bool hang = false;     // never answer
    bool drop = false;     // close the connection without an answer
    bool truncate = false; // send half of the answer's body, then close
    int trickle = 0;       // send the body in this many chunks, one every `delay`
    qint64 stream = 0;     // send this many filler bytes as the body, with no length, as fast as they are taken
    int times = -1;        // how many requests it applies to; -1 for all

    static Fault error(int status, const QString &code, const QString &message = {},
                       const QJsonObject &details = {});
};

// Replies in the server's shapes: {"error": {"code", "message", "details"}}
// and a JSON object.
HttpResponse errorResponse(int status, const QString &code, const QString &message, const QJsonObject &details = {});
HttpResponse jsonResponse(const QJsonObject &object, int status = 200);

class FakeEnsembleServer : public QObject {
    Q_OBJECT
public:
    explicit FakeEnsembleServer(QObject *parent = nullptr);
    ~FakeEnsembleServer() override;

    // Starts both hosts (the API host on `port`, 0 for a free one).
    bool start(quint16 port = 0, const TestTls &tls = TestTls::shared());
    QString baseUrl() const;     // "https://127.0.0.1:<port>/v1"
    QString storageUrl() const;  // "https://127.0.0.1:<port>"
    quint16 port() const { return m_api.port(); }

    State &state() { return m_state; }

    // Faults, by method and client path ("/me", "/ensembles/e1/sync"; "*" for
    // any path). The newest matching fault applies.
    void inject(const QByteArray &method, const QString &path, Fault fault);
    void clearFaults() { m_faults.clear(); }
    // A barrier: matching requests wait until released (then are answered
    // as usual, in the order they came).
    void hold(const QByteArray &method, const QString &path);
    int heldCount() const { return int(m_held.size()); }
    void release();
    // Lifts only that barrier and answers only the requests it held.
    void release(const QByteArray &method, const QString &path);

    // The body bytes that `stream` faults have sent so far.
    qint64 streamedBytes() const { return m_streamed; }
    const QList<RecordedRequest> &requests() const { return m_requests; }
    const QList<RecordedRequest> &storageRequests() const { return m_storageRequests; }
    int count(const QByteArray &method, const QString &path) const;
    void clearRequests();

    // Seeding helpers; each returns the new id.
    QString addUser(const QString &email, const QString &password, const QString &displayName = {});
    QString addEnsemble(const QString &name, const QString &adminUserId);
    QString addMember(const QString &ensembleId, const QString &userId, const QString &role,
                      const QStringList &partIds = {});
    QString addPart(const QString &ensembleId, const QString &name);
    QString addTitle(const QString &ensembleId, const QString &name);
    // Stores the bytes as a blob and puts them into the part's slot ("" for a
    // file of no part).
    QString addFile(const QString &ensembleId, const QString &titleId, const QString &partId,
                    const QByteArray &bytes, const QString &filename);
    QString addSetlist(const QString &ensembleId, const QString &name, const QStringList &titleIds);
    QString addAvatar(const QByteArray &bytes);
    // A login for that user on that device, as a sign-in would make it.
    Session signIn(const QString &userId, const QString &deviceId = QStringLiteral("test-device"));
    // Every access token issued so far stops working (refresh tokens keep).
    void expireAccessTokens();
    // Every session issued so far ends: its access token has expired and its
    // refresh token is refused, so the client must sign in again; a new
    // sign-in starts a fresh session. Returns how many were still open.
    qsizetype endSessions();
    // The ends of access that the server reports: the device may no longer
    // reach the ensemble ("context_evicted"), or the ensemble is disabled
    // for everyone ("ensemble_disabled").
    void evictDevice(const QString &deviceId, const QString &ensembleId);
    void disableEnsemble(const QString &ensembleId);
    // The users of the "demo" seed, with their passwords and roles.
    struct SeededUser {
        QString email;
        QString password;
        QString role;
    };
    QList<SeededUser> seedDemo();

    static QString sha256Hex(const QByteArray &bytes);
    // A small valid one-page PDF that shows `text`.
    static QByteArray pdf(const QString &text);

Q_SIGNALS:
    void requestReceived();
    // An e-mail the server would send: the code of a registration or a
    // password reset ("registration", "password reset") for that address.
    void mailSent(const QString &email, const QString &purpose, const QString &code);

private:
    // One request on its way through a route: its parameters, its JSON body
    // and who sent it.
    struct Call {
        const HttpRequest &request;
        QStringList params; // the ":x" segments, decoded, in order
        QJsonObject body;
        User *user = nullptr;
        Session *session = nullptr;
        Device *device = nullptr;
        Ensemble *ensemble = nullptr;
        Member *member = nullptr;

        QString param(int i) const { return params.value(i); }
        QString text(const char *key) const { return body.value(QLatin1String(key)).toString(); }
    };
    using Handler = HttpResponse (FakeEnsembleServer::*)(Call &);
    enum class Access { Public, User, Member, Admin };
    struct Route {
        QByteArray method;
        QStringList pattern; // segments; ":x" binds a parameter
        Access access;
        Handler handler;
    };
    struct FaultRule {
        QByteArray method;
        QString path;
        Fault fault;
    };
    struct Held {
        std::shared_ptr<HttpExchange> exchange;
    };

    static const QList<Route> &routes();
    void onApiRequest(std::shared_ptr<HttpExchange> exchange);
    void onStorageRequest(std::shared_ptr<HttpExchange> exchange);
    void answer(std::shared_ptr<HttpExchange> exchange);
    HttpResponse dispatch(const HttpRequest &request);
    std::optional<Fault> takeFault(const QByteArray &method, const QString &path);
    static QString clientPath(const QByteArray &target);

    QString newId(const char *prefix);
    QString newToken();
    QString newJoinCode();
    // Makes a new six-digit code for the address, keeps it and "e-mails" it.
    void sendCode(QHash<QString, QString> &codes, const QString &email, const QString &purpose);
    Session &issueSession(const QString &userId, const QString &deviceId);
    HttpResponse loginReply(const Session &session);
    void touch(Ensemble &ensemble);
    QJsonObject userJson(const User &user) const;

#define FAKE_HANDLER(name) HttpResponse name(Call &c);
    FAKE_HANDLER(health)
    FAKE_HANDLER(login)
    FAKE_HANDLER(registerBegin)
    FAKE_HANDLER(registerResend)
    FAKE_HANDLER(registerComplete)
    FAKE_HANDLER(passwordForgot)
    FAKE_HANDLER(passwordReset)
    FAKE_HANDLER(logout)
    FAKE_HANDLER(refresh)
    FAKE_HANDLER(getMe)
    FAKE_HANDLER(patchMe)
    FAKE_HANDLER(deleteMe)
    FAKE_HANDLER(putMyAvatar)
    FAKE_HANDLER(getMyAvatar)
    FAKE_HANDLER(listEnsembles)
    FAKE_HANDLER(createEnsemble)
    FAKE_HANDLER(patchEnsemble)
    FAKE_HANDLER(deleteEnsemble)
    FAKE_HANDLER(leaveEnsemble)
    FAKE_HANDLER(activateEnsemble)
    FAKE_HANDLER(putEnsembleAvatar)
    FAKE_HANDLER(getEnsembleAvatar)
    FAKE_HANDLER(subscription)
    FAKE_HANDLER(usage)
    FAKE_HANDLER(myInvites)
    FAKE_HANDLER(acceptInvite)
    FAKE_HANDLER(declineInvite)
    FAKE_HANDLER(myJoinRequests)
    FAKE_HANDLER(redeemJoinCode)
    FAKE_HANDLER(getJoinToken)
    FAKE_HANDLER(newJoinToken)
    FAKE_HANDLER(listInvites)
    FAKE_HANDLER(createInvite)
    FAKE_HANDLER(revokeInvite)
    FAKE_HANDLER(listJoinRequests)
    FAKE_HANDLER(acceptJoinRequest)
    FAKE_HANDLER(rejectJoinRequest)
    FAKE_HANDLER(joinRequestAvatar)
    FAKE_HANDLER(listMembers)
    FAKE_HANDLER(patchMember)
    FAKE_HANDLER(deleteMember)
    FAKE_HANDLER(putMemberParts)
    FAKE_HANDLER(putMemberSetlists)
    FAKE_HANDLER(memberAvatar)
    FAKE_HANDLER(listParts)
    FAKE_HANDLER(createPart)
    FAKE_HANDLER(patchPart)
    FAKE_HANDLER(deletePart)
    FAKE_HANDLER(reorderParts)
    FAKE_HANDLER(listTitles)
    FAKE_HANDLER(getTitle)
    FAKE_HANDLER(createTitle)
    FAKE_HANDLER(patchTitle)
    FAKE_HANDLER(deleteTitle)
    FAKE_HANDLER(putTacet)
    FAKE_HANDLER(deleteTacet)
    FAKE_HANDLER(putFile)
    FAKE_HANDLER(deleteFile)
    FAKE_HANDLER(uploadBlob)
    FAKE_HANDLER(listSetlists)
    FAKE_HANDLER(getSetlist)
    FAKE_HANDLER(createSetlist)
    FAKE_HANDLER(patchSetlist)
    FAKE_HANDLER(deleteSetlist)
    FAKE_HANDLER(putSetlistItems)
    FAKE_HANDLER(syncPreview)
    FAKE_HANDLER(syncSnapshot)
    FAKE_HANDLER(downloadFile)
#undef FAKE_HANDLER

    FakeHttpServer m_api;
    FakeHttpServer m_storage;
    State m_state;
    QList<FaultRule> m_faults;
    QList<QPair<QByteArray, QString>> m_barriers;
    QList<Held> m_held;
    QList<std::shared_ptr<HttpExchange>> m_hung;
    QList<RecordedRequest> m_requests;
    QList<RecordedRequest> m_storageRequests;
    // Storage links carry this; a request without it is refused.
    QString m_storageSecret;
    int m_nextId = 1;
    qint64 m_streamed = 0;
};

} // namespace fake

using FakeEnsembleServer = fake::FakeEnsembleServer;
