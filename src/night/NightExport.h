#pragma once
// Text forms of the sessions: CSV rows, the JSON report and a plain summary.

#include <string>
#include <vector>

#include "NightMetrics.h"
#include "NightTypes.h"

class CNightExport
{
public:
    // Header "time,spo2,pulse,session", one row per reading, LF line ends,
    // an empty cell for a missing value; sessions numbered from 1.
    static std::string Csv(const std::vector<CNightSession>& vecSessions);
    static std::string Json(const std::vector<CNightMetrics>& vecMetrics);
    static std::string Summary(const std::vector<CNightMetrics>& vecMetrics);
    // Whole numbers without a decimal, others with one.
    static std::string Number(double dValue);
    static const char* KindName(ENightKind eKind);
};
