/*
 * Reduces a 1 s series over the window [dFrom, dTo) to nColumns equal columns. Each column that
 * has at least one non-missing sample keeps its minimum, its maximum, its centre time and the
 * sample indexes it covers. Columns with no value are dropped.
 */
#include "NightDecimate.h"

#include <algorithm>
#include <cmath>

#include "NightTypes.h"

std::vector<CDecimatedColumn> CNightDecimate::Columns(const std::vector<int>& vecSeries, double dFrom,
                                                      double dTo, int nColumns)
{
    std::vector<CDecimatedColumn> vecOut;
    if (vecSeries.empty() || nColumns <= 0 || dTo <= dFrom)
        return vecOut;
    const double dPerColumn = (dTo - dFrom) / nColumns;
    const auto nSize = static_cast<std::int64_t>(vecSeries.size());
    vecOut.reserve(static_cast<std::size_t>(std::min<std::int64_t>(nColumns, nSize)));
    for (int c = 0; c < nColumns; ++c)
    {
        // Each second belongs to exactly one column.
        const auto nBegin = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(dFrom + c * dPerColumn)));
        // Both edges round up. For dFrom 0, dTo 10 and 4 columns of 2.5 s, column 0 takes samples
        // 0..2 and column 1 takes samples 3..4. A window reaching below 0 or past the end is
        // clamped to the series.
        const auto nEnd = std::min<std::int64_t>(nSize, static_cast<std::int64_t>(std::ceil(dFrom + (c + 1) * dPerColumn)));
        CDecimatedColumn col;
        bool bAny = false;
        for (std::int64_t i = nBegin; i < nEnd; ++i)
        {
            const int v = vecSeries[static_cast<std::size_t>(i)];
            if (v == kNightMissing)
                continue;
            if (!bAny)
                col.m_nMin = col.m_nMax = v;
            col.m_nMin = std::min(col.m_nMin, v);
            col.m_nMax = std::max(col.m_nMax, v);
            bAny = true;
        }
        if (bAny)
        {
            col.m_dTime = dFrom + (c + 0.5) * dPerColumn;
            col.m_nFirst = nBegin;
            col.m_nLast = nEnd - 1;
            vecOut.push_back(col);
        }
    }
    return vecOut;
}
