/*
 * Hands each load to the supplied function; without one, yields nothing.
 */
#include "features/home/pdf/chart_loader.h"

QCoro::Task<std::optional<QByteArray>> ChartLoader::load(int index)
{
    if (!m_fn)
        co_return std::nullopt;
    co_return co_await m_fn(index);
}
