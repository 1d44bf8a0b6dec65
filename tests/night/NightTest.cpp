// Readings, sessions, the 1 s series and the desaturation rule on synthetic
// nights whose events are known by construction.

#include <gtest/gtest.h>

#include "NightLogMaker.h"
#include "night/NightExport.h"
#include "night/NightMetrics.h"
#include "night/NightParser.h"

namespace
{
struct CLineCase
{
    const char* pszLine;
    bool bReading;
    bool bStored;
    const char* pszIso;
    int nSpo2, nPulse;
};

TEST(NightParse, LinesOfTheLog)
{
    const CLineCase aCases[] = {
        {"2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) \r", true, false, "2023-05-07T22:04:39", 96, 62},
        // A one-digit hour gets a second blank ("%2d").
        {"2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) ", true, false, "2023-05-07T09:05:03", 98, 72},
        {"(1/250) 2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r", true, true, "2023-05-07T09:05:03", 98, 72},
        {"2023-12-31 23:59:59 Spo2: - (%) HR: - (bpm) ", true, false, "2023-12-31T23:59:59", -1, -1},
        // The device stores 0 for no reading; implausible values are as missing.
        {"(7/9) 2023-5-7 22:04:39 Spo2: 0 (%) HR: 0 (bpm) ", true, true, "2023-05-07T22:04:39", -1, -1},
        {"2023-5-7 22:04:39 Spo2: 49 (%) HR: 24 (bpm) ", true, false, "2023-05-07T22:04:39", -1, -1},
        {"2023-5-7 22:04:39 Spo2: 50 (%) HR: 25 (bpm) ", true, false, "2023-05-07T22:04:39", 50, 25},
        {"2023-5-7 22:04:39 Spo2: 100 (%) HR: 250 (bpm) ", true, false, "2023-05-07T22:04:39", 100, 250},
        {"2023-5-7 22:04:39 Spo2: 101 (%) HR: 251 (bpm) ", true, false, "2023-05-07T22:04:39", -1, -1},
        // An editor may have dropped the trailing blank.
        {"2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm)", true, false, "2023-05-07T22:04:39", 96, 62},
        {"Connection established successfully.\r", false, false, "", 0, 0},
        {"Total number of Memory Data : 250 \r", false, false, "", 0, 0},
        {"End of Data Tranmission\r", false, false, "", 0, 0},
        {"", false, false, "", 0, 0},
        // Impossible dates and times (the month byte is masked to 0..15).
        {"2023-13-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) ", false, false, "", 0, 0},
        {"2023-2-29 22:04:39 Spo2: 96 (%) HR: 62 (bpm) ", false, false, "", 0, 0},
        {"2023-5-7 24:00:00 Spo2: 96 (%) HR: 62 (bpm) ", false, false, "", 0, 0},
        {"2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) extra", false, false, "", 0, 0},
        {"(1/2 2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) ", false, false, "", 0, 0},
    };
    for (const CLineCase& c : aCases)
    {
        SCOPED_TRACE(c.pszLine);
        CNightParser::CLine parsed;
        ASSERT_EQ(CNightParser::ParseLine(c.pszLine, parsed), c.bReading);
        if (!c.bReading)
            continue;
        EXPECT_EQ(parsed.m_bStored, c.bStored);
        EXPECT_EQ(CNightTime::Iso(parsed.m_reading.m_nTime), c.pszIso);
        EXPECT_EQ(parsed.m_reading.m_nSpo2, c.nSpo2);
        EXPECT_EQ(parsed.m_reading.m_nPulse, c.nPulse);
    }
}

// Session starts: each case is a log; the result is the sessions' sizes and kinds.
TEST(NightParse, Sessions)
{
    const std::int64_t t = At(2023, 5, 7, 22, 0, 0);
    const CLogPoint p{t, 96, 60};
    const auto shift = [&](std::int64_t n) { return CLogPoint{t + n, 96, 60}; };
    struct CCase
    {
        const char* pszName;
        std::string strLog;
        std::vector<std::size_t> vecSizes;
        std::vector<ENightKind> vecKinds;
    };
    const std::vector<CCase> vecCases = {
        {"gap of exactly 5 min", LogLine(p) + LogLine(shift(300)), {2}, {ENightKind::Live}},
        {"gap over 5 min", LogLine(p) + LogLine(shift(301)), {1, 1}, {ENightKind::Live, ENightKind::Live}},
        {"time going back", LogLine(p) + LogLine(shift(10)) + LogLine(shift(9)), {2, 1},
         {ENightKind::Live, ENightKind::Live}},
        {"same second twice", LogLine(p) + LogLine(p), {2}, {ENightKind::Live}},
        {"second download", LogLine(p, 1, 2) + LogLine(shift(1), 2, 2) + LogLine(shift(2), 1, 1), {2, 1},
         {ENightKind::Stored, ENightKind::Stored}},
        {"live then stored then live", LogLine(p) + LogLine(shift(1), 1, 1) + LogLine(shift(2)), {1, 1, 1},
         {ENightKind::Live, ENightKind::Stored, ENightKind::Live}},
        {"nothing but messages", "Connection established successfully.\r\nEnd of Connection\r\n", {}, {}},
    };
    for (const CCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::vector<CNightSession> vec = CNightParser::ParseText(c.strLog);
        ASSERT_EQ(vec.size(), c.vecSizes.size());
        for (std::size_t i = 0; i < vec.size(); ++i)
        {
            EXPECT_EQ(vec[i].m_vecReadings.size(), c.vecSizes[i]);
            EXPECT_EQ(vec[i].m_eKind, c.vecKinds[i]);
        }
    }
}

// The live log arrives in pieces that cut lines anywhere.
TEST(NightParse, TextInPiecesGivesTheSameSessions)
{
    std::string strLog;
    const std::int64_t t = At(2023, 5, 7, 23, 59, 50);
    for (int i = 0; i < 40; ++i)
        strLog += LogLine({t + i * 17, 90 + i % 10, 60 + i % 7});
    const std::vector<CNightSession> vecWhole = CNightParser::ParseText(strLog);
    for (std::size_t nPiece : {1u, 3u, 29u, 100u})
    {
        CNightParser parser;
        for (std::size_t i = 0; i < strLog.size(); i += nPiece)
            parser.AddText(std::string_view(strLog).substr(i, nPiece));
        // The last line is complete, so nothing waits for Finish().
        ASSERT_EQ(parser.Sessions().size(), vecWhole.size());
        EXPECT_EQ(CNightExport::Csv(parser.Sessions()), CNightExport::Csv(vecWhole)) << nPiece;
    }
    CNightParser parser;
    parser.AddText("2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) ");
    EXPECT_TRUE(parser.Sessions().empty());
    parser.Finish();
    EXPECT_EQ(parser.Sessions().size(), 1u);
}

TEST(NightSeries, GapsUpTo10sAreHeldLongerOnesMissing)
{
    const std::int64_t t = At(2023, 5, 7, 22, 0, 0);
    CNightSession s;
    s.m_vecReadings = {{t, 95, 60}, {t + 10, 94, kNightMissing}, {t + 12, kNightMissing, 61},
                       {t + 21, 93, 62}, {t + 23, 92, 63}, {t + 23, 91, 64}};
    const std::vector<int> vecSpo2 = CNightAnalysis::Resample(s, false);
    const std::vector<int> vecPulse = CNightAnalysis::Resample(s, true);
    ASSERT_EQ(vecSpo2.size(), 24u);
    std::vector<int> vecExpect(24, kNightMissing);
    for (int i = 0; i < 10; ++i)
        vecExpect[i] = 95;                    // 10 s to the next value: held
    vecExpect[10] = 94;                       // 11 s to the next value: missing between
    vecExpect[21] = vecExpect[22] = 93;
    vecExpect[23] = 91;                       // the last reading of a second stands
    EXPECT_EQ(vecSpo2, vecExpect);
    std::vector<int> vecPulseExpect(24, kNightMissing);
    vecPulseExpect[0] = 60;  // 12 s from 60 to 61: not held
    for (int i = 12; i < 21; ++i)
        vecPulseExpect[i] = 61;
    vecPulseExpect[21] = vecPulseExpect[22] = 62;
    vecPulseExpect[23] = 64;
    EXPECT_EQ(vecPulse, vecPulseExpect);
}

// Desaturation shapes, each between stretches of 96 %. The dip starts at
// second 30 (A, the first fallen sample).
std::vector<int> Baseline(std::size_t n)
{
    return std::vector<int>(n, 96);
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> vec;
    for (const std::vector<int>& p : parts)
        vec.insert(vec.end(), p.begin(), p.end());
    return vec;
}

std::vector<int> Repeat(int v, std::size_t n)
{
    return std::vector<int>(n, v);
}

// 95 94 93, 16 s at 92, 93 94: a 3 % fall from A, back within 1 of A after 20 s.
std::vector<int> CleanDip3()
{
    return Join({{95, 94, 93}, Repeat(92, 16), {93, 94}});
}

// 95 93, 13 s at 91, 93 95: a 4 % fall from A, back after 16 s.
std::vector<int> Dip4()
{
    return Join({{95, 93}, Repeat(91, 13), {93, 95}});
}

struct CEventWant
{
    int nStart, nNadir, nDuration;
};

TEST(NightDesaturation, Shapes)
{
    struct CCase
    {
        const char* pszName;
        std::vector<int> vecSeries;
        std::vector<CEventWant> vecWant3, vecWant4;
    };
    const std::vector<int> vecTooLate = Join({{95, 94, 93}, Repeat(92, 97), {94}});  // C at 100 s
    std::vector<int> vecGap = Join({Baseline(30), CleanDip3(), Baseline(60)});
    std::fill(vecGap.begin() + 36, vecGap.begin() + 47, kNightMissing);  // 11 s missing inside the dip
    const std::vector<CCase> vecCases = {
        {"clean 3 % dip of 20 s", Join({Baseline(30), CleanDip3(), Baseline(60)}), {{30, 92, 20}}, {}},
        {"4 % dip", Join({Baseline(30), Dip4(), Baseline(60)}), {{30, 91, 16}}, {{30, 91, 16}}},
        // The nadir follows every lower sample after B.
        {"nadir moves", Join({Baseline(30), {95, 94, 93, 92, 90, 91, 89, 89, 90, 92, 93, 94}, Baseline(30)}),
         {{30, 89, 10}}, {{30, 89, 10}}},
        // Counted only up to 90 s; the scan goes on after the late recovery.
        {"recovers too late, then a clean dip", Join({Baseline(30), vecTooLate, Baseline(30), CleanDip3(), Baseline(30)}),
         {{30 + 101 + 30, 92, 20}}, {}},
        // Back at 96 after 5 s: the rule ends an event no sooner than 10 s after A,
        // so a dip this short still counts, with 10 s.
        {"dip shorter than 10 s", Join({Baseline(30), {95, 94, 92, 92, 94}, Baseline(60)}), {{30, 92, 10}}, {}},
        // A fall of more than T in one step is no start.
        {"sudden drop", Join({Baseline(30), {91, 91, 91, 91, 91, 91, 91, 91, 91, 91, 91, 91, 96}, Baseline(30)}), {}, {}},
        {"rise before B drops A", Join({Baseline(30), {95, 94, 95, 94, 93, 93, 94, 95}, Baseline(30)}), {}, {}},
        {"11 s gap inside the dip", vecGap, {}, {}},
        // Fewer than 10 s after A: the scan stops.
        {"dip at the very end", Join({Baseline(30), {95, 94, 93, 92, 92, 92, 92, 92, 94, 95}}), {}, {}},
        {"the series ends before C", Join({Baseline(30), {95, 94, 93}, Repeat(92, 20)}), {}, {}},
        {"two dips", Join({Baseline(30), CleanDip3(), Baseline(20), Dip4(), Baseline(30)}),
         {{30, 92, 20}, {30 + 21 + 20, 91, 16}}, {{30 + 21 + 20, 91, 16}}},
    };
    const std::int64_t t0 = At(2023, 5, 7, 22, 0, 0);
    for (const CCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        for (int nDrop : {3, 4})
        {
            const std::vector<CDesatEvent> vec = CNightAnalysis::FindDesaturations(c.vecSeries, t0, nDrop);
            const std::vector<CEventWant>& want = nDrop == 3 ? c.vecWant3 : c.vecWant4;
            ASSERT_EQ(vec.size(), want.size()) << "T=" << nDrop;
            for (std::size_t i = 0; i < vec.size(); ++i)
            {
                EXPECT_EQ(vec[i].m_nStart - t0, want[i].nStart) << "T=" << nDrop;
                EXPECT_EQ(vec[i].m_nNadir, want[i].nNadir) << "T=" << nDrop;
                EXPECT_EQ(vec[i].m_nDuration, want[i].nDuration) << "T=" << nDrop;
            }
        }
    }
}

// Two nights in one file, downloaded one after the other: the first with
// a 3 % and a 4 % dip in 10 min, the second short with known numbers and a
// gap. The JSON states every metric.
TEST(NightMetrics, TwoNightsInOneFile)
{
    const std::int64_t t1 = At(2023, 5, 7, 22, 0, 0);
    const std::vector<int> vecNight1 =
        Join({Baseline(100), CleanDip3(), Baseline(100), Dip4(), Repeat(96, 600 - 100 - 21 - 100 - 17)});
    ASSERT_EQ(vecNight1.size(), 600u);
    const std::int64_t t2 = At(2023, 5, 8, 23, 30, 0);
    std::vector<CLogPoint> vecNight2;
    const int anSpo2[] = {97, 97, 97, 97, 89, 89, 87, 87, 98, 98, 0};
    const int anPulse[] = {60, 60, 61, 61, 70, 70, 72, 72, 58, 58, 0};
    for (int i = 0; i < 11; ++i)
        vecNight2.push_back({t2 + i, anSpo2[i], anPulse[i]});
    vecNight2.push_back({t2 + 25, 97, 60});  // 16 s after the last value: a gap

    const std::string strLog = DownloadText(Points(t1, vecNight1)) + DownloadText(vecNight2);
    const std::vector<CNightSession> vecSessions = CNightParser::ParseText(strLog);
    ASSERT_EQ(vecSessions.size(), 2u);
    std::vector<CNightMetrics> vecMetrics;
    for (const CNightSession& s : vecSessions)
        vecMetrics.push_back(CNightAnalysis::Compute(s));

    // Night 1: 96 % apart from the dips. Night 2: valid seconds
    // 97 97 97 97 89 89 87 87 98 98 97 (11 of 26), pulse likewise.
    const std::string strNight1Mean = CNightExport::Number((96.0 * 600 - (1 + 2 + 3 + 16 * 4 + 3 + 2) -
                                                            (1 + 3 + 13 * 5 + 3 + 1)) / 600);
    EXPECT_EQ(CNightExport::Json(vecMetrics),
              "{\"sessions\":["
              "{\"kind\":\"stored\",\"start\":\"2023-05-07T22:00:00\",\"end\":\"2023-05-07T22:09:59\","
              "\"duration_s\":600,\"valid_s\":600,\"spo2\":{\"mean\":" + strNight1Mean +
              ",\"median\":96,\"min\":91,\"max\":96,"
              "\"t90_pct\":0,\"t88_pct\":0,\"odi3\":12,\"odi4\":6,"
              "\"events3\":[{\"start\":\"2023-05-07T22:01:40\",\"nadir\":92,\"duration_s\":20},"
              "{\"start\":\"2023-05-07T22:03:41\",\"nadir\":91,\"duration_s\":16}],"
              "\"events4\":[{\"start\":\"2023-05-07T22:03:41\",\"nadir\":91,\"duration_s\":16}]},"
              "\"pulse\":{\"min\":60,\"mean\":60,\"max\":60}},"
              "{\"kind\":\"stored\",\"start\":\"2023-05-08T23:30:00\",\"end\":\"2023-05-08T23:30:25\","
              "\"duration_s\":26,\"valid_s\":11,\"spo2\":{\"mean\":93.9,\"median\":97,\"min\":87,\"max\":98,"
              "\"t90_pct\":36.4,\"t88_pct\":18.2,\"odi3\":0,\"odi4\":0,\"events3\":[],\"events4\":[]},"
              "\"pulse\":{\"min\":58,\"mean\":63.8,\"max\":72}}]}\n");
}

TEST(NightMetrics, MedianOfAnEvenCountAndNoValues)
{
    CNightSession s;
    const std::int64_t t = At(2024, 2, 29, 1, 0, 0);
    s.m_vecReadings = {{t, 90, kNightMissing}, {t + 1, 91, kNightMissing}, {t + 2, 95, kNightMissing}, {t + 3, 96, kNightMissing}};
    CNightMetrics m = CNightAnalysis::Compute(s);
    EXPECT_DOUBLE_EQ(m.m_dSpo2Median, 93.0);
    EXPECT_FALSE(m.m_bHasPulse);
    s.m_vecReadings = {{t, kNightMissing, kNightMissing}};
    m = CNightAnalysis::Compute(s);
    EXPECT_EQ(m.m_nDuration, 1);
    EXPECT_EQ(m.m_nValid, 0);
    EXPECT_EQ(CNightExport::Json({m}),
              "{\"sessions\":[{\"kind\":\"live\",\"start\":\"2024-02-29T01:00:00\",\"end\":\"2024-02-29T01:00:00\","
              "\"duration_s\":1,\"valid_s\":0,\"spo2\":{\"mean\":null,\"median\":null,\"min\":null,\"max\":null,"
              "\"t90_pct\":null,\"t88_pct\":null,\"odi3\":null,\"odi4\":null,\"events3\":[],\"events4\":[]},"
              "\"pulse\":{\"min\":null,\"mean\":null,\"max\":null}}]}\n");
}

TEST(NightMetrics, NumbersOneDecimalWhereNotWhole)
{
    const std::pair<double, const char*> aCases[] = {
        {96.0, "96"}, {95.96, "96"}, {95.94, "95.9"}, {0.04, "0"}, {36.3636, "36.4"}, {12.25, "12.3"}};
    for (const auto& c : aCases)
        EXPECT_EQ(CNightExport::Number(c.first), c.second) << c.first;
}
}  // namespace
