#include "CliReport.h"

// The widget-free build has no PDF writer.
bool WriteReportPdf(const std::string&, const std::string&, const std::vector<CNightSession>&,
                    std::string& strError)
{
    strError = "this build cannot write PDF files";
    return false;
}
