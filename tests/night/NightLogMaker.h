#pragma once
// Builds log text the way the frame decoding writes it, for synthetic nights.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "night/NightTime.h"

struct CLogPoint
{
    std::int64_t nTime;
    int nSpo2;   // as the device sends it; 0 = no reading
    int nPulse;
};

inline std::string LogLine(const CLogPoint& p, long nIndex = 0, long nTotal = 0)
{
    int y, mo, d, h, mi, s;
    CNightTime::ToCivil(p.nTime, y, mo, d, h, mi, s);
    char szBuf[160];
    int n = 0;
    if (nTotal > 0)
        n = std::snprintf(szBuf, sizeof szBuf, "(%ld/%ld) ", nIndex, nTotal);
    std::snprintf(szBuf + n, sizeof szBuf - n, "20%02d-%d-%d %2d:%02d:%02d Spo2: %d (%%) HR: %d (bpm) \r\n",
                  y - 2000, mo, d, h, mi, s, p.nSpo2, p.nPulse);
    return szBuf;
}

// A whole download: header-less numbered records, the total and the end line.
inline std::string DownloadText(const std::vector<CLogPoint>& vec)
{
    std::string str = "Connection established successfully.\r\n";
    for (std::size_t i = 0; i < vec.size(); ++i)
        str += LogLine(vec[i], static_cast<long>(i + 1), static_cast<long>(vec.size()));
    str += "Total number of Memory Data : " + std::to_string(vec.size()) + " \r\n";
    str += "End of Data Tranmission\r\n";
    return str;
}

inline std::int64_t At(int y, int mo, int d, int h, int mi, int s)
{
    std::int64_t t = 0;
    CNightTime::FromCivil(y, mo, d, h, mi, s, t);
    return t;
}

// One point a second from nStart, pulse 60.
inline std::vector<CLogPoint> Points(std::int64_t nStart, const std::vector<int>& vecSpo2)
{
    std::vector<CLogPoint> vec;
    for (std::size_t i = 0; i < vecSpo2.size(); ++i)
        vec.push_back({nStart + static_cast<std::int64_t>(i), vecSpo2[i], 60});
    return vec;
}
