// The cleaned-up copies of charts, one per chart, in the table
// enhanced_pdf_cache of the chart's context database. A copy counts only for
// the clean-up options it was built with (the settings hash), so changing the
// options never shows a copy made with other ones.
#pragma once

#include "features/home/enhance/page_enhancer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class SqliteEncryptedDb;

// The pipeline version and render resolution are part of the hash: copies of
// another pipeline or resolution never match.
inline constexpr int enhancePipelineVersion = 10;
inline constexpr int enhanceRenderDpi = 225;

// The hashed text, for example "v10|dpi225|k1|w1|c1|a1".
QString enhanceSettingsText(const EnhanceOptions &options);
// First 16 hex digits of the SHA-256 of enhanceSettingsText.
QString enhanceSettingsHash(const EnhanceOptions &options);

class EnhancedPdfCache {
public:
    explicit EnhancedPdfCache(std::shared_ptr<SqliteEncryptedDb> db) : m_db(std::move(db)) {}

    const std::shared_ptr<SqliteEncryptedDb> &db() const { return m_db; }

    // The copy, or none; a failing read counts as a miss. A hit refreshes
    // last_used_at, and a copy that was read is returned even when that
    // refresh fails (it is logged).
    QCoro::Task<std::optional<QByteArray>> lookup(QString sourceSha, QString settingsHash);
    // Replaces every copy of the chart with this one in one transaction;
    // failures reach the caller and leave the previous copy.
    QCoro::Task<> store(QString sourceSha, QString settingsHash, QByteArray pdf, int pageCount, QString transforms);
    // Drops the chart's copy; failures are swallowed.
    QCoro::Task<> forget(QString sourceSha);

private:
    std::shared_ptr<SqliteEncryptedDb> m_db;
};
