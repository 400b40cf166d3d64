// Account flags that live in memory only, held by the composition root.
#pragma once

#include <QObject>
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

Q_SIGNALS:
    void pendingJoinAfterAuthChanged();

private:
    bool m_pendingJoinAfterAuth = false;
};
