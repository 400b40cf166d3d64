// The loader behind the round server pictures: one entry of a picture store,
// fetched from the server only when the server's picture id differs from the
// stored one. Members and join requests live in their ensemble's database,
// ensembles in the personal one. A slower, outdated load never replaces the
// result of a newer one.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class CachedAvatarLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY settingsChanged FINAL)
    // "member" (a member's picture), "joinRequest" (a requester's picture,
    // stored under the request id) or "ensemble" (an ensemble's picture,
    // owner id the ensemble id; ensembleId is not needed).
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString ownerId READ ownerId WRITE setOwnerId NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY settingsChanged FINAL)
    // The picture to show; empty while there is none.
    Q_PROPERTY(QByteArray bytes READ bytes NOTIFY bytesChanged FINAL)
    // A load is due or under way; the previous picture stays meanwhile.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)

public:
    explicit CachedAvatarLoader(QObject *parent = nullptr) : QObject(parent) {}

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &v);
    QString source() const { return m_source; }
    void setSource(const QString &v);
    QString ownerId() const { return m_ownerId; }
    void setOwnerId(const QString &v);
    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &v);
    QByteArray bytes() const { return m_bytes; }
    bool loading() const { return m_scheduled || m_running; }

Q_SIGNALS:
    void settingsChanged();
    void bytesChanged();
    void loadingChanged();

private:
    // Loads again only when the owner or the picture id changed.
    void scheduleLoad();
    void load();

    QString m_ensembleId;
    QString m_source = QStringLiteral("member");
    QString m_ownerId;
    QString m_avatarId;
    QString m_loadedEnsemble;
    QString m_loadedOwner;
    QString m_loadedAvatar;
    void setRunning(bool running);

    bool m_scheduled = false;
    bool m_running = false;
    bool m_everLoaded = false;
    QByteArray m_bytes;
    int m_generation = 0;
};
