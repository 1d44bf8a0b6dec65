#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Standard output of the command-line tool, written by a thread of its own.
// The link's worker hands each log text over and goes on at once: a reader
// that stalls (a pager nobody scrolls, a full pipe) must never stop the link
// or keep the tool from ending. Texts go out whole and in order; what could
// not be written by the end is counted, not lost silently.
class CCliOutput
{
public:
    // fnFailed is called once, from the writer thread, when the output fails
    // for good (a full disk, a reader that went away).
    CCliOutput(int nFd, std::function<void()> fnFailed);
    ~CCliOutput();
    CCliOutput(const CCliOutput&) = delete;
    CCliOutput& operator=(const CCliOutput&) = delete;

    // Any thread. Never blocks on the output.
    void Append(const std::string& strText);

    // Waits up to nMillis for everything to be written, then stops the
    // writer. True when every byte went out. Call once.
    bool Finish(int nMillis);

    // After Finish: bytes that did not go out, and the error that stopped
    // the output (0: none, it was only too slow).
    std::size_t UnwrittenBytes() const;
    int Error() const;
    // False when the writer could not be stopped (stuck inside a write): the
    // process must then end without destroying this object.
    bool IsStopped() const;

private:
    void WriterLoop();
    // Writes the front texts, up to one pipe buffer; false on a failure.
    bool WriteSome(std::unique_lock<std::mutex>& lock);

    // Beyond this the tool keeps counting, not holding: hours of a stuck
    // reader must not eat the memory.
    static constexpr std::size_t kMaxHeld = 64u * 1024u * 1024u;

    const int m_nFd;
    std::function<void()> m_fnFailed;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_queue;
    std::size_t m_nHeld = 0;
    std::size_t m_nDropped = 0;
    int m_nError = 0;
    bool m_bStop = false;
    bool m_bWriterDone = false;
    std::thread m_thread;
};
