#include "StopSignal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<bool> g_bStopAsked{false};
// Auto-reset: set by a stop or a wake-up, taken by Wait.
HANDLE g_hWake = nullptr;
// Manual-reset: set once main has ended the link.
HANDLE g_hDone = nullptr;

// Closing the console ends the process as soon as this returns, so for a
// close it waits (within the system's few seconds) until main has stopped
// the link: the stop byte goes out and the port is released as on Ctrl+C.
BOOL WINAPI OnConsoleEvent(DWORD nEvent)
{
    switch (nEvent)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_bStopAsked.store(true);
        ::SetEvent(g_hWake);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_bStopAsked.store(true);
        ::SetEvent(g_hWake);
        ::WaitForSingleObject(g_hDone, 4000);
        return TRUE;
    default:
        return FALSE;
    }
}
}  // namespace

CStopSignal::CStopSignal()
{
    g_hWake = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_hDone = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
    // Text mode would turn the log's CR LF into CR CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

CStopSignal::~CStopSignal()
{
    ::SetEvent(g_hDone);
}

void CStopSignal::Wake()
{
    ::SetEvent(g_hWake);
}

bool CStopSignal::Wait(std::chrono::nanoseconds tWait)
{
    if (g_bStopAsked.load())
        return true;
    const long long nNanos = tWait.count() > 0 ? tWait.count() : 0;
    // Round up, so a wait never ends a fraction early and comes round again
    // with nothing to wait for.
    const long long nMillis = (nNanos + 999999) / 1000000;
    ::WaitForSingleObject(g_hWake, nMillis > 0x7fffffffLL ? 0x7fffffffUL : static_cast<DWORD>(nMillis));
    return g_bStopAsked.load();
}
