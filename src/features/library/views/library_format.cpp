/*
 * Gives QML a formatted date text, empty for an invalid date.
 */
#include "features/library/views/library_format.h"

#include "core/util/format_date.h"

#include <QJSEngine>

QString LibraryFormat::dateTime(const QDateTime &value) const
{
    return value.isValid() ? formatDateTime(value) : QString();
}
