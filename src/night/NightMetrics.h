#pragma once
// The numbers of one session and the desaturation events behind ODI3/ODI4.

#include <cstdint>
#include <vector>

#include "NightTypes.h"

struct CNightMetrics
{
    ENightKind m_eKind = ENightKind::Live;
    std::int64_t m_nStart = 0;     // first reading
    std::int64_t m_nEnd = 0;       // last reading
    std::int64_t m_nDuration = 0;  // seconds, each reading standing for its second
    std::int64_t m_nValid = 0;     // seconds of the 1 s series with a SpO2 value
    bool m_bHasSpo2 = false;
    double m_dSpo2Mean = 0, m_dSpo2Median = 0;
    int m_nSpo2Min = 0, m_nSpo2Max = 0;
    double m_dT90 = 0, m_dT88 = 0;  // percent of the valid seconds
    bool m_bHasPulse = false;
    int m_nPulseMin = 0, m_nPulseMax = 0;
    double m_dPulseMean = 0;
    double m_dOdi3 = 0, m_dOdi4 = 0;  // events per valid hour
    std::vector<CDesatEvent> m_vecEvents3, m_vecEvents4;
};

class CNightAnalysis
{
public:
    // Longest gap between two values that is bridged by holding the earlier.
    static constexpr int kHoldSeconds = 10;

    // The session on a 1 s grid from its first to its last reading; index 0
    // is m_nStart. bPulse picks the pulse instead of SpO2.
    static std::vector<int> Resample(const CNightSession& session, bool bPulse);

    // Desaturations of threshold nDrop (3 or 4) in a 1 s series whose first
    // sample is at nStart; missing samples split the series.
    static std::vector<CDesatEvent> FindDesaturations(const std::vector<int>& vecSeries,
                                                      std::int64_t nStart, int nDrop);

    static CNightMetrics Compute(const CNightSession& session);
};
