#pragma once
// Shrinks a 1 s series to at most one minimum and one maximum per pixel
// column, so that drawing costs the same for an hour as for a day.

#include <cstdint>
#include <vector>

struct CDecimatedColumn
{
    double m_dTime = 0;  // seconds from the series' start, centre of the column
    int m_nMin = 0;
    int m_nMax = 0;
    std::int64_t m_nFirst = 0;  // the samples the column covers, [first, last]
    std::int64_t m_nLast = 0;
};

class CNightDecimate
{
public:
    // Columns of [dFrom, dTo) (seconds from the series' start) over nColumns
    // columns; columns without a value are left out, so a gap stays a gap.
    static std::vector<CDecimatedColumn> Columns(const std::vector<int>& vecSeries, double dFrom,
                                                 double dTo, int nColumns);
};
