// bench_link [RECORDS]: figures of the link against limits measured in the
// same run.
//
// 1. A download of RECORDS (default 10,000) stored records from the emulator
//    paced at 115200 baud, through oxilume-cli, against the wire time of 10
//    bytes a record (the m and the nine record bytes) at 86.8 us a byte.
// 2. The same download run in this process on the same core (controller,
//    reader loop, the tool's own log writer), with every read, log line and
//    write timed, to show where the host's reaction to each record goes.
// 3. The processor time oxilume-cli takes while connected to a device that
//    stays silent for 10 s, as a share of one core.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CliView.h"
#include "DeviceEmulator.h"
#include "link/LinkController.h"
#include "link/LinkInfo.h"
#include "link/LinkTexts.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double kByteMicros = 1e6 / 11520.0;  // 10 bits a byte at 115200 baud: 86.8 us
const std::string kEndOfData = LinkTexts::kEndOfData;

// Converts to microseconds as a double, so fractions of a microsecond stay in the per-record
// figures below.
double Micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

struct CChild
{
    pid_t pid = -1;
    int hOut = -1;
    int hErr = -1;
};

// The child gets OXILUME_CLI_PATH as argv[0] and vecArgs after it, with its standard output and
// error sent into two pipes. If a pipe cannot be made, the returned CChild keeps pid -1 and both
// handles at -1.
CChild Spawn(const std::vector<std::string>& vecArgs)
{
    CChild child;
    int aOut[2];
    int aErr[2];
    // O_CLOEXEC keeps the pipe ends from passing through execv; the dup2 copies onto 1 and 2 do
    // not carry the flag, so only those two survive into the tool.
    if (::pipe2(aOut, O_CLOEXEC) != 0 || ::pipe2(aErr, O_CLOEXEC) != 0)
        return child;
    child.pid = ::fork();
    if (child.pid == 0)
    {
        ::dup2(aOut[1], 1);
        ::dup2(aErr[1], 2);
        std::string strPath = OXILUME_CLI_PATH;
        // execv needs writable char pointers, so the arguments are copied into strings this
        // process owns and their data() is passed.
        std::vector<std::string> vecCopy = vecArgs;
        std::vector<char*> argv{strPath.data()};
        for (std::string& s : vecCopy)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execv(strPath.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(aOut[1]);
    ::close(aErr[1]);
    child.hOut = aOut[0];
    child.hErr = aErr[0];
    return child;
}

// Reads the child's output until both pipes end, noting when strMark first
// appeared; returns the exit status, with the child's resource use.
int Collect(CChild& child, std::string& strOut, const std::string& strMark, Clock::time_point& tMark,
            rusage& usage)
{
    bool bOut = true;
    bool bErr = true;
    bool bSeen = false;
    std::string strErr;
    while (bOut || bErr)
    {
        // poll ignores an entry whose descriptor is negative, so a pipe that has reached its end
        // drops out while the other is still read.
        pollfd afd[2] = {{bOut ? child.hOut : -1, POLLIN, 0}, {bErr ? child.hErr : -1, POLLIN, 0}};
        // A timeout or an interrupted poll just goes round again; the loop ends only when both
        // pipes have reported their end.
        if (::poll(afd, 2, 1000) <= 0)
            continue;
        char sz[65536];
        if (afd[0].revents)
        {
            const ssize_t n = ::read(child.hOut, sz, sizeof sz);
            if (n > 0)
            {
                strOut.append(sz, static_cast<std::size_t>(n));
                // The search starts strMark.size() bytes before the new chunk, so a mark split
                // across two reads is still found without rescanning all earlier output. Example:
                // 100 bytes held after a 40-byte read, with a 20-byte mark, starts at 40.
                if (!bSeen && !strMark.empty() &&
                    strOut.find(strMark, strOut.size() > static_cast<std::size_t>(n) + strMark.size()
                                             ? strOut.size() - static_cast<std::size_t>(n) - strMark.size()
                                             : 0) != std::string::npos)
                {
                    bSeen = true;
                    tMark = Clock::now();
                }
            }
            else
                bOut = false;
        }
        if (afd[1].revents)
        {
            const ssize_t n = ::read(child.hErr, sz, sizeof sz);
            if (n > 0)
                strErr.append(sz, static_cast<std::size_t>(n));
            else
                bErr = false;
        }
    }
    ::close(child.hOut);
    ::close(child.hErr);
    // wait4 reaps the child and fills usage with its processor time, which the callers turn into
    // CPU figures.
    int nStatus = 0;
    ::wait4(child.pid, &nStatus, 0, &usage);
    // A child ended by a signal reports -1, which callers treat as a failure because it is not 0.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

CEmulatorOptions PacedDownload(int nRecords)
{
    CEmulatorOptions options;
    options.m_nRecords = nRecords;
    options.m_bPaced = true;
    return options;
}

// ---- 1. through oxilume-cli ------------------------------------------------

double g_dFloorMicros = 0;

bool BenchCli(int nRecords)
{
    CDeviceEmulator emulator(PacedDownload(nRecords));
    if (!emulator.Start())
    {
        std::fprintf(stderr, "emulator: %s\n", emulator.LastError().c_str());
        return false;
    }
    // The clock starts before the tool is spawned, so its start-up and the handshake count toward
    // the time taken.
    const auto tStart = Clock::now();
    CChild child = Spawn({emulator.PortPath(), "--download"});
    std::string strOut;
    // tEnd starts equal to tStart; if it is still equal after Collect, the end-of-data text never
    // appeared.
    Clock::time_point tEnd = tStart;
    rusage usage{};
    const int nStatus = Collect(child, strOut, kEndOfData, tEnd, usage);
    if (nStatus != 0 || tEnd == tStart)
    {
        std::fprintf(stderr, "oxilume-cli ended with %d before the end of the data\n", nStatus);
        return false;
    }
    // Counts newline characters in everything the tool printed as the number of log lines.
    std::size_t nLines = 0;
    for (char c : strOut)
        nLines += c == '\n';
    // The handshake answer and the header are on the wire too: 1 + 1 + 1 + 5.
    const double dLimit = (10.0 * nRecords + 8.0 + 2.0) * kByteMicros;
    const double dTaken = Micros(tEnd - tStart);
    // User and system time are added together; divided by the wall time, they give the share of
    // one core. For 10,000 records, the limit is 100,010 bytes at 86.8 us, about 8.68 s.
    const double dCpu = usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
                        usage.ru_stime.tv_usec;
    std::printf("download via oxilume-cli: %d records, %zu log lines\n", nRecords, nLines);
    std::printf("  time %.3f s, wire-time limit %.3f s: ratio %.3f (target <= 1.20)\n", dTaken / 1e6,
                dLimit / 1e6, dTaken / dLimit);
    // The floor comes from BenchFloor, which main runs first. It stays 0 if that bench gave up
    // before measuring, and the ratio is then left out.
    if (g_dFloorMicros > 0)
        std::printf("  ratio %.3f to the floor measured in this run\n", dTaken / g_dFloorMicros);
    std::printf("  CPU of the tool: %.3f s = %.1f%% of one core over the download\n", dCpu / 1e6,
                100.0 * dCpu / dTaken);
    return true;
}

// ---- 2. in process, timed ---------------------------------------------------

struct CEvent
{
    // ReadBytes carries the byte count in n; the other kinds leave n at 0.
    enum EKind { ReadBytes, WriteM, LineStart, LineEnd } eKind;
    Clock::time_point t;
    int n;
};

class CEventLog
{
public:
    void Add(CEvent::EKind eKind, int n = 0)
    {
        // The time is read before the lock is taken, so waiting for the mutex does not shift the
        // stamp.
        const auto t = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vec.push_back({eKind, t, n});
    }
    std::vector<CEvent> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy under the lock; the caller takes it only after the controller has
        // stopped.
        return m_vec;
    }
    // Not locked: it is called before any thread that adds events has started.
    void Reserve(std::size_t n) { m_vec.reserve(n); }

private:
    std::mutex m_mutex;
    std::vector<CEvent> m_vec;
};

// Forwards every call to the real port and logs only successful reads and writes of 'm'. Other
// command bytes are not recorded, so each record's cycle is measured from one m to the next.
class CTimedPort : public CSerialPort
{
public:
    CTimedPort(std::unique_ptr<CSerialPort> pInner, CEventLog& log) : m_pInner(std::move(pInner)), m_log(log) {}
    bool SetupQueues() override { return m_pInner->SetupQueues(); }
    bool ApplyLineSettings() override { return m_pInner->ApplyLineSettings(); }
    bool SetWorkerTimeouts() override { return m_pInner->SetWorkerTimeouts(); }
    int Read(std::uint8_t* pBuffer, int nMax) override
    {
        const int n = m_pInner->Read(pBuffer, nMax);
        if (n > 0)
            m_log.Add(CEvent::ReadBytes, n);
        return n;
    }
    bool WriteByte(std::uint8_t byValue) override
    {
        const bool bOk = m_pInner->WriteByte(byValue);
        // The m is logged after the write returns, whether or not it succeeded.
        if (byValue == 'm')
            m_log.Add(CEvent::WriteM);
        return bOk;
    }
    void WaitReadable(int nMillis) override { m_pInner->WaitReadable(nMillis); }
    void PurgeReceive() override { m_pInner->PurgeReceive(); }
    void Close() override { m_pInner->Close(); }
    bool IsOpen() const override { return m_pInner->IsOpen(); }
    bool HasHungUp() const override { return m_pInner->HasHungUp(); }

private:
    std::unique_ptr<CSerialPort> m_pInner;
    CEventLog& m_log;
};

// The tool's own log writer, with each line timed.
class CTimedView : public CCliView
{
public:
    CTimedView(CCliOutput& output, CEventLog& log) : CCliView(output, stderr, {}), m_log(log) {}
    void InsertText(const std::string& strText) override
    {
        // LineStart and LineEnd bracket the base writer, so their difference is the time to write
        // and flush one log line.
        m_log.Add(CEvent::LineStart);
        CCliView::InsertText(strText);
        m_log.Add(CEvent::LineEnd);
    }

private:
    CEventLog& m_log;
};

// For an even count, this takes the upper of the two middle values.
double Median(std::vector<double> vec)
{
    if (vec.empty())
        return 0;
    std::sort(vec.begin(), vec.end());
    return vec[vec.size() / 2];
}

double Percentile(std::vector<double> vec, double dShare)
{
    if (vec.empty())
        return 0;
    std::sort(vec.begin(), vec.end());
    // The index is the share times the size, rounded down and capped at the last element, so 1.0
    // gives the maximum. Example: 1,000 values at 0.99 give index 990.
    const std::size_t n = std::min(vec.size() - 1, static_cast<std::size_t>(dShare * static_cast<double>(vec.size())));
    return vec[n];
}

double Mean(const std::vector<double>& vec)
{
    double d = 0;
    for (double x : vec)
        d += x;
    return vec.empty() ? 0 : d / static_cast<double>(vec.size());
}

bool BenchInProcess(int nRecords)
{
    CDeviceEmulator emulator(PacedDownload(nRecords));
    if (!emulator.Start())
        return false;

    // Standard output of the tool stands in as a pipe that a reader drains.
    int aPipe[2];
    if (::pipe2(aPipe, O_CLOEXEC) != 0)
        return false;
    // Drains the pipe so the tool's writes never block on a full pipe; it stops when all write
    // ends are closed.
    std::thread reader([h = aPipe[0]] {
        char sz[65536];
        while (::read(h, sz, sizeof sz) > 0)
        {
        }
    });
    auto pOutput = std::make_unique<CCliOutput>(aPipe[1], std::function<void()>());

    CEventLog events;
    // Sixteen events a record leave room for several reads, an m and two line stamps, so push_back
    // seldom reallocates while the download is timed.
    events.Reserve(static_cast<std::size_t>(nRecords) * 16);
    CTimedView view(*pOutput, events);
    CLinkInfo link;
    link.m_pView = &view;
    CLinkController controller(link, nullptr, view);
    // Each port the controller opens is wrapped in CTimedPort, so reads and m writes are stamped
    // without changing the controller.
    controller.SetPortOpener([&events](const std::string& strPort) -> std::unique_ptr<CSerialPort> {
        std::unique_ptr<CSerialPort> p = OpenSerialPort(strPort);
        if (!p)
            return nullptr;
        return std::make_unique<CTimedPort>(std::move(p), events);
    });
    link.m_bMemoryIdle = 0;
    const auto tStart = Clock::now();
    if (!controller.Start(emulator.PortPath()))
        return false;
    // Polls every 5 ms until the view has seen the end of the data or the link has stopped; the
    // end time is taken right after.
    while (!view.DownloadEnded() && !link.IsStopped())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto tEnd = Clock::now();
    controller.Stop();
    // The output is finished and destroyed before the write end is closed; the reader sees the end
    // of the pipe only then, and join depends on that.
    pOutput->Finish(5000);
    pOutput.reset();
    ::close(aPipe[1]);
    reader.join();

    // Per record k: the read that completed it, its line, the next m.
    const std::vector<CEvent> vec = events.Take();
    std::vector<double> vecCycle, vecWait, vecDecode, vecLine, vecNextM, vecReads;
    Clock::time_point tM{};
    Clock::time_point tLastRead{};
    Clock::time_point tLineStart{};
    Clock::time_point tLineEnd{};
    int nReadsSinceM = 0;
    bool bHaveM = false;
    bool bLine = false;
    // A cycle is stored at each m once an earlier m was seen and a line was written since. A
    // stretch with no line between two m's is dropped, and the counters restart at every m.
    for (const CEvent& e : vec)
    {
        switch (e.eKind)
        {
        case CEvent::ReadBytes:
            tLastRead = e.t;
            ++nReadsSinceM;
            break;
        case CEvent::LineStart:
            tLineStart = e.t;
            break;
        case CEvent::LineEnd:
            tLineEnd = e.t;
            bLine = true;
            break;
        case CEvent::WriteM:
            if (bHaveM && bLine)
            {
                // The four parts below add up to the cycle when the events come in the order m,
                // reads, line start, line end, m.
                vecCycle.push_back(Micros(e.t - tM));
                vecWait.push_back(Micros(tLastRead - tM));
                vecDecode.push_back(Micros(tLineStart - tLastRead));
                vecLine.push_back(Micros(tLineEnd - tLineStart));
                vecNextM.push_back(Micros(e.t - tLineEnd));
                vecReads.push_back(nReadsSinceM);
            }
            tM = e.t;
            bHaveM = true;
            bLine = false;
            nReadsSinceM = 0;
            break;
        }
    }
    // One cycle on the wire is the m plus nine record bytes: 10 × 86.8 = 868 us.
    const double dWire = 10.0 * kByteMicros;
    // The extra 10 bytes cover the r and its answer, the f and the five header bytes, and the
    // final m and its end mark, as counted in BenchFloor.
    const double dLimit = (10.0 * nRecords + 10.0) * kByteMicros;
    const double dTaken = Micros(tEnd - tStart);
    std::printf("download in process (same core, timed): %zu record cycles\n", vecCycle.size());
    std::printf("  time %.3f s: ratio %.3f to the wire-time limit, %.3f to the floor\n", dTaken / 1e6,
                dTaken / dLimit, g_dFloorMicros > 0 ? dTaken / g_dFloorMicros : 0.0);
    std::printf("  per record, median (mean) in us; wire time of one cycle %.1f us\n", dWire);
    std::printf("    cycle m to m              %8.1f (%8.1f)  ratio %.3f to the wire time\n", Median(vecCycle),
                Mean(vecCycle), Median(vecCycle) / dWire);
    std::printf("    cycle p90 / p99 / max     %8.1f / %.1f / %.1f\n", Percentile(vecCycle, 0.9),
                Percentile(vecCycle, 0.99), Percentile(vecCycle, 1.0));
    std::printf("    m out to last byte read   %8.1f (%8.1f)  of which wire time of 9 bytes %.1f,\n"
                "                                                   the rest is device reply + wake-up\n",
                Median(vecWait), Mean(vecWait), 9 * kByteMicros);
    std::printf("    reads per record          %8.1f (%8.1f)\n", Median(vecReads), Mean(vecReads));
    std::printf("    last read to line start   %8.1f (%8.1f)  decoding\n", Median(vecDecode), Mean(vecDecode));
    std::printf("    log line (write+flush)    %8.1f (%8.1f)\n", Median(vecLine), Mean(vecLine));
    std::printf("    line end to next m out    %8.1f (%8.1f)  next pass and the write\n", Median(vecNextM),
                Mean(vecNextM));
    // The means are summed; every vector has one entry per stored cycle, so this equals the mean
    // of each cycle's host share.
    const double dHost = Mean(vecDecode) + Mean(vecLine) + Mean(vecNextM);
    std::printf("    host reaction (last byte read to m out): %.1f us = %.1f%% of the cycle\n", dHost,
                100.0 * dHost / Mean(vecCycle));
    return true;
}

// ---- 0. the floor: the emulator against a host that does nothing but answer --

// Blocks for each byte and answers every record with m at once: what the
// paced emulator and the pseudo-terminal allow on this machine right now.
bool BenchFloor(int nRecords, double& dFloorMicros)
{
    CDeviceEmulator emulator(PacedDownload(nRecords));
    if (!emulator.Start())
        return false;
    // The port is driven directly, with no controller and no log, which makes this the lowest time
    // the emulator and pty allow.
    std::unique_ptr<CSerialPort> pPort = OpenSerialPort(emulator.PortPath());
    if (!pPort)
        return false;
    pPort->ApplyLineSettings();
    pPort->SetWorkerTimeouts();
    // Keeps reading until nCount bytes arrive, waiting up to a second for input after each empty
    // read.
    auto ReadExactly = [&pPort](int nCount, std::uint8_t* pOut) {
        int nGot = 0;
        while (nGot < nCount)
        {
            const int n = pPort->Read(pOut + nGot, nCount - nGot);
            if (n > 0)
                nGot += n;
            else
                pPort->WaitReadable(1000);
        }
    };
    // From here the bytes exchanged are 1 + 1 + 1 + 5, then 10 for each record, then 2 for the
    // final m and its mark. That is 10 × records + 10 bytes, the same count the limits use.
    const auto tStart = Clock::now();
    std::uint8_t aby[16];
    pPort->WriteByte('r');
    ReadExactly(1, aby);
    pPort->WriteByte('f');
    ReadExactly(5, aby);
    for (int i = 0; i < nRecords; ++i)
    {
        pPort->WriteByte('m');
        ReadExactly(9, aby);
    }
    // The m after the last record is answered with a single byte, the end-of-data mark the return
    // value checks.
    pPort->WriteByte('m');
    ReadExactly(1, aby);
    // The floor is stored before the z is sent, so the closing exchange is not counted.
    dFloorMicros = Micros(Clock::now() - tStart);
    pPort->WriteByte('z');
    pPort->Close();
    const double dLimit = (10.0 * nRecords + 10.0) * kByteMicros;
    std::printf("floor (emulator + pty, a host that only answers): %.3f s: ratio %.3f to the wire-time limit\n",
                dFloorMicros / 1e6, dFloorMicros / dLimit);
    // The run counts as sound only if the last byte read was 0xFD, the device's end-of-data mark.
    return aby[0] == 0xFD;
}

// ---- 3. idle processor use -------------------------------------------------

bool BenchIdle(int nSeconds)
{
    CEmulatorOptions options;
    options.m_nLiveCount = 0;  // answers r, then never sends a frame
    CDeviceEmulator emulator(options);
    if (!emulator.Start())
        return false;
    CChild child = Spawn({emulator.PortPath(), "--seconds", std::to_string(nSeconds)});
    std::string strOut;
    Clock::time_point tMark{};
    rusage usage{};
    const auto tStart = Clock::now();
    // An empty mark means Collect never stamps tMark; it only drains the tool's output until it
    // exits after the given seconds.
    const int nStatus = Collect(child, strOut, "", tMark, usage);
    const double dWall = Micros(Clock::now() - tStart);
    const double dCpu = usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
                        usage.ru_stime.tv_usec;
    // The last figure is the share of a core divided by 2 %; for example, 0.1 s of CPU in 10 s is
    // 1 %, a ratio of 0.5.
    std::printf("connected and silent for %d s (exit %d): CPU %.3f s of %.3f s wall = %.2f%% of one core "
                "(target < 2%%): ratio %.3f to the target\n",
                nSeconds, nStatus, dCpu / 1e6, dWall / 1e6, 100.0 * dCpu / dWall, (dCpu / dWall) / 0.02);
    return nStatus == 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, so a bad argument runs zero records rather than
    // failing here.
    const int nRecords = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int nIdleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    // The floor runs first because BenchCli and BenchInProcess print ratios to g_dFloorMicros.
    bool bOk = BenchFloor(nRecords, g_dFloorMicros);
    // Each call comes before "&& bOk", so every bench still runs after an earlier one fails; the
    // exit status is 1 if any failed.
    bOk = BenchCli(nRecords) && bOk;
    bOk = BenchInProcess(nRecords) && bOk;
    bOk = BenchIdle(nIdleSeconds) && bOk;
    return bOk ? 0 : 1;
}
