/*
 * Turns the link's shared counters into one line of words and a progress bar in the status bar. A
 * 200 ms timer calls Sample, which reads the atomic fields of the document's CLinkStatus and link
 * block and the view's tick counter, then picks one state in a fixed order of priority: opening,
 * stopped or failed, waiting for the answer, memory download, the message after a download,
 * waiting for the first reading, and live. Show records the state and hands the text to
 * CElideLabel; DownloadText keeps a short history of (time, records) for the rate and the time
 * left. FitToBar caps the pane's width so the message pane keeps room.
 */
#include "app/LinkStatusPane.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "link/LinkStatus.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

namespace
{
// The worker's first q goes out this many ticks after the handshake answer.
constexpr int kFirstReadingTicks = 92;
// Turns the ticks still to go into whole seconds for the "first reading in" text.
constexpr int kTicksPerSecond = 10;
// A handshake has no time-out; after this long the pane says what to check.
constexpr qint64 kNoAnswerHintMillis = 3000;
// The rate is taken over this much of the recent past.
constexpr qint64 kRateWindowMillis = 3000;

// Minutes appear from one minute up, with seconds padded to two digits: 125 gives "2:05 left", 59
// gives "59 s left".
QString LeftText(qint64 nSeconds)
{
    if (nSeconds >= 60)
        return QStringLiteral("%1:%2 left").arg(nSeconds / 60).arg(nSeconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s left").arg(nSeconds);
}
}  // namespace

// A one-line text that shortens itself with an ellipsis instead of holding
// the window wide. A download changes the text a few times a second; a
// QLabel would ask the status bar to lay itself out at each change, and the
// status bar answers that by repainting itself whole. This one asks only
// when its text needs more room, or much less, than it has.
class CElideLabel : public QWidget
{
public:
    explicit CElideLabel(QWidget* pParent) : QWidget(pParent) { setMinimumWidth(1); }

    const QString& Text() const { return m_strText; }
    void SetText(const QString& strText)
    {
        // An unchanged text costs nothing: no tooltip, no geometry request, no repaint.
        if (strText == m_strText)
            return;
        m_strText = strText;
        setToolTip(strText);
        // Rounded up: the ellipsis comes in at a fraction of a pixel short.
        const int nWant = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(strText))) + 1;
        // The requested width grows at once but shrinks only below three quarters. With m_nRoom at
        // 200, a text needing 210 raises it to 210; one needing 160 keeps 200 (the limit is 150);
        // one needing 140 drops it to 140.
        if (nWant > m_nRoom || nWant < m_nRoom * 3 / 4)
        {
            m_nRoom = nWant;
            updateGeometry();
        }
        // Only this widget repaints; the status bar is asked for nothing unless the branch above
        // ran.
        update();
    }

    // m_nRoom starts at 0, so the hint is at least 1 pixel wide before any text is set.
    QSize sizeHint() const override { return QSize(std::max(1, m_nRoom), fontMetrics().height()); }
    // A minimum width of 1 lets the layout squeeze the label almost to nothing; paintEvent then
    // elides.
    QSize minimumSizeHint() const override { return QSize(1, fontMetrics().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect rc = contentsRect();
        // The text is elided against the width the label has now, so a narrow window shows
        // "Downloading 12 of…" rather than widening the bar.
        const QString strShown = fontMetrics().elidedText(m_strText, Qt::ElideRight, rc.width());
        painter.drawText(rc, Qt::AlignLeft | Qt::AlignVCenter, strShown);
    }

private:
    QString m_strText;
    int m_nRoom = 0;  // the width the text asks the bar for
};

CLinkStatusPane::CLinkStatusPane(COxilumeDoc& doc, COxilumeView& view, QWidget* pParent)
    : QWidget(pParent), m_doc(doc), m_view(view)
{
    setObjectName(QStringLiteral("LinkPane"));
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(6);
    m_pLabel = new CElideLabel(this);
    m_pLabel->setObjectName(QStringLiteral("LinkState"));
    pLayout->addWidget(m_pLabel, 1);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("LinkProgress"));
    m_pProgress->setTextVisible(false);
    m_pProgress->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
    m_pProgress->setMaximumHeight(fontMetrics().height());
    // Hidden until DownloadText shows it; Show hides it again in every other state.
    m_pProgress->hide();
    pLayout->addWidget(m_pProgress);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    // Without a parent there is no bar to follow, so the width is left uncapped.
    if (pParent)
    {
        pParent->installEventFilter(this);
        FitToBar();
    }

    // m_clock is the time base of the rate history; m_clockWaiting measures how long the handshake
    // has gone unanswered.
    m_clock.start();
    m_clockWaiting.start();
    m_timer.setInterval(kSampleMillis);
    connect(&m_timer, &QTimer::timeout, this, &CLinkStatusPane::Sample);
    m_timer.start();
    // Sampled once now so the pane has a text before the first timer tick.
    Sample();
}

bool CLinkStatusPane::eventFilter(QObject* pObject, QEvent* pEvent)
{
    // Only a resize of the status bar itself moves the cap; other watched events pass through
    // unchanged.
    if (pObject == parent() && pEvent->type() == QEvent::Resize)
        FitToBar();
    return QWidget::eventFilter(pObject, pEvent);
}

void CLinkStatusPane::FitToBar()
{
    auto* pBar = qobject_cast<QWidget*>(parent());
    if (!pBar)
        return;
    // The room the two text panes share: the bar less its fixed panes.
    int nRoom = pBar->width();
    // Direct children only: each visible one that is not a window, not this pane and not the
    // message pane is taken as fixed. With a bar of 800 pixels and three indicators of 50, the
    // room is 650 and the cap 357.
    for (QWidget* pOther : pBar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    {
        if (pOther != this && !pOther->isWindow() && pOther->isVisible() &&
            pOther->objectName() != QLatin1String("MessagePane"))
            nRoom -= pOther->width();
    }
    // Never below 1, so a bar narrower than its fixed panes still gives a valid maximum.
    setMaximumWidth(std::max(1, int(nRoom * kShareOfBar)));
}

QString CLinkStatusPane::Text() const
{
    return m_pLabel->Text();
}

void CLinkStatusPane::Show(EState eState, const QString& strText)
{
    m_eState = eState;
    m_pLabel->SetText(strText);
    // The progress bar belongs to Downloading only; showing it is left to DownloadText.
    if (eState != EState::Downloading)
    {
        if (m_pProgress->isVisible())
            m_pProgress->hide();
    }
}

QString CLinkStatusPane::DownloadText(int nDone, int nTotal)
{
    const qint64 nNow = m_clock.elapsed();
    // A count that went down means a new download, so the old history would give a false rate.
    if (m_history.empty() || m_history.back().second > nDone)
        m_history.clear();
    m_history.emplace_back(nNow, nDone);
    // At least two entries stay, so a span can always be measured; older ones go once they fall
    // outside the three-second window.
    while (m_history.size() > 2 && nNow - m_history.front().first > kRateWindowMillis)
        m_history.pop_front();

    QString strText = QStringLiteral("Downloading %1 of %2").arg(nDone).arg(nTotal);
    const qint64 nSpan = m_history.back().first - m_history.front().first;
    const int nGot = m_history.back().second - m_history.front().second;
    // The rate needs at least 900 ms of history and some progress. Over 2000 ms and 50 records it
    // is 25 records/s; with 250 of 500 done that leaves ceil(250 / 25) = 10 s.
    if (nSpan >= 900 && nGot > 0)
    {
        const double dRate = nGot * 1000.0 / double(nSpan);
        strText += QStringLiteral(" \u00b7 %1 records/s").arg(qRound(dRate));
        const qint64 nLeft = qint64(std::ceil(std::max(0, nTotal - nDone) / dRate));
        strText += QStringLiteral(" \u00b7 ") + LeftText(nLeft);
    }
    // Range and value are set only when they differ, so an unchanged sample does not repaint the
    // bar; the maximum is at least 1 so a total of 0 still gives a valid range.
    if (m_pProgress->maximum() != std::max(1, nTotal))
        m_pProgress->setRange(0, std::max(1, nTotal));
    // Clamped to the total, so a count that runs past it shows a full bar.
    if (m_pProgress->value() != std::min(nDone, nTotal))
        m_pProgress->setValue(std::min(nDone, nTotal));
    if (!m_pProgress->isVisible())
        m_pProgress->show();
    return strText;
}

void CLinkStatusPane::Sample()
{
    const CLinkStatus& st = m_doc.m_linkStatus;
    const CLinkInfo& link = m_doc.m_link;

    // A change in the worker count marks a new link, even when the same port is opened again.
    const int nWorkers = st.m_nWorkers.load();
    if (nWorkers != m_nWorkersSeen)
    {
        // A new link: what the pane knew of the last one is gone.
        m_nWorkersSeen = nWorkers;
        // Downloads that ended before this link started are not reported as ended now.
        m_nEndedSeen = st.m_nEndedAtStart.load();
        m_bWasDownloading = false;
        m_eAfterDownload = EState::Stopped;
        m_history.clear();
        m_clockWaiting.restart();
    }

    // Opening outranks every other state; restarting the waiting clock makes the no-answer hint
    // count from the end of opening.
    if (st.m_bOpening.load())
    {
        Show(EState::Opening, QStringLiteral("Opening %1\u2026").arg(QString::fromLocal8Bit(m_doc.m_strPort.c_str())));
        m_clockWaiting.restart();
        return;
    }
    if (link.IsStopped())
    {
        // Failed needs a worker that has run; a link that never started reads as stopped.
        if (nWorkers > 0 && st.m_bFailed.load())
            Show(EState::Failed, QStringLiteral("Connection failed \u2014 check the oximeter and its cable"));
        else
            Show(EState::Stopped, QStringLiteral("Link stopped"));
        return;
    }
    if (!st.m_bAnswered.load())
    {
        // For the first three seconds the plain wait text shows; after that the hint about the
        // oximeter.
        if (m_clockWaiting.elapsed() < kNoAnswerHintMillis)
            Show(EState::WaitingForAnswer, QStringLiteral("Waiting for the oximeter to answer\u2026"));
        else
            Show(EState::WaitingForAnswer,
                 QStringLiteral("Waiting for the oximeter: no answer yet \u2014 check that the oximeter is on"));
        return;
    }

    const int nEnded = st.m_nDownloadsEnded.load();
    if (link.IsMemoryMode())
    {
        // Marking the download as seen makes the first live-mode sample afterwards report how it
        // ended.
        m_bWasDownloading = true;
        m_eAfterDownload = EState::Stopped;
        const int nTotal = st.m_nRecordTotal.load();
        const int nDone = st.m_nRecordsDone.load();
        m_nLastTotal = nTotal;
        m_nLastDone = nDone;
        // A negative total means the oximeter has not yet said how many records it has; the
        // history is dropped so no rate is computed from the wait.
        if (nTotal < 0)
        {
            m_history.clear();
            Show(EState::DownloadRequested, QStringLiteral("Download: asking the oximeter for its records\u2026"));
            return;
        }
        const QString strText = DownloadText(nDone, nTotal);
        Show(EState::Downloading, strText);
        return;
    }

    // Live mode. A download that ended since the last look, whether the pane
    // saw it running or it was over between two looks.
    if (m_bWasDownloading || nEnded != m_nEndedSeen)
    {
        // The end counter moved and the last download was not marked stopped: it ran to its end,
        // with its record count. Any other case, including a download the pane saw running whose
        // end was not counted, reads as stopped.
        if (nEnded != m_nEndedSeen && !st.m_bLastDownloadStopped.load())
        {
            m_eAfterDownload = EState::DownloadEnded;
            m_nAfterRecords = st.m_nLastDownloadRecords.load();
        }
        else
        {
            m_eAfterDownload = EState::DownloadStopped;
        }
        m_bWasDownloading = false;
        m_nEndedSeen = nEnded;
        // The message after a download stays until the count of readings moves past this value.
        m_nReadingsAtAfter = st.m_nReadings.load();
        m_history.clear();
    }
    const int nReadings = st.m_nReadings.load();
    if (m_eAfterDownload != EState::Stopped && nReadings == m_nReadingsAtAfter)
    {
        if (m_eAfterDownload == EState::DownloadEnded)
            Show(EState::DownloadEnded, QStringLiteral("Download ended: %1 records").arg(m_nAfterRecords));
        else if (m_nLastTotal >= 0)
            Show(EState::DownloadStopped,
                 QStringLiteral("Download stopped at %1 of %2").arg(m_nLastDone).arg(m_nLastTotal));
        else
            Show(EState::DownloadStopped, QStringLiteral("Download stopped"));
        return;
    }
    // Readings have resumed, so the message about the download is dropped for good.
    m_eAfterDownload = EState::Stopped;

    if (nReadings == 0)
    {
        const int nTicks = m_view.m_nTicks.load();
        if (nTicks < kFirstReadingTicks)
        {
            // Rounded up: at 30 ticks, 62 remain and (62 + 9) / 10 gives 7 s, so the count never
            // shows 0 before the reading is due.
            const int nSeconds = (kFirstReadingTicks - nTicks + kTicksPerSecond - 1) / kTicksPerSecond;
            Show(EState::FirstReadingDue, QStringLiteral("Connected \u2014 first reading in %1 s").arg(nSeconds));
        }
        else
        {
            // The first reading is due but none has come yet.
            Show(EState::AskingForReadings, QStringLiteral("Connected \u2014 asking for readings\u2026"));
        }
        return;
    }
    // The last reading's time in milliseconds since the epoch, shown as local time of day.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(st.m_nLastReadingMs.load());
    Show(EState::Live, QStringLiteral("Live \u2014 last reading at %1").arg(when.toString(QStringLiteral("HH:mm:ss"))));
}
