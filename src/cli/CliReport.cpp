/*
 * Runs the "report" command of the command-line tool. It reads the options, then the whole log
 * file, and splits the file into sessions with the parser. It computes the numbers of each
 * session, writes the requested exports, and prints either a text summary or JSON on standard
 * output. Each kind of failure maps to its own exit status, listed in the usage text.
 */
#include "CliReport.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "night/AtomicFile.h"
#include "night/EdfExport.h"
#include "night/NightExport.h"
#include "night/NightMetrics.h"
#include "night/NightParser.h"

namespace
{
const char* const kReportUsage =
    "Usage: oxilume-cli report FILE [--json] [--csv OUT] [--edf OUT_PREFIX] [--pdf OUT]\n"
    "\n"
    "Reads a saved log and prints the numbers of each session of readings.\n"
    "\n"
    "  --json             print the numbers as JSON instead of text\n"
    "  --csv OUT          write every reading to OUT as CSV\n"
    "  --edf OUT_PREFIX   write OUT_PREFIX-N.edf (EDF+) for session N\n"
    "  --pdf OUT          write a PDF report with chart, numbers and events\n"
    "\n"
    "Exit status: 0 done, 1 bad usage, 2 the file cannot be read, 3 the file\n"
    "holds no readings, 4 an export could not be written.\n";

int ReportUsageError(const std::string& strWhat)
{
    std::fprintf(stderr, "oxilume-cli report: %s\n%s", strWhat.c_str(), kReportUsage);
    return 1;
}

int ExportFailed(const std::string& strWhat)
{
    std::fprintf(stderr, "oxilume-cli report: %s\n", strWhat.c_str());
    return 4;
}
}  // namespace

int RunReport(int argc, char** argv)
{
    std::string strFile, strCsv, strEdf, strPdf;
    bool bJson = false;
    // Starts at 1 because argv[0] is the command word.
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        if (strArg == "--help" || strArg == "-h")
        {
            std::fputs(kReportUsage, stdout);
            return 0;
        }
        if (strArg == "--json")
            bJson = true;
        else if (strArg == "--csv" || strArg == "--edf" || strArg == "--pdf")
        {
            // Only an empty next argument is refused. A next argument that begins with '-' is
            // taken as the file name, so "--csv --json" writes CSV to a file named "--json".
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return ReportUsageError(strArg + " needs a file name");
            // A repeated option keeps its last file name.
            std::string& strOut = strArg == "--csv" ? strCsv : strArg == "--edf" ? strEdf : strPdf;
            strOut = argv[++i];
        }
        else if (!strArg.empty() && strArg[0] == '-')
            return ReportUsageError("unknown option " + strArg);
        else if (strFile.empty())
            strFile = strArg;
        else
            return ReportUsageError("more than one file");
    }
    if (strFile.empty())
        return ReportUsageError("no file");

    std::ifstream in(strFile, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    // A file that cannot be opened, or a read that fails, ends with status 2.
    if (!in || in.bad())
    {
        std::fprintf(stderr, "oxilume-cli report: cannot read %s\n", strFile.c_str());
        return 2;
    }
    const std::vector<CNightSession> vecSessions = CNightParser::ParseText(text.str());
    if (vecSessions.empty())
    {
        std::fprintf(stderr, "oxilume-cli report: %s holds no readings\n", strFile.c_str());
        return 3;
    }
    std::vector<CNightMetrics> vecMetrics;
    // One set of numbers per session, in the order the sessions appear in the file.
    for (const CNightSession& session : vecSessions)
        vecMetrics.push_back(CNightAnalysis::Compute(session));

    std::string strError;
    // Exports run in the order CSV, EDF, PDF. The first that fails ends the command with status 4,
    // so any later ones are not written.
    if (!strCsv.empty() && !CAtomicFile::Write(strCsv, CNightExport::Csv(vecSessions), strError))
        return ExportFailed(strError);
    if (!strEdf.empty())
    {
        std::vector<std::string> vecPaths;
        if (!CEdfExport::Write(strEdf, vecSessions, vecPaths, strError))
            return ExportFailed(strError);
    }
    if (!strPdf.empty() && !WriteReportPdf(strPdf, strFile, vecSessions, strError))
        return ExportFailed(strError);

    // The numbers are printed only after every requested export has been written.
    const std::string strOut = bJson ? CNightExport::Json(vecMetrics) : CNightExport::Summary(vecMetrics);
    std::fwrite(strOut.data(), 1, strOut.size(), stdout);
    // A standard output that cannot be flushed also gives status 4.
    return std::fflush(stdout) == 0 ? 0 : 4;
}
