// The account of the application as the composition root holds it: one
// repository at a time, built from the root's options and initialised once,
// and replaced by a fresh one after a data wipe. Screens reach it through
// their root, by way of the account view model (AccountRepository::of(this)
// is the repository of the moment).
#pragma once

#include "data/account/repositories/account_options.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class AccountRepository;

class AccountHolder : public QObject {
    Q_OBJECT
public:
    // `given` (a test's own repository, which stays the test's) is handed out
    // as it is until the first reset; otherwise, and after a reset, the holder
    // builds its repositories from `options`.
    explicit AccountHolder(AccountOptions options, AccountRepository *given = nullptr, QObject *parent = nullptr);
    ~AccountHolder() override;

    // The repository of the moment. The first call builds it, holds it and
    // then awaits its initialisation; a call made meanwhile gets the same,
    // not yet initialised object at once. Never fails.
    QCoro::Task<AccountRepository *> repository();
    // The repository of the moment, which may not be initialised yet; null
    // before the first repository() call and after a reset.
    AccountRepository *current() const;
    // Forgets the repository of the moment (after a data wipe), so that the
    // next repository() builds a new one from the then empty store. The old
    // one stays alive, for the work still holding it, as long as the holder.
    void reset();

    // The holder of the root that serves the object; null when none does.
    static AccountHolder *of(const QObject *object);
    // The repository of the root that serves the object, awaited as
    // repository() is; throws StateError when no root serves it. The holder
    // is taken at once, so the object may go while this is awaited.
    static QCoro::Task<AccountRepository *> repositoryOf(const QObject *object);

private:
    AccountOptions m_options;
    QPointer<AccountRepository> m_current;
    // Every repository the holder built, the current one and those a reset
    // retired; they go with the holder, the newest first.
    std::vector<std::unique_ptr<AccountRepository>> m_built;
};
