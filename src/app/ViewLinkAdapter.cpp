#include "app/ViewLinkAdapter.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "log/OxilumeView.h"

CViewLinkAdapter::CViewLinkAdapter(COxilumeView& view, std::atomic<std::int32_t>& bPortChosen, QObject* pParent)
    : QObject(pParent), m_view(view), m_bPortChosen(bPortChosen)
{
    m_queue.SetOwnerThread(m_idOwner);
    m_queue.SetWake([this] { Wake(); });
    m_pViewGuard = &view;
    m_timerFrame.setSingleShot(true);
    m_timerFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_timerFrame, &QTimer::timeout, this, &CViewLinkAdapter::ReleaseRepaint);
}

CViewLinkAdapter::~CViewLinkAdapter()
{
    m_queue.SetWake({});
    m_timerFrame.stop();
    if (m_bHeld && m_pViewGuard)
    {
        m_pViewGuard->DeferScrolling(false);
        for (QWidget* pPart : HeldParts())
            pPart->setUpdatesEnabled(true);
    }
}

QList<QWidget*> CViewLinkAdapter::HeldParts() const
{
    if (!m_pViewGuard)
        return {};
    return {m_pViewGuard->viewport(), m_pViewGuard->verticalScrollBar(), m_pViewGuard->horizontalScrollBar()};
}

void CViewLinkAdapter::HoldRepaint()
{
    if (m_bHeld || !m_pViewGuard)
        return;
    m_bHeld = true;
    // The text area and its scroll bars are what the appends change; the
    // rest of the window paints as usual.
    for (QWidget* pPart : HeldParts())
        pPart->setUpdatesEnabled(false);
    m_pViewGuard->DeferScrolling(true);
    // After a quiet spell the first line shows at once; within a burst the
    // frames come kFrameMillis apart.
    const qint64 nSince = m_clockFrame.isValid() ? m_clockFrame.elapsed() : kFrameMillis;
    m_timerFrame.start(int(std::max<qint64>(0, kFrameMillis - nSince)));
    m_bFramePending.store(true);
}

void CViewLinkAdapter::ReleaseRepaint()
{
    if (!m_bHeld)
        return;
    // Cleared before the drain: a scroll the worker asks for after this
    // point wakes this thread itself.
    m_bFramePending.store(false);
    // A request that is waiting is answered before the paint, never after.
    if (m_nDrainDepth == 0)
        Drain();
    else
        FlushScroll();
    m_bHeld = false;
    m_clockFrame.restart();
    if (!m_pViewGuard)
        return;
    // The caret is brought into view once, then turning updates back on
    // repaints the lines that came in since the last frame and the scroll
    // bars in one go.
    m_pViewGuard->DeferScrolling(false);
    for (QWidget* pPart : HeldParts())
        pPart->setUpdatesEnabled(true);
    ++m_nFrames;
}

void CViewLinkAdapter::Wake()
{
    // Worker thread. The event reaches this object's (the UI) thread; posted
    // events die with the object, and the controller joins every worker
    // before the object goes.
    if (m_bWakePosted.exchange(true))
        return;
    QMetaObject::invokeMethod(this, "DrainWoken", Qt::QueuedConnection);
}

int CViewLinkAdapter::Drain()
{
    // Cleared before draining, so a request queued while we drain posts a
    // fresh wake-up and is never left behind.
    m_bWakePosted.store(false);
    ++m_nDrainDepth;
    if (m_queue.Pending() > 0 || m_bScrollPending.load())
        HoldRepaint();
    FlushScroll();
    const int nRan = m_queue.Drain();
    --m_nDrainDepth;
    return nRan;
}

void CViewLinkAdapter::ScrollToEnd()
{
    // Not waited for: it is carried out on the UI thread before anything the
    // worker asks for next (the insert that normally follows runs it first),
    // so every line still lands at the end, in order, at one round trip a line.
    if (std::this_thread::get_id() == m_idOwner)
    {
        FlushScroll();
        m_view.ScrollToEnd();
        return;
    }
    m_bScrollPending.store(true);
    // Within a burst the next frame carries it out; the command byte that
    // follows each record would otherwise wake this thread a second time
    // for every record.
    if (!m_bFramePending.load())
        Wake();
}

void CViewLinkAdapter::FlushScroll()
{
    if (m_bScrollPending.exchange(false))
        m_view.ScrollToEnd();
}

void CViewLinkAdapter::InsertText(const std::string& strText)
{
    m_queue.Call([this, &strText] {
        FlushScroll();
        m_view.InsertText(strText);
    });
}

void CViewLinkAdapter::StartTickTimer()
{
    m_view.StartTickTimer();
}

void CViewLinkAdapter::StopTickTimer()
{
    m_view.StopTickTimer();
}

std::atomic<std::int32_t>& CViewLinkAdapter::Ticks()
{
    return m_view.m_nTicks;
}

std::atomic<std::int32_t>& CViewLinkAdapter::PortChosen()
{
    return m_bPortChosen;
}

QWidget* CViewLinkAdapter::MessageParent() const
{
    return m_pMessageOwner ? m_pMessageOwner.data() : m_view.window();
}

namespace
{
// One "TX error" box as the worker waits for it. Shared: the box's closing
// may come after the worker has stopped waiting.
struct CBoxWait
{
    std::mutex mutex;
    std::condition_variable cvClosed;
    bool bClosed = false;
    QPointer<QMessageBox> pBox;  // UI thread only

    void MarkClosed()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            bClosed = true;
        }
        cvClosed.notify_all();
    }
};

// How often a waiting worker looks at the stop flag.
constexpr auto kStopPoll = std::chrono::milliseconds(20);
}  // namespace

void CViewLinkAdapter::ShowMessage(const std::string& strText)
{
    const QString strMessage = QString::fromLocal8Bit(strText.c_str());
    if (std::this_thread::get_id() == m_idOwner)
    {
        // Called on the window's own thread nothing else could close the box
        // while this thread waited: it is answered in place.
        FlushScroll();
        m_pPrompter->Show(MessageParent(), strMessage, CPrompter::OK);
        return;
    }

    auto pWait = std::make_shared<CBoxWait>();
    m_queue.Call([this, &strMessage, pWait] {
        FlushScroll();
        pWait->pBox = m_pPrompter->Open(MessageParent(), strMessage, [pWait] { pWait->MarkClosed(); });
    });

    bool bClosed = false;
    {
        std::unique_lock<std::mutex> lock(pWait->mutex);
        while (!pWait->bClosed && !(m_pStopped && m_pStopped->load() != 0))
            pWait->cvClosed.wait_for(lock, kStopPoll);
        bClosed = pWait->bClosed;
    }
    if (!bClosed)
    {
        // The link is being stopped: the box has nothing left to say. The
        // stopping side drains the queue while it waits for this worker.
        m_queue.Call([pWait] {
            if (pWait->pBox)
                pWait->pBox->close();
        });
    }
}
