#pragma once
// oxilume-cli report: the night's numbers and exports from a saved log.

#include <string>
#include <vector>

#include "night/NightTypes.h"

// argv[0] is "report". Returns the exit status.
int RunReport(int argc, char** argv);

// Writes the PDF report; false with a reason when it cannot (or when this
// build has no PDF writer).
bool WriteReportPdf(const std::string& strPath, const std::string& strTitle,
                    const std::vector<CNightSession>& vecSessions, std::string& strError);
