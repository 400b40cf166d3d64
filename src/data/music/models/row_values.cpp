/*
 * Reads typed values out of a row map without letting QVariant convert them. The require readers
 * refuse a null or absent column, while the optional ones turn it into nullopt. A value of another
 * type ends in wrongType(), whose exception names the column, the type found and the type
 * expected.
 */
#include "data/music/models/row_values.h"

namespace row_values {
namespace {
// Compares the stored type instead of asking what it could convert to, so the text "12" or the
// double 12.0 is refused.
bool isInteger(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void wrongType(const QString &key, const QVariant &value, const char *expected)
{
    throw RowTypeError(QStringLiteral("column \"%1\" holds %2, expected %3")
                           .arg(key, QString::fromLatin1(value.isValid() ? value.typeName() : "nothing"),
                                QString::fromLatin1(expected)));
}
} // namespace

bool isNull(const QVariant &value)
{
    // QVariantMap::value() gives an invalid QVariant for an unknown key, so an absent column and a
    // null one count as the same.
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

qint64 requireInt(const QVariantMap &row, const QString &key)
{
    const QVariant value = row.value(key);
    if (!isInteger(value))
        wrongType(key, value, "an integer");
    return value.toLongLong();
}

std::optional<qint64> optionalInt(const QVariantMap &row, const QString &key)
{
    const QVariant value = row.value(key);
    // The null test has to come first: a null would fail the integer check and throw.
    if (isNull(value))
        return std::nullopt;
    if (!isInteger(value))
        wrongType(key, value, "an integer or null");
    return value.toLongLong();
}

QString requireText(const QVariantMap &row, const QString &key)
{
    const QVariant value = row.value(key);
    // An empty text passes; a null or absent column has another type and throws.
    if (value.metaType().id() != QMetaType::QString)
        wrongType(key, value, "a text");
    return value.toString();
}

std::optional<QString> optionalText(const QVariantMap &row, const QString &key)
{
    const QVariant value = row.value(key);
    if (isNull(value))
        return std::nullopt;
    if (value.metaType().id() != QMetaType::QString)
        wrongType(key, value, "a text or null");
    return value.toString();
}

QDateTime localTime(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
}
} // namespace row_values
