/*
 * Computes one session's statistics. Resample lays the readings on a 1 s grid, bridging short
 * gaps. Compute then builds a SpO2 histogram for the mean, median, extremes and time below 90 %
 * and 88 %, takes the pulse extremes and mean, and runs FindDesaturations for 3 and 4 point drops
 * over the same SpO2 grid. The ODI rates divide event counts by valid SpO2 time, not by session
 * length.
 */
#include "NightMetrics.h"

#include <algorithm>

namespace
{
// The scan over one run of samples without a gap, [nBegin, nEnd).
void ScanRun(const std::vector<int>& s, std::size_t nBegin, std::size_t nEnd, std::int64_t nStart,
             int nDrop, std::vector<CDesatEvent>& vecEvents)
{
    const std::int64_t kMinLength = 10;  // seconds from A to the recovery
    const std::int64_t kMaxLength = 90;
    const std::int64_t nLast = static_cast<std::int64_t>(nEnd) - 1;
    // A starts one past the run's first sample, because its fall is measured from the sample
    // before it.
    std::int64_t a = static_cast<std::int64_t>(nBegin) + 1;
    while (a <= nLast)
    {
        if (nLast - a < kMinLength)
            return;
        const int nFall = s[a - 1] - s[a];
        // A must be a fall of 1 to nDrop points from the previous second, at a value above 25.
        if (s[a] <= 25 || nFall < 1 || nFall > nDrop)
        {
            ++a;
            continue;
        }
        // B: the first sample nDrop below A, reached without a rise.
        std::int64_t b = -1;
        bool bRose = false;
        for (std::int64_t j = a + 1; j <= nLast; ++j)
        {
            if (s[j] > s[j - 1])
            {
                bRose = true;
                break;
            }
            if (s[a] - s[j] >= nDrop)
            {
                b = j;
                break;
            }
        }
        // Any rise before the full drop discards this A, and the next second is tried.
        if (bRose)
        {
            ++a;
            continue;
        }
        if (b < 0)
            return;
        // C: back within 1 of A, or nDrop above the nadir, and not too soon.
        std::int64_t c = -1;
        // b moves to each new low or equal sample, so the nadir is the last lowest value before
        // recovery. With nDrop 3 and A at 95, C is the first later sample of at least 94, or at
        // least 3 above the nadir, that is at least 10 s after A.
        for (std::int64_t k = b + 1; k <= nLast; ++k)
        {
            if (s[k] <= s[b])
                b = k;
            else if ((s[k] >= s[a] - 1 || s[k] - s[b] >= nDrop) && k - a >= kMinLength)
            {
                c = k;
                break;
            }
        }
        if (c < 0)
            return;
        // An event longer than kMaxLength is dropped, but the scan still resumes after its C.
        if (c - a <= kMaxLength)
        {
            CDesatEvent ev;
            ev.m_nStart = nStart + a;
            ev.m_nNadirTime = nStart + b;
            ev.m_nNadir = s[b];
            ev.m_nDuration = static_cast<int>(c - a);
            vecEvents.push_back(ev);
        }
        a = c + 1;
    }
}

// Example: 6 events over 7200 valid seconds give 3.0 per hour; no valid time gives 0.
double PerHour(std::size_t nEvents, std::int64_t nValid)
{
    return nValid > 0 ? static_cast<double>(nEvents) * 3600.0 / static_cast<double>(nValid) : 0.0;
}
}  // namespace

std::vector<int> CNightAnalysis::Resample(const CNightSession& session, bool bPulse)
{
    const std::vector<CNightReading>& vec = session.m_vecReadings;
    if (vec.empty())
        return {};
    const std::int64_t nStart = vec.front().m_nTime;
    // One slot per second from the first to the last reading inclusive; this relies on readings
    // being in time order.
    std::vector<int> vecOut(static_cast<std::size_t>(vec.back().m_nTime - nStart + 1), kNightMissing);
    std::int64_t nPrevTime = 0;
    int nPrev = kNightMissing;
    for (const CNightReading& r : vec)
    {
        const int nValue = bPulse ? r.m_nPulse : r.m_nSpo2;
        if (nValue == kNightMissing)
            continue;  // only a value ends a gap
        // The earlier value is held only across gaps of at most kHoldSeconds. A value at t=100
        // followed by one at t=105 fills 101..104; one at t=115 leaves 101..114 missing.
        if (nPrev != kNightMissing && r.m_nTime - nPrevTime <= kHoldSeconds)
            for (std::int64_t t = nPrevTime + 1; t < r.m_nTime; ++t)
                vecOut[static_cast<std::size_t>(t - nStart)] = nPrev;
        // Several readings in one second: the last one stands.
        vecOut[static_cast<std::size_t>(r.m_nTime - nStart)] = nValue;
        nPrev = nValue;
        nPrevTime = r.m_nTime;
    }
    return vecOut;
}

std::vector<CDesatEvent> CNightAnalysis::FindDesaturations(const std::vector<int>& vecSeries,
                                                           std::int64_t nStart, int nDrop)
{
    std::vector<CDesatEvent> vecEvents;
    std::size_t i = 0;
    while (i < vecSeries.size())
    {
        while (i < vecSeries.size() && vecSeries[i] == kNightMissing)
            ++i;
        std::size_t nRunEnd = i;
        while (nRunEnd < vecSeries.size() && vecSeries[nRunEnd] != kNightMissing)
            ++nRunEnd;
        if (nRunEnd > i)
            ScanRun(vecSeries, i, nRunEnd, nStart, nDrop, vecEvents);
        i = nRunEnd;
    }
    return vecEvents;
}

CNightMetrics CNightAnalysis::Compute(const CNightSession& session)
{
    CNightMetrics m;
    m.m_eKind = session.m_eKind;
    if (session.m_vecReadings.empty())
        return m;
    m.m_nStart = session.m_vecReadings.front().m_nTime;
    m.m_nEnd = session.m_vecReadings.back().m_nTime;
    // Inclusive: readings at 3600 and 3659 give 60 seconds.
    m.m_nDuration = m.m_nEnd - m.m_nStart + 1;

    const std::vector<int> vecSpo2 = Resample(session, false);
    // Counts per percent. Indexing by value needs every present value within 0..100, which parsed
    // readings (50..100) satisfy.
    std::int64_t anCount[101] = {};
    double dSum = 0;
    for (int v : vecSpo2)
        if (v != kNightMissing)
        {
            ++anCount[v];
            dSum += v;
            ++m.m_nValid;
        }
    if (m.m_nValid > 0)
    {
        m.m_bHasSpo2 = true;
        m.m_dSpo2Mean = dSum / static_cast<double>(m.m_nValid);
        // Starts at the highest possible value; the upward walk makes the last nonzero bin the
        // maximum.
        m.m_nSpo2Min = 100;
        std::int64_t nBelow90 = 0, nBelow88 = 0, nSeen = 0;
        // Median of the seconds: the middle one, or the mean of the middle two.
        const std::int64_t nLo = (m.m_nValid - 1) / 2, nHi = m.m_nValid / 2;
        int nLoValue = -1, nHiValue = -1;
        for (int v = 0; v <= 100; ++v)
        {
            if (anCount[v] == 0)
                continue;
            m.m_nSpo2Min = std::min(m.m_nSpo2Min, v);
            m.m_nSpo2Max = v;
            if (v < 90)
                nBelow90 += anCount[v];
            if (v < 88)
                nBelow88 += anCount[v];
            if (nLoValue < 0 && nSeen + anCount[v] > nLo)
                nLoValue = v;
            if (nHiValue < 0 && nSeen + anCount[v] > nHi)
                nHiValue = v;
            nSeen += anCount[v];
        }
        m.m_dSpo2Median = (nLoValue + nHiValue) / 2.0;
        m.m_dT90 = 100.0 * static_cast<double>(nBelow90) / static_cast<double>(m.m_nValid);
        m.m_dT88 = 100.0 * static_cast<double>(nBelow88) / static_cast<double>(m.m_nValid);
    }

    const std::vector<int> vecPulse = Resample(session, true);
    std::int64_t nPulse = 0;
    double dPulseSum = 0;
    for (int v : vecPulse)
        if (v != kNightMissing)
        {
            m.m_nPulseMin = nPulse == 0 ? v : std::min(m.m_nPulseMin, v);
            m.m_nPulseMax = nPulse == 0 ? v : std::max(m.m_nPulseMax, v);
            dPulseSum += v;
            ++nPulse;
        }
    if (nPulse > 0)
    {
        m.m_bHasPulse = true;
        m.m_dPulseMean = dPulseSum / static_cast<double>(nPulse);
    }

    m.m_vecEvents3 = FindDesaturations(vecSpo2, m.m_nStart, 3);
    m.m_vecEvents4 = FindDesaturations(vecSpo2, m.m_nStart, 4);
    m.m_dOdi3 = PerHour(m.m_vecEvents3.size(), m.m_nValid);
    m.m_dOdi4 = PerHour(m.m_vecEvents4.size(), m.m_nValid);
    return m;
}
