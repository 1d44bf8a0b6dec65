/*
 * Turns night sessions into EDF+ files through EDFlib, each written by way of
 * CAtomicFile::WriteVia so that a failed export leaves any earlier file as it was. WriteEdf
 * computes the night's metrics and resamples SpO2 and pulse to one value a second. It then sets up
 * two signals, writes one data record per second holding one sample of each, and adds the 3 % and
 * 4 % desaturations as annotations. Write numbers the files from 1 and stops at the first failure,
 * leaving the paths already written in vecPaths.
 */
#include "EdfExport.h"

#include <edflib.h>

#include "AtomicFile.h"
#include "NightTime.h"

namespace
{
// Physical and digital ranges are both 0..nMax, so a stored digital sample equals its value (SpO2
// 93 is stored as 93). The && chain stops at the first setter that does not return 0.
bool SetSignal(int hdl, int nSignal, const char* pszLabel, const char* pszUnit, int nMax)
{
    return edf_set_samplefrequency(hdl, nSignal, 1) == 0 &&
           edf_set_physical_maximum(hdl, nSignal, nMax) == 0 &&
           edf_set_physical_minimum(hdl, nSignal, 0) == 0 &&
           edf_set_digital_maximum(hdl, nSignal, nMax) == 0 &&
           edf_set_digital_minimum(hdl, nSignal, 0) == 0 &&
           edf_set_label(hdl, nSignal, pszLabel) == 0 &&
           edf_set_physical_dimension(hdl, nSignal, pszUnit) == 0;
}

bool WriteEdf(const std::string& strPath, const CNightSession& session, std::string& strError)
{
    const CNightMetrics m = CNightAnalysis::Compute(session);
    const std::vector<int> vecSpo2 = CNightAnalysis::Resample(session, false);
    const std::vector<int> vecPulse = CNightAnalysis::Resample(session, true);
    const int hdl = edfopen_file_writeonly(strPath.c_str(), EDFLIB_FILETYPE_EDFPLUS, 2);
    if (hdl < 0)
    {
        strError = "EDFlib cannot open " + strPath + " (error " + std::to_string(hdl) + ")";
        return false;
    }
    int y, mo, d, h, mi, s;
    CNightTime::ToCivil(m.m_nStart, y, mo, d, h, mi, s);
    // EDFlib counts record duration in units of 10 µs, so 100000 is one second, matching one
    // sample per signal per record.
    bool bOk = SetSignal(hdl, 0, "SpO2", "%", 100) && SetSignal(hdl, 1, "Pulse", "bpm", 255) &&
               edf_set_datarecord_duration(hdl, 100000) == 0 &&
               edf_set_equipment(hdl, "Oxilume") == 0 &&
               edf_set_recording_additional(hdl, "0 = no reading") == 0;
    // The start date is checked only once the setup succeeded, so it gets its own message; the
    // handle is closed before returning.
    if (bOk && edf_set_startdatetime(hdl, y, mo, d, h, mi, s) != 0)
    {
        strError = "EDF+ cannot hold the start date " + CNightTime::Iso(m.m_nStart);
        edfclose_file(hdl);
        return false;
    }
    for (std::size_t i = 0; bOk && i < vecSpo2.size(); ++i)
    {
        // A second without a reading is written as kMissingValue.
        int anRecord[2] = {vecSpo2[i] == kNightMissing ? CEdfExport::kMissingValue : vecSpo2[i],
                           vecPulse[i] == kNightMissing ? CEdfExport::kMissingValue : vecPulse[i]};
        bOk = edf_blockwrite_digital_samples(hdl, anRecord) == 0;
    }
    // Once a write has failed, the remaining events are still visited but no longer written, and
    // bOk stays false.
    const auto annotate = [&](const std::vector<CDesatEvent>& vec, const char* pszName) {
        for (const CDesatEvent& ev : vec)
        {
            const std::string strText =
                std::string(pszName) + " nadir " + std::to_string(ev.m_nNadir) + "%";
            if (bOk)
                bOk = edfwrite_annotation_utf8(hdl, (ev.m_nStart - m.m_nStart) * 10000LL,
                                               ev.m_nDuration * 10000LL, strText.c_str()) == 0;
        }
    };
    annotate(m.m_vecEvents3, "Desaturation 3%");
    annotate(m.m_vecEvents4, "Desaturation 4%");
    // The file is closed even after a failure, and a failed close also fails the export.
    if (edfclose_file(hdl) != 0)
        bOk = false;
    if (!bOk)
        strError = "EDFlib failed while writing " + strPath;
    return bOk;
}
}  // namespace

bool CEdfExport::WriteSession(const std::string& strPath, const CNightSession& session,
                              std::string& strError)
{
    // An empty session is refused before any temporary file is made.
    if (session.m_vecReadings.empty())
    {
        strError = "no readings to write";
        return false;
    }
    return CAtomicFile::WriteVia(
        strPath, [&](const std::string& strTemp, std::string& strWhy) { return WriteEdf(strTemp, session, strWhy); },
        strError);
}

bool CEdfExport::Write(const std::string& strPrefix, const std::vector<CNightSession>& vecSessions,
                       std::vector<std::string>& vecPaths, std::string& strError)
{
    for (std::size_t n = 0; n < vecSessions.size(); ++n)
    {
        // For the prefix "night", the sessions become night-1.edf, night-2.edf and so on.
        const std::string strPath = strPrefix + "-" + std::to_string(n + 1) + ".edf";
        if (!WriteSession(strPath, vecSessions[n], strError))
            return false;
        vecPaths.push_back(strPath);
    }
    return true;
}
