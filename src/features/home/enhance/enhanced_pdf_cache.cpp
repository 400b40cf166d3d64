/*
 * Stores finished PDFs in a database table and finds them again by the hash of the source and a
 * short hash of the settings. The settings text joins the pipeline version, the resolution and the
 * four switches, and its digest becomes the second half of the key. Reading and forgetting log
 * their failures and carry on, while storing lets them through to the caller.
 */
#include "features/home/enhance/enhanced_pdf_cache.h"

#include "core/diagnostics/app_log.h"

#include "core/db/sqlite_encrypted_db.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace {
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

QString enhanceSettingsText(const EnhanceOptions &o)
{
    // This text is the identity of a stored copy: changing its layout or the order of the switches
    // changes the hash, and existing rows stop matching. The order is deskew, whiten, contrast,
    // trim.
    return QStringLiteral("v%1|dpi%2|k%3|w%4|c%5|a%6")
        .arg(enhancePipelineVersion)
        .arg(enhanceRenderDpi)
        .arg(flag(o.deskew), flag(o.whiten), flag(o.contrast), flag(o.trim));
}

QString enhanceSettingsHash(const EnhanceOptions &options)
{
    const QByteArray digest = QCryptographicHash::hash(enhanceSettingsText(options).toUtf8(), QCryptographicHash::Sha256);
    // Keeps 64 of the 256 bits. The lookup compares them together with source_sha, so they only
    // have to tell apart the settings of one chart.
    return QString::fromLatin1(digest.toHex().left(16));
}

QCoro::Task<std::optional<QByteArray>> EnhancedPdfCache::lookup(QString sourceSha, QString settingsHash)
{
    // The coroutine holds its own reference, so the database outlives each suspension even if the
    // cache object is destroyed meanwhile.
    auto handle = m_db;
    try {
        auto db = co_await handle->_init();
        const std::optional<DbRow> row = co_await db->selectFirst(
            QStringLiteral("SELECT bytes FROM enhanced_pdf_cache WHERE source_sha = ? AND settings_hash = ?"),
            {sourceSha, settingsHash});
        if (!row)
            co_return std::nullopt;
        QByteArray bytes = row->value(QStringLiteral("bytes")).toByteArray();
        // The copy is shown whether or not its time of use is written: nothing
        // decides by that time, and a full disk refuses even this small write.
        try {
            co_await db->execute(
                QStringLiteral("UPDATE enhanced_pdf_cache SET last_used_at = ? WHERE source_sha = ? AND settings_hash = ?"),
                {QDateTime::currentMSecsSinceEpoch(), sourceSha, settingsHash});
        } catch (...) {
            AppLog::warn(lcOptimise, QStringLiteral("could not note the use of a built copy"), std::current_exception());
        }
        co_return bytes;
    } catch (...) {
        AppLog::warn(lcOptimise, QStringLiteral("could not read a built copy"), std::current_exception());
        // The caller treats an unreadable copy as missing.
    }
    co_return std::nullopt;
}

QCoro::Task<> EnhancedPdfCache::store(QString sourceSha, QString settingsHash, QByteArray pdf, int pageCount,
                                      QString transforms)
{
    auto handle = m_db;
    // Taken once, so a new row starts with equal creation and last-use times.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto db = co_await handle->_init();
    // The values are captured by copy, so the job does not depend on this coroutine's variables.
    // The delete matches the source alone and so also removes a copy made with other settings.
    co_await db->writeTransaction([=](SqliteConnection &c) {
        c.execute(QStringLiteral("DELETE FROM enhanced_pdf_cache WHERE source_sha = ?"), {sourceSha});
        c.execute(QStringLiteral("INSERT INTO enhanced_pdf_cache (source_sha, settings_hash, bytes, byte_size, "
                                 "page_count, transforms, created_at, last_used_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                  {sourceSha, settingsHash, pdf, qint64(pdf.size()), pageCount, transforms, now, now});
    });
}

QCoro::Task<> EnhancedPdfCache::forget(QString sourceSha)
{
    auto handle = m_db;
    try {
        auto db = co_await handle->_init();
        co_await db->execute(QStringLiteral("DELETE FROM enhanced_pdf_cache WHERE source_sha = ?"), {sourceSha});
    } catch (...) {
        // The rows only cost room until the next clear.
        AppLog::warn(lcOptimise, QStringLiteral("could not forget the built copies of a chart"), std::current_exception());
    }
}
