#pragma once
// EDF+ files through EDFlib: one file per session, SpO2 and pulse at 1 Hz,
// desaturations as annotations.

#include <string>
#include <vector>

#include "NightMetrics.h"
#include "NightTypes.h"

class CEdfExport
{
public:
    // Written for a second without a value: outside both plausible ranges.
    static constexpr int kMissingValue = 0;

    // Writes strPrefix + "-N.edf" for session N (from 1). Each file is
    // written whole or not at all; the paths written go to vecPaths.
    static bool Write(const std::string& strPrefix, const std::vector<CNightSession>& vecSessions,
                      std::vector<std::string>& vecPaths, std::string& strError);

    static bool WriteSession(const std::string& strPath, const CNightSession& session,
                             std::string& strError);
};
