#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "link/LinkView.h"
#include "link/UiCallQueue.h"
#include "log/MessageBox.h"

class COxilumeView;
class QWidget;

// The link worker's window onto the log view. The log operations and the
// "TX error" box are handed to the user-interface thread through a call
// queue, and the worker waits until each has been carried out; the tick
// timer and its counter are the view's own, which any thread may use.
//
// The "TX error" box blocks the worker only: the window stays usable while
// it is up, so the user can still stop the link or leave. The worker waits
// until the box is closed or the link's stop flag rises (COM Port Stop, File
// New, closing the window); in the second case it takes the box down itself.
//
// Made and destroyed on the user-interface thread; it must outlive every
// worker that uses it (the link controller joins the worker first).
class CViewLinkAdapter : public QObject, public CLinkView
{
    Q_OBJECT

public:
    CViewLinkAdapter(COxilumeView& view, std::atomic<std::int32_t>& bPortChosen, QObject* pParent = nullptr);
    ~CViewLinkAdapter() override;

    void ScrollToEnd() override;
    void InsertText(const std::string& strText) override;
    void StartTickTimer() override;
    void StopTickTimer() override;
    std::atomic<std::int32_t>& Ticks() override;
    std::atomic<std::int32_t>& PortChosen() override;
    void ShowMessage(const std::string& strText) override;
    CLinkStatus* Status() override { return m_pStatus; }

    // Where the worker reports its progress (the document's).
    void SetStatus(CLinkStatus* pStatus) { m_pStatus = pStatus; }

    CUiCallQueue& Queue() { return m_queue; }
    // The window the "TX error" box is shown over.
    void SetMessageOwner(QWidget* pOwner) { m_pMessageOwner = pOwner; }
    // Who shows the worker's boxes (the real ones until given); it outlives
    // the adapter.
    void SetPrompter(CPrompter& prompter) { m_pPrompter = &prompter; }
    // The link block's m_bStopped: while it is 1 no box holds the worker.
    void SetStopFlag(const std::atomic<std::int32_t>* pStopped) { m_pStopped = pStopped; }

    // Carries out what the worker has asked for so far (UI thread).
    int Drain();

    // The view repaints at most this often while the worker appends. At a
    // download's pace every frame repaints the whole text area, and the
    // worker's next request waits for as long as that takes: 20 frames a
    // second still scroll smoothly and leave the worker more time.
    static constexpr int kFrameMillis = 50;
    // Repaints of the view that the frame timer let through (benchmarks).
    int Frames() const { return m_nFrames; }

private slots:
    // The wake-up's UI-thread half. Invoked by name: a queued functor would
    // be written on the worker and read here behind Qt's own event-queue
    // lock, which the race checker cannot see.
    void DrainWoken() { Drain(); }

private:
    void Wake();
    QWidget* MessageParent() const;
    // Carries out a ScrollToEnd the worker asked for and did not wait for.
    void FlushScroll();
    // While the worker appends, the view's repaints wait for the next frame,
    // so each request is answered at once and the lines that came in since
    // the last frame are painted together.
    void HoldRepaint();
    void ReleaseRepaint();
    QList<QWidget*> HeldParts() const;

    COxilumeView& m_view;
    std::atomic<std::int32_t>& m_bPortChosen;
    QPointer<QWidget> m_pMessageOwner;
    CMessageBox m_boxes;
    CPrompter* m_pPrompter = &m_boxes;
    CLinkStatus* m_pStatus = nullptr;
    const std::atomic<std::int32_t>* m_pStopped = nullptr;
    CUiCallQueue m_queue;
    // One wake-up event in flight is enough: Drain takes every request.
    std::atomic<bool> m_bWakePosted{false};
    std::atomic<bool> m_bScrollPending{false};
    // The frame timer runs and its end will carry out a pending scroll.
    std::atomic<bool> m_bFramePending{false};
    const std::thread::id m_idOwner = std::this_thread::get_id();
    int m_nDrainDepth = 0;
    QPointer<COxilumeView> m_pViewGuard;
    QTimer m_timerFrame;
    QElapsedTimer m_clockFrame;
    bool m_bHeld = false;
    int m_nFrames = 0;
};
