// The pictures of the account and of its ensembles: the own picture kept in
// the picture store and brought up to date from the server, the ensembles'
// pictures fetched once the list is known, and pictures straight from the
// server for the screens that show them.
//
// The account repository owns one of these. Background work carries the
// account generation it started under and drops its result when a sign-out or
// another sign-in came in between.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class AccountRepository;

class AccountPictures : public QObject {
    Q_OBJECT
public:
    // `account` is the owner and outlives this object.
    AccountPictures(AccountRepository &account, QObject *parent);

    // Brings the account's picture (within the repository's own-picture
    // limit) and then the ensembles' pictures (within theirs) up to date;
    // failures ignored. What arrives after a sign-out or another sign-in is
    // dropped.
    QCoro::Task<> _refreshAvatars(QString avatarId);
    // The same, started and not awaited.
    void startAvatarRefresh(QString avatarId);
    // Pictures straight from the server; none on any failure.
    QCoro::Task<std::optional<QByteArray>> ensembleAvatarBytes(QString ensembleId);

    // The account's stored picture, moving one kept by an older version into
    // the picture store.
    QCoro::Task<std::optional<QByteArray>> _loadOwnAvatar();
    // Sends the picture at `path` as the account's own and keeps it, unless
    // the account changed since `generation`.
    QCoro::Task<> uploadAvatar(QString path, quint64 generation);

private:
    QCoro::Task<> _syncMyAvatar(QString avatarId, quint64 generation);
    QCoro::Task<> _prefetchEnsembleAvatars(quint64 generation);

    AccountRepository &m_account;
};
