#pragma once
// The night report as PDF: per session the chart, the numbers with the rule
// behind each, and the list of desaturations.

#include <QString>
#include <vector>

#include "night/NightTypes.h"

class CNightReportPdf
{
public:
    // Written whole or not at all; strError tells why on false.
    static bool Write(const QString& strPath, const QString& strTitle,
                      const std::vector<CNightSession>& vecSessions, QString& strError);
};
