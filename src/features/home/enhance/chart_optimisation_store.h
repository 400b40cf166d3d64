// What the optimisation advisor concluded about a chart.
#pragma once

#include <QHashFunctions>

struct OptimiseVerdict {
    int pagesTotal = 0;
    int pagesImproved = 0;
    bool bornDigital = false;

    // At least a third of the pages of a scanned chart improve.
    bool worthSuggesting() const
    {
        return !bornDigital && pagesImproved > 0 && pagesTotal > 0 && pagesImproved * 3 >= pagesTotal;
    }
    friend bool operator==(const OptimiseVerdict &, const OptimiseVerdict &) = default;
};

inline size_t qHash(const OptimiseVerdict &v, size_t seed = 0)
{
    return qHashMulti(seed, v.pagesTotal, v.pagesImproved, v.bornDigital);
}
