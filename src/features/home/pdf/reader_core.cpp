/*
 * Swaps the loader and settles the reading mode; nothing here emits a signal, so the owner
 * announces each change through notifyChanged() or viewRenewed().
 */
#include "features/home/pdf/reader_core.h"

#include "core/secure/secure_storage.h"
#include "core/util/service_registry.h"

ReaderCore::ReaderCore(ChartSequenceSource &source, QObject *parent)
    : QObject(parent), m_source(source), m_position(new ReaderPosition(this))
{
}

void ReaderCore::replaceLoader(ChartLoader::LoadFn load)
{
    // Deleted later because the page view may still be using it.
    if (ChartLoader *previous = m_loader.data())
        previous->deleteLater();
    m_loader = load ? new ChartLoader(std::move(load), this) : nullptr;
}

bool ReaderCore::chooseVariant(PdfViewVariant variant)
{
    // Set even when the mode stays the same, so a late store read cannot override that choice.
    m_variantChosen = true;
    if (variant == m_variant)
        return false;
    m_variant = variant;
    return true;
}

bool ReaderCore::adoptStoredVariant(PdfViewVariant stored)
{
    if (m_variantChosen || stored == m_variant)
        return false;
    m_variant = stored;
    return true;
}

PdfViewVariantStore ReaderCore::variantStore(const QObject *object)
{
    return PdfViewVariantStore::secure(serviceFor<SecureStorage>(object));
}
