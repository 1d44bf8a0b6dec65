// oxilume-cli as a user runs it: a child process on a pseudo-terminal that
// the device emulator plays, its output read back byte for byte, its exit
// status checked.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceEmulator.h"

namespace
{
using namespace std::chrono_literals;

// These strings are compared byte for byte with the tool's output, so they must match it exactly.
const std::string kConnected = "Connection established successfully.\r\n";
const std::string kEndOfData = "End of Data Tranmission\r\n";

// nStatus stays -1 only when the pipes cannot be made and no child is started.
struct CRun
{
    int nStatus = -1;  // exit status, or 128 + signal
    std::string strOut;
    std::string strErr;
};

// Runs the tool; fnWhile (if given) is called with the output so far each
// time some arrives and may send the child a signal. The child is killed
// after nLimitMillis so that a hang fails instead of blocking.
// With nStdout >= 0 the child writes its standard output there and only
// standard error is read (fnWhile then sees standard error).
CRun RunCli(const std::vector<std::string>& vecArgs, int nLimitMillis = 120000,
            const std::function<void(pid_t, const std::string&)>& fnWhile = {}, int nStdout = -1)
{
    // Runs the tool in a child: stdout and stderr go to pipes, the parent polls both with a 100 ms
    // timeout until each reaches end of file, and then reaps the child.
    CRun run;
    int aOut[2];
    int aErr[2];
    // O_CLOEXEC closes the original pipe ends in the child at exec; only the dup2 copies on 1 and
    // 2 survive there. That is what lets the parent see end of file once the tool exits.
    if (::pipe2(aOut, O_CLOEXEC) != 0 || ::pipe2(aErr, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(nStdout >= 0 ? nStdout : aOut[1], 1);
        ::dup2(aErr[1], 2);
        std::vector<char*> argv;
        // Static, so data() gives a writable char* that is still alive when execv reads argv.
        static std::string strPath = OXILUME_CLI_PATH;
        argv.push_back(strPath.data());
        // argv needs char*, and vecArgs is const, so the child works on a copy.
        std::vector<std::string> vecCopy = vecArgs;
        for (std::string& s : vecCopy)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execv(strPath.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(aOut[1]);
    ::close(aErr[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMillis);
    // With a caller-given stdout there is nothing to read from aOut, so only stderr keeps the loop
    // going.
    bool bOutOpen = nStdout < 0;
    bool bErrOpen = true;
    bool bKilled = false;
    while (bOutOpen || bErrOpen)
    {
        // Kills only once; the loop still drains both pipes until the dead child's ends close.
        if (std::chrono::steady_clock::now() > until && !bKilled)
        {
            ::kill(pid, SIGKILL);
            bKilled = true;
        }
        // A descriptor of -1 makes poll skip that entry and leave its revents at 0.
        pollfd afd[2] = {{bOutOpen ? aOut[0] : -1, POLLIN, 0}, {bErrOpen ? aErr[0] : -1, POLLIN, 0}};
        // A timeout or an interrupted poll just loops back to check the deadline.
        if (::poll(afd, 2, 100) <= 0)
            continue;
        char sz[4096];
        // Any event, hang-up included, leads to a read. A read of 0 or -1 marks that pipe
        // finished.
        if (afd[0].revents)
        {
            const ssize_t n = ::read(aOut[0], sz, sizeof sz);
            if (n > 0)
            {
                run.strOut.append(sz, static_cast<std::size_t>(n));
                // The callback gets all output so far, and may get it many times; callers keep a
                // flag so they act once.
                if (fnWhile)
                    fnWhile(pid, run.strOut);
            }
            else
                bOutOpen = false;
        }
        if (afd[1].revents)
        {
            const ssize_t n = ::read(aErr[0], sz, sizeof sz);
            if (n > 0)
            {
                run.strErr.append(sz, static_cast<std::size_t>(n));
                if (fnWhile && nStdout >= 0)
                    fnWhile(pid, run.strErr);
            }
            else
                bErrOpen = false;
        }
    }
    ::close(aOut[0]);
    ::close(aErr[0]);
    int nWait = 0;
    ::waitpid(pid, &nWait, 0);
    // Shell-style status. A child killed at the time limit reports 128 + SIGKILL, which tests
    // check against 128.
    run.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : 128 + WTERMSIG(nWait);
    return run;
}

// Returns null when the emulator cannot start, so tests can ASSERT_TRUE on the result.
std::unique_ptr<CDeviceEmulator> StartEmulator(const CEmulatorOptions& options)
{
    auto pEmulator = std::make_unique<CDeviceEmulator>(options);
    if (!pEmulator->Start())
        return nullptr;
    return pEmulator;
}

TEST(CliTest, DownloadWritesTheWholeLogAndStopsWithExitZero)
{
    CEmulatorOptions options;
    options.m_nRecords = 50;
    auto pEmulator = StartEmulator(options);
    ASSERT_TRUE(pEmulator);
    const std::string strPort = pEmulator->PortPath();

    const CRun run = RunCli({strPort, "--download"});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;

    std::string strExpected = kConnected;
    const auto& records = pEmulator->Records();
    for (int i = 0; i < 50; ++i)
    {
        const CStoredRecord& r = records[static_cast<std::size_t>(i)];
        char sz[160];
        // Builds each line the way the tool prints it. Only the month's low four bits are used,
        // and the hour is padded to two places: year 5, month 0x1C gives "2005-12-...".
        std::snprintf(sz, sizeof sz, "(%d/50) 20%02d-%d-%d %2d:%02d:%02d Spo2: %d (%%) HR: %d (bpm) \r\n", i + 1,
                      r.m_byYear, r.m_byMonth & 0x0F, r.m_byDay, r.m_byHour, r.m_byMinute, r.m_bySecond,
                      r.m_bySpo2, r.m_byPulse);
        strExpected += sz;
    }
    strExpected += "Total number of Memory Data : 50 \r\n" + kEndOfData;
    EXPECT_EQ(run.strOut, strExpected);
    EXPECT_EQ(run.strErr, strPort + " port succeed \nEnd of Connection\n");

    ASSERT_TRUE(pEmulator->WaitForCommand('z', 5000));
    const auto commands = pEmulator->Commands();
    // A download begins r, f, m: f follows the handshake answer directly, with no live q.
    EXPECT_EQ(std::string(commands.begin(), commands.begin() + 3), "rfm");
    EXPECT_EQ(commands.back(), 'z');
    EXPECT_EQ(pEmulator->CommandCount('q'), 0u) << "f goes out on the pass after the handshake answer";
}

// With no --download only the Connected line reaches stdout before the one-second limit stops the
// link.
TEST(CliTest, SecondsLimitStopsTheLinkWithExitZero)
{
    auto pEmulator = StartEmulator(CEmulatorOptions());
    ASSERT_TRUE(pEmulator);
    const CRun run = RunCli({pEmulator->PortPath(), "--seconds", "1"});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    EXPECT_EQ(run.strOut, kConnected);
    EXPECT_EQ(run.strErr, pEmulator->PortPath() + " port succeed \nEnd of Connection\n");
    EXPECT_TRUE(pEmulator->WaitForCommand('z', 5000));
}

// The signal goes out as soon as Connected appears. The run must still exit 0, print End of
// Connection and send z.
TEST(CliTest, TerminationSignalStopsTheLinkAtOnce)
{
    for (int nSignal : {SIGTERM, SIGINT})
    {
        auto pEmulator = StartEmulator(CEmulatorOptions());
        ASSERT_TRUE(pEmulator);
        bool bSent = false;
        const CRun run = RunCli({pEmulator->PortPath()}, 60000, [&](pid_t pid, const std::string& strOut) {
            if (!bSent && strOut.find(kConnected) != std::string::npos)
            {
                ::kill(pid, nSignal);
                bSent = true;
            }
        });
        EXPECT_TRUE(bSent);
        EXPECT_EQ(run.nStatus, 0) << nSignal << run.strErr;
        EXPECT_EQ(run.strErr, pEmulator->PortPath() + " port succeed \nEnd of Connection\n");
        EXPECT_TRUE(pEmulator->WaitForCommand('z', 5000));
        EXPECT_EQ(pEmulator->CommandCount('q'), 0u) << "stopped well before the 92-tick wait ended";
    }
}

// A name that opens no port exits 2 and prints only the failure line on stderr.
TEST(CliTest, PortThatCannotBeOpenedExitsTwo)
{
    const CRun run = RunCli({"ttyOxilumeNoSuchPort9"});
    EXPECT_EQ(run.nStatus, 2);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr, "ttyOxilumeNoSuchPort9 port fails !!\n");
}

// Exit 3 with the failure line last: no end-of-data line and no End of Connection.
TEST(CliTest, LinkThatGivesUpExitsThreeAfterTheFailureLine)
{
    CEmulatorOptions options;
    options.m_nRecords = 300;
    options.m_nHangupAfter = 200;
    auto pEmulator = StartEmulator(options);
    ASSERT_TRUE(pEmulator);
    const CRun run = RunCli({pEmulator->PortPath(), "--download"});
    EXPECT_EQ(run.nStatus, 3) << run.strErr;
    const std::string strFailure = "*** Retry Connection failed. please check connection. ***\r\n";
    ASSERT_GE(run.strOut.size(), strFailure.size());
    EXPECT_EQ(run.strOut.substr(run.strOut.size() - strFailure.size()), strFailure);
    EXPECT_EQ(run.strOut.find(kEndOfData), std::string::npos);
    EXPECT_EQ(run.strErr.find("End of Connection"), std::string::npos);
}

// --help exits 0 with usage on stdout. Each malformed argument list exits 1, with usage on stderr
// and nothing on stdout.
TEST(CliTest, HelpAndUsage)
{
    const CRun help = RunCli({"--help"});
    EXPECT_EQ(help.nStatus, 0);
    EXPECT_EQ(help.strOut.rfind("Usage: oxilume-cli PORT [--download] [--seconds N]\n", 0), 0u) << help.strOut;

    for (const auto& vecArgs : std::vector<std::vector<std::string>>{
             {}, {"--seconds"}, {"ttyS0", "--seconds", "ten"}, {"ttyS0", "--bogus"}, {"ttyS0", "ttyS1"}})
    {
        const CRun run = RunCli(vecArgs);
        EXPECT_EQ(run.nStatus, 1) << vecArgs.size();
        EXPECT_EQ(run.strOut, "");
        EXPECT_NE(run.strErr.find("Usage: oxilume-cli"), std::string::npos);
    }
}

// Empty output also passes, since the loop then runs zero times. The ASSERT_NE requires the last
// line to end in a newline.
TEST(CliTest, ListPortsAnswersWithExitZero)
{
    const CRun run = RunCli({"--list-ports"});
    EXPECT_EQ(run.nStatus, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "");
    // Every line is a port, the preselected one marked.
    std::size_t nStart = 0;
    while (nStart < run.strOut.size())
    {
        const std::size_t nEnd = run.strOut.find('\n', nStart);
        ASSERT_NE(nEnd, std::string::npos);
        const std::string strLine = run.strOut.substr(nStart, nEnd - nStart);
        EXPECT_TRUE(strLine.rfind("* ", 0) == 0 || strLine.rfind("  ", 0) == 0) << strLine;
        nStart = nEnd + 1;
    }
}

// How a --download run ends, and the status that says so: only a download
// whose every announced record came is a success.
struct CDownloadEnd
{
    const char* pszName;
    int nRecords;
    bool bNoEndMark;       // the device never confirms the end
    const char* pszSeconds;  // --seconds, or null
    int nSignal;           // sent once the first record is in, or 0
    // Expected exit status.
    int nStatus;
    const char* pszLastLine;  // null: not checked
};

class CliDownloadEndTest : public ::testing::TestWithParam<CDownloadEnd>
{
};

// 20 records end the download on their own, with status 0. With 100000 records, a time limit or a
// signal always stops the tool first, and those runs must give status 4.
TEST_P(CliDownloadEndTest, StatusTellsWhetherTheWholeDataCame)
{
    const CDownloadEnd& c = GetParam();
    CEmulatorOptions options;
    options.m_nRecords = c.nRecords;
    options.m_bPaced = true;
    options.m_bNoEndMark = c.bNoEndMark;
    auto pEmulator = StartEmulator(options);
    ASSERT_TRUE(pEmulator);
    std::vector<std::string> vecArgs{pEmulator->PortPath(), "--download"};
    if (c.pszSeconds)
    {
        vecArgs.push_back("--seconds");
        vecArgs.push_back(c.pszSeconds);
    }
    bool bSent = false;
    const CRun run = RunCli(vecArgs, 120000, [&](pid_t pid, const std::string& strOut) {
        // "(1/" marks the first stored record on stdout, so the signal lands mid-download.
        if (c.nSignal != 0 && !bSent && strOut.find("(1/") != std::string::npos)
        {
            ::kill(pid, c.nSignal);
            bSent = true;
        }
    });
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErr;
    EXPECT_EQ(run.strErr, pEmulator->PortPath() + " port succeed \nEnd of Connection\n");
    EXPECT_TRUE(pEmulator->WaitForCommand('z', 5000)) << "every end sends the stop byte";
    if (c.pszLastLine)
    {
        const std::string strLast = c.pszLastLine;
        ASSERT_GE(run.strOut.size(), strLast.size());
        EXPECT_EQ(run.strOut.substr(run.strOut.size() - strLast.size()), strLast);
    }
    // Whatever the end, the lines are whole.
    EXPECT_TRUE(run.strOut.size() >= 2 && run.strOut.compare(run.strOut.size() - 2, 2, "\r\n") == 0);
}

// Each pszName becomes the test's name, so it must stay a valid gtest identifier and be unique.
INSTANTIATE_TEST_SUITE_P(
    Ends, CliDownloadEndTest,
    ::testing::Values(
        CDownloadEnd{"Complete", 20, false, nullptr, 0, 0, "End of Data Tranmission\r\n"},
        CDownloadEnd{"EndMarkNeverComes", 20, true, nullptr, 0, 0, "End of Data not confirmed by the oximeter\r\n"},
        CDownloadEnd{"TimeLimitFirst", 100000, false, "1", 0, 4, nullptr},
        CDownloadEnd{"Interrupted", 100000, false, nullptr, SIGINT, 4, nullptr},
        CDownloadEnd{"HungUpTerminal", 100000, false, nullptr, SIGHUP, 4, nullptr}),
    [](const ::testing::TestParamInfo<CDownloadEnd>& info) { return std::string(info.param.pszName); });

// Standard output that cannot be written: the link ends as COM Port Stop
// ends it, and the status and a message say the log was lost.
TEST(CliTest, OutputThatFailsEndsTheLinkWithStatusFive)
{
    // Two kinds of unwritable stdout: writes to /dev/full fail for lack of space, while a pipe
    // with no reader gives SIGPIPE or EPIPE.
    for (const bool bFullDisk : {true, false})
    {
        CEmulatorOptions options;
        options.m_nRecords = 3000;
        options.m_bPaced = true;
        auto pEmulator = StartEmulator(options);
        ASSERT_TRUE(pEmulator);
        int nOut = -1;
        int aPipe[2] = {-1, -1};
        if (bFullDisk)
        {
            nOut = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        }
        else
        {
            ASSERT_EQ(::pipe2(aPipe, O_CLOEXEC), 0);
            ::close(aPipe[0]);  // nobody will ever read
            nOut = aPipe[1];
        }
        ASSERT_GE(nOut, 0);
        // stdout goes to nOut, so RunCli reads only stderr.
        const CRun run = RunCli({pEmulator->PortPath(), "--download"}, 60000, {}, nOut);
        ::close(nOut);
        EXPECT_EQ(run.nStatus, 5) << (bFullDisk ? "full disk: " : "closed pipe: ") << run.strErr;
        EXPECT_NE(run.strErr.find("End of Connection\n"), std::string::npos) << run.strErr;
        EXPECT_NE(run.strErr.find("could not be written to standard output"), std::string::npos) << run.strErr;
        EXPECT_TRUE(pEmulator->WaitForCommand('z', 5000));
        // Far fewer m requests than records show the link stopped at the first failed write.
        EXPECT_LT(pEmulator->CommandCount('m'), 3000u) << "the link ended long before the download";
    }
}

// A reader that stalls (a pager nobody scrolls): every stop path still ends
// the tool, the unwritten part is reported, and what did go out is whole
// lines in order.
struct CBlockedStop
{
    const char* pszName;
    std::vector<std::string> vecExtraArgs;
    int nSignal;
    CEmulatorOptions options;
    int nStatus;
};

// An nHangupAfter of -1 is the default, used by every case except LinkGaveUp.
CEmulatorOptions BlockedOptions(int nRecords, long nHangupAfter = -1)
{
    CEmulatorOptions options;
    options.m_nRecords = nRecords;
    options.m_bPaced = true;
    options.m_nHangupAfter = nHangupAfter;
    return options;
}

class CliBlockedOutputTest : public ::testing::TestWithParam<CBlockedStop>
{
};

TEST_P(CliBlockedOutputTest, EveryStopPathEndsTheTool)
{
    const CBlockedStop& c = GetParam();
    auto pEmulator = StartEmulator(c.options);
    ASSERT_TRUE(pEmulator);

    // A pipe filled to the brim before the tool starts: its first write
    // would block for ever.
    int aPipe[2];
    // The pipe is shrunk to 4096 bytes and filled with non-blocking writes until one fails. It is
    // then set back to blocking, so the tool's first write blocks. nFilled counts the filler
    // bytes.
    ASSERT_EQ(::pipe2(aPipe, O_CLOEXEC), 0);
    ::fcntl(aPipe[1], F_SETPIPE_SZ, 4096);
    ::fcntl(aPipe[1], F_SETFL, O_NONBLOCK);
    const std::string strFill(4096, 'X');
    std::size_t nFilled = 0;
    for (;;)
    {
        const ssize_t n = ::write(aPipe[1], strFill.data(), strFill.size());
        if (n <= 0)
            break;
        nFilled += static_cast<std::size_t>(n);
    }
    ::fcntl(aPipe[1], F_SETFL, 0);

    std::vector<std::string> vecArgs{pEmulator->PortPath()};
    vecArgs.insert(vecArgs.end(), c.vecExtraArgs.begin(), c.vecExtraArgs.end());
    bool bSent = false;
    const CRun run = RunCli(
        vecArgs, 60000,
        [&](pid_t pid, const std::string& strErr) {
            // stdout is the pipe, so this sees stderr. After " port succeed " it waits for q, up
            // to 200 ms, and then 300 ms more, so there is a line to lose. stderr is not read
            // during this wait.
            if (c.nSignal != 0 && !bSent && strErr.find(" port succeed ") != std::string::npos)
            {
                // Once the device has answered, so there is a line to lose.
                pEmulator->WaitForCommand('q', 200);
                std::this_thread::sleep_for(300ms);
                ::kill(pid, c.nSignal);
                bSent = true;
            }
        },
        aPipe[1]);
    ::close(aPipe[1]);
    // A status at or above 128 means RunCli's SIGKILL ended the child at the 60000 ms limit.
    EXPECT_LT(run.nStatus, 128) << "killed by the test's time limit: the tool hung";
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErr;
    EXPECT_NE(run.strErr.find("could not be written to standard output"), std::string::npos) << run.strErr;

    // Behind the filling: nothing, or whole lines.
    std::string strOut;
    char sz[4096];
    ssize_t n = 0;
    // The tool has exited and the parent closed its write end, so this read reaches end of file.
    while ((n = ::read(aPipe[0], sz, sizeof sz)) > 0)
        strOut.append(sz, static_cast<std::size_t>(n));
    ::close(aPipe[0]);
    // The first nFilled bytes are the X filler. Anything after them must be whole lines starting
    // with Connected.
    ASSERT_GE(strOut.size(), nFilled);
    const std::string strLog = strOut.substr(nFilled);
    EXPECT_TRUE(strLog.empty() || strLog.compare(strLog.size() - 2, 2, "\r\n") == 0) << strLog.size();
    EXPECT_TRUE(strLog.empty() || strLog.rfind(kConnected, 0) == 0);
}

// Every stop path, signals, the time limit, a finished download and a link that gave up, must end
// with status 5.
INSTANTIATE_TEST_SUITE_P(
    Stops, CliBlockedOutputTest,
    ::testing::Values(CBlockedStop{"Interrupt", {}, SIGINT, BlockedOptions(10), 5},
                      CBlockedStop{"Terminate", {}, SIGTERM, BlockedOptions(10), 5},
                      CBlockedStop{"HangUpSignal", {}, SIGHUP, BlockedOptions(10), 5},
                      CBlockedStop{"TimeLimit", {"--seconds", "1"}, 0, BlockedOptions(10), 5},
                      CBlockedStop{"EndOfDownload", {"--download"}, 0, BlockedOptions(3000), 5},
                      CBlockedStop{"LinkGaveUp", {"--download"}, 0, BlockedOptions(3000, 2000), 5}),
    [](const ::testing::TestParamInfo<CBlockedStop>& info) { return std::string(info.param.pszName); });
}  // namespace

// Terminals that open like a port but reach no device are refused like a
// name that names no port: nothing is written to them.
TEST(CliTest, TerminalsThatAreNoPortFailLikeAMissingPort)
{
    // Each name opens without reaching a device and must fail with exit 2, exactly as a missing
    // port does.
    for (const std::string strName : {"ptmx", "/dev/ptmx", "pts/ptmx", "tty"})
    {
        const CRun run = RunCli({strName});
        EXPECT_EQ(run.nStatus, 2) << strName;
        EXPECT_EQ(run.strOut, "") << strName;
        EXPECT_EQ(run.strErr, strName + " port fails !!\n");
    }
}
