/*
 * Carries a stream of texts from any thread to one file descriptor through a writer thread of its
 * own. Append copies each text into a queue under the mutex and wakes the writer. WriterLoop
 * sleeps on the condition variable until there is a text or a stop, and WriteSome then writes a
 * batch of whole texts with the lock released. Finish gives the writer time to empty the queue,
 * raises the stop and joins the thread only if it has ended.
 */
#include "CliOutput.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace
{
// A pipe takes a write of this size whole once poll says it has room, so
// the writer never sits inside write() on a stalled reader.
constexpr std::size_t kChunk = 4096;
// The longest the writer stays in poll before it looks at the stop flag again.
constexpr int kPollMillis = 50;
}  // namespace

CCliOutput::CCliOutput(int nFd, std::function<void()> fnFailed)
    : m_nFd(nFd), m_fnFailed(std::move(fnFailed))
{
    m_thread = std::thread([this] { WriterLoop(); });
}

CCliOutput::~CCliOutput()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CCliOutput::Append(const std::string& strText)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After an error or a stop, or when the text would take the held bytes past kMaxHeld, the
        // text is only counted. Its bytes go into m_nDropped, so Finish reports false and
        // UnwrittenBytes includes them.
        if (m_nError != 0 || m_bStop || m_nHeld + strText.size() > kMaxHeld)
        {
            m_nDropped += strText.size();
            return;
        }
        m_queue.push_back(strText);
        m_nHeld += strText.size();
    }
    m_cv.notify_all();
}

void CCliOutput::WriterLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        // The stop is checked before the queue, so a stop leaves queued texts unwritten.
        m_cv.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_bStop)
            break;
        if (!WriteSome(lock))
            break;
    }
    // Set under the lock, so Finish and IsStopped see the end of the loop for either reason: a
    // stop or a failure.
    m_bWriterDone = true;
    m_cv.notify_all();
}

bool CCliOutput::WriteSome(std::unique_lock<std::mutex>& lock)
{
    // Whole texts only, so that what goes out ends at a text's end.
    std::string strChunk;
    std::size_t nTexts = 0;
    for (const std::string& str : m_queue)
    {
        // The first text is always taken, even one longer than kChunk. For texts of 3000 and 2000
        // bytes, only the 3000 go, because 5000 > 4096. A 10000-byte text goes alone, in writes of
        // 4096, 4096 and 1808.
        if (nTexts > 0 && strChunk.size() + str.size() > kChunk)
            break;
        strChunk += str;
        ++nTexts;
    }

    // Unlocked during the writes, so Append never waits on the descriptor.
    lock.unlock();
    std::size_t nDone = 0;
    int nError = 0;
    bool bStopped = false;
    while (nDone < strChunk.size())
    {
        pollfd pfd{m_nFd, POLLOUT, 0};
        const int nReady = ::poll(&pfd, 1, kPollMillis);
        if (nReady < 0 && errno != EINTR)
        {
            nError = errno;
            break;
        }
        // A timeout, or poll interrupted by a signal: see whether Finish or the destructor wants
        // the writer to stop, otherwise poll again.
        if (nReady <= 0)
        {
            std::lock_guard<std::mutex> check(m_mutex);
            if (m_bStop)
            {
                bStopped = true;
                break;
            }
            continue;
        }
        // POLLERR and POLLNVAL are both treated as a broken pipe.
        if (pfd.revents & (POLLERR | POLLNVAL))
        {
            nError = EPIPE;
            break;
        }
        const std::size_t nWant = std::min(kChunk, strChunk.size() - nDone);
        const ssize_t nWritten = ::write(m_nFd, strChunk.data() + nDone, nWant);
        if (nWritten < 0)
        {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            nError = errno;
            break;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    lock.lock();

    // Take off what went out; a text cut in the middle keeps its rest.
    std::size_t nLeft = nDone;
    // Example: nDone 5000 with queued texts of 3000 and 4000 bytes. The first is popped, 2000
    // bytes are cut from the second, and m_nHeld drops by 5000.
    while (nLeft > 0 && !m_queue.empty())
    {
        std::string& strFront = m_queue.front();
        if (strFront.size() <= nLeft)
        {
            nLeft -= strFront.size();
            m_nHeld -= strFront.size();
            m_queue.pop_front();
        }
        else
        {
            strFront.erase(0, nLeft);
            m_nHeld -= nLeft;
            nLeft = 0;
        }
    }
    // A stop mid-write is not a failure: fnFailed is not called and the rest stays counted in
    // m_nHeld.
    if (bStopped)
        return false;
    if (nError != 0)
    {
        m_nError = nError;
        lock.unlock();
        // Called without the lock, so the callback may use this object's locking methods.
        if (m_fnFailed)
            m_fnFailed();
        lock.lock();
        return false;
    }
    // Wakes Finish, which waits for the queue to empty.
    m_cv.notify_all();
    return true;
}

bool CCliOutput::Finish(int nMillis)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Ends early once the queue is empty, or once the writer has ended after a failure.
    m_cv.wait_for(lock, std::chrono::milliseconds(nMillis),
                  [this] { return m_queue.empty() || m_bWriterDone; });
    m_bStop = true;
    m_cv.notify_all();
    // The writer sees the stop within one poll wait, unless a write itself
    // blocks (a terminal stopped with Ctrl+S can do that).
    m_cv.wait_for(lock, std::chrono::milliseconds(4 * kPollMillis), [this] { return m_bWriterDone; });
    const bool bAll = m_queue.empty() && m_nDropped == 0 && m_nError == 0;
    if (m_bWriterDone)
    {
        lock.unlock();
        // If the writer is still inside a write, it is neither joined nor waited for; IsStopped
        // then reports false.
        m_thread.join();
    }
    return bAll;
}

std::size_t CCliOutput::UnwrittenBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nHeld + m_nDropped;
}

int CCliOutput::Error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nError;
}

bool CCliOutput::IsStopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bWriterDone;
}
