#include "core/secure/secure_store_backend.h"

#include "core/util/async.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace {
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Starts the job and waits for its finished signal; the job deletes itself afterwards.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, bool wantsText)
{
    job->setInsecureFallback(false);
    auto done = std::make_shared<Completion>();
    auto outcome = std::make_shared<JobOutcome>();
    QObject::connect(job, &QKeychain::Job::finished, done.get(), [job, done = done.get(), outcome, wantsText] {
        outcome->error = job->error();
        outcome->errorString = job->errorString();
        if (wantsText && outcome->error == QKeychain::NoError)
            outcome->text = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        done->finish();
    });
    job->start();
    co_await awaitCompletion(done);
    co_return *outcome;
}

[[noreturn]] void fail(const QString &what, const QString &key, const JobOutcome &o)
{
    throw SecureStorageException(QStringLiteral("%1 %2 failed: %3").arg(what, key, o.errorString));
}
} // namespace

KeychainSecureStoreBackend::KeychainSecureStoreBackend(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStoreBackend::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const JobOutcome o = co_await runJob(job, true);
    if (o.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (o.error != QKeychain::NoError)
        fail(QStringLiteral("reading"), key, o);
    co_return o.text;
}

QCoro::Task<> KeychainSecureStoreBackend::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome o = co_await runJob(job, false);
    if (o.error != QKeychain::NoError)
        fail(QStringLiteral("writing"), key, o);
}

QCoro::Task<> KeychainSecureStoreBackend::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const JobOutcome o = co_await runJob(job, false);
    if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound)
        fail(QStringLiteral("deleting"), key, o);
}

QCoro::Task<std::optional<QString>> MemorySecureStoreBackend::read(QString key)
{
    co_await nextTick();
    ++reads;
    if (failReads)
        throw SecureStorageException(QStringLiteral("reading %1 failed: store unavailable").arg(key));
    if (notFoundReads > 0) {
        --notFoundReads;
        co_return std::nullopt;
    }
    if (auto it = values.constFind(key); it != values.constEnd())
        co_return *it;
    co_return std::nullopt;
}

QCoro::Task<> MemorySecureStoreBackend::write(QString key, QString value)
{
    co_await nextTick();
    ++writes;
    if (failWrites)
        throw SecureStorageException(QStringLiteral("writing %1 failed: store unavailable").arg(key));
    values.insert(key, value);
}

QCoro::Task<> MemorySecureStoreBackend::remove(QString key)
{
    co_await nextTick();
    if (failWrites)
        throw SecureStorageException(QStringLiteral("deleting %1 failed: store unavailable").arg(key));
    values.remove(key);
}
