/*
 * Writes sessions and their metrics as text: CSV rows straight from the readings, and a JSON
 * report and an indented plain summary from CNightMetrics. Times go through CNightTime::Iso and
 * fractional values through Number, so both text forms round alike. A metric without data becomes
 * null in JSON and a "no valid reading" line in the summary.
 */
#include "NightExport.h"

#include <cmath>
#include <cstdio>

#include "NightTime.h"

namespace
{
void AppendEvents(std::string& str, const std::vector<CDesatEvent>& vecEvents)
{
    str += '[';
    for (std::size_t i = 0; i < vecEvents.size(); ++i)
    {
        const CDesatEvent& ev = vecEvents[i];
        if (i > 0)
            str += ',';
        // Each event becomes its start time, nadir percent and duration in seconds; the nadir time
        // is not written.
        str += "{\"start\":\"" + CNightTime::Iso(ev.m_nStart) + "\",\"nadir\":" +
               std::to_string(ev.m_nNadir) + ",\"duration_s\":" + std::to_string(ev.m_nDuration) + "}";
    }
    str += ']';
}

std::string IntOrNull(bool bHas, int nValue)
{
    return bHas ? std::to_string(nValue) : "null";
}

std::string NumberOrNull(bool bHas, double dValue)
{
    return bHas ? CNightExport::Number(dValue) : "null";
}

std::string Duration(std::int64_t nSeconds)
{
    char szBuf[32];
    // Hours are not wrapped at 24: 3725 s gives "1:02:05" and 90000 s gives "25:00:00".
    std::snprintf(szBuf, sizeof szBuf, "%lld:%02lld:%02lld", static_cast<long long>(nSeconds / 3600),
                  static_cast<long long>(nSeconds / 60 % 60), static_cast<long long>(nSeconds % 60));
    return szBuf;
}
}  // namespace

const char* CNightExport::KindName(ENightKind eKind)
{
    // Any kind other than Stored is named "live".
    return eKind == ENightKind::Stored ? "stored" : "live";
}

std::string CNightExport::Number(double dValue)
{
    // Rounds to one decimal first, then drops a trailing .0. So 95.46 becomes "95.5", and 95.96
    // rounds to 96.0 and prints "96".
    const double dRounded = std::round(dValue * 10.0) / 10.0;
    char szBuf[48];
    if (dRounded == std::floor(dRounded))
        std::snprintf(szBuf, sizeof szBuf, "%.0f", dRounded);
    else
        std::snprintf(szBuf, sizeof szBuf, "%.1f", dRounded);
    return szBuf;
}

std::string CNightExport::Csv(const std::vector<CNightSession>& vecSessions)
{
    std::string str = "time,spo2,pulse,session\n";
    // Sessions are numbered in input order from 1, and rows keep each session's reading order with
    // no resampling or filling.
    for (std::size_t n = 0; n < vecSessions.size(); ++n)
        for (const CNightReading& r : vecSessions[n].m_vecReadings)
        {
            str += CNightTime::Iso(r.m_nTime);
            str += ',';
            if (r.m_nSpo2 != kNightMissing)
                str += std::to_string(r.m_nSpo2);
            str += ',';
            if (r.m_nPulse != kNightMissing)
                str += std::to_string(r.m_nPulse);
            str += ',';
            str += std::to_string(n + 1);
            str += '\n';
        }
    return str;
}

std::string CNightExport::Json(const std::vector<CNightMetrics>& vecMetrics)
{
    // Built by concatenation with no escaping; the only quoted values are kind names and ISO
    // times.
    std::string str = "{\"sessions\":[";
    for (std::size_t n = 0; n < vecMetrics.size(); ++n)
    {
        const CNightMetrics& m = vecMetrics[n];
        if (n > 0)
            str += ',';
        // When m_bHasSpo2 is false every SpO2 statistic is written as null, while the events
        // arrays are still written.
        str += "{\"kind\":\"" + std::string(KindName(m.m_eKind)) + "\",\"start\":\"" +
               CNightTime::Iso(m.m_nStart) + "\",\"end\":\"" + CNightTime::Iso(m.m_nEnd) +
               "\",\"duration_s\":" + std::to_string(m.m_nDuration) +
               ",\"valid_s\":" + std::to_string(m.m_nValid) + ",\"spo2\":{\"mean\":" +
               NumberOrNull(m.m_bHasSpo2, m.m_dSpo2Mean) +
               ",\"median\":" + NumberOrNull(m.m_bHasSpo2, m.m_dSpo2Median) +
               ",\"min\":" + IntOrNull(m.m_bHasSpo2, m.m_nSpo2Min) +
               ",\"max\":" + IntOrNull(m.m_bHasSpo2, m.m_nSpo2Max) +
               ",\"t90_pct\":" + NumberOrNull(m.m_bHasSpo2, m.m_dT90) +
               ",\"t88_pct\":" + NumberOrNull(m.m_bHasSpo2, m.m_dT88) +
               ",\"odi3\":" + NumberOrNull(m.m_bHasSpo2, m.m_dOdi3) +
               ",\"odi4\":" + NumberOrNull(m.m_bHasSpo2, m.m_dOdi4) + ",\"events3\":";
        AppendEvents(str, m.m_vecEvents3);
        str += ",\"events4\":";
        AppendEvents(str, m.m_vecEvents4);
        // Closes the spo2 object and adds pulse, with null in the same way when m_bHasPulse is
        // false.
        str += "},\"pulse\":{\"min\":" + IntOrNull(m.m_bHasPulse, m.m_nPulseMin) +
               ",\"mean\":" + NumberOrNull(m.m_bHasPulse, m.m_dPulseMean) +
               ",\"max\":" + IntOrNull(m.m_bHasPulse, m.m_nPulseMax) + "}}";
    }
    str += "]}\n";
    return str;
}

std::string CNightExport::Summary(const std::vector<CNightMetrics>& vecMetrics)
{
    std::string str;
    for (std::size_t n = 0; n < vecMetrics.size(); ++n)
    {
        const CNightMetrics& m = vecMetrics[n];
        const std::string strNone = "-";
        // Each session is one header line followed by aligned label and value lines.
        str += "Session " + std::to_string(n + 1) + " (" + KindName(m.m_eKind) + "): " +
               CNightTime::Iso(m.m_nStart) + " to " + CNightTime::Iso(m.m_nEnd) + "\n";
        str += "  Duration            " + Duration(m.m_nDuration) + "\n";
        str += "  Valid SpO2 time     " + Duration(m.m_nValid) + "\n";
        // Without SpO2, the mean, median, range, T90/T88 and ODI lines are replaced by a single
        // line.
        if (m.m_bHasSpo2)
        {
            str += "  SpO2 mean/median    " + Number(m.m_dSpo2Mean) + " / " + Number(m.m_dSpo2Median) +
                   " %\n";
            str += "  SpO2 min/max        " + std::to_string(m.m_nSpo2Min) + " / " +
                   std::to_string(m.m_nSpo2Max) + " %\n";
            str += "  T90 / T88           " + Number(m.m_dT90) + " / " + Number(m.m_dT88) + " %\n";
            // The per-hour rates are followed by the raw event counts behind them.
            str += "  ODI3 / ODI4         " + Number(m.m_dOdi3) + " / " + Number(m.m_dOdi4) +
                   " per hour (" + std::to_string(m.m_vecEvents3.size()) + " / " +
                   std::to_string(m.m_vecEvents4.size()) + " events)\n";
        }
        else
            str += "  SpO2                no valid reading\n";
        if (m.m_bHasPulse)
            str += "  Pulse min/mean/max  " + std::to_string(m.m_nPulseMin) + " / " +
                   Number(m.m_dPulseMean) + " / " + std::to_string(m.m_nPulseMax) + " bpm\n";
        else
            str += "  Pulse               no valid reading\n";
    }
    return str;
}
