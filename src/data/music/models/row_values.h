// Typed reads of database result rows (a map from column name to value).
// A value of the wrong type is a fault in the schema or the query, never
// something to paper over, so it throws RowTypeError instead of converting.
#pragma once

#include "core/exceptions/app_exception.h"

#include <QDateTime>
#include <QVariantMap>

#include <optional>

class RowTypeError : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("TypeError"); }
    QString userMessage() const override { return QStringLiteral("The data on this device could not be read."); }
};

namespace row_values {
bool isNull(const QVariant &value);
qint64 requireInt(const QVariantMap &row, const QString &key);
std::optional<qint64> optionalInt(const QVariantMap &row, const QString &key);
QString requireText(const QVariantMap &row, const QString &key);
std::optional<QString> optionalText(const QVariantMap &row, const QString &key);
// Milliseconds since the epoch as a local date-time.
QDateTime localTime(qint64 msecs);
} // namespace row_values
