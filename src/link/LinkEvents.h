#pragma once

// What the reader loop tells its owner about the link's course, besides the
// log lines: so that the window, the command-line tool and tests learn that a
// download ended or the link gave up without reading the log's text.
//
// Threads: every call comes from the worker thread, in the order in which the
// events happened, and must not block on the owner's thread.
class CLinkEvents
{
public:
    enum class EDownloadEnd
    {
        Complete,     // every announced record came, and the device's end marker
        Unconfirmed,  // every announced record came; the end marker did not
        EndedEarly,   // the device's end marker came before the announced count
        Stopped,      // Memory Transmission Stop: z went out
        Failed        // the link gave up during the download
    };

    virtual ~CLinkEvents() = default;

    virtual void OnDownloadEnded(EDownloadEnd eHow) = 0;
    // The failure line has been written and the port closed.
    virtual void OnLinkFailed() = 0;
};
