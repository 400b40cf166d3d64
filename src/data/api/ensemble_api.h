// The user's ensembles: list, create, edit, delete and leave one, make one the
// device's working ensemble, its picture, its plan and its usage.
#pragma once

#include "data/api/api_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct RemoteEnsemble {
    QString id;
    QString name;
    std::optional<QString> email; // absent also for ""
    QString role;                 // the user's role; "" when not given
    QString avatarId;             // "" for no picture

    static RemoteEnsemble fromJson(const QJsonObject &object);
};

// One plan tier; a limit of -1 means unlimited.
struct TierInfo {
    QString key;
    QString displayName;
    qint64 maxStorageBytes = -1;
    qint64 maxMembers = -1;
    qint64 maxGuests = -1;
    qint64 maxDevicesPerMember = -1;

    static TierInfo fromJson(const QJsonObject &object);
};

struct SubscriptionInfo {
    QString tier;
    TierInfo current;
    QList<TierInfo> availableTiers;

    static SubscriptionInfo fromJson(const QJsonObject &object);
};

// A negative limit means unlimited.
struct EnsembleUsage {
    qint64 storageUsedBytes = 0;
    qint64 storageLimitBytes = 0;
    qint64 memberCount = 0;
    qint64 memberLimit = 0;
    qint64 guestCount = 0;
    qint64 guestLimit = 0;

    static EnsembleUsage fromJson(const QJsonObject &object);
};

class EnsembleApi {
public:
    explicit EnsembleApi(ApiClient *client) : m_client(client) {}

    QCoro::Task<QList<RemoteEnsemble>> list();
    // "email" is sent only when given and not empty.
    QCoro::Task<RemoteEnsemble> create(QString name, std::optional<QString> email = std::nullopt);
    // Each member only when given; an empty e-mail is sent as "".
    QCoro::Task<> update(QString ensembleId, std::optional<QString> name, std::optional<QString> email);
    QCoro::Task<> remove(QString ensembleId);
    QCoro::Task<> leave(QString ensembleId);
    QCoro::Task<> activate(QString ensembleId);
    QCoro::Task<QString> setAvatar(QString ensembleId, QByteArray bytes);
    QCoro::Task<QByteArray> avatarBytes(QString ensembleId);
    QCoro::Task<SubscriptionInfo> subscription(QString ensembleId);
    QCoro::Task<EnsembleUsage> usage(QString ensembleId);

private:
    ApiClient *m_client;
};

// "/ensembles/<id>" with the id as one path segment.
QString ensemblePath(const QString &ensembleId);
// One item of an ensemble's collection ("titles", "members", ...):
// "/ensembles/<id>/<collection>/<itemId>", each id as one path segment.
QString ensemblePath(const QString &ensembleId, const char *collection, const QString &itemId);
