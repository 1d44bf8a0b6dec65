#include "link/ReaderLoop.h"

#include "link/LinkStatus.h"
#include "link/LinkTexts.h"
#include "link/WireProtocol.h"

namespace
{
using namespace LinkTexts;
using namespace WireProtocol;

constexpr int kReadSize = 200;
constexpr int kPosBetweenFrames = ReaderPos::kBetweenFrames;
using ReaderPos::kLiveWait;
using ReaderPos::kMemoryWait;
constexpr int kLiveRetryWait = 2;
constexpr int kMaxRetries = 4;
}  // namespace

CReaderLoop::CReaderLoop(CLinkInfo& link, CLinkEvents* pEvents) : m_link(link), m_pEvents(pEvents)
{
}

bool CReaderLoop::Start()
{
    m_pView = m_link.m_pView;
    m_pPort = m_link.m_hComm;
    m_decoder.emplace(m_state, *m_pView, m_link, m_pEvents);
    m_pPort->SetWorkerTimeouts();
    m_state.Reset();
    m_bClosedPort = false;
    m_bTxErrorShown = false;
    if (CLinkStatus* pStatus = m_pView->Status())
        pStatus->WorkerStarted();
    return !m_link.IsStopped();
}

bool CReaderLoop::RunPass()
{
    // 1. Write.
    if (m_state.m_byPending != 0)
    {
        const std::uint8_t byCommand = m_state.m_byPending;
        // A port that is gone is reported by the failure line below; a box
        // would only say the same thing first.
        if (!m_pPort->WriteByte(byCommand) && !m_pPort->HasHungUp() && !m_bTxErrorShown)
        {
            m_bTxErrorShown = true;
            m_pView->ShowMessage(kTxError);
        }
        m_pView->ScrollToEnd();
        m_state.m_byState = byCommand;
        m_state.m_byPending = 0;
        // z asks for nothing back: the download is over the moment it has
        // gone out, and what the device still had under way is not decoded.
        if (byCommand == kCmdStop)
        {
            ReturnToLive();
            m_decoder->EndDownload(CLinkEvents::EDownloadEnd::Stopped);
        }
    }

    // 2. Read, 3. the bytes to the decoding.
    std::uint8_t abyBuffer[kReadSize];
    const int nRead = m_pPort->Read(abyBuffer, kReadSize);
    if (nRead > 0 && !m_link.IsStopped())
    {
        for (int i = 0; i < nRead; ++i)
        {
            if (m_decoder->TakeByte(abyBuffer[i]))
                break;
        }
    }

    // A pulled cable never comes back to this port: retrying would go on
    // for ever where no time-out applies (the handshake, the header).
    if (nRead <= 0 && !m_link.IsStopped() && m_pPort->HasHungUp())
    {
        FailInCurrentMode();
        return false;
    }

    // 4. Mode check, 5. time-out check (6. connection failure inside).
    ModeCheck();
    TimeoutCheck();

    // 7.
    if (m_link.IsStopped())
        return false;

    // Nothing came and nothing is to be sent: sleep until the port has
    // something, for a few milliseconds at most. The time limits run on the
    // tick counter, so the pause never changes when a time-out fires.
    if (nRead <= 0 && m_state.m_byPending == 0 && m_nIdleWaitMillis > 0)
        m_pPort->WaitReadable(m_nIdleWaitMillis);
    return true;
}

void CReaderLoop::ModeCheck()
{
    if (m_link.m_bMemoryIdle.load() == 0)
    {
        if (m_state.m_nPosition == kPosBetweenFrames && m_state.m_byState != kCmdHeader &&
            m_state.m_byState != kCmdNextRecord)
        {
            m_decoder->StopTimer();
            m_state.m_byState = kCmdHeader;
            m_state.m_byPending = kCmdHeader;
            m_state.m_byFirstRetry = kCmdHeader;
            m_state.m_nRetryCount = 0;
            m_state.m_nThreshold = kMemoryWait;
            // A new download numbers its records from 1, whatever an
            // earlier one left behind.
            m_state.m_nRecordIndex = 0;
            m_state.m_bDownloading = true;
            m_state.m_bAllRecords = false;
            m_state.m_bAwaitingEndMark = false;
            m_decoder->ArmTimer();
            if (CLinkStatus* pStatus = m_pView->Status())
                pStatus->DownloadRequested();
        }
        return;
    }

    if (m_link.m_bStopMemory.load() != 0)
    {
        if (!m_state.m_bDownloading)
        {
            // The download ended before the request was seen: nothing to
            // stop, and a request left standing would stop the next one.
            m_link.m_bStopMemory.store(0);
        }
        else if (m_state.m_byState != 0)
        {
            // Between a good record and its m the state is none for a pass;
            // otherwise (a record or the header awaited) z goes out now.
            m_state.m_byPending = kCmdStop;
            m_link.m_bStopMemory.store(0);
            return;
        }
    }
    if (m_state.m_byState == kCmdNextRecord)
    {
        m_state.m_byState = 0;
        m_state.m_nPosition = kPosBetweenFrames;
        m_state.m_nRecordIndex = 0;
        m_state.m_byFirstRetry = kCmdLive;
        m_state.m_nThreshold = kLiveWait;
        m_decoder->ArmTimer();
    }
}

void CReaderLoop::TimeoutCheck()
{
    const bool bLive = m_link.m_bMemoryIdle.load() != 0;
    if (m_state.m_nThreshold == 0 || m_pView->Ticks().load() < m_state.m_nThreshold)
        return;

    if (m_state.m_bAwaitingEndMark)
    {
        // Every record came; only the device's confirmation did not. End
        // the download as the end marker would, and say so.
        m_link.m_bMemoryIdle.store(1);
        ReturnToLive();
        m_state.m_strLine = kEndNotConfirmed;
        m_decoder->FlushLine();
        m_decoder->EndDownload(CLinkEvents::EDownloadEnd::Unconfirmed);
        return;
    }

    if (bLive)
    {
        if (m_state.m_nRetryCount >= kMaxRetries)
        {
            ConnectionFailure(kLiveFailure);
        }
        else if (m_state.m_nRetryCount == 0)
        {
            m_state.m_nRetryCount = 1;
            m_state.m_byPending = m_state.m_byFirstRetry;
            m_state.m_nThreshold = kLiveWait;
            m_pView->Ticks().store(0);
        }
        else
        {
            ++m_state.m_nRetryCount;
            m_state.m_byPending = kCmdLiveAgain;
            m_state.m_nThreshold = kLiveRetryWait;
            m_pView->Ticks().store(0);
        }
    }
    else
    {
        if (m_state.m_nRetryCount >= kMaxRetries)
        {
            m_link.m_bMemoryIdle.store(1);
            ConnectionFailure(kMemoryFailure);
        }
        else
        {
            ++m_state.m_nRetryCount;
            m_state.m_byPending = kCmdResume;
            m_pView->Ticks().store(0);
        }
    }
}

void CReaderLoop::ConnectionFailure(const char* pszText)
{
    if (CLinkStatus* pStatus = m_pView->Status())
        pStatus->Failed();
    m_link.m_bStopped.store(1);
    m_pView->PortChosen().store(0);
    m_pPort->Close();
    m_bClosedPort = true;
    m_decoder->StopTimer();
    m_state.m_strLine = pszText;
    m_decoder->FlushLine();
    m_decoder->EndDownload(CLinkEvents::EDownloadEnd::Failed);
    if (m_pEvents)
        m_pEvents->OnLinkFailed();
}

void CReaderLoop::FailInCurrentMode()
{
    if (m_link.m_bMemoryIdle.load() == 0)
    {
        m_link.m_bMemoryIdle.store(1);
        ConnectionFailure(kMemoryFailure);
    }
    else
    {
        ConnectionFailure(kLiveFailure);
    }
}

void CReaderLoop::ReturnToLive()
{
    m_state.m_byState = 0;
    m_state.m_byPending = 0;
    m_state.m_nPosition = kPosBetweenFrames;
    m_state.m_nRecordIndex = 0;
    m_state.m_nRetryCount = 0;
    m_state.m_byFirstRetry = kCmdLive;
    m_state.m_nThreshold = kLiveWait;
    m_state.m_strLine.clear();
    m_decoder->ArmTimer();
}

int CReaderLoop::End()
{
    m_link.m_bMemoryIdle.store(1);
    if (!m_bClosedPort)
        m_pPort->PurgeReceive();
    return 0;
}
