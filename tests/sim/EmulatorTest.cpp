// The emulator driven over its real pty, byte for byte, as the host would.

#include "DeviceEmulator.h"
#include "link/WireProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace WireProtocol;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Generous: other builds and tests share the two cores.
constexpr int kWaitMs = 10000;
constexpr int kQuietMs = 500;
constexpr double kByteSeconds = 10.0 / 115200.0;

// The host's end of the line.
class CHostEnd
{
public:
    // Holds one non-blocking descriptor on the emulator's pty path and reads with poll, so every
    // wait is bounded by a deadline instead of blocking the test. HungUp and the per-read size log
    // are reset on each Open.
    CHostEnd() = default;
    // Copying is deleted because the destructor closes the descriptor, so two copies would close
    // it twice.
    CHostEnd(const CHostEnd&) = delete;
    CHostEnd& operator=(const CHostEnd&) = delete;
    ~CHostEnd() { Close(); }

    // Closes any earlier descriptor first, so a reopen starts with no hang-up and an empty size
    // log. O_NOCTTY stops the pty from becoming the test process's controlling terminal.
    // O_NONBLOCK lets read return at once when poll woke but the data is already gone.
    bool Open(const std::string& strPath)
    {
        Close();
        m_bHungUp = false;
        m_vecReadSizes.clear();
        m_nFd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return m_nFd >= 0;
    }
    void Close()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
        m_nFd = -1;
    }
    // One byte per write. The ASSERT fails the test but returns only from this helper, so the
    // caller carries on.
    void Send(std::uint8_t by) { ASSERT_EQ(::write(m_nFd, &by, 1), 1); }

    // Reads until nCount bytes came, the time is up, or the line hung up.
    Bytes Read(std::size_t nCount, int nTimeoutMs = kWaitMs)
    {
        Bytes vec;
        // The deadline is fixed once, so polls that wake without data, or are interrupted, all
        // draw on the same budget.
        const auto tEnd = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (vec.size() < nCount && !m_bHungUp)
        {
            // The time left is worked out again on every pass. A poll that returns zero or fails
            // loops back here, and the loop ends when the time runs out.
            const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now()).count();
            if (nLeft <= 0)
                break;
            pollfd pfd{m_nFd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(nLeft)) <= 0)
                continue;
            std::uint8_t aby[256];
            // Asks only for what is still missing, so a Read never takes bytes that belong to the
            // next Read. For example, Read(9) after 4 bytes have come asks for 5.
            const ssize_t n = ::read(m_nFd, aby, std::min(sizeof aby, nCount - vec.size()));
            if (n > 0)
            {
                vec.insert(vec.end(), aby, aby + n);
                // Each successful chunk size is logged; SplitRecordsArriveInPieces uses the log to
                // see that a frame came in more than one read.
                m_vecReadSizes.push_back(static_cast<std::size_t>(n));
            }
            else if (n == 0)
            {
                // A raw line with nothing left (the device flushed what poll
                // had seen) reads 0 too; only a reported hang-up is one.
                if (pfd.revents & (POLLHUP | POLLERR))
                    m_bHungUp = true;
            }
            else if (errno != EAGAIN && errno != EINTR)
                m_bHungUp = true;
            else if (pfd.revents & (POLLHUP | POLLERR))
                m_bHungUp = true;
        }
        return vec;
    }
    // Everything that comes within nMs.
    Bytes ReadFor(int nMs) { return Read(1u << 20, nMs); }

    bool HungUp() const { return m_bHungUp; }
    // Sizes of every read that returned data since the last Open, in order.
    const std::vector<std::size_t>& ReadSizes() const { return m_vecReadSizes; }

private:
    int m_nFd = -1;
    bool m_bHungUp = false;
    std::vector<std::size_t> m_vecReadSizes;
};

// True only when the whole frame lies inside vec and its last byte equals Checksum over the bytes
// before it. A short buffer yields false instead of reading past the end. nSize must be at least
// 1.
bool FrameGood(const Bytes& vec, std::size_t nAt, std::size_t nSize)
{
    return vec.size() >= nAt + nSize && Checksum(vec.data() + nAt, nSize - 1) == vec[nAt + nSize - 1];
}

// Turns a stored record's frame into a vector so it can be compared with what the wire delivered.
Bytes ToBytes(const std::array<std::uint8_t, 9>& frame) { return Bytes(frame.begin(), frame.end()); }

// Each test boots one emulator and opens the host end on its pty. Tests that loop over cases call
// TearDown themselves before the next Boot. gtest then calls it once more after the body, so the
// last emulator gets Stop a second time.
class EmulatorTest : public ::testing::Test
{
protected:
    // make_unique replaces, and so destroys, any emulator from an earlier case. rfind with
    // position 0 is a prefix test, so the port must be a /dev/pts/ path.
    void Boot(const CEmulatorOptions& options)
    {
        m_pSim = std::make_unique<CDeviceEmulator>(options);
        ASSERT_TRUE(m_pSim->Start()) << m_pSim->LastError();
        ASSERT_EQ(m_pSim->PortPath().rfind("/dev/pts/", 0), 0u) << m_pSim->PortPath();
        ASSERT_TRUE(m_host.Open(m_pSim->PortPath()));
    }
    void TearDown() override
    {
        m_host.Close();
        if (m_pSim)
            m_pSim->Stop();
    }
    // Few records, three live frames and a 100 ms interval keep each test short. Tests change
    // single fields from this base.
    static CEmulatorOptions Fast()
    {
        CEmulatorOptions options;
        options.m_nRecords = 5;
        options.m_nLiveCount = 3;
        options.m_nLiveIntervalMs = 100;
        return options;
    }

    std::unique_ptr<CDeviceEmulator> m_pSim;
    CHostEnd m_host;
};

TEST_F(EmulatorTest, HandshakeIsAnsweredUnlessTheFaultSaysNo)
{
    for (const bool bNoHandshake : {false, true})
    {
        SCOPED_TRACE(bNoHandshake ? "no handshake" : "handshake");
        CEmulatorOptions options = Fast();
        options.m_bNoHandshake = bNoHandshake;
        Boot(options);
        m_host.Send(kCmdHandshake);
        // Waiting until the emulator has logged the command means an empty read afterwards shows
        // it chose not to answer, not that it had not yet seen the byte.
        ASSERT_TRUE(m_pSim->WaitForCommand(kCmdHandshake, kWaitMs));
        if (bNoHandshake)
            EXPECT_TRUE(m_host.ReadFor(kQuietMs).empty());
        else
            EXPECT_EQ(m_host.Read(1), Bytes{kMarkHandshake});
        // The command log holds exactly the one byte sent, once.
        EXPECT_EQ(m_pSim->Commands(), Bytes{kCmdHandshake});
        // Closes the host and stops this case's emulator before the next iteration boots a new
        // one.
        TearDown();
    }
}

TEST_F(EmulatorTest, LiveFramesCarryTheTimeAndPlausibleValuesThenStop)
{
    Boot(Fast());
    // The wall clock is taken before the request. The year is checked to within 1, so a new year
    // passing mid-test does not fail it. The two-digit year is tm_year + 1900 - 2000; for 2024
    // that is 24.
    const std::time_t tBefore = std::time(nullptr);
    const auto tStart = Clock::now();
    m_host.Send(kCmdLive);
    // Waits for exactly the three frames that m_nLiveCount allows.
    const Bytes vec = m_host.Read(3 * kLiveFrameSize);
    const auto tDone = Clock::now();
    ASSERT_EQ(vec.size(), 3 * kLiveFrameSize);

    std::tm tm{};
    localtime_r(&tBefore, &tm);
    for (std::size_t nAt = 0; nAt < vec.size(); nAt += kLiveFrameSize)
    {
        SCOPED_TRACE(nAt / kLiveFrameSize);
        EXPECT_TRUE(FrameGood(vec, nAt, kLiveFrameSize));
        EXPECT_NEAR(vec[nAt + kOffYear], tm.tm_year + 1900 - 2000, 1);
        EXPECT_GE(vec[nAt + kOffMonth], 1);
        EXPECT_LE(vec[nAt + kOffMonth], 12);
        EXPECT_GE(vec[nAt + kOffDay], 1);
        EXPECT_LE(vec[nAt + kOffDay], 31);
        EXPECT_LE(vec[nAt + kOffHour], 23);
        EXPECT_LE(vec[nAt + kOffMinute], 59);
        EXPECT_LE(vec[nAt + kOffSecond], 59);
        EXPECT_GE(vec[nAt + kOffSpo2], 90);
        EXPECT_LE(vec[nAt + kOffSpo2], 100);
        EXPECT_GE(vec[nAt + kOffPulse], 50);
        EXPECT_LE(vec[nAt + kOffPulse], 90);
    }
    // Three frames are two intervals apart at the least.
    EXPECT_GE(tDone - tStart, std::chrono::milliseconds(200));
    // After m_nLiveCount frames the line stays quiet, and the emulator's own count agrees.
    EXPECT_TRUE(m_host.ReadFor(kQuietMs).empty());
    EXPECT_EQ(m_pSim->LiveFramesSent(), 3u);
}

// The readings follow one clock across every q: each carries the second
// after the one before, whether it came in the same answer or the next, and
// a q sent while the stream runs does not start it over.
TEST_F(EmulatorTest, LiveReadingsKeepOneClockAcrossRequests)
{
    Boot(Fast());
    // Seconds since midnight, so that frames can be compared across minutes and hours.
    auto SecondOfDay = [](const Bytes& vec, std::size_t nAt) {
        return vec[nAt + kOffHour] * 3600 + vec[nAt + kOffMinute] * 60 + vec[nAt + kOffSecond];
    };
    std::vector<int> vecSeconds;
    for (int nRequest = 0; nRequest < 3; ++nRequest)
    {
        m_host.Send(kCmdLive);
        // The middle request comes while frames are still due.
        const std::size_t nFrames = nRequest == 1 ? 1 : 3;
        const Bytes vec = m_host.Read(nFrames * kLiveFrameSize);
        ASSERT_EQ(vec.size(), nFrames * kLiveFrameSize);
        for (std::size_t nAt = 0; nAt < vec.size(); nAt += kLiveFrameSize)
        {
            EXPECT_TRUE(FrameGood(vec, nAt, kLiveFrameSize));
            vecSeconds.push_back(SecondOfDay(vec, nAt));
        }
    }
    // A slow host may have let one more frame of the middle answer through.
    const Bytes vecRest = m_host.ReadFor(kQuietMs);
    // At most one leftover frame is allowed; more would mean the third request restarted the
    // count.
    ASSERT_TRUE(vecRest.empty() || vecRest.size() == kLiveFrameSize) << vecRest.size();
    if (!vecRest.empty())
        vecSeconds.push_back(SecondOfDay(vecRest, 0));
    for (std::size_t i = 1; i < vecSeconds.size(); ++i)
    {
        SCOPED_TRACE(i);
        // A beat that passed between two requests is skipped, never repeated.
        const int nStep = (vecSeconds[i] - vecSeconds[i - 1] + 86400) % 86400;
        EXPECT_GE(nStep, 1);
        // The upper bound of 3 leaves room for beats skipped while the host was between requests.
        EXPECT_LE(nStep, 3);
    }
}

TEST_F(EmulatorTest, DownloadSendsHeaderEachRecordAndTheEndMarker)
{
    struct Case
    {
        int nRecords;
        Bytes vecHeader;
    };
    // The cases cover an empty store, a small one and one above 255 records, each with the header
    // expected on the wire.
    const Case aCases[] = {
        {0, {0x01, 0x00, 0x00, 0x00, 0x01}},
        {3, {0x01, 0x00, 0x00, 0x03, 0x04}},
        {300, {0x01, 0x00, 0x01, 0x2C, 0x2E}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.nRecords);
        CEmulatorOptions options = Fast();
        options.m_nRecords = c.nRecords;
        Boot(options);
        m_host.Send(kCmdHeader);
        EXPECT_EQ(m_host.Read(kHeaderFrameSize), c.vecHeader);
        for (int i = 0; i < c.nRecords; ++i)
        {
            m_host.Send(kCmdNextRecord);
            const Bytes vec = m_host.Read(kRecordFrameSize);
            // Each record must match the emulator's own stored frame. ASSERT stops at the first
            // mismatch, since every later read would be out of step.
            ASSERT_EQ(vec, ToBytes(m_pSim->Records()[static_cast<std::size_t>(i)].Frame())) << i;
            ASSERT_TRUE(FrameGood(vec, 0, kRecordFrameSize)) << i;
        }
        // The request after the last record gets the single end marker instead of a frame.
        m_host.Send(kCmdNextRecord);
        EXPECT_EQ(m_host.Read(1), Bytes{kMarkEndOfData});
        // Only record frames are counted, so the header and the end marker are left out.
        EXPECT_EQ(m_pSim->Counts().m_nRecordFrames, static_cast<std::size_t>(c.nRecords));
        TearDown();
    }
}

TEST(EmulatorRecords, AreAPlausibleNightOneSecondApartAndFollowTheSeed)
{
    CEmulatorOptions options;
    // The start is 23:50:00 on the last day of 2023, so 3000 one-second records run across
    // midnight and into a new year.
    options.m_nRecords = 3000;
    options.m_nStartYear = 2023;
    options.m_nStartMonth = 12;
    options.m_nStartDay = 31;
    options.m_nStartHour = 23;
    options.m_nStartMinute = 50;
    options.m_nStartSecond = 0;
    const CDeviceEmulator sim(options);
    const auto& vec = sim.Records();
    ASSERT_EQ(vec.size(), 3000u);

    // Most readings must lie in 94–99 (at least 85 %), and at least one must fall below 92.
    std::size_t nNormal = 0, nDips = 0;
    for (const CStoredRecord& rec : vec)
    {
        EXPECT_GE(rec.m_bySpo2, 80);
        EXPECT_LE(rec.m_bySpo2, 100);
        EXPECT_GE(rec.m_byPulse, 50);
        EXPECT_LE(rec.m_byPulse, 90);
        nNormal += rec.m_bySpo2 >= 94 && rec.m_bySpo2 <= 99;
        nDips += rec.m_bySpo2 < 92;
    }
    EXPECT_GE(nNormal, vec.size() * 85 / 100);
    EXPECT_GT(nDips, 0u);

    // One second apart, across midnight and the new year.
    EXPECT_EQ(ToBytes(vec[0].Frame()).at(kOffYear), 23);
    auto seconds = [](const CStoredRecord& r) { return r.m_byHour * 3600 + r.m_byMinute * 60 + r.m_bySecond; };
    EXPECT_EQ(seconds(vec[0]), 23 * 3600 + 50 * 60);
    // Record 600 is 600 seconds after 23:50:00, which is midnight on the first of January 2024.
    EXPECT_EQ(seconds(vec[600]), 0);
    EXPECT_EQ(vec[600].m_byYear, 24);
    EXPECT_EQ(vec[600].m_byMonth, 1);
    EXPECT_EQ(vec[600].m_byDay, 1);
    // Record 2999 is 2999 seconds after the start. That is 2399 seconds past midnight, or
    // 00:39:59.
    EXPECT_EQ(seconds(vec[2999]), 2399);

    // The same options must give the same readings, and changing only the seed must change them.
    const CDeviceEmulator same(options);
    options.m_nSeed = 2;
    const CDeviceEmulator other(options);
    auto spo2 = [](const CDeviceEmulator& s) {
        Bytes v;
        for (const auto& r : s.Records())
            v.push_back(r.m_bySpo2);
        return v;
    };
    EXPECT_EQ(spo2(same), spo2(sim));
    EXPECT_NE(spo2(other), spo2(sim));
}

// The frames written out byte for byte: the download tests compare the wire
// with these frames, so a change in how they are built shows only here.
TEST(EmulatorFrames, AreTheWireBytesOfTheStoredReadings)
{
    struct Case
    {
        const char* pszName;
        int nRecords;
        std::uint8_t byVersion;
        Bytes vecHeader;
        std::size_t nRecord;
        Bytes vecRecord;
    };
    const Case aCases[] = {
        // 2023-05-07 22:00:00, 97 %, 62 bpm: the sum 0xD8 loses its top bit.
        {"first record", 3, 1, {0x01, 0x00, 0x00, 0x03, 0x04}, 0, {0x17, 0x05, 0x07, 0x16, 0x00, 0x00, 0x61, 0x3E, 0x58}},
        {"third record", 3, 1, {0x01, 0x00, 0x00, 0x03, 0x04}, 2, {0x17, 0x05, 0x07, 0x16, 0x00, 0x02, 0x61, 0x3E, 0x5A}},
        // A count above 65535 fills all three count bytes; the next day's
        // 17:26:39, 95 %, 67 bpm.
        {"last of 70000", 70000, 0x7F, {0x7F, 0x01, 0x11, 0x70, 0x01}, 69999,
         {0x17, 0x05, 0x08, 0x11, 0x1A, 0x27, 0x5F, 0x43, 0x18}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        CEmulatorOptions options;
        options.m_nRecords = c.nRecords;
        options.m_byVersion = c.byVersion;
        // Frames are built from the options alone; no Start is needed, so no pty is opened.
        const CDeviceEmulator sim(options);
        const auto header = sim.HeaderFrame();
        EXPECT_EQ(Bytes(header.begin(), header.end()), c.vecHeader);
        // The index is checked first so that Records()[c.nRecord] stays in range.
        ASSERT_LT(c.nRecord, sim.Records().size());
        EXPECT_EQ(ToBytes(sim.Records()[c.nRecord].Frame()), c.vecRecord);
    }
}

TEST_F(EmulatorTest, ResumeResendsTheAwaitedFrameWhole)
{
    // Resume repeats the last frame sent, whether header or record, without moving on. The
    // next-record request after a resume therefore still gets record 1.
    Boot(Fast());
    const Bytes vecHeader = [&] {
        const auto a = m_pSim->HeaderFrame();
        return Bytes(a.begin(), a.end());
    }();
    m_host.Send(kCmdHeader);
    EXPECT_EQ(m_host.Read(kHeaderFrameSize), vecHeader);
    m_host.Send(kCmdResume);
    EXPECT_EQ(m_host.Read(kHeaderFrameSize), vecHeader);
    m_host.Send(kCmdNextRecord);
    EXPECT_EQ(m_host.Read(kRecordFrameSize), ToBytes(m_pSim->Records()[0].Frame()));
    m_host.Send(kCmdResume);
    EXPECT_EQ(m_host.Read(kRecordFrameSize), ToBytes(m_pSim->Records()[0].Frame()));
    m_host.Send(kCmdNextRecord);
    EXPECT_EQ(m_host.Read(kRecordFrameSize), ToBytes(m_pSim->Records()[1].Frame()));
    // Each of the two resumes counts as one resent frame.
    EXPECT_EQ(m_pSim->Counts().m_nResentFrames, 2u);
}

TEST_F(EmulatorTest, StopFallsQuiet)
{
    CEmulatorOptions options = Fast();
    // 1000 frames at 50 ms would stream for about 50 s, so any frame that slipped past the stop
    // would show.
    options.m_nLiveCount = 1000;
    options.m_nLiveIntervalMs = 50;
    Boot(options);
    m_host.Send(kCmdLive);
    ASSERT_EQ(m_host.Read(kLiveFrameSize).size(), kLiveFrameSize);
    m_host.Send(kCmdStop);
    ASSERT_TRUE(m_pSim->WaitForCommand(kCmdStop, kWaitMs));
    // Drains and discards anything already written before the stop was handled.
    m_host.ReadFor(200);  // a frame that was on its way
    // The count is taken after draining. Unchanged after a quiet spell, it shows the emulator
    // stopped producing frames, not just that the pty was slow.
    const std::size_t nSent = m_pSim->LiveFramesSent();
    EXPECT_TRUE(m_host.ReadFor(kQuietMs).empty());
    EXPECT_EQ(m_pSim->LiveFramesSent(), nSent);
}

TEST_F(EmulatorTest, CorruptsEveryKthFrameAndResendsItGood)
{
    CEmulatorOptions options = Fast();
    // With 3, frames 3 and 6 of the seven live frames are corrupted (1-based), which are i = 2 and
    // 5 below.
    options.m_nCorruptEvery = 3;
    options.m_nLiveCount = 7;
    options.m_nLiveIntervalMs = 30;
    Boot(options);
    m_host.Send(kCmdLive);
    const Bytes vec = m_host.Read(7 * kLiveFrameSize);
    ASSERT_EQ(vec.size(), 7 * kLiveFrameSize);
    for (std::size_t i = 0; i < 7; ++i)
    {
        const bool bBad = (i + 1) % 3 == 0;
        EXPECT_EQ(FrameGood(vec, i * kLiveFrameSize, kLiveFrameSize), !bBad) << i;
        // Even a corrupted frame keeps its checksum byte under 0x80.
        EXPECT_LT(vec[i * kLiveFrameSize + kOffChecksum], 0x80) << i;
    }
    EXPECT_EQ(m_pSim->Counts().m_nCorruptedFrames, 2u);

    // Frame 8 is the header, 9 the first record (corrupted), 10 its resend.
    m_host.Send(kCmdHeader);
    EXPECT_TRUE(FrameGood(m_host.Read(kHeaderFrameSize), 0, kHeaderFrameSize));
    m_host.Send(kCmdNextRecord);
    const Bytes vecBad = m_host.Read(kRecordFrameSize);
    ASSERT_EQ(vecBad.size(), kRecordFrameSize);
    EXPECT_FALSE(FrameGood(vecBad, 0, kRecordFrameSize));
    m_host.Send(kCmdResume);
    // The resend after Resume is the stored record, intact.
    EXPECT_EQ(m_host.Read(kRecordFrameSize), ToBytes(m_pSim->Records()[0].Frame()));
}

TEST_F(EmulatorTest, SilenceAfterNFramesKeepsEverythingBack)
{
    CEmulatorOptions options = Fast();
    // After two frames the emulator sends nothing at all: neither further live frames nor answers
    // to later commands.
    options.m_nSilenceAfter = 2;
    options.m_nLiveCount = 5;
    options.m_nLiveIntervalMs = 30;
    Boot(options);
    m_host.Send(kCmdLive);
    EXPECT_EQ(m_host.Read(2 * kLiveFrameSize).size(), 2 * kLiveFrameSize);
    EXPECT_TRUE(m_host.ReadFor(kQuietMs).empty());
    for (const std::uint8_t by : {kCmdHeader, kCmdNextRecord, kCmdHandshake})
        m_host.Send(by);
    // Waiting for the last command to be logged means the silence that follows is a choice, not
    // lag.
    ASSERT_TRUE(m_pSim->WaitForCommand(kCmdHandshake, kWaitMs));
    EXPECT_TRUE(m_host.ReadFor(kQuietMs).empty());
    // FramesSent counts every kind of frame, and it stays at 2.
    EXPECT_EQ(m_pSim->FramesSent(), 2u);
}

TEST_F(EmulatorTest, HangsUpAfterNBytes)
{
    struct Case
    {
        const char* pszName;
        long nAfter;
        // Commands sent one after another, each once the answer to the one before has been read.
        Bytes vecCommands;  // each sent once the answer to the one before is in
        std::size_t nAnswer;  // bytes that each command brings
    };
    const Case aCases[] = {
        {"live", 12, {kCmdLive}, 12},
        {"download", 18, {kCmdHeader, kCmdNextRecord, kCmdNextRecord}, 0},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        CEmulatorOptions options = Fast();
        options.m_nHangupAfter = c.nAfter;
        options.m_nLiveIntervalMs = 30;
        Boot(options);
        Bytes vec;
        const std::size_t anAnswer[] = {kHeaderFrameSize, kRecordFrameSize, kRecordFrameSize};
        for (std::size_t i = 0; i < c.vecCommands.size(); ++i)
        {
            m_host.Send(c.vecCommands[i]);
            // When nAnswer is 0, the size comes from anAnswer by position: header, record, record.
            const Bytes v = m_host.Read(c.nAnswer ? c.nAnswer : anAnswer[i]);
            vec.insert(vec.end(), v.begin(), v.end());
        }
        EXPECT_EQ(vec.size(), static_cast<std::size_t>(c.nAfter));
        EXPECT_TRUE(m_pSim->WaitForHangup(kWaitMs));
        // Reads until the hang-up is reported; the check below confirms the loop ended that way.
        m_host.ReadFor(kWaitMs);  // ends at the hang-up
        EXPECT_TRUE(m_host.HungUp());
        // The emulator wrote exactly nAfter bytes and no more.
        EXPECT_EQ(m_pSim->BytesSent(), static_cast<std::size_t>(c.nAfter));
        TearDown();
    }
}

TEST_F(EmulatorTest, SplitRecordsArriveInPieces)
{
    CEmulatorOptions options = Fast();
    options.m_bSplitRecords = true;
    // Each record is sent as three pieces with a 250 ms pause between them.
    options.m_nSplitPauseMs = 250;
    Boot(options);
    m_host.Send(kCmdHeader);
    ASSERT_EQ(m_host.Read(kHeaderFrameSize).size(), kHeaderFrameSize);
    // Marks where the size log stands, so only the reads for this record are looked at.
    const std::size_t nReadsBefore = m_host.ReadSizes().size();
    const auto tStart = Clock::now();
    m_host.Send(kCmdNextRecord);
    EXPECT_EQ(m_host.Read(kRecordFrameSize), ToBytes(m_pSim->Records()[0].Frame()));
    // Two pauses between three pieces.
    EXPECT_GE(Clock::now() - tStart, std::chrono::milliseconds(500));
    EXPECT_GE(m_host.ReadSizes().size() - nReadsBefore, 2u);
    // The first read for the record must be shorter than a whole frame, so the frame came split.
    EXPECT_LT(m_host.ReadSizes()[nReadsBefore], kRecordFrameSize);
}

TEST_F(EmulatorTest, PacedLineTakesAtLeastTheWireTime)
{
    // Runs once with a burst of 1 and once with a burst of 9.
    for (const int nBurst : {1, 9})
    {
        SCOPED_TRACE(nBurst);
        CEmulatorOptions options = Fast();
        options.m_nRecords = 100;
        options.m_bPaced = true;
        options.m_nPacedBurst = nBurst;
        Boot(options);
        std::size_t nBytes = 0;
        const auto tStart = Clock::now();
        m_host.Send(kCmdHeader);
        nBytes += m_host.Read(kHeaderFrameSize).size();
        for (int i = 0; i < 100; ++i)
        {
            m_host.Send(kCmdNextRecord);
            nBytes += m_host.Read(kRecordFrameSize).size();
        }
        m_host.Send(kCmdNextRecord);
        EXPECT_EQ(m_host.Read(1), Bytes{kMarkEndOfData});
        const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
        ASSERT_EQ(nBytes, kHeaderFrameSize + 100 * kRecordFrameSize);
        // Each command's own byte time comes before its answer.
        EXPECT_GE(dSeconds, (nBytes + 1 + 102) * kByteSeconds);
        TearDown();
    }
}

TEST_F(EmulatorTest, HostThatReopensFindsAFreshDevice)
{
    CEmulatorOptions options = Fast();
    options.m_nLiveCount = 100;
    options.m_nLiveIntervalMs = 20;
    Boot(options);
    m_host.Send(kCmdHandshake);
    EXPECT_EQ(m_host.Read(1), Bytes{kMarkHandshake});
    m_host.Send(kCmdLive);
    // Waits until three frames have gone out, so the stream is running when the host closes.
    ASSERT_TRUE(m_pSim->WaitForFrames(3, kWaitMs));
    m_host.Close();  // without z: frames go on into the void
    // Keeps the line closed for 200 ms while the stream goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(m_host.Open(m_pSim->PortPath()));
    m_host.Send(kCmdHandshake);
    // Frames from before the reopen may still come first (the host ignores
    // them while it waits for 0xFE); the handshake stops the stream.
    Bytes vec;
    // Reads one byte at a time so leftover live bytes are skipped. The loop ends at the handshake
    // marker, on a hang-up, or when a read times out empty.
    while (vec.empty() || (vec.back() != kMarkHandshake && !m_host.HungUp()))
    {
        const Bytes v = m_host.Read(1);
        if (v.empty())
            break;
        vec.push_back(v[0]);
    }
    ASSERT_FALSE(vec.empty());
    EXPECT_EQ(vec.back(), kMarkHandshake);
    // Nothing follows the handshake answer, so the stream has stopped.
    EXPECT_TRUE(m_host.ReadFor(kQuietMs).empty());
}

TEST_F(EmulatorTest, StopsPromptlyWhileTheHostDoesNotRead)
{
    CEmulatorOptions options = Fast();
    // A million frames at 1 ms while the host never reads, so the pty's buffer can fill up.
    options.m_nLiveCount = 1000000;
    options.m_nLiveIntervalMs = 1;
    Boot(options);
    m_host.Send(kCmdLive);
    ASSERT_TRUE(m_pSim->WaitForFrames(500, kWaitMs));
    m_pSim->Stop();  // returns; the test's own time-out guards a hang
    // Stopping is not reported as a hang-up.
    EXPECT_FALSE(m_pSim->WaitForHangup(0));
}

// The program: path on the first line, ends on SIGTERM or the end of its input.
struct CProgram
{
    // Child process id; -1 before Spawn and after Wait has reaped it.
    pid_t m_pid = -1;
    // Write end of the child's standard input. Closing it gives the child end of input.
    int m_nIn = -1;
    // Read end of the child's standard output.
    int m_nOut = -1;

    // The child maps the pipes to its stdin and stdout and execs the built program. If exec fails,
    // _exit(127) leaves without running the test process's exit handlers. The parent closes the
    // child's ends, so that closing m_nIn reaches the child as end of input.
    bool Spawn(const std::vector<std::string>& vecArgs)
    {
        int anIn[2], anOut[2];
        if (pipe(anIn) != 0 || pipe(anOut) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(anIn[0], 0);
            dup2(anOut[1], 1);
            ::close(anIn[1]);
            ::close(anOut[0]);
            // argv[0] is the program's path, followed by the given arguments and a terminating
            // null.
            std::vector<char*> argv{const_cast<char*>(OXILUME_SIM_PATH)};
            for (const auto& str : vecArgs)
                argv.push_back(const_cast<char*>(str.c_str()));
            argv.push_back(nullptr);
            execv(OXILUME_SIM_PATH, argv.data());
            _exit(127);
        }
        ::close(anIn[0]);
        ::close(anOut[1]);
        m_nIn = anIn[1];
        m_nOut = anOut[0];
        return m_pid > 0;
    }
    // Blocking reads of one byte at a time, so it stops right at cStopAt without taking anything
    // beyond. With the default 0 it reads until end of file.
    std::string ReadAll(char cStopAt = 0)
    {
        std::string str;
        char c;
        while (::read(m_nOut, &c, 1) == 1)
        {
            str += c;
            if (cStopAt && c == cStopAt)
                break;
        }
        return str;
    }
    // Exit status, or -1 when it did not end within the time.
    int Wait(int nTimeoutMs)
    {
        const auto tEnd = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        int nStatus = 0;
        while (Clock::now() < tEnd)
        {
            if (waitpid(m_pid, &nStatus, WNOHANG) == m_pid)
            {
                m_pid = -1;
                return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // A child that was never reaped is killed and waited for, so no process outlives the test.
    ~CProgram()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_nIn >= 0)
            ::close(m_nIn);
        if (m_nOut >= 0)
            ::close(m_nOut);
    }
};

TEST(EmulatorProgram, ServesItsPtyAndEndsOnSignalOrEndOfInput)
{
    for (const bool bSignal : {true, false})
    {
        SCOPED_TRACE(bSignal ? "SIGTERM" : "end of input");
        CProgram prog;
        // Two records and a 100 ms interval keep the run short.
        ASSERT_TRUE(prog.Spawn({"--records", "2", "--live-interval-ms", "100"}));
        // The program's first output line is its pty path; the newline is dropped after the read.
        std::string strPath = prog.ReadAll('\n');
        ASSERT_FALSE(strPath.empty());
        strPath.pop_back();
        CHostEnd host;
        ASSERT_TRUE(host.Open(strPath)) << strPath;
        host.Send(kCmdHandshake);
        EXPECT_EQ(host.Read(1), Bytes{kMarkHandshake});
        host.Send(kCmdHeader);
        // The header for two records, as the download test expects for this count.
        EXPECT_EQ(host.Read(kHeaderFrameSize), (Bytes{0x01, 0x00, 0x00, 0x02, 0x03}));
        if (bSignal)
            kill(prog.m_pid, SIGTERM);
        else
        {
            ::close(prog.m_nIn);
            prog.m_nIn = -1;
        }
        // Both ways of ending must give exit status 0.
        EXPECT_EQ(prog.Wait(kWaitMs), 0);
    }
}

TEST(EmulatorProgram, HelpAndBadFlags)
{
    struct Case
    {
        std::vector<std::string> vecArgs;
        int nStatus;
        const char* pszOut;  // expected in standard output, or null
    };
    // Help exits 0 with its usage text; a flag missing its value, a zero corrupt interval and an
    // unknown flag exit 2; a device that cannot be opened exits 1. None of the failures writes to
    // standard output.
    const Case aCases[] = {
        {{"--help"}, 0, "--hangup-after N"},
        {{"--records"}, 2, nullptr},
        {{"--corrupt-every", "0"}, 2, nullptr},
        {{"--bogus"}, 2, nullptr},
        {{"--device", "/nonexistent/tty"}, 1, nullptr},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.vecArgs[0]);
        CProgram prog;
        ASSERT_TRUE(prog.Spawn(c.vecArgs));
        // Output is read to end of file before Wait, so the child cannot stall on a full pipe
        // while the test waits for it.
        const std::string strOut = prog.ReadAll();
        EXPECT_EQ(prog.Wait(kWaitMs), c.nStatus);
        if (c.pszOut)
            EXPECT_NE(strOut.find(c.pszOut), std::string::npos) << strOut;
        else
            EXPECT_TRUE(strOut.empty()) << strOut;
    }
}
}  // namespace
