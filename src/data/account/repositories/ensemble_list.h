// The account's ensembles on this device: the list from the server and its
// stored copy, creating, leaving and deleting ensembles, an ensemble's
// profile, and the badge counts of invitations and join requests.
//
// The account repository owns one of these; the list and the badges are
// published there (its setEnsembles is the one writer of the list).
#pragma once

#include "data/account/models/ensemble.h"
#include "data/api/ensemble_api.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AccountRepository;

class EnsembleList : public QObject {
    Q_OBJECT
public:
    // `account` is the owner and outlives this object.
    EnsembleList(AccountRepository &account, QObject *parent);

    // The server's list replaces the device's; an ensemble new to the device
    // starts its first sync. A failure keeps the device's list as it was.
    QCoro::Task<> loadEnsemblesFromServer();
    QCoro::Task<> refreshPendingInvites();
    QCoro::Task<> refreshPendingJoinRequests();
    // Adds the ensemble (with its parts in its cache) unless the list holds
    // it, and makes it the current context.
    QCoro::Task<> addEnsemble(Ensemble ensemble);
    QCoro::Task<Ensemble> createEnsembleOnServer(QString name, std::optional<QString> email,
                                                 std::optional<QString> avatarPath, QList<EnsemblePart> parts);
    // Drops the ensemble from the device: the list, its file, its picture.
    QCoro::Task<> leaveEnsemble(QString ensembleId);
    QCoro::Task<> leaveEnsembleOnServer(QString ensembleId);
    QCoro::Task<> deleteEnsembleOnServer(QString ensembleId);
    QCoro::Task<> updateEnsembleProfile(QString ensembleId, std::optional<QString> avatarPath,
                                        std::optional<QString> email, std::optional<QString> name);

    // Writes the list to "ui_account_ensembles_v1" (failures are swallowed there).
    QCoro::Task<> _saveEnsembles();
    // The stored list: a JSON array of ensemble objects. Anything else, or a
    // bad element, gives none.
    static std::optional<QList<Ensemble>> decodeEnsembles(const QString &json);
    static QString encodeEnsembles(const QList<Ensemble> &ensembles);
    // The device's record of a server list entry.
    static Ensemble ensembleFromRemote(const RemoteEnsemble &remote);

private:
    friend class AccountRepository;
    // The list load; `cutOff` set means nobody waits for it any more.
    QCoro::Task<> _loadEnsembles(std::shared_ptr<bool> cutOff);

    AccountRepository &m_account;
};
