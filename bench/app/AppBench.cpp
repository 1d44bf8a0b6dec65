// While a worker thread appends 1,300 lines a second (ScrollToEnd and
// InsertText through the window's hand-over queue) to a log that already
// holds 100,000 lines, a 2 ms timer on the UI thread measures how late it
// fires. Prints the longest stall against the 50 ms limit.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <cstdlib>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "DeviceEmulator.h"
#include "app/FileDialog.h"
#include "app/MainFrame.h"
#include "app/OxilumeApp.h"
#include "app/ViewLinkAdapter.h"
#include "link/LinkStatus.h"
#include "log/MessageBox.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"
#include "log/SetupRunner.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kRecords = 10000;
constexpr int kRounds = 3;
// 10 bytes a record (9 of the frame, 1 m) at 86.8 us a byte.
constexpr double kWireSeconds = kRecords * 10 * 86.8e-6;

double ThreadCpuMicros()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// The calling thread's system time and the times it went to sleep, which
// is where a thread woken once a record spends most of its processor time.
struct CThreadUsage
{
    double dSystemMicros = 0;
    long nSleeps = 0;

    static CThreadUsage Now()
    {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        CThreadUsage now;
        now.dSystemMicros = usage.ru_stime.tv_sec * 1e6 + usage.ru_stime.tv_usec;
        now.nSleeps = usage.ru_nvcsw;
        return now;
    }
};

// Paint events, those of the log's viewport apart.
class CPaintCounter : public QObject
{
public:
    explicit CPaintCounter(QWidget* pViewport) : m_pViewport(pViewport) {}
    int m_nViewport = 0;
    int m_nAll = 0;
    std::map<std::string, int> m_mapByClass;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
        {
            ++m_nAll;
            ++m_mapByClass[pObject->metaObject()->className() + std::string(" ") + pObject->objectName().toStdString()];
            if (pObject == m_pViewport)
                ++m_nViewport;
        }
        return false;
    }

private:
    QWidget* m_pViewport;
};

// Runs the event loop until fnDone holds, looking every few milliseconds;
// the look reads an atomic flag, so the wait adds next to nothing to the
// thread it measures. False after nMillis.
bool WaitUntil(const std::function<bool()>& fnDone, int nMillis)
{
    if (fnDone())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(5);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (fnDone() || clock.elapsed() > nMillis)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return fnDone();
}

struct CAppRound
{
    double dSeconds = 0;
    double dUiCpuMicros = 0;
    double dUiSystemMicros = 0;
    long nUiSleeps = 0;
    int nViewportPaints = 0;
    int nAllPaints = 0;
    int nFrames = 0;
};

// Every box answered OK, COM Setup with the round's emulator port.
class CBenchDialogs : public CPrompter, public CSetupRunner
{
public:
    int Show(QWidget*, const QString&, EButtons, QMessageBox::Icon) override { return IDOK; }
    QMessageBox* Open(QWidget*, const QString&, std::function<void()> fnClosed) override
    {
        if (fnClosed)
            fnClosed();
        return nullptr;
    }
    int Run(CComSetupDlg& dlg, QWidget*) override
    {
        dlg.m_strComPort = m_strPort;
        return CComSetupDlg::ResultOK;
    }
    QString m_strPort;
};

// The device both kinds of round download from: kRecords at the wire's pace.
CEmulatorOptions PacedDevice()
{
    CEmulatorOptions options;
    options.m_nRecords = kRecords;
    options.m_bPaced = true;
    return options;
}

// One paced download of kRecords from the emulator into the real window,
// from Memory Transmission Start to the device's end of data.
bool AppRound(COxilumeApp& app, CBenchDialogs& dialogs, CAppRound& round)
{
    CDeviceEmulator device(PacedDevice());
    if (!device.Start())
        return false;
    const QString strPort = QString::fromStdString(device.PortPath());
    dialogs.m_strPort = strPort;
    COxilumeDoc* pDoc = app.Document();
    CMainFrame* pFrame = app.MainFrame();
    pDoc->m_bPortChosen.store(0);
    pFrame->OnCommand(32771);  // an empty log for each round
    pFrame->OnCommand(32773);
    const CLinkStatus& status = pDoc->m_linkStatus;
    if (!WaitUntil([&] { return status.m_bAnswered.load() != 0; }, 10000))
        return false;
    WaitUntil([] { return false; }, 300);  // let the start settle
    if (std::getenv("OXILUME_BENCH_LIVE_FIRST"))
    {
        // Start the download from live mode, after a reading.
        app.View()->m_nTicks.store(100);
        WaitUntil([&] { return status.m_nReadings.load() > 0; }, 10000);
    }

    auto* pAdapter = dynamic_cast<CViewLinkAdapter*>(pDoc->LinkView());
    const int nFramesBefore = pAdapter ? pAdapter->Frames() : 0;
    CPaintCounter counter(app.View()->viewport());
    qApp->installEventFilter(&counter);
    const int nEndedBefore = status.m_nDownloadsEnded.load();
    const double dCpuStart = ThreadCpuMicros();
    const CThreadUsage usageStart = CThreadUsage::Now();
    const auto tStart = Clock::now();
    pFrame->OnCommand(32775);
    const bool bEnded = WaitUntil([&] { return status.m_nDownloadsEnded.load() != nEndedBefore; }, 120000);
    const auto tEnd = Clock::now();
    const double dCpuEnd = ThreadCpuMicros();
    const CThreadUsage usageEnd = CThreadUsage::Now();
    qApp->removeEventFilter(&counter);
    round.dSeconds = std::chrono::duration<double>(tEnd - tStart).count();
    round.dUiCpuMicros = dCpuEnd - dCpuStart;
    round.dUiSystemMicros = usageEnd.dSystemMicros - usageStart.dSystemMicros;
    round.nUiSleeps = usageEnd.nSleeps - usageStart.nSleeps;
    round.nViewportPaints = counter.m_nViewport;
    round.nAllPaints = counter.m_nAll;
    round.nFrames = pAdapter ? pAdapter->Frames() - nFramesBefore : 0;
    if (std::getenv("OXILUME_BENCH_PAINTERS"))
        for (const auto& [strClass, nCount] : counter.m_mapByClass)
            std::printf("  painted %5d  %s\n", nCount, strClass.c_str());
    const bool bAll = status.m_nLastDownloadRecords.load() == kRecords;
    pFrame->OnCommand(32774);
    return bEnded && bAll;
}

// The same download through oxilume-cli, from its handshake line to its end
// of data line.
bool CliRound(double& dSeconds)
{
    CDeviceEmulator device(PacedDevice());
    if (!device.Start())
        return false;
    int aOut[2];
    if (::pipe2(aOut, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(aOut[1], 1);
        const int hNull = ::open("/dev/null", O_WRONLY);
        ::dup2(hNull, 2);
        std::string strPath = OXILUME_CLI_PATH;
        std::string strPort = device.PortPath();
        std::string strFlag = "--download";
        char* argv[] = {strPath.data(), strPort.data(), strFlag.data(), nullptr};
        ::execv(strPath.c_str(), argv);
        ::_exit(127);
    }
    ::close(aOut[1]);
    std::string strOut;
    Clock::time_point tConnected{};
    Clock::time_point tEnd{};
    char sz[65536];
    for (;;)
    {
        const ssize_t n = ::read(aOut[0], sz, sizeof sz);
        if (n <= 0)
            break;
        strOut.append(sz, std::size_t(n));
        if (tConnected == Clock::time_point{} && strOut.find("Connection established") != std::string::npos)
            tConnected = Clock::now();
        if (strOut.find("End of Data Tranmission", strOut.size() > std::size_t(n) + 30 ? strOut.size() - std::size_t(n) - 30 : 0) != std::string::npos)
        {
            tEnd = Clock::now();
            break;
        }
    }
    ::kill(pid, SIGTERM);
    ::close(aOut[0]);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    if (tEnd == Clock::time_point{} || tConnected == Clock::time_point{})
        return false;
    dSeconds = std::chrono::duration<double>(tEnd - tConnected).count();
    return true;
}

// Reads exactly nCount bytes, or stops at the device's end-of-data mark.
// False on a silent line (a second) or an error.
bool ReadFrame(int hPort, std::uint8_t* pBytes, std::size_t nCount, bool& bEnd)
{
    std::size_t nDone = 0;
    while (nDone < nCount)
    {
        pollfd pfd{hPort, POLLIN, 0};
        if (::poll(&pfd, 1, 1000) <= 0)
            return false;
        const ssize_t n = ::read(hPort, pBytes + nDone, nCount - nDone);
        if (n <= 0)
            return false;
        if (nDone == 0 && pBytes[0] == 0xFD)
        {
            bEnd = true;
            return true;
        }
        nDone += std::size_t(n);
    }
    return true;
}

// The floor this emulator and pty allow on this machine: a host that only
// answers, with no decoding and no log. It asks for the header, then for
// each record as soon as the one before has come, until the end mark.
bool BareHostRound(double& dSeconds)
{
    CDeviceEmulator device(PacedDevice());
    if (!device.Start())
        return false;
    const int hPort = ::open(device.PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hPort < 0)
        return false;
    termios tio{};
    ::tcgetattr(hPort, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(hPort, TCSANOW, &tio);
    std::uint8_t aby[16];
    bool bEnd = false;
    const auto tStart = Clock::now();
    std::uint8_t byCommand = 'f';
    bool bOk = ::write(hPort, &byCommand, 1) == 1 && ReadFrame(hPort, aby, 5, bEnd);
    int nRecords = 0;
    while (bOk && !bEnd)
    {
        byCommand = 'm';
        bOk = ::write(hPort, &byCommand, 1) == 1 && ReadFrame(hPort, aby, 9, bEnd);
        if (bOk && !bEnd)
            ++nRecords;
    }
    dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
    ::close(hPort);
    return bOk && nRecords == kRecords;
}

double Median(std::vector<double> vec)
{
    std::sort(vec.begin(), vec.end());
    return vec.empty() ? 0 : vec[vec.size() / 2];
}

// Paced downloads of 10,000 records into the window, against oxilume-cli on
// the same emulator in the same rounds and against the wire time.
void DownloadBenchmark()
{
    CBenchDialogs dialogs;
    CFileDialog fileDialog;
    COxilumeApp app(dialogs, fileDialog, dialogs);
    if (!app.InitInstance({}))
        return;
    app.MainFrame()->resize(1000, 700);
    WaitUntil([] { return false; }, 300);

    std::vector<double> vecApp, vecCli, vecBare, vecCpu;
    for (int nRound = 0; nRound < kRounds; ++nRound)
    {
        CAppRound round;
        double dCli = 0;
        double dBare = 0;
        const bool bApp = AppRound(app, dialogs, round);
        const bool bCli = CliRound(dCli);
        const bool bBare = BareHostRound(dBare);
        if (!bApp || !bCli || !bBare)
        {
            std::printf("round %d failed (window %d, oxilume-cli %d, bare host %d)\n", nRound + 1, bApp, bCli,
                        bBare);
            continue;
        }
        vecApp.push_back(round.dSeconds);
        vecCli.push_back(dCli);
        vecBare.push_back(dBare);
        vecCpu.push_back(round.dUiCpuMicros / kRecords);
        std::printf("round %d: window %.2f s, oxilume-cli %.2f s, bare host %.2f s; UI thread %.0f us/record "
                    "(%.0f of it system), %.2f sleeps/record; paints: log %d, all %d, frames %d\n",
                    nRound + 1, round.dSeconds, dCli, dBare, round.dUiCpuMicros / kRecords,
                    round.dUiSystemMicros / kRecords, double(round.nUiSleeps) / kRecords, round.nViewportPaints,
                    round.nAllPaints, round.nFrames);
        std::fflush(stdout);
    }
    if (!vecApp.empty())
    {
        const double dApp = Median(vecApp);
        const double dCli = Median(vecCli);
        std::printf("paced download of %d records into the window, median of %zu: %.2f s\n", kRecords,
                    vecApp.size(), dApp);
        std::printf("  ratio to oxilume-cli (%.2f s, same rounds): %.3f (target <= 1.10)\n", dCli, dApp / dCli);
        std::printf("  ratio to wire time (%.2f s): %.3f (target <= 1.15 on a quiet machine)\n", kWireSeconds,
                    dApp / kWireSeconds);
        const double dBare = Median(vecBare);
        std::printf("  a host that only answers takes %.2f s here, %.3f of the wire time; "
                    "window over it: %.3f, oxilume-cli over it: %.3f\n",
                    dBare, dBare / kWireSeconds, dApp / dBare, dCli / dBare);
        std::printf("  UI thread processor time: %.0f us a record (target <= 150 us)\n", Median(vecCpu));
    }
    app.ExitInstance();
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    // --download: the download rounds only (for a profiler).
    if (argc > 1 && std::string(argv[1]) == "--download")
    {
        DownloadBenchmark();
        return 0;
    }
    QMainWindow window;
    auto* pView = new COxilumeView(&window);
    window.setCentralWidget(pView);
    window.resize(760, 520);
    window.show();
    std::atomic<std::int32_t> bPortChosen{1};
    CViewLinkAdapter adapter(*pView, bPortChosen);

    std::string strFill;
    for (int i = 0; i < 100000; ++i)
        strFill += "(" + std::to_string(i + 1) + "/100000) 2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) \r\n";
    pView->ScrollToEnd();
    pView->InsertText(strFill);
    QApplication::processEvents();

    constexpr int kSeconds = 10;
    constexpr int kLinesPerSecond = 1300;
    std::atomic<bool> bDone{false};
    std::thread worker([&] {
        const auto tStart = std::chrono::steady_clock::now();
        for (int n = 0; n < kSeconds * kLinesPerSecond; ++n)
        {
            std::this_thread::sleep_until(tStart + std::chrono::microseconds(1000000LL * n / kLinesPerSecond));
            adapter.ScrollToEnd();
            adapter.InsertText("2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) \r\n");
        }
        bDone.store(true);
    });

    std::vector<qint64> vecLate;
    QElapsedTimer clock;
    clock.start();
    qint64 nLast = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 nNow = clock.nsecsElapsed();
        if (nLast)
            vecLate.push_back(nNow - nLast - 2000000);
        nLast = nNow;
        if (bDone.load())
            a.quit();
    });
    tick.start();
    a.exec();
    worker.join();

    std::sort(vecLate.begin(), vecLate.end());
    const double dMaxMs = vecLate.empty() ? 0 : vecLate.back() / 1e6;
    const double dP99Ms = vecLate.empty() ? 0 : vecLate[vecLate.size() * 99 / 100] / 1e6;
    std::printf("lines in log: %d\n", pView->blockCount());
    std::printf("longest UI stall: %.1f ms (limit 50 ms, ratio %.2f); 99th percentile %.2f ms\n", dMaxMs,
                dMaxMs / 50.0, dP99Ms);
    std::fflush(stdout);
    window.hide();
    DownloadBenchmark();
    return 0;
}
