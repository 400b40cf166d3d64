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
    for (PdfViewVariant v : kAllPdfViewVariants) {
        if (*name == pdfViewVariantStoredName(v))
            return v;
    }
    return fallback;
}

PdfViewVariantStore PdfViewVariantStore::secure()
{
    return PdfViewVariantStore([](QString key) { return SecureStorage::readValue(std::move(key)); },
                               [](QString key, QString value) {
                                   return SecureStorage::writeValue(std::move(key), std::move(value));
                               });
}

QCoro::Task<PdfViewVariant> PdfViewVariantStore::load(PdfViewVariant fallback) const
{
    try {
        co_return parsePdfViewVariant(co_await m_reader(kKey), fallback);
    } catch (...) {
        AppLog::warn(lcReader, QStringLiteral("could not read the reading mode"), std::current_exception());
        co_return fallback;
    }
}

QCoro::Task<> PdfViewVariantStore::save(PdfViewVariant variant) const
{
    try {
        co_await m_writer(kKey, pdfViewVariantStoredName(variant));
    } catch (...) {
        AppLog::warn(lcReader, QStringLiteral("could not store the reading mode"), std::current_exception());
    }
}
