// oxilume_wine_pty_peer: the far end of a serial line for the Windows port's
// tests under wine. Opens a pseudo-terminal, maps its slave into the wine
// prefix as a COM port ($WINEPREFIX/dosdevices/comN), runs the given command
// with OXILUME_TEST_PORT=COMn in its environment, and answers every byte that
// arrives with its complement (0xFF ^ byte), so that each byte value crosses
// both ways and a byte changed on either way shows. Exits with the
// command's status; 125 when it could not set up.
//
//   oxilume_wine_pty_peer COM17 -- wine path/to/test.exe

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace
{
int Fail(const char* pszWhat)
{
    std::fprintf(stderr, "oxilume_wine_pty_peer: %s: %s\n", pszWhat, std::strerror(errno));
    return 125;
}

std::string WinePrefix()
{
    const char* psz = std::getenv("WINEPREFIX");
    if (psz && *psz)
        return psz;
    const char* pszHome = std::getenv("HOME");
    return std::string(pszHome ? pszHome : "") + "/.wine";
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[2], "--") != 0)
    {
        std::fprintf(stderr, "Usage: oxilume_wine_pty_peer COMn -- command [args...]\n");
        return 125;
    }
    const std::string strPort = argv[1];
    std::string strLink = WinePrefix() + "/dosdevices/";
    for (char ch : strPort)
        strLink += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

    const int hMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hMaster < 0 || ::grantpt(hMaster) != 0 || ::unlockpt(hMaster) != 0)
        return Fail("posix_openpt");
    char szSlave[128] = {};
    if (::ptsname_r(hMaster, szSlave, sizeof szSlave) != 0)
        return Fail("ptsname_r");

    // Held open for the whole run: without it the master reads EIO (and polls
    // as hung up) whenever the port under test is closed, e.g. between a
    // close and the next open. Raw from the start, so the line discipline
    // never echoes the answers back before the port's own settings apply.
    const int hSlave = ::open(szSlave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hSlave < 0)
        return Fail("open slave");
    termios tios{};
    if (::tcgetattr(hSlave, &tios) == 0)
    {
        ::cfmakeraw(&tios);
        ::tcsetattr(hSlave, TCSANOW, &tios);
    }

    ::unlink(strLink.c_str());
    if (::symlink(szSlave, strLink.c_str()) != 0)
        return Fail("symlink into dosdevices");

    ::signal(SIGPIPE, SIG_IGN);
    const pid_t nChild = ::fork();
    if (nChild < 0)
        return Fail("fork");
    if (nChild == 0)
    {
        ::setenv("OXILUME_TEST_PORT", strPort.c_str(), 1);
        ::execvp(argv[3], argv + 3);
        std::perror("oxilume_wine_pty_peer: exec");
        ::_exit(126);
    }

    int nStatus = 0;
    for (;;)
    {
        const pid_t nDone = ::waitpid(nChild, &nStatus, WNOHANG);
        if (nDone == nChild)
            break;
        pollfd pfd{hMaster, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0 || !(pfd.revents & POLLIN))
            continue;
        unsigned char aby[512];
        const ssize_t nRead = ::read(hMaster, aby, sizeof aby);
        if (nRead <= 0)
            continue;
        for (ssize_t i = 0; i < nRead; ++i)
            aby[i] = static_cast<unsigned char>(0xFF ^ aby[i]);
        ssize_t nDoneBytes = 0;
        while (nDoneBytes < nRead)
        {
            const ssize_t n = ::write(hMaster, aby + nDoneBytes, static_cast<size_t>(nRead - nDoneBytes));
            if (n <= 0)
                break;
            nDoneBytes += n;
        }
    }
    ::unlink(strLink.c_str());
    ::close(hSlave);
    ::close(hMaster);
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    return 128 + (WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0);
}
