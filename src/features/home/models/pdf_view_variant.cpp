/*
 * Translates the reading mode to stored names, labels and icon names, and loads or saves the
 * choice through a pair of functions. A load passes the stored text through the parser, which
 * settles for the fallback on an absent, empty or unknown name; a save writes the stored name.
 * Exceptions from the reader or writer end inside the coroutines as a logged warning, so callers
 * that await them need no handler for these.
 */
#include "features/home/models/pdf_view_variant.h"

#include "core/secure/secure_storage.h"

#include "core/diagnostics/app_log.h"

#include <QJSEngine>

QString pdfViewVariantStoredName(PdfViewVariant variant)
{
    switch (variant) {
    case PdfViewVariant::VerticalPaged:
        return QStringLiteral("verticalPaged");
    case PdfViewVariant::HorizontalSwipe:
        return QStringLiteral("horizontalSwipe");
    case PdfViewVariant::HalfPageTurn:
        return QStringLiteral("halfPageTurn");
    }
    return {};
}

QString pdfViewVariantLabel(PdfViewVariant variant)
{
    switch (variant) {
    case PdfViewVariant::VerticalPaged:
        return QStringLiteral("Scroll");
    case PdfViewVariant::HorizontalSwipe:
        return QStringLiteral("Full page");
    case PdfViewVariant::HalfPageTurn:
        return QStringLiteral("Half page");
    }
    return {};
}

QString pdfViewVariantIcon(PdfViewVariant variant)
{
    switch (variant) {
    case PdfViewVariant::VerticalPaged:
        return QStringLiteral("swap_vert");
    case PdfViewVariant::HorizontalSwipe:
        return QStringLiteral("crop_portrait");
    case PdfViewVariant::HalfPageTurn:
        // The font carries only the filled form of the outlined agenda glyph.
        return QStringLiteral("view_agenda");
    }
    return {};
}

PdfViewVariant parsePdfViewVariant(const std::optional<QString> &name, PdfViewVariant fallback)
{
    if (!name || name->isEmpty())
        return fallback;
    // Matches against the same names that a save writes; a variant left out of kAllPdfViewVariants
    // would be saved but load as the fallback.
    for (PdfViewVariant v : kAllPdfViewVariants) {
        if (*name == pdfViewVariantStoredName(v))
            return v;
    }
    return fallback;
}

PdfViewVariantStore PdfViewVariantStore::secure(const SecureStorage *store)
{
    if (!store) {
        const auto none = [] { return StateError(QStringLiteral("No protected store serves the reading mode.")); };
        return PdfViewVariantStore([none](QString) -> QCoro::Task<std::optional<QString>> { throw none(); },
                                   [none](QString, QString) -> QCoro::Task<> { throw none(); });
    }
    // Each function carries its own copy of the storage object, so the pointer passed in is not
    // needed after this returns.
    return PdfViewVariantStore([store = *store](QString key) { return store.readValue(std::move(key)); },
                               [store = *store](QString key, QString value) {
                                   return store.writeValue(std::move(key), std::move(value));
                               });
}

namespace {
// Both hold their own reader or writer: a save outlives the store it came from.
QCoro::Task<PdfViewVariant> loadWith(PdfViewVariantStore::Reader reader, PdfViewVariant fallback)
{
    try {
        // The reader must be called inside the try, not only awaited there: the one made for a
        // null store throws before it returns a task, and that too has to end in the fallback.
        co_return parsePdfViewVariant(co_await reader(PdfViewVariantStore::kKey), fallback);
    } catch (...) {
        AppLog::warn(lcReader, QStringLiteral("could not read the reading mode"), std::current_exception());
        co_return fallback;
    }
}

QCoro::Task<> saveWith(PdfViewVariantStore::Writer writer, PdfViewVariant variant)
{
    try {
        co_await writer(PdfViewVariantStore::kKey, pdfViewVariantStoredName(variant));
    } catch (...) {
        AppLog::warn(lcReader, QStringLiteral("could not store the reading mode"), std::current_exception());
    }
}
} // namespace

QCoro::Task<PdfViewVariant> PdfViewVariantStore::load(PdfViewVariant fallback) const
{
    // Not a coroutine itself: the reader is copied into loadWith's parameter before this returns,
    // and the store is not touched again.
    return loadWith(m_reader, fallback);
}

QCoro::Task<> PdfViewVariantStore::save(PdfViewVariant variant) const
{
    return saveWith(m_writer, variant);
}
