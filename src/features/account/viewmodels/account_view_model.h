// The screens' door to the account repository: its getters are the
// repository's own values and its operations forward under the same names.
#pragma once

#include "data/account/repositories/account_repository.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AccountViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountRepository *repository READ repository CONSTANT FINAL)
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY isRegisteredChanged FINAL)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged FINAL)
    Q_PROPERTY(QString email READ email NOTIFY emailChanged FINAL)
    Q_PROPERTY(QList<Ensemble> ensembles READ ensembles NOTIFY ensemblesChanged FINAL)
    Q_PROPERTY(AccountContext currentContext READ currentContext NOTIFY currentContextChanged FINAL)
    Q_PROPERTY(QByteArray avatarBytes READ avatarBytes NOTIFY avatarBytesChanged FINAL)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged FINAL)
    Q_PROPERTY(QVariant syncStatus READ syncStatus NOTIFY syncStatusChanged FINAL)
    Q_PROPERTY(QVariantMap syncProgress READ syncProgress NOTIFY syncProgressChanged FINAL)
public:
    // In QML: over the process-wide repository, which the application root
    // has awaited before any page exists.
    explicit AccountViewModel(QObject *parent = nullptr);
    AccountViewModel(AccountRepository *repository, QObject *parent);

    static std::unique_ptr<AccountViewModel> of(AccountRepository *repository);
    static QCoro::Task<std::unique_ptr<AccountViewModel>> create();

    AccountRepository *repository() const { return m_repository.data(); }
    bool isRegistered() const { return m_repository && m_repository->isRegistered(); }
    QString displayName() const { return m_repository ? m_repository->displayName() : QString(); }
    QString email() const { return m_repository ? m_repository->emailText() : QString(); }
    QList<Ensemble> ensembles() const { return m_repository ? m_repository->ensembles() : QList<Ensemble>(); }
    AccountContext currentContext() const
    {
        return m_repository ? m_repository->currentContext() : AccountContext::personal();
    }
    QByteArray avatarBytes() const { return m_repository ? m_repository->avatarBytesOrEmpty() : QByteArray(); }
    bool sessionExpired() const { return m_repository && m_repository->sessionExpired(); }
    QVariant syncStatus() const { return m_repository ? m_repository->property("syncStatus") : QVariant(); }
    QVariantMap syncProgress() const
    {
        return m_repository ? m_repository->property("syncProgress").toMap() : QVariantMap();
    }
    std::optional<QString> pendingEmail() const
    {
        return m_repository ? m_repository->pendingEmail : std::nullopt;
    }

    Q_INVOKABLE void switchToLocal();
    // C++ callers get the repository's StateError; QML gets "" or the error text.
    void switchToEnsemble(const QString &ensembleId);
    Q_INVOKABLE QString trySwitchToEnsemble(const QString &ensembleId);

    // Calls back after every completed sync; the result ends the subscription.
    std::function<void()> onSynced(std::function<void()> callback);

Q_SIGNALS:
    void isRegisteredChanged();
    void displayNameChanged();
    void emailChanged();
    void ensemblesChanged();
    void currentContextChanged();
    void avatarBytesChanged();
    void sessionExpiredChanged();
    void syncStatusChanged();
    void syncProgressChanged();
    // After every completed sync (QML's form of onSynced).
    void synced();

private:
    void wire();

    QPointer<AccountRepository> m_repository;
};
