#pragma once

#include <chrono>

// How a stop reaches the command-line tool from outside, and how the link's
// view wakes the waiting main thread early. POSIX: SIGINT, SIGTERM and
// SIGHUP (StopSignalPosix.cpp). Windows: Ctrl+C, Ctrl+Break and closing the
// console window (StopSignalWin32.cpp). Also puts standard output in binary
// mode where the system has a text mode, so the log's CR LF leaves as it is.
//
// One object per process, made in main before any other thread starts.
class CStopSignal
{
public:
    CStopSignal();
    // Tells a console close that is waiting (Windows) that the link has
    // been ended, so the process may go.
    ~CStopSignal();
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

    // Any thread: ends a pending Wait early (it then returns false).
    void Wake();
    // Sleeps for up to tWait, or until Wake or a stop from outside. True
    // when a stop from outside has come (now or earlier).
    bool Wait(std::chrono::nanoseconds tWait);
};
