#include "StopSignal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace
{
// SIGUSR1 is the tool's own wake-up; SIGINT, SIGTERM and SIGHUP are stops.
sigset_t WaitSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    return set;
}

std::atomic<bool> g_bStopAsked{false};
}  // namespace

CStopSignal::CStopSignal()
{
    // The signals are taken by the main thread alone, with sigtimedwait, so
    // every thread started from here on inherits the mask.
    const sigset_t set = WaitSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A reader of standard output that went away must not kill the link:
    // the write fails instead, and that is reported.
    signal(SIGPIPE, SIG_IGN);
}

CStopSignal::~CStopSignal() = default;

void CStopSignal::Wake()
{
    kill(getpid(), SIGUSR1);
}

bool CStopSignal::Wait(std::chrono::nanoseconds tWait)
{
    if (g_bStopAsked.load())
        return true;
    const long long nNanos = tWait.count() > 0 ? tWait.count() : 0;
    timespec waitFor{static_cast<time_t>(nNanos / 1000000000LL), static_cast<long>(nNanos % 1000000000LL)};
    const sigset_t set = WaitSet();
    siginfo_t info;
    const int nSignal = sigtimedwait(&set, &info, &waitFor);
    if (nSignal == SIGINT || nSignal == SIGTERM || nSignal == SIGHUP)
        g_bStopAsked.store(true);
    return g_bStopAsked.load();
}
