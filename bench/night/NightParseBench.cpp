// Parsing and metrics of a 300,000-line log (a download of 300,000 records
// with a 3 % dip every 10 min). Figures are ratios to the limit of 0.5 s:
// under 1 is within. A plain loop over the same bytes, timed in the same run,
// tells a loaded machine from a slow parser.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "night/NightMetrics.h"
#include "night/NightParser.h"
#include "night/NightTime.h"

namespace
{
constexpr double kParseLimitS = 0.5;
constexpr int kLines = 300000;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string MakeLog()
{
    std::string str = "Connection established successfully.\r\n";
    std::int64_t t = 0;
    CNightTime::FromCivil(2023, 5, 7, 22, 0, 0, t);
    char szLine[128];
    for (int i = 0; i < kLines; ++i)
    {
        int y, mo, d, h, mi, s;
        CNightTime::ToCivil(t + i, y, mo, d, h, mi, s);
        const int nPhase = i % 600;
        static const int kDip[] = {95, 94, 93, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 94};
        const int nSpo2 = nPhase >= 300 && nPhase < 320 ? kDip[nPhase - 300] : 96;
        std::snprintf(szLine, sizeof szLine, "(%d/%d) 20%02d-%d-%d %2d:%02d:%02d Spo2: %d (%%) HR: %d (bpm) \r\n",
                      i + 1, kLines, y - 2000, mo, d, h, mi, s, nSpo2, 55 + i % 30);
        str += szLine;
    }
    str += "Total number of Memory Data : 300000 \r\nEnd of Data Tranmission\r\n";
    return str;
}

// A fixed amount of byte work, to tell the machine's speed in this run.
double ReferenceSeconds(const std::string& strLog)
{
    const auto t0 = std::chrono::steady_clock::now();
    unsigned nSum = 0;
    for (int r = 0; r < 4; ++r)
        for (char c : strLog)
            nSum = nSum * 31 + static_cast<unsigned char>(c);
    const double d = Seconds(t0);
    std::printf("(reference checksum %u)\n", nSum);
    return d;
}
}  // namespace

int main()
{
    const std::string strLog = MakeLog();
    double dBestParse = 1e9, dBestMetrics = 1e9;
    std::size_t nEvents = 0;
    for (int nRun = 0; nRun < 5; ++nRun)
    {
        auto t0 = std::chrono::steady_clock::now();
        const std::vector<CNightSession> vec = CNightParser::ParseText(strLog);
        dBestParse = std::min(dBestParse, Seconds(t0));
        t0 = std::chrono::steady_clock::now();
        for (const CNightSession& s : vec)
            nEvents = CNightAnalysis::Compute(s).m_vecEvents3.size();
        dBestMetrics = std::min(dBestMetrics, Seconds(t0));
    }
    const double dReference = ReferenceSeconds(strLog);
    std::printf("lines %d, bytes %zu, events3 %zu\n", kLines, strLog.size(), nEvents);
    std::printf("parse            %.3f s  ratio %.3f of %.1f s\n", dBestParse, dBestParse / kParseLimitS, kParseLimitS);
    std::printf("parse + metrics  %.3f s  ratio %.3f of %.1f s\n", dBestParse + dBestMetrics,
                (dBestParse + dBestMetrics) / kParseLimitS, kParseLimitS);
    std::printf("parse / reference loop over the same bytes (4 passes) in this run: %.2f\n", dBestParse / dReference);
    return 0;
}
