// Account flags that live in memory only, held by the composition root: the
// deferred join and the state that the account hub's pages share.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class AccountFlags : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The user asked to join an ensemble while not signed in: once signed in,
    // the account hub opens the join-code sheet and clears the flag.
    Q_PROPERTY(bool pendingJoinAfterAuth READ pendingJoinAfterAuth WRITE setPendingJoinAfterAuth
                   NOTIFY pendingJoinAfterAuthChanged FINAL)
public:
    // Built by the composition root; QML gets the root's through create().
    explicit AccountFlags(QObject *parent);
    static AccountFlags *create(QQmlEngine *engine, QJSEngine *);

    bool pendingJoinAfterAuth() const { return m_pendingJoinAfterAuth; }
    void setPendingJoinAfterAuth(bool value);

    // What the account hub's pages share: the page that started a change may
    // be rebuilt (a context change) before the change ends.
    // The running change's key, "" when none.
    QString hubAction() const { return m_hubAction; }
    void setHubAction(const QString &key);
    // A hub page was made and the router has not left the hub's route since.
    bool hubShown() const { return m_hubShown; }
    void setHubShown(bool shown) { m_hubShown = shown; }
    // The join requests a hub page has listed last: one that is gone at the
    // next load was admitted (or rejected).
    const QSet<QString> &listedJoinRequests() const { return m_listedJoinRequests; }
    void setListedJoinRequests(QSet<QString> ids) { m_listedJoinRequests = std::move(ids); }

Q_SIGNALS:
    void pendingJoinAfterAuthChanged();
    void hubActionChanged();

private:
    bool m_pendingJoinAfterAuth = false;
    QString m_hubAction;
    bool m_hubShown = false;
    QSet<QString> m_listedJoinRequests;
};
