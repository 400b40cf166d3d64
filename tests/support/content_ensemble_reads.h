// The member screens' reads over the ensemble content and sync of a test
// host: the same cache and server calls the account forwards, with the sync
// notification raised by the host's sync counter.
#pragma once

#include "data/account/repositories/ensemble_content.h"
#include "data/account/repositories/ensemble_sync.h"
#include "features/account/viewmodels/ensemble_reads.h"
#include "support/ensemble_test_host.h"

#include <QHash>

namespace testsupport {

// Content reads go to one EnsembleContent and sync status to one EnsembleSync, both built over the
// same host and client. Callbacks registered through onSynced run whenever the host calls its
// onTick, which this object holds from construction to destruction, so the host must outlive it
// and serve one such object at a time.
class ContentEnsembleReads : public EnsembleReads {
public:
    ContentEnsembleReads(TestEnsembleHost &host, ApiClient *client) : m_host(host), m_content(host, client), m_sync(host, client)
    {
        m_host.onTick = [this] {
            // Iterates over a copy, because a callback may subscribe or unsubscribe while it runs,
            // which would invalidate iterators into the live hash. A callback removed during a
            // tick therefore still runs in that tick, and one added waits for the next. QHash
            // gives no order between them.
            const auto callbacks = m_callbacks;
            for (const auto &callback : callbacks)
                callback();
        };
    }
    // The handler captures this, so it is detached before the members it reads are destroyed.
    ~ContentEnsembleReads() override { m_host.onTick = nullptr; }

    // The same object refreshSyncStatus uses, so a test can drive it directly.
    EnsembleSync &sync() { return m_sync; }
    // Set by the test and read afresh on each isCurrentEnsembleAdmin call; changing it runs no
    // callback.
    bool admin = false;

    QCoro::Task<QList<RemoteTitle>> cachedTitles(QString e) override { return m_content.cachedTitles(e); }
    QCoro::Task<TitleWithFiles> cachedTitle(QString e, QString t) override { return m_content.cachedTitle(e, t); }
    QCoro::Task<QList<RemoteSetlist>> cachedSetlists(QString e) override { return m_content.cachedSetlists(e); }
    QCoro::Task<SetlistWithItems> cachedSetlist(QString e, QString s) override { return m_content.cachedSetlist(e, s); }
    QCoro::Task<QList<EnsemblePart>> cachedParts(QString e) override { return m_content.cachedParts(e); }
    QCoro::Task<QHash<QString, QString>> cachedTitleNames(QString e) override { return m_content.cachedTitleNames(e); }
    QCoro::Task<QSet<QString>> cachedRemovedTitleIds(QString e) override { return m_content.cachedRemovedTitleIds(e); }
    QCoro::Task<QSet<QString>> cachedNoPartTitleIds(QString e) override { return m_content.cachedNoPartTitleIds(e); }
    QCoro::Task<QSet<QString>> cachedTacetTitleIds(QString e) override { return m_content.cachedTacetTitleIds(e); }
    QCoro::Task<TacetMap> cachedTacets(QString e) override { return m_content.cachedTacets(e); }
    QCoro::Task<QStringList> cachedMyPartIds(QString e) override { return m_content.cachedMyPartIds(e); }
    QCoro::Task<std::optional<QString>> lastOpenedReader(QString e) override { return m_content.lastOpenedReader(e); }
    QCoro::Task<> setLastOpenedReader(QString e, QString t) override { return m_content.setLastOpenedReader(e, t); }
    QCoro::Task<std::optional<QString>> lastSelectedPart(QString e) override { return m_content.lastSelectedPart(e); }
    QCoro::Task<> setLastSelectedPart(QString e, QString p) override { return m_content.setLastSelectedPart(e, p); }
    QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> ensembleDatabase(QString e) override { return m_content.ensembleDatabase(e); }
    QCoro::Task<QByteArray> fileBytes(QString f, QString s) override { return m_content.fileBytes(f, s); }
    QCoro::Task<> refreshSyncStatus(QString e) override { return m_sync.refreshSyncStatus(e); }
    std::function<void()> onSynced(std::function<void()> callback) override
    {
        // Keys count up from 1 and are not reused after a removal, so calling an unsubscriber
        // twice is a no-op and cannot drop a later subscriber.
        const int key = ++m_nextKey;
        m_callbacks.insert(key, std::move(callback));
        // Captures this, so it must not be called once this object is gone.
        return [this, key] { m_callbacks.remove(key); };
    }
    bool isCurrentEnsembleAdmin() const override { return admin; }

private:
    TestEnsembleHost &m_host;
    EnsembleContent m_content;
    EnsembleSync m_sync;
    QHash<int, std::function<void()>> m_callbacks;
    int m_nextKey = 0;
};

} // namespace testsupport
