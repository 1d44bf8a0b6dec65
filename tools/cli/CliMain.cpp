// oxilume-cli: runs the device link without a window. The log goes to
// standard output byte for byte, the port messages to standard error.
//
// Exit status: see kUsage.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "CliReport.h"
#include "CliView.h"
#include "StopSignal.h"
#include "link/LinkController.h"
#include "link/LinkInfo.h"
#include "serial/ListPorts.h"

namespace
{
const char* const kUsage =
    "Usage: oxilume-cli PORT [--download] [--seconds N]\n"
    "       oxilume-cli --list-ports\n"
    "       oxilume-cli --help\n"
    "\n"
    "Opens PORT (a port name such as ttyUSB0, or an absolute device path),\n"
    "runs the link to the oximeter and writes its log to standard output.\n"
    "Port messages go to standard error.\n"
    "\n"
    "  --download    ask for the stored readings at once; stop after the\n"
    "                end of the data\n"
    "  --seconds N   stop after N seconds\n"
    "  --list-ports  list the ports that can reach the device\n"
    "  --help        show this text\n"
    "\n"
    "SIGINT, SIGTERM and SIGHUP stop the link as COM Port Stop does.\n"
    "\n"
    "Exit status:\n"
    "  0  stopped as asked; with --download, every announced record came\n"
    "  1  bad usage\n"
    "  2  the port cannot be opened\n"
    "  3  the connection failed (the link gave up)\n"
    "  4  --download ended before the whole data: time limit, signal, or the\n"
    "     device ended it early\n"
    "  5  the log could not be written to standard output whole\n";

constexpr int kExitStopped = 0;
constexpr int kExitUsage = 1;
constexpr int kExitPortFails = 2;
constexpr int kExitGaveUp = 3;
constexpr int kExitIncomplete = 4;
constexpr int kExitOutputLost = 5;

// How long standard output may take to catch up once the link has stopped:
// the tool ends within a second of being asked, whatever its reader does.
constexpr int kOutputGraceMillis = 500;

int UsageError(const char* pszWhat)
{
    std::fprintf(stderr, "oxilume-cli: %s\n%s", pszWhat, kUsage);
    return kExitUsage;
}

bool ParseSeconds(const char* pszText, long& nSeconds)
{
    char* pEnd = nullptr;
    errno = 0;
    const long nValue = std::strtol(pszText, &pEnd, 10);
    if (errno != 0 || pEnd == pszText || *pEnd != '\0' || nValue < 0 || nValue > 100000000L)
        return false;
    nSeconds = nValue;
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "report") == 0)
        return RunReport(argc - 1, argv + 1);
    std::string strPort;
    bool bDownload = false;
    long nSeconds = -1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        if (strArg == "--help" || strArg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (strArg == "--list-ports")
            return ListOfferedPorts(std::cout);
        if (strArg == "--download")
            bDownload = true;
        else if (strArg == "--seconds")
        {
            if (i + 1 >= argc || !ParseSeconds(argv[i + 1], nSeconds))
                return UsageError("--seconds needs a whole number of seconds");
            ++i;
        }
        else if (!strArg.empty() && strArg[0] == '-' && strArg != "-")
            return UsageError(("unknown option " + strArg).c_str());
        else if (strPort.empty())
            strPort = strArg;
        else
            return UsageError("only one port can be given");
    }
    if (strPort.empty())
        return UsageError("no port given");

    // Before any thread starts. The worker and the output wake the wait
    // below with their news.
    CStopSignal stopSignal;
    const auto fnWake = [&stopSignal] { stopSignal.Wake(); };
    CCliOutput output(STDOUT_FILENO, fnWake);
    CCliView view(output, stderr, fnWake);
    CLinkInfo link;
    link.m_pView = &view;
    CLinkController controller(link, nullptr, view);

    // As Memory Transmission Start does: the worker's first mode check after
    // the handshake answer then sends f.
    if (bDownload)
        link.m_bMemoryIdle.store(0);
    if (!controller.Start(strPort))
        return kExitPortFails;

    int nStatus = kExitStopped;
    bool bGaveUp = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    for (;;)
    {
        if (link.IsStopped())
        {
            // Only the worker raises the flag here: it gave up.
            bGaveUp = true;
            break;
        }
        if (output.Error() != 0)
            break;
        if (bDownload && view.DownloadEnded())
        {
            const CLinkEvents::EDownloadEnd eHow = view.DownloadEnd();
            if (eHow != CLinkEvents::EDownloadEnd::Complete && eHow != CLinkEvents::EDownloadEnd::Unconfirmed)
                nStatus = kExitIncomplete;
            break;
        }
        if (nSeconds >= 0 && std::chrono::steady_clock::now() >= deadline)
        {
            if (bDownload)
                nStatus = kExitIncomplete;
            break;
        }

        std::chrono::nanoseconds waitFor = std::chrono::milliseconds(100);
        if (nSeconds >= 0)
        {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left < waitFor)
                waitFor = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
        }
        if (stopSignal.Wait(waitFor))
        {
            if (bDownload)
                nStatus = kExitIncomplete;
            break;
        }
    }

    if (bGaveUp)
    {
        controller.Reap();
        nStatus = kExitGaveUp;
    }
    else
    {
        // As COM Port Stop: z, "End of Connection", the port closed. The
        // worker never waits on the output, so this is quick.
        controller.Stop();
    }

    if (!output.Finish(kOutputGraceMillis))
    {
        const int nError = output.Error();
        std::fprintf(stderr, "oxilume-cli: %zu bytes of the log could not be written to standard output%s%s\n",
                     output.UnwrittenBytes(), nError != 0 ? ": " : " in time",
                     nError != 0 ? std::strerror(nError) : "");
        nStatus = kExitOutputLost;
    }
    std::fflush(stderr);
    // A writer stuck inside write() cannot be joined; end without waiting.
    if (!output.IsStopped())
        _exit(nStatus);
    return nStatus;
}
