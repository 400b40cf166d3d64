/*
 * Supplies the member screens' ensemble reads by forwarding each call to an account view model. A
 * screen calls of(), which asks the source serving it; overAccount() builds such reads over a
 * given repository. Both may answer null, so a caller has to check before using the result.
 */
#include "features/account/viewmodels/ensemble_reads.h"

#include "core/util/service_registry.h"
#include "features/account/viewmodels/account_view_model.h"

namespace {

// The account view model's forwards under the screens' names.
class AccountEnsembleReads : public EnsembleReads {
public:
    // Every adapter has its own view model over the repository, so two calls of overAccount()
    // don't share one.
    explicit AccountEnsembleReads(AccountRepository *repository) : m_vm(AccountViewModel::of(repository)) {}

    // These forwards aren't coroutines themselves: they hand back the view model's own task, so
    // its result or exception reaches the awaiting screen directly, with no handling in between.
    QCoro::Task<QList<RemoteTitle>> cachedTitles(QString e) override { return m_vm->cachedTitles(e); }
    QCoro::Task<TitleWithFiles> cachedTitle(QString e, QString t) override { return m_vm->cachedTitle(e, t); }
    QCoro::Task<QList<RemoteSetlist>> cachedSetlists(QString e) override { return m_vm->cachedSetlists(e); }
    QCoro::Task<SetlistWithItems> cachedSetlist(QString e, QString s) override { return m_vm->cachedSetlist(e, s); }
    QCoro::Task<QList<EnsemblePart>> cachedParts(QString e) override { return m_vm->cachedParts(e); }
    QCoro::Task<QHash<QString, QString>> cachedTitleNames(QString e) override { return m_vm->cachedTitleNames(e); }
    QCoro::Task<QSet<QString>> cachedRemovedTitleIds(QString e) override { return m_vm->cachedRemovedTitleIds(e); }
    QCoro::Task<QSet<QString>> cachedNoPartTitleIds(QString e) override { return m_vm->cachedNoPartTitleIds(e); }
    QCoro::Task<QSet<QString>> cachedTacetTitleIds(QString e) override { return m_vm->cachedTacetTitleIds(e); }
    QCoro::Task<TacetMap> cachedTacets(QString e) override { return m_vm->cachedTacets(e); }
    QCoro::Task<QStringList> cachedMyPartIds(QString e) override { return m_vm->cachedMyPartIds(e); }
    QCoro::Task<std::optional<QString>> lastOpenedReader(QString e) override { return m_vm->lastOpenedReader(e); }
    QCoro::Task<> setLastOpenedReader(QString e, QString t) override { return m_vm->setLastOpenedReader(e, t); }
    QCoro::Task<std::optional<QString>> lastSelectedPart(QString e) override { return m_vm->lastSelectedPart(e); }
    QCoro::Task<> setLastSelectedPart(QString e, QString p) override { return m_vm->setLastSelectedPart(e, p); }
    QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> ensembleDatabase(QString e) override
    {
        return m_vm->ensembleDatabase(e);
    }
    QCoro::Task<QByteArray> fileBytes(QString f, QString s) override { return m_vm->fileBytes(f, s); }
    QCoro::Task<> refreshSyncStatus(QString e) override { return m_vm->refreshSyncStatus(e); }
    std::function<void()> onSynced(std::function<void()> callback) override { return m_vm->onSynced(std::move(callback)); }
    bool isCurrentEnsembleAdmin() const override { return m_vm->isCurrentEnsembleAdmin(); }

private:
    // Owned by this adapter alone, so the view model is destroyed when the last shared pointer to
    // the reads is released.
    std::unique_ptr<AccountViewModel> m_vm;
};
} // namespace

// Both checks are needed: the pointer is null when no source is found, and calling an empty
// std::function would throw. The source may still return null itself, which is passed on.
std::shared_ptr<EnsembleReads> EnsembleReads::of(const QObject *screen)
{
    const Source *source = serviceFor<Source>(screen);
    return source && *source ? (*source)() : nullptr;
}

// A null repository gives null rather than an adapter with nothing behind it, so a source can
// return this result unchanged.
std::shared_ptr<EnsembleReads> EnsembleReads::overAccount(AccountRepository *repository)
{
    return repository ? std::make_shared<AccountEnsembleReads>(repository) : nullptr;
}
