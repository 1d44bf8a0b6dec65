// oxilume-sim: the oximeter's side of the serial link, on a pseudo-terminal
// (or a given serial device), for demos, scripts and end-to-end tests.

#include "DeviceEmulator.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char kUsage[] =
    "Usage: oxilume-sim [options]\n"
    "Plays a pulse oximeter on a pseudo-terminal and prints the path of the port\n"
    "to open on the first line of standard output. Runs until SIGINT or SIGTERM,\n"
    "until standard input ends (unless it is /dev/null or --no-stdin is given),\n"
    "or until the --hangup-after fault has hung up.\n"
    "\n"
    "Device:\n"
    "  --records N            stored records (default 300), one a second\n"
    "  --seed S               seed of the stored values (default 1)\n"
    "  --start YYYY-MM-DDTHH:MM:SS  time of the first record (default 2023-05-07T22:00:00)\n"
    "  --live-count N         live frames after each q or x (default 10)\n"
    "  --live-interval-ms MS  spacing of the live frames (default 1000)\n"
    "  --device PATH          run on this serial device instead of a new pty\n"
    "Faults:\n"
    "  --no-handshake         never answer r\n"
    "  --silence-after N      send nothing more after N frames\n"
    "  --corrupt-every K      every K-th frame carries a wrong checksum\n"
    "  --split-records        send each stored record in three writes...\n"
    "  --split-pause-ms MS    ...this far apart (default 20)\n"
    "  --paced                take the wire time of 115200 baud for every byte\n"
    "  --paced-burst N        hand paced bytes over N at a time, each group once its\n"
    "                         last byte has arrived (default 1)\n"
    "  --hangup-after N       close the line once N bytes have gone out\n"
    "  --ignore-n             never answer n\n"
    "  --no-end-mark          never answer the m after the last record\n"
    "Other:\n"
    "  --no-stdin             do not end when standard input ends\n"
    "  --trace                commands and frames to standard error\n"
    "  --help                 this text\n";

CDeviceEmulator* g_pEmulator = nullptr;

extern "C" void OnSignal(int)
{
    if (g_pEmulator)
        g_pEmulator->RequestStop();
}

// Returns false for a missing value (null when the option came last), an empty one, trailing
// characters, a number out of [nMin, nMax], or one that overflows long. For example, with bounds 0
// to 60000, "20" gives 20 while "20ms", "-1" and "70000" all fail; strtol still accepts leading
// blanks and a plus sign.
bool ParseLong(const char* psz, long nMin, long nMax, long& nOut)
{
    if (!psz || !*psz)
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const long n = std::strtol(psz, &pEnd, 10);
    // strtol clamps an overflowing input to LONG_MAX or LONG_MIN and sets ERANGE, so errno is what
    // rejects "99999999999999999999" even under the LONG_MAX bound of --hangup-after.
    if (errno != 0 || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nOut = n;
    return true;
}

// Writes the options only when every field has passed, so a rejected text leaves the default start
// time in place. The day is checked only against 1..31, so "2023-02-31T00:00:00" is taken as it
// stands.
bool ParseStart(const char* psz, CEmulatorOptions& options)
{
    // The %c in the format reads the date/time separator, so both "2023-05-07T22:00:00" and
    // "2023-05-07 22:00:00" parse to seven fields.
    int y, mo, d, h, mi, s;
    char cSep = 0;
    if (!psz || std::sscanf(psz, "%d-%d-%d%c%d:%d:%d", &y, &mo, &d, &cSep, &h, &mi, &s) != 7)
        return false;
    if ((cSep != 'T' && cSep != ' ') || y < 2000 || y > 2255 || mo < 1 || mo > 12 || d < 1 ||
        d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    options.m_nStartYear = y;
    options.m_nStartMonth = mo;
    options.m_nStartDay = d;
    options.m_nStartHour = h;
    options.m_nStartMinute = mi;
    options.m_nStartSecond = s;
    return true;
}

// Compares device numbers rather than paths, so standard input counts as /dev/null only if it is a
// character device with the same st_rdev; a failed fstat or stat gives false.
bool IsDevNull(int nFd)
{
    struct stat stFd, stNull;
    return fstat(nFd, &stFd) == 0 && stat("/dev/null", &stNull) == 0 &&
           S_ISCHR(stFd.st_mode) && stFd.st_rdev == stNull.st_rdev;
}

// Returns 2, which keeps bad usage apart from the 1 that main returns when the port cannot be
// opened.
int UsageError(const std::string& strWhat)
{
    std::fprintf(stderr, "oxilume-sim: %s (see --help)\n", strWhat.c_str());
    return 2;
}
}  // namespace

// Parses the options into CEmulatorOptions, warns about a record count with a marker byte, opens
// the port, installs the handlers, prints the port path, then blocks in Run until a stop is asked
// for. It returns 0 after a run, 1 if Open fails and 2 for bad usage.
int main(int argc, char** argv)
{
    CEmulatorOptions options;
    bool bWatchInput = true;

    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        // The option's value is the next argument or null; an option consumes it only by advancing
        // i, so a flag that takes no value never skips it.
        const char* pszValue = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        // Advances i past the value only on success and leaves the parsed number in n for the
        // branch that called it.
        auto needs = [&](long nMin, long nMax) {
            if (!ParseLong(pszValue, nMin, nMax, n))
                return false;
            ++i;
            return true;
        };

        if (strArg == "--help" || strArg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        else if (strArg == "--records")
        {
            if (!needs(0, 0xFFFFFF))
                return UsageError("--records needs a count from 0 to 16777215");
            options.m_nRecords = static_cast<int>(n);
        }
        else if (strArg == "--seed")
        {
            if (!needs(0, 0xFFFFFFFFL))
                return UsageError("--seed needs a number");
            // Bounded to 0..0xFFFFFFFF so the cast to a 32-bit seed keeps the value.
            options.m_nSeed = static_cast<std::uint32_t>(n);
        }
        else if (strArg == "--start")
        {
            if (!ParseStart(pszValue, options))
                return UsageError("--start needs YYYY-MM-DDTHH:MM:SS");
            // ParseStart has already rejected a null value, so this skips a date that is known to
            // be there.
            ++i;
        }
        else if (strArg == "--live-count")
        {
            if (!needs(0, INT_MAX))
                return UsageError("--live-count needs a count");
            options.m_nLiveCount = static_cast<int>(n);
        }
        else if (strArg == "--live-interval-ms")
        {
            if (!needs(1, 3600000))
                return UsageError("--live-interval-ms needs a time in milliseconds");
            options.m_nLiveIntervalMs = static_cast<int>(n);
        }
        else if (strArg == "--no-handshake")
            options.m_bNoHandshake = true;
        else if (strArg == "--silence-after")
        {
            if (!needs(0, INT_MAX))
                return UsageError("--silence-after needs a frame count");
            options.m_nSilenceAfter = static_cast<int>(n);
        }
        else if (strArg == "--corrupt-every")
        {
            // The lower bound of 1 keeps "every K-th frame" meaningful; 0 is rejected.
            if (!needs(1, INT_MAX))
                return UsageError("--corrupt-every needs a frame count of 1 or more");
            options.m_nCorruptEvery = static_cast<int>(n);
        }
        else if (strArg == "--split-records")
            options.m_bSplitRecords = true;
        else if (strArg == "--split-pause-ms")
        {
            if (!needs(0, 60000))
                return UsageError("--split-pause-ms needs a time in milliseconds");
            options.m_nSplitPauseMs = static_cast<int>(n);
        }
        else if (strArg == "--paced")
            options.m_bPaced = true;
        else if (strArg == "--paced-burst")
        {
            if (!needs(1, 4096))
                return UsageError("--paced-burst needs a byte count of 1 or more");
            options.m_nPacedBurst = static_cast<int>(n);
        }
        else if (strArg == "--hangup-after")
        {
            if (!needs(0, LONG_MAX))
                return UsageError("--hangup-after needs a byte count");
            options.m_nHangupAfter = n;
        }
        else if (strArg == "--device")
        {
            if (!pszValue || !*pszValue)
                return UsageError("--device needs a path");
            options.m_strDevice = pszValue;
            ++i;
        }
        else if (strArg == "--ignore-n")
            options.m_bIgnoreResume = true;
        else if (strArg == "--no-end-mark")
            options.m_bNoEndMark = true;
        else if (strArg == "--no-stdin")
            bWatchInput = false;
        else if (strArg == "--trace")
            options.m_bTrace = true;
        else
            return UsageError("unknown option " + strArg);
    }

    // The count is at most 0xFFFFFF, so these three bytes cover it. The default 300 is 0x00012C
    // and gives no warning, while 253 is 0x0000FD and does. This only warns, once at most, and the
    // run goes on.
    const std::uint32_t nCount = static_cast<std::uint32_t>(options.m_nRecords);
    for (int nShift : {16, 8, 0})
    {
        const unsigned by = (nCount >> nShift) & 0xFF;
        if (by == 0xFD || by == 0xFE)
        {
            std::fprintf(stderr,
                         "oxilume-sim: warning: the record count %u has a byte 0x%02X, which the "
                         "host takes for a marker\n",
                         nCount, by);
            break;
        }
    }

    CDeviceEmulator emulator(options);
    if (!emulator.Open())
    {
        std::fprintf(stderr, "oxilume-sim: %s\n", emulator.LastError().c_str());
        return 1;
    }

    // Set before the handlers are installed, so any signal that reaches OnSignal finds the
    // emulator.
    g_pEmulator = &emulator;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, writing to a reader that has gone away fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Input from /dev/null would end at once, so it is not watched; otherwise the end of standard
    // input stops the run, as the usage text says.
    if (bWatchInput && !IsDevNull(STDIN_FILENO))
        emulator.SetInputFd(STDIN_FILENO);

    // Flushed at once so a script reading from a pipe gets the path before Run blocks.
    std::printf("%s\n", emulator.PortPath().c_str());
    std::fflush(stdout);

    emulator.Run();
    // Cleared before Stop, so a signal that arrives while stopping no longer reaches the emulator.
    g_pEmulator = nullptr;
    emulator.Stop();
    return 0;
}
