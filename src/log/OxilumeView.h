#pragma once

#include <QBasicTimer>
#include <QByteArray>
#include <QMargins>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/LogPrinter.h"

class COxilumeDoc;
class CTextDoc;
class CWrapModel;

// The log view: a plain-text widget that holds the whole log, wraps it at the
// window's edge and cannot be typed into once read-only.
//
// The five log operations and everything else here belong to the
// user-interface thread, except StartTickTimer, StopTickTimer and m_nTicks,
// which any thread may use.
class COxilumeView : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int kTickTimerId = 2000;
    static constexpr int kTickMillis = 100;
    // Print margins set at every initial update, in twips.
    static constexpr int kPrintMarginTwips = 720;

    explicit COxilumeView(QWidget* pParent = nullptr);
    ~COxilumeView() override;

    // Caret after the last character, selection dropped, caret scrolled into
    // view. Appending is always ScrollToEnd() followed by InsertText().
    void ScrollToEnd();
    // Replaces the selection with the text of these bytes (the system code
    // page, CR LF written as they stand; see CLogCodec) and leaves the caret
    // after it, scrolled into view. Not undoable.
    void InsertText(const QByteArray& baText);
    void InsertText(const std::string& strText);
    void InsertText(const char* pszText);
    // Empties the log. It counts as a change (the modified flag is set) when
    // there was text to remove.
    void ClearLog();
    // Lines as laid out at the current width, at least 1. A line of the
    // file longer than CLogCodec::kMaxBlockChars is shown, counted, read and
    // printed in pieces of that length, each wrapped at the width.
    int LineCount();
    // Text of laid-out line nIndex (from 0), without any line end; the part
    // of a wrapped block that stands on that line. Empty when out of range.
    QString ReadLine(int nIndex);

    // While deferred, ScrollToEnd and InsertText move the caret but leave
    // bringing it into view, and sizing the scroll bars, to the moment the
    // deferral ends, which does it once for all of them (a burst of appends
    // is laid out and scrolled once a frame, not once a line). Only for a
    // view whose updates are held meanwhile.
    void DeferScrolling(bool bDefer);

    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const { return isReadOnly(); }

    // The whole log as the file's bytes.
    QByteArray GetTextBytes() const;
    // Replaces the whole log by these bytes (file open). Leaves the caret at
    // the start and the modified flag as it was.
    void SetTextBytes(const QByteArray& baText);

    // The control's modified flag.
    bool IsModified() const;
    void SetModified(bool bModified);

    // Tick counter: +1 per tick of timer 2000, counted on the UI thread.
    std::atomic<std::int32_t> m_nTicks{0};
    // Start (or restart the period of) / stop timer 2000. Any thread; from
    // another thread the change happens shortly after the call returns, in
    // the order of the calls.
    void StartTickTimer();
    void StopTickTimer();
    // The tick timer's period, kTickMillis unless set otherwise (UI thread).
    // 0: no clock drives the timer, each tick is one call of Tick(), so
    // that a test moves the link's time-outs on at its own pace.
    void SetTickMillis(int nMillis);
    int TickMillis() const { return m_nTickMillis; }
    // One tick of timer 2000 as its firing would bring it; nothing while
    // the timer is stopped (UI thread).
    void Tick();
    bool IsTickTimerRunning() const;

    // Timers of the view's window, by our own ids (UI thread). Starting a
    // running id restarts its period.
    void SetTimer(int nIdEvent, int nMillis);
    void KillTimer(int nIdEvent);
    bool IsTimerRunning(int nIdEvent) const;

    // Set by CTextDoc::SetView.
    void SetDocument(CTextDoc* pDocument);
    COxilumeDoc* GetDocument() const;

    // Initial update: runs at every new or opened document.
    virtual void OnInitialUpdate();
    QMargins PrintMarginsTwips() const { return m_marginsPrint; }

    // Printing (ViewPrint.cpp, with CLogPrinter): the commands 57607 with the
    // Print dialog, 57608 at once, 57609 print preview. No menu reaches them;
    // the command line's print flags use 57608. True when the pages went out.
    bool OnFilePrint();
    bool OnFilePrintDirect();
    void OnFilePrintPreview();
    // The log as one job of the request's kind (the command line's print).
    bool PrintLog(const CLogPrinter::SRequest& request);

    // The wrap model behind LineCount(); exposed for tests and benchmarks.
    CWrapModel& WrapModel() { return *m_pWrap; }

protected:
    // Timer handling for every timer of the view's window: 2000 counts a
    // tick. Overrides should call the base.
    virtual void OnTimer(int nIdEvent);
    void timerEvent(QTimerEvent* pEvent) override;
    // Copy and drag take a long line whole: the view's own breaks of it
    // are left out.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void ReplaceSelection(const char* pData, qsizetype nSize);
    void ApplyLineEnds(int nFirstBlock, const std::vector<std::uint8_t>& vecEnds, int nTailState);

    CWrapModel* m_pWrap = nullptr;
    bool m_bScrollDeferred = false;
    bool m_bScrollOwed = false;
    void ScrollCaretIntoView();
    // The block ReadLine() laid out last: printing reads its lines in turn.
    struct CReadCache
    {
        int nGeneration = -1;
        QString strText;
        std::vector<std::pair<int, int>> vecLines;
    } m_readCache;
    QPointer<CTextDoc> m_pDocument;
    std::map<int, QBasicTimer> m_mapTimers;
    // Asks the UI thread to bring the timer to the last wish. Only one
    // request is queued at a time, and only while the timer is not armed: a
    // download re-arms and stops it at every byte, and a queued call per
    // byte would keep waking the UI thread.
    void RequestTickTimer();
    void RunTickTimer(bool bRun);

private slots:
    // The UI thread's half of RequestTickTimer. Invoked by name: a queued
    // functor would be written on the worker and read here behind Qt's own
    // (uninstrumented) event-queue lock, which the race checker cannot see.
    void ApplyTickRequest();

private:
    // A restart or a stop of the running tick timer from another thread,
    // taken up when the timer next fires: it then waits out the rest of the
    // new period, or ends, instead of counting. A download stops and
    // restarts the timer at every byte; a queued call each time would wake
    // the UI thread once a byte. True when the firing does not count.
    bool TakeTickRestart();
    // Timer 2000 started (true) or stopped.
    void NoteTickTimer(bool bRunning);

    // The last wish, from whichever thread (written under m_mutexTick).
    std::atomic<bool> m_bTickWanted{false};
    std::atomic<bool> m_bTickRequestQueued{false};
    std::mutex m_mutexTick;
    bool m_bTickArmed = false;             // timer 2000 runs (under m_mutexTick)
    std::int64_t m_nTickRestartNanos = 0;  // steady clock of a pending restart, 0: none (under m_mutexTick)
    bool m_bTickShortened = false;         // UI thread: the running period is the rest of a restarted one
    int m_nTickMillis = kTickMillis;       // UI thread; 0: ticks by hand
    bool m_bTickRunning = false;           // UI thread: timer 2000 runs, with or without a clock
    bool m_bKeepTickWish = false;          // UI thread: timer 2000 set or killed for a wish already made
    QMargins m_marginsPrint;
};
