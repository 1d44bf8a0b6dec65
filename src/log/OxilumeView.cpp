#include "log/OxilumeView.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimerEvent>
#include <chrono>

#include "log/LogCodec.h"
#include "log/OxilumeDoc.h"
#include "log/WrapModel.h"

namespace
{
// A fixed-pitch font keeps the columns of the log lines aligned and lets the
// line count group blocks by shape (see CWrapModel).
QFont LogFont()
{
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(10);
    font.setKerning(false);
    return font;
}
}  // namespace

COxilumeView::COxilumeView(QWidget* pParent) : QPlainTextEdit(pParent)
{
    // EM_REPLACESEL without undo; an undo stack would also keep a copy of
    // every line a long session appends.
    document()->setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFont(LogFont());
    // The scroll bars repaint with every frame of a burst of lines. Their
    // containers fill their own background (the colour the window behind
    // them paints there anyway), so a repaint stops there instead of
    // climbing to this frame and the main window.
    for (QScrollBar* pBar : {verticalScrollBar(), horizontalScrollBar()})
        if (QWidget* pContainer = pBar->parentWidget(); pContainer && pContainer != this)
            pContainer->setAutoFillBackground(true);
    m_pWrap = new CWrapModel(document(), this);
}

COxilumeView::~COxilumeView() = default;

void COxilumeView::SetDocument(CTextDoc* pDocument)
{
    m_pDocument = pDocument;
}

COxilumeDoc* COxilumeView::GetDocument() const
{
    return qobject_cast<COxilumeDoc*>(m_pDocument.data());
}

void COxilumeView::ScrollToEnd()
{
    QTextCursor cursor = textCursor();
    // After an append the caret stands at the end already; setting it again
    // would lay out the last line for nothing.
    if (cursor.hasSelection() || !cursor.atEnd())
    {
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
    }
    ScrollCaretIntoView();
}

void COxilumeView::ScrollCaretIntoView()
{
    if (m_bScrollDeferred)
        m_bScrollOwed = true;
    else
        ensureCursorVisible();
}

void COxilumeView::DeferScrolling(bool bDefer)
{
    if (bDefer == m_bScrollDeferred)
        return;
    m_bScrollDeferred = bDefer;
    // The widget answers each size change of the document by laying out the
    // bottom screenful again to size its scroll bar; within a burst that is
    // done once, at its end.
    QAbstractTextDocumentLayout* pLayout = document()->documentLayout();
    pLayout->blockSignals(bDefer);
    if (bDefer)
        return;
    emit pLayout->documentSizeChanged(pLayout->documentSize());
    if (m_bScrollOwed)
    {
        m_bScrollOwed = false;
        ensureCursorVisible();
    }
}

void COxilumeView::InsertText(const QByteArray& baText)
{
    ReplaceSelection(baText.constData(), baText.size());
}

void COxilumeView::InsertText(const std::string& strText)
{
    ReplaceSelection(strText.data(), qsizetype(strText.size()));
}

void COxilumeView::InsertText(const char* pszText)
{
    ReplaceSelection(pszText, pszText ? qsizetype(qstrlen(pszText)) : 0);
}

void COxilumeView::ReplaceSelection(const char* pData, qsizetype nSize)
{
    QTextCursor cursor = textCursor();
    if (nSize == 0 && !cursor.hasSelection())
        return;
    std::vector<std::uint8_t> vecEnds;
    QTextDocument* pDoc = document();
    // The text continues the line it lands in: a long line keeps being
    // broken for the view however it arrives.
    const qsizetype nColumn = cursor.selectionStart() - pDoc->findBlock(cursor.selectionStart()).position();
    const QString strText = CLogCodec::Decode(pData, nSize, vecEnds, nColumn);
    const int nFirstBlock = pDoc->findBlock(cursor.selectionStart()).blockNumber();
    // The line end after the selection survives the replacement and ends the
    // last line of the inserted text.
    const int nTailState = pDoc->findBlock(cursor.selectionEnd()).userState();
    // One edit of the document: its listeners hear of it once, with the
    // line ends in place, and the caret's column is not worked out (which
    // lays the new line out) until something asks for it.
    QTextCursor edit(pDoc);
    edit.beginEditBlock();
    // The widget's own cursor, so it ends after the text.
    insertPlainText(strText);
    ApplyLineEnds(nFirstBlock, vecEnds, nTailState);
    edit.endEditBlock();
    // As the edit control does on a replacement, the caret stays in view, so
    // an appended line is seen.
    ScrollCaretIntoView();
}

void COxilumeView::ApplyLineEnds(int nFirstBlock, const std::vector<std::uint8_t>& vecEnds, int nTailState)
{
    QTextBlock block = document()->findBlockByNumber(nFirstBlock);
    for (std::uint8_t byEnd : vecEnds)
    {
        if (!block.isValid())
            return;
        block.setUserState(byEnd);
        block = block.next();
    }
    if (block.isValid())
        block.setUserState(nTailState);
}

void COxilumeView::ClearLog()
{
    const bool bHadText = !document()->isEmpty();
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::Document);
    setTextCursor(cursor);
    ensureCursorVisible();
    cursor.removeSelectedText();
    document()->firstBlock().setUserState(-1);
    setTextCursor(cursor);
    if (bHadText)
        SetModified(true);
}

int COxilumeView::LineCount()
{
    return m_pWrap->LineCount();
}

QString COxilumeView::ReadLine(int nIndex)
{
    QTextBlock block;
    int nLineInBlock = 0;
    if (!m_pWrap->Locate(nIndex, block, nLineInBlock))
        return QString();
    const QString strBlock = block.text();
    CReadCache& cache = m_readCache;
    if (cache.nGeneration != m_pWrap->Generation() || cache.strText != strBlock)
    {
        cache.vecLines = m_pWrap->LayoutLines(strBlock);
        cache.nGeneration = m_pWrap->Generation();
        cache.strText = strBlock;
    }
    if (cache.vecLines.empty())
        return QString();
    const auto& line = cache.vecLines[size_t(std::min<int>(nLineInBlock, int(cache.vecLines.size()) - 1))];
    return strBlock.mid(line.first, line.second);
}

QMimeData* COxilumeView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return QPlainTextEdit::createMimeDataFromSelection();
    const int nStart = cursor.selectionStart();
    const int nEnd = cursor.selectionEnd();
    QString strText;
    for (QTextBlock block = document()->findBlock(nStart); block.isValid() && block.position() <= nEnd;
         block = block.next())
    {
        const int nFrom = std::max(nStart, block.position()) - block.position();
        const int nTo = std::min(nEnd, block.position() + block.length() - 1) - block.position();
        strText += block.text().mid(nFrom, nTo - nFrom);
        if (block.position() + block.length() - 1 < nEnd && block.userState() != CLogCodec::kNone)
            strText += QLatin1Char('\n');
    }
    auto* pData = new QMimeData;
    pData->setText(strText);
    return pData;
}

void COxilumeView::SetReadOnly(bool bReadOnly)
{
    setReadOnly(bReadOnly);
    if (bReadOnly)
    {
        // Read-only still lets the user select and copy with the keyboard.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

QByteArray COxilumeView::GetTextBytes() const
{
    QByteArray baText;
    const QTextDocument* pDoc = document();
    baText.reserve(pDoc->characterCount() + pDoc->blockCount());
    for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next())
    {
        CLogCodec::EncodeLine(block.text(), baText);
        if (block.next().isValid())
            baText.append(CLogCodec::LineEndBytes(block.userState()));
    }
    return baText;
}

void COxilumeView::SetTextBytes(const QByteArray& baText)
{
    const bool bModified = IsModified();
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::Document);
    setTextCursor(cursor);
    ReplaceSelection(baText.constData(), baText.size());
    document()->lastBlock().setUserState(-1);
    cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
    SetModified(bModified);
}

bool COxilumeView::IsModified() const
{
    return document()->isModified();
}

void COxilumeView::SetModified(bool bModified)
{
    document()->setModified(bModified);
}

namespace
{
std::int64_t SteadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void COxilumeView::StartTickTimer()
{
    const bool bOwnThread = QThread::currentThread() == thread();
    {
        std::lock_guard<std::mutex> lock(m_mutexTick);
        m_bTickWanted.store(true);
        if (!bOwnThread && m_bTickArmed)
        {
            // Running: the new period starts now, and the timer learns of it
            // when it next fires. A stop just before is taken back.
            m_nTickRestartNanos = SteadyNanos();
            return;
        }
    }
    if (bOwnThread)
        RunTickTimer(true);
    else
        RequestTickTimer();
}

void COxilumeView::StopTickTimer()
{
    const bool bOwnThread = QThread::currentThread() == thread();
    {
        std::lock_guard<std::mutex> lock(m_mutexTick);
        m_bTickWanted.store(false);
        m_nTickRestartNanos = 0;
        // Running: the timer ends itself when it next fires, instead of
        // counting. A download stops and re-arms it at every byte; waking
        // this thread for each would cost it more than the download.
        if (!bOwnThread && m_bTickArmed)
            return;
    }
    if (bOwnThread)
        RunTickTimer(false);
    else
        RequestTickTimer();
}

void COxilumeView::RunTickTimer(bool bRun)
{
    // The wish is the caller's; starting or killing the clock here is not one.
    m_bKeepTickWish = true;
    if (bRun && m_nTickMillis > 0)
        SetTimer(kTickTimerId, m_nTickMillis);
    else
        KillTimer(kTickTimerId);
    m_bKeepTickWish = false;
    // By hand no window timer runs, yet the timer counts as running.
    m_bTickRunning = bRun;
}

void COxilumeView::SetTickMillis(int nMillis)
{
    m_nTickMillis = nMillis > 0 ? nMillis : 0;
    if (m_bTickRunning)
        RunTickTimer(true);
}

void COxilumeView::Tick()
{
    if (IsTickTimerRunning())
        OnTimer(kTickTimerId);
}

bool COxilumeView::IsTickTimerRunning() const
{
    // By hand there is no clock to arm: the last wish is the state at once,
    // so a tick given right after a worker started the timer counts even
    // before this thread has taken the start up.
    return (m_nTickMillis == 0 || m_bTickRunning) && m_bTickWanted.load();
}

void COxilumeView::RequestTickTimer()
{
    if (m_bTickRequestQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(this, "ApplyTickRequest", Qt::QueuedConnection);
}

void COxilumeView::ApplyTickRequest()
{
    // Cleared before the wish is read, so a wish made after this point
    // queues a call of its own, or finds the timer armed and is taken up
    // when it fires.
    m_bTickRequestQueued.store(false);
    RunTickTimer(m_bTickWanted.load());
}

void COxilumeView::NoteTickTimer(bool bRunning)
{
    // A new period or none: a restart still pending belongs to the old one.
    std::lock_guard<std::mutex> lock(m_mutexTick);
    m_bTickArmed = bRunning;
    m_nTickRestartNanos = 0;
    m_bTickShortened = false;
    if (!m_bKeepTickWish)
    {
        // Timer 2000 set or killed by its id: that is the wish now.
        m_bTickWanted.store(bRunning);
        m_bTickRunning = bRunning;
    }
}

void COxilumeView::SetTimer(int nIdEvent, int nMillis)
{
    if (nIdEvent == kTickTimerId)
        NoteTickTimer(true);
    m_mapTimers[nIdEvent].start(nMillis, Qt::PreciseTimer, this);
}

void COxilumeView::KillTimer(int nIdEvent)
{
    if (nIdEvent == kTickTimerId)
        NoteTickTimer(false);
    auto it = m_mapTimers.find(nIdEvent);
    if (it != m_mapTimers.end())
        m_mapTimers.erase(it);  // QBasicTimer stops as it goes
}

bool COxilumeView::IsTimerRunning(int nIdEvent) const
{
    // A stop the running timer has not taken up yet counts as done.
    if (nIdEvent == kTickTimerId && !m_bTickWanted.load())
        return false;
    auto it = m_mapTimers.find(nIdEvent);
    return it != m_mapTimers.end() && it->second.isActive();
}

bool COxilumeView::TakeTickRestart()
{
    std::int64_t nRestart = 0;
    {
        // Decided under the lock together with m_bTickArmed: a start from
        // another thread either comes first and takes the stop back, or finds
        // the timer stopped and asks for a new one.
        std::lock_guard<std::mutex> lock(m_mutexTick);
        if (!m_bTickWanted.load())
        {
            m_bTickArmed = false;
            nRestart = -1;
        }
        else
        {
            nRestart = m_nTickRestartNanos;
            m_nTickRestartNanos = 0;
        }
    }
    if (nRestart < 0)
    {
        RunTickTimer(false);
        return true;
    }
    const std::int64_t nPeriodNanos = std::int64_t(m_nTickMillis) * 1000000;
    const std::int64_t nLeft = nRestart + nPeriodNanos - SteadyNanos();
    QBasicTimer& timer = m_mapTimers[kTickTimerId];
    if (nRestart != 0 && nLeft > 0)
    {
        timer.start(int((nLeft + 999999) / 1000000), Qt::PreciseTimer, this);
        m_bTickShortened = true;
        return true;
    }
    if (m_bTickShortened)
    {
        // The restarted period is over: back to whole periods.
        timer.start(m_nTickMillis, Qt::PreciseTimer, this);
        m_bTickShortened = false;
    }
    return false;
}

void COxilumeView::timerEvent(QTimerEvent* pEvent)
{
    for (const auto& [nIdEvent, timer] : m_mapTimers)
    {
        if (timer.timerId() == pEvent->timerId())
        {
            if (nIdEvent == kTickTimerId && TakeTickRestart())
                break;
            OnTimer(nIdEvent);
            break;
        }
    }
    // Every timer message goes on to the widget's own handling as well.
    QPlainTextEdit::timerEvent(pEvent);
}

void COxilumeView::OnTimer(int nIdEvent)
{
    if (nIdEvent == kTickTimerId)
        m_nTicks.fetch_add(1);
}

void COxilumeView::OnInitialUpdate()
{
    m_marginsPrint = QMargins(kPrintMarginTwips, kPrintMarginTwips, kPrintMarginTwips, kPrintMarginTwips);
}
