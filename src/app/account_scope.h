// The account scope of the running application: it opens the per-context
// repositories of the current account context and lends them to every page
// below it. The composition root holds the one scope (QML reaches it as a
// singleton); the application root shows exactly one scope view, rebuilt
// when the context changes; the view asks the scope for a fresh state, and
// every state disposes its repositories (and whatever arrives after it was
// given up) when it goes away. The scope is the source of the open context's
// ensemble repository that the account view models follow.
#pragma once

#include "data/account/models/account_context.h"
#include "data/account/repositories/ensemble_repository.h"
#include "data/account/repositories/ensemble_repository_source.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "core/util/async.h"
#include "core/widgets/startup_recovery.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>

class QJSEngine;
class QQmlEngine;

class AccountScopeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by AccountScope")
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged FINAL)
    // What stood in the way, for the recovery page, and how many openings in a
    // row failed.
    Q_PROPERTY(StartupRecoveryViewModel::Cause failureCause READ failureCause NOTIFY statusChanged FINAL)
    Q_PROPERTY(int failedAttempts READ failedAttempts NOTIFY statusChanged FINAL)
    Q_PROPERTY(MusicRepository *musicRepository READ musicRepository NOTIFY repositoriesChanged FINAL)
    Q_PROPERTY(SetlistRepository *setlistRepository READ setlistRepository NOTIFY repositoriesChanged FINAL)
    Q_PROPERTY(EnsembleRepository *ensembleRepository READ ensembleRepository NOTIFY repositoriesChanged FINAL)
    Q_PROPERTY(AccountContext accountContext READ accountContext CONSTANT FINAL)
public:
    // Opening shows the spinner, Open the routed application, Failed the
    // recovery page; Disposed once the scope was given up.
    enum Status { Opening, Open, Failed, Disposed };
    Q_ENUM(Status)

    // Opens the repositories of `context` over `databases` within `limits`.
    AccountScopeState(Databases databases, AccountContext context, RepositoryOpenLimits limits,
                      QObject *parent = nullptr);
    ~AccountScopeState() override;

    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    std::exception_ptr error() const { return m_error; }
    StartupRecoveryViewModel::Cause failureCause() const { return m_cause; }
    int failedAttempts() const { return m_failedAttempts; }
    MusicRepository *musicRepository() const { return m_music.get(); }
    SetlistRepository *setlistRepository() const { return m_setlists.get(); }
    EnsembleRepository *ensembleRepository() const { return m_ensemble.get(); }
    const AccountContext &accountContext() const { return m_context; }

    // Starts (again) opening the repositories: music, then setlists, then,
    // for an ensemble, the ensemble repository.
    Q_INVOKABLE void retry();
    // Closes the repositories' databases; anything an opening still delivers
    // later is disposed on arrival.
    void dispose();
    // Completes when the current opening has ended (opened, failed or dropped).
    QCoro::Task<> waitUntilSettled();

Q_SIGNALS:
    void statusChanged();
    void repositoriesChanged();

private:
    static QCoro::Task<> runOpening(QPointer<AccountScopeState> self, quint64 generation, Databases databases,
                                    AccountContext context, RepositoryOpenLimits limits,
                                    std::shared_ptr<Completion> settled);
    void startOpening();
    bool wants(quint64 generation) const { return m_status == Opening && generation == m_generation; }
    void adopt(std::unique_ptr<MusicRepository> music, std::unique_ptr<SetlistRepository> setlists,
               std::unique_ptr<EnsembleRepository> ensemble);
    void fail(std::exception_ptr error);
    // An opening given up while the keyring still held the key back: when the
    // keyring then answers that the key is not there (an unlock prompt
    // cancelled), the page says so instead of "did not answer in time".
    static QCoro::Task<> tellLateKeyAnswer(QPointer<AccountScopeState> self, quint64 generation,
                                           std::shared_ptr<SqliteEncryptedDb> handle);
    void setStatus(Status status);
    void _disposeRepositories();

    const Databases m_databases;
    const AccountContext m_context;
    const RepositoryOpenLimits m_limits;
    Status m_status = Opening;
    QString m_errorText;
    std::exception_ptr m_error;
    StartupRecoveryViewModel::Cause m_cause = StartupRecoveryViewModel::Other;
    int m_failedAttempts = 0;
    std::unique_ptr<MusicRepository> m_music;
    std::unique_ptr<SetlistRepository> m_setlists;
    std::unique_ptr<EnsembleRepository> m_ensemble;
    quint64 m_generation = 0;
    std::shared_ptr<Completion> m_settled;
};

class AccountScope : public EnsembleRepositorySource {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AccountScopeState *current READ current NOTIFY currentChanged FINAL)
public:
    // Every opening opens files of `databases` within `limits`.
    AccountScope(Databases databases, RepositoryOpenLimits limits, QObject *parent = nullptr);
    // The engine's root's scope.
    static AccountScope *create(QQmlEngine *, QJSEngine *engine);

    AccountScopeState *current() const { return m_current; }
    // The current state's ensemble repository.
    EnsembleRepository *ensembleRepository() const override;

    // The scope pages read their repositories from; throws StateError
    // "AccountScope not found in context" when no scope is showing.
    AccountScopeState *requireCurrent() const;

    // A new scope for `context`, which becomes the current one. The previous
    // scope is disposed first, so its databases close before the new ones open.
    Q_INVOKABLE AccountScopeState *open(const AccountContext &context);
    // The scope view went away: dispose its state (no-op for null).
    Q_INVOKABLE void release(AccountScopeState *state);

    RepositoryOpenLimits openLimits() const { return m_limits; }

Q_SIGNALS:
    void currentChanged();

private:
    const Databases m_databases;
    const RepositoryOpenLimits m_limits;
    QPointer<AccountScopeState> m_current;
};
