// The exports read back: CSV by splitting, EDF+ by a reader written here from
// the file format (not EDFlib), and the command-line report as a process.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NightLogMaker.h"
#include "night/AtomicFile.h"
#include "night/EdfExport.h"
#include "night/NightExport.h"
#include "night/NightMetrics.h"
#include "night/NightParser.h"

namespace fs = std::filesystem;

namespace
{
// Unique scratch directory that lives as long as the object; the destructor deletes it with
// everything inside, so each test starts empty and leaves nothing behind.
class CTempDir
{
public:
    CTempDir()
    {
        // mkdtemp replaces the six X's in place and creates the directory, which is why the buffer
        // has to be a writable string.
        std::string strTemplate = (fs::temp_directory_path() / "night-test-XXXXXX").string();
        m_path = mkdtemp(strTemplate.data());
    }
    ~CTempDir() { fs::remove_all(m_path); }
    // dir / "name" gives a full path as a string, the form the export functions take.
    std::string operator/(const std::string& strName) const { return (m_path / strName).string(); }
    std::size_t FileCount() const
    {
        // Counts every entry directly in the directory, files and folders alike; the tests use it
        // to show that no temporary file was left.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_path), fs::directory_iterator()));
    }

private:
    fs::path m_path;
};

// Reads the whole file in binary mode so CR bytes are seen exactly as written.
std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts with one empty field and opens a new one at each separator: "a,,b" gives a, an empty
// field and b, a trailing separator gives a trailing empty field, and an empty string gives one
// empty field.
std::vector<std::string> Split(const std::string& str, char c)
{
    std::vector<std::string> vec(1);
    for (char x : str)
        if (x == c)
            vec.emplace_back();
        else
            vec.back() += x;
    return vec;
}

// Strips only spaces, the padding of EDF header fields; a field made only of blanks becomes empty.
std::string Trim(const std::string& str)
{
    const std::size_t b = str.find_first_not_of(' ');
    return b == std::string::npos ? "" : str.substr(b, str.find_last_not_of(' ') - b + 1);
}

// A night with a clean 3 % dip and a missing second (the device's 0).
std::vector<CLogPoint> DipNight(std::int64_t t)
{
    // 120 seconds at 96 %; the dip fills seconds 40 to 53, so its first fallen sample, 95, is at
    // 40.
    std::vector<int> vec(120, 96);
    const int anDip[] = {95, 94, 93, 92, 92, 92, 92, 92, 92, 92, 92, 92, 93, 94};
    std::copy(std::begin(anDip), std::end(anDip), vec.begin() + 40);
    std::vector<CLogPoint> vecPoints = Points(t, vec);
    // Reading 100 gets the device's 0 for both values: a single missing reading between valid
    // ones.
    vecPoints[100].nSpo2 = 0;
    vecPoints[100].nPulse = 0;
    // 15 s without readings: missing seconds in the 1 s series.
    vecPoints.push_back({t + 134, 97, 65});
    // Readings at seconds 0 to 119 plus 134 make 121 readings over a session of 135 seconds.
    return vecPoints;
}

TEST(NightCsv, RowsReadBack)
{
    const std::int64_t t = At(2023, 5, 7, 22, 0, 0);
    // The extra line has no record number and comes the next morning, so it opens a second
    // session; its pulse of 0 is a missing value.
    const std::string strLog = DownloadText(DipNight(t)) + LogLine({At(2023, 5, 8, 7, 1, 2), 95, 0});
    const std::vector<CNightSession> vecSessions = CNightParser::ParseText(strLog);
    ASSERT_EQ(vecSessions.size(), 2u);
    CTempDir dir;
    std::string strError;
    ASSERT_TRUE(CAtomicFile::Write(dir / "night.csv", CNightExport::Csv(vecSessions), strError)) << strError;
    const std::string strCsv = ReadFile(dir / "night.csv");
    EXPECT_EQ(strCsv.find('\r'), std::string::npos);
    ASSERT_EQ(strCsv.back(), '\n');
    // The last newline is cut off first, or Split would add an empty final row.
    const std::vector<std::string> vecRows = Split(strCsv.substr(0, strCsv.size() - 1), '\n');
    // The header, one row per reading of the first session (120 plus the late one) and one for the
    // second: no rows are added for the 15 seconds without readings.
    ASSERT_EQ(vecRows.size(), 1u + 121 + 1);
    EXPECT_EQ(vecRows[0], "time,spo2,pulse,session");
    EXPECT_EQ(vecRows[1], "2023-05-07T22:00:00,96,60,1");
    // Row 44 is reading 43, the fourth sample of the dip.
    EXPECT_EQ(vecRows[44], "2023-05-07T22:00:43,92,60,1");
    // A missing value is written as an empty field, not as 0.
    EXPECT_EQ(vecRows[101], "2023-05-07T22:01:40,,,1");
    EXPECT_EQ(vecRows[121], "2023-05-07T22:02:14,97,65,1");
    EXPECT_EQ(vecRows[122], "2023-05-08T07:01:02,95,,2");
    // Every row has exactly three commas, empty fields included.
    for (const std::string& strRow : vecRows)
        EXPECT_EQ(Split(strRow, ',').size(), 4u) << strRow;
}

// The parts of an EDF+ file that other tools rely on.
struct CEdfFile
{
    std::string strVersion, strStartDate, strStartTime, strReserved;
    // Data record count from the header; ReadEdf checks the file size against it.
    long nRecords = 0;
    double dRecordSeconds = 0;
    std::vector<std::string> vecLabels, vecUnits;
    std::vector<long> vecSamplesPerRecord, vecDigMin, vecDigMax;
    std::vector<std::vector<int>> vecSamples;   // per ordinary signal
    std::vector<std::string> vecAnnotations;    // "onset|duration|text"
};

// Parses the fixed-width ASCII header: 256 bytes for the file, then 256 bytes per signal stored
// field by field, then the data records. Returns false when the file is shorter than a header,
// when the header size disagrees with the signal count, or when the size is not exactly the header
// plus the records.
bool ReadEdf(const std::string& strPath, CEdfFile& edf)
{
    const std::string str = ReadFile(strPath);
    if (str.size() < 256)
        return false;
    std::size_t nPos = 0;
    // field reads the next n bytes at the shared nPos and trims them, so the order of the calls
    // below must follow the file layout exactly.
    const auto field = [&](std::size_t n) {
        const std::string f = Trim(str.substr(nPos, n));
        nPos += n;
        return f;
    };
    edf.strVersion = field(8);
    // Patient and recording identification, read only to move past them.
    field(80);
    field(80);
    edf.strStartDate = field(8);
    edf.strStartTime = field(8);
    const long nHeader = std::stol(field(8));
    edf.strReserved = field(44);
    edf.nRecords = std::stol(field(8));
    edf.dRecordSeconds = std::stod(field(8));
    const int ns = std::stoi(field(4));
    // Each signal adds 256 header bytes: with 3 signals the header is 1,024 bytes.
    if (nHeader != 256 * (ns + 1) || static_cast<long>(str.size()) < nHeader)
        return false;
    // column reads one field for every signal, because the signal header stores each field for all
    // signals before the next field begins.
    const auto column = [&](std::size_t n) {
        std::vector<std::string> vec;
        for (int i = 0; i < ns; ++i)
            vec.push_back(field(n));
        return vec;
    };
    edf.vecLabels = column(16);
    // Transducer type, skipped.
    column(80);
    edf.vecUnits = column(8);
    // Physical minimum and maximum, skipped; only the digital limits are checked.
    column(8);
    column(8);
    for (const std::string& s : column(8))
        edf.vecDigMin.push_back(std::stol(s));
    for (const std::string& s : column(8))
        edf.vecDigMax.push_back(std::stol(s));
    // Prefiltering text, skipped.
    column(80);
    for (const std::string& s : column(8))
        edf.vecSamplesPerRecord.push_back(std::stol(s));
    // The reserved 32 bytes close each signal's 256.
    column(32);
    long nRecordBytes = 0;
    // Samples are 2 bytes each: with one SpO2 sample, one pulse sample and n annotation samples, a
    // record is 4 + 2n bytes.
    for (long n : edf.vecSamplesPerRecord)
        nRecordBytes += 2 * n;
    // The exact comparison catches both a truncated file and trailing bytes.
    if (static_cast<long>(str.size()) != nHeader + edf.nRecords * nRecordBytes)
        return false;
    edf.vecSamples.assign(ns, {});
    nPos = static_cast<std::size_t>(nHeader);
    // Each record holds every signal's samples in header order, one signal after another.
    for (long r = 0; r < edf.nRecords; ++r)
        for (int s = 0; s < ns; ++s)
        {
            const std::size_t nBytes = 2 * static_cast<std::size_t>(edf.vecSamplesPerRecord[s]);
            // Annotation signals hold text lists; every other signal holds 2-byte samples,
            // little-endian and signed: the low byte comes first, and the int16 cast makes a value
            // with the top bit set negative.
            if (edf.vecLabels[s] == "EDF Annotations")
            {
                // Time-stamped annotation lists: +onset[\x15duration]\x14text\x14...\0
                const std::string strTal = str.substr(nPos, nBytes);
                for (const std::string& strOne : Split(strTal, '\0'))
                {
                    const std::vector<std::string> vecParts = Split(strOne, '\x14');
                    // A record stamp "+0" followed by two 0x14 bytes splits into "+0" and two
                    // empty parts, so its empty text skips it; zero padding gives single empty
                    // parts, skipped as well; "+40", 0x15, "13", 0x14, text, 0x14 gives onset 40,
                    // duration 13 and the text.
                    if (vecParts.size() < 3 || vecParts[1].empty())
                        continue;  // the record's own time stamp
                    const std::vector<std::string> vecTime = Split(vecParts[0], '\x15');
                    edf.vecAnnotations.push_back(vecTime[0] + "|" + (vecTime.size() > 1 ? vecTime[1] : "") + "|" + vecParts[1]);
                }
            }
            else
                for (std::size_t i = 0; i < nBytes; i += 2)
                    edf.vecSamples[s].push_back(static_cast<std::int16_t>(
                        static_cast<unsigned char>(str[nPos + i]) | (static_cast<unsigned char>(str[nPos + i + 1]) << 8)));
            // Moves past this signal's bytes whether they were read as samples or as annotations.
            nPos += nBytes;
        }
    return true;
}

TEST(NightEdf, OneFilePerSessionReadBack)
{
    const std::int64_t t = At(2023, 5, 7, 22, 0, 0);
    const std::string strLog = DownloadText(DipNight(t)) + LogLine({At(2023, 5, 8, 7, 1, 2), 95, 70});
    const std::vector<CNightSession> vecSessions = CNightParser::ParseText(strLog);
    CTempDir dir;
    std::vector<std::string> vecPaths;
    std::string strError;
    // The base path "night" becomes one file per session, numbered from 1.
    ASSERT_TRUE(CEdfExport::Write(dir / "night", vecSessions, vecPaths, strError)) << strError;
    ASSERT_EQ(vecPaths, (std::vector<std::string>{dir / "night-1.edf", dir / "night-2.edf"}));
    EXPECT_EQ(dir.FileCount(), 2u);  // no temporary file left over

    CEdfFile edf;
    ASSERT_TRUE(ReadEdf(vecPaths[0], edf));
    EXPECT_EQ(edf.strVersion, "0");
    EXPECT_EQ(edf.strReserved.substr(0, 4), "EDF+");
    // EDF dates are written dd.mm.yy and times hh.mm.ss.
    EXPECT_EQ(edf.strStartDate, "07.05.23");
    EXPECT_EQ(edf.strStartTime, "22.00.00");
    EXPECT_EQ(edf.dRecordSeconds, 1.0);
    EXPECT_EQ(edf.nRecords, 135);  // 22:00:00 to 22:02:14
    ASSERT_EQ(edf.vecLabels.size(), 3u);
    EXPECT_EQ(edf.vecLabels[0], "SpO2");
    EXPECT_EQ(edf.vecLabels[1], "Pulse");
    EXPECT_EQ(edf.vecLabels[2], "EDF Annotations");
    EXPECT_EQ(edf.vecUnits[0], "%");
    EXPECT_EQ(edf.vecUnits[1], "bpm");
    EXPECT_EQ(edf.vecSamplesPerRecord[0], 1);
    EXPECT_EQ(edf.vecSamplesPerRecord[1], 1);
    // Physical equals digital, so the samples are the percent values.
    EXPECT_EQ(edf.vecDigMin[0], 0);
    EXPECT_EQ(edf.vecDigMax[0], 100);
    const std::vector<int>& vecSpo2 = edf.vecSamples[0];
    ASSERT_EQ(vecSpo2.size(), 135u);
    EXPECT_EQ(vecSpo2[0], 96);
    // Second 43 is the fourth sample of the dip, 92.
    EXPECT_EQ(vecSpo2[43], 92);
    EXPECT_EQ(vecSpo2[100], 96);  // one missing reading is held
    EXPECT_EQ(vecSpo2[120], CEdfExport::kMissingValue);  // 15 s without readings
    EXPECT_EQ(vecSpo2[134], 97);
    // The pulse of the reading at 22:02:14.
    EXPECT_EQ(edf.vecSamples[1][134], 65);
    ASSERT_EQ(edf.vecAnnotations.size(), 1u);
    // Onset in seconds from the file start, then duration and text, joined by ReadEdf as
    // onset|duration|text.
    EXPECT_EQ(edf.vecAnnotations[0], "+40|13|Desaturation 3% nadir 92%");

    CEdfFile second;
    ASSERT_TRUE(ReadEdf(vecPaths[1], second));
    EXPECT_EQ(second.strStartDate, "08.05.23");
    EXPECT_EQ(second.strStartTime, "07.01.02");
    EXPECT_EQ(second.nRecords, 1);
}

TEST(NightAtomicWrite, FailuresLeaveNoFileAndSayWhy)
{
    CTempDir dir;
    std::string strError;
    // The folder does not exist, so nothing can be written, and the error carries the system's
    // message.
    EXPECT_FALSE(CAtomicFile::Write(dir / "missing-folder/x.csv", "a\n", strError));
    EXPECT_NE(strError.find("No such file"), std::string::npos) << strError;

    // A folder where the file should go: the rename fails, the temporary goes.
    fs::create_directory(dir / "taken");
    strError.clear();
    EXPECT_FALSE(CAtomicFile::Write(dir / "taken", "a\n", strError));
    EXPECT_FALSE(strError.empty());
    // Only the "taken" folder remains.
    EXPECT_EQ(dir.FileCount(), 1u);

    // EDF+ cannot state a start after 2084: nothing is left behind, the old file stays.
    std::ofstream(dir / "late-1.edf") << "old";
    CNightSession late;
    late.m_vecReadings = {{At(2099, 1, 1, 0, 0, 0), 96, 60}};
    std::vector<std::string> vecPaths;
    strError.clear();
    EXPECT_FALSE(CEdfExport::Write(dir / "late", {late}, vecPaths, strError));
    EXPECT_NE(strError.find("2099-01-01T00:00:00"), std::string::npos) << strError;
    EXPECT_EQ(ReadFile(dir / "late-1.edf"), "old");
    // The "taken" folder and the untouched old file: the failed export left neither a new nor a
    // temporary file.
    EXPECT_EQ(dir.FileCount(), 2u);
}

struct CRun
{
    int nExit = -1;
    std::string strOut;
};

// Runs the command-line program through the shell, discards its error output, and returns its exit
// code and everything it printed. Arguments are pasted in unquoted, so paths must contain no
// blanks.
CRun RunCli(const std::string& strArgs)
{
    CRun run;
    FILE* p = popen((std::string(OXILUME_CLI) + " " + strArgs + " 2>/dev/null").c_str(), "r");
    char szBuf[4096];
    std::size_t n;
    while ((n = fread(szBuf, 1, sizeof szBuf, p)) > 0)
        run.strOut.append(szBuf, n);
    const int nStatus = pclose(p);
    // pclose gives a wait status; a program ended by a signal reports -1, which no case expects.
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return run;
}

TEST(NightCli, ReportExitsAndJson)
{
    CTempDir dir;
    // Only connection messages and no readings, so the report finds no session.
    std::ofstream(dir / "empty.log") << "Connection established successfully.\r\nEnd of Connection\r\n";
    const std::int64_t t = At(2023, 5, 7, 22, 0, 0);
    std::ofstream(dir / "night.log", std::ios::binary) << DownloadText(DipNight(t));
    struct CCase
    {
        std::string strArgs;
        int nExit;
    };
    // Expected codes: 1 for no file, an unknown option or --csv without a path; 2 for a log that
    // does not exist; 3 for a log without readings; 4 for an output that cannot be written; 0 for
    // a good report.
    const CCase aCases[] = {{"report", 1},
                            {"report " + dir / "night.log" + " --bogus", 1},
                            {"report " + dir / "night.log" + " --csv", 1},
                            {"report " + dir / "nothing-here.log", 2},
                            {"report " + dir / "empty.log", 3},
                            {"report " + dir / "night.log" + " --csv " + dir / "no/such/dir.csv", 4},
                            {"report " + dir / "night.log", 0}};
    for (const CCase& c : aCases)
        EXPECT_EQ(RunCli(c.strArgs).nExit, c.nExit) << c.strArgs;

    // The JSON goes to standard output while the CSV and EDF files are still written.
    const CRun json = RunCli("report " + dir / "night.log" + " --json --csv " + dir / "n.csv" + " --edf " + dir / "n");
    ASSERT_EQ(json.nExit, 0);
    // valid_s counts seconds with a value: 0 to 119, with the single missing reading at 100 held,
    // plus 134, making 121. The mean is (120 × 96 − 47 for the dip + 97) / 121 = 11,570 / 121 ≈
    // 95.6. odi3 is one event per 121 valid seconds, 3,600 / 121 ≈ 29.75, shown as 29.8.
    EXPECT_EQ(json.strOut,
              "{\"sessions\":[{\"kind\":\"stored\",\"start\":\"2023-05-07T22:00:00\",\"end\":\"2023-05-07T22:02:14\","
              "\"duration_s\":135,\"valid_s\":121,\"spo2\":{\"mean\":95.6,\"median\":96,\"min\":92,\"max\":97,"
              "\"t90_pct\":0,\"t88_pct\":0,\"odi3\":29.8,\"odi4\":0,"
              "\"events3\":[{\"start\":\"2023-05-07T22:00:40\",\"nadir\":92,\"duration_s\":13}],\"events4\":[]},"
              "\"pulse\":{\"min\":60,\"mean\":60,\"max\":65}}]}\n");
    EXPECT_TRUE(fs::exists(dir / "n.csv"));
    // The base path n gives n-1.edf for the single session.
    EXPECT_TRUE(fs::exists(dir / "n-1.edf"));
}

#ifdef OXILUME_WITH_PDF
TEST(NightCli, PdfReportReadsBack)
{
    CTempDir dir;
    const std::int64_t t = At(2023, 5, 7, 22, 0, 0);
    std::ofstream(dir / "night.log", std::ios::binary) << DownloadText(DipNight(t));
    ASSERT_EQ(RunCli("report " + dir / "night.log" + " --pdf " + dir / "r.pdf").nExit, 0);
    // pdftotext -layout turns the PDF back into text and keeps its line layout, so the checks
    // below can find whole phrases.
    ASSERT_EQ(std::system(("pdftotext -layout " + dir / "r.pdf" + " " + dir / "r.txt").c_str()), 0);
    const std::string strText = ReadFile(dir / "r.txt");
    for (const char* psz : {"Session 1 (stored readings): 2023-05-07T22:00:00 to 2023-05-07T22:02:14", "T90",
                            "Percent of the valid seconds below 90 %.", "ODI3", "29.8 /h (1)",
                            "Desaturations of 3 %: 1", "22:00:40 nadir 92 %", "Desaturations of 4 %: 0"})
        EXPECT_NE(strText.find(psz), std::string::npos) << psz << "\n" << strText;
    // A PDF that cannot be written leaves nothing and fails.
    EXPECT_EQ(RunCli("report " + dir / "night.log" + " --pdf " + dir / "no/r.pdf").nExit, 4);
}
#endif
}  // namespace
