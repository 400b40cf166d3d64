#include "features/library/views/library_format.h"

#include "core/util/format_date.h"

#include <QJSEngine>

LibraryFormat *LibraryFormat::instance()
{
    static LibraryFormat *const format = [] {
        auto *f = new LibraryFormat;
        QJSEngine::setObjectOwnership(f, QJSEngine::CppOwnership);
        return f;
    }();
    return format;
}

QString LibraryFormat::dateTime(const QDateTime &value) const
{
    return value.isValid() ? formatDateTime(value) : QString();
}
