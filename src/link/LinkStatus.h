#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// How far the link has got, for a display that samples it now and then.
// The worker writes each field as the event happens (one store, no lock);
// the owner's thread reads them whenever it likes and makes its own sense of
// them together with the link block's flags. Nothing here steers the link.
class CLinkStatus
{
public:
    // The owner's side: a COM Port Start is opening the port (its boxes
    // included); cleared once the worker runs or the start has failed.
    std::atomic<std::int32_t> m_bOpening{0};

    // Counts one per worker, so the owner can tell a new link from the last.
    std::atomic<std::int32_t> m_nWorkers{0};
    // The oximeter answered the handshake.
    std::atomic<std::int32_t> m_bAnswered{0};
    // Good live readings shown, and when the last one came (the host's
    // wall clock, milliseconds since 1970).
    std::atomic<std::int32_t> m_nReadings{0};
    std::atomic<std::int64_t> m_nLastReadingMs{0};
    // The download under way: the record count of its header (-1 until the
    // header has come) and the good records shown so far.
    std::atomic<std::int32_t> m_nRecordTotal{-1};
    std::atomic<std::int32_t> m_nRecordsDone{0};
    // Downloads that have ended, how many records the last of them brought,
    // and whether the user stopped it.
    std::atomic<std::int32_t> m_nDownloadsEnded{0};
    std::atomic<std::int32_t> m_nLastDownloadRecords{0};
    std::atomic<std::int32_t> m_bLastDownloadStopped{0};
    // m_nDownloadsEnded when the current worker started: a display that
    // first looks after a download is over still learns of it.
    std::atomic<std::int32_t> m_nEndedAtStart{0};
    // The worker gave up on a silent device.
    std::atomic<std::int32_t> m_bFailed{0};

    // --- The worker's events -----------------------------------------------

    void WorkerStarted()
    {
        m_bAnswered.store(0);
        m_nReadings.store(0);
        m_nLastReadingMs.store(0);
        m_nRecordTotal.store(-1);
        m_nRecordsDone.store(0);
        m_bFailed.store(0);
        m_nEndedAtStart.store(m_nDownloadsEnded.load());
        m_nWorkers.fetch_add(1);
        m_bOpening.store(0);
    }
    void Answered() { m_bAnswered.store(1); }
    void LiveReading()
    {
        m_nLastReadingMs.store(NowMillis());
        m_nReadings.fetch_add(1);
    }
    // f went out: the count of the previous download no longer applies.
    void DownloadRequested()
    {
        m_nRecordTotal.store(-1);
        m_nRecordsDone.store(0);
    }
    void DownloadHeader(std::int32_t nTotal)
    {
        m_nRecordsDone.store(0);
        m_nRecordTotal.store(nTotal);
    }
    void RecordShown() { m_nRecordsDone.fetch_add(1); }
    void DownloadEnded(bool bStopped)
    {
        m_nLastDownloadRecords.store(m_nRecordsDone.load());
        m_bLastDownloadStopped.store(bStopped ? 1 : 0);
        m_nDownloadsEnded.fetch_add(1);
    }
    void Failed() { m_bFailed.store(1); }

    static std::int64_t NowMillis()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};
