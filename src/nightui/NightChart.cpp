/*
 * Qt widget that charts one session chosen from a combo box. It shows SpO2 on the left axis, pulse
 * on the right, a dashed 90 % line and a shaded band over each 3-point desaturation, plus a
 * summary line and a read-out of the values under the pointer. SetSessions takes the sessions, and
 * ShowSession computes the metrics and 1 s grids for the chosen one. Every change of time range or
 * plot size reruns Decimate, which redraws both curves from per-pixel columns and splits them into
 * extra line series at gaps. The time axis holds milliseconds.
 */
#include "NightChart.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <cmath>

#include "NightChartView.h"
#include "night/NightDecimate.h"
#include "night/NightExport.h"
#include "night/NightTime.h"

namespace
{
// Fixed range of the pulse axis in bpm.
const int kPulseLow = 30, kPulseHigh = 180;
// More stretches than this in view are joined in the last segment.
const std::size_t kMaxSegments = 200;

// Prefix counts of missing samples: for [95, -1, -1, 96] it returns [0, 0, 1, 2, 2], and out[b] -
// out[a] is the number missing in [a, b).
std::vector<std::int64_t> MissingBefore(const std::vector<int>& vec)
{
    std::vector<std::int64_t> vecOut(vec.size() + 1, 0);
    for (std::size_t i = 0; i < vec.size(); ++i)
        vecOut[i + 1] = vecOut[i] + (vec[i] == kNightMissing ? 1 : 0);
    return vecOut;
}

// Combo entry made of the 1-based number, the first reading's time with a space for the T, and the
// kind; it needs a non-empty session.
QString SessionName(int n, const CNightSession& s)
{
    return QStringLiteral("%1: %2 %3")
        .arg(n + 1)
        .arg(QString::fromStdString(CNightTime::Iso(s.m_vecReadings.front().m_nTime)).replace('T', ' '))
        .arg(s.m_eKind == ENightKind::Stored ? QStringLiteral("(stored)") : QStringLiteral("(live)"));
}
}  // namespace

CNightChart::CNightChart(QWidget* pParent) : QWidget(pParent)
{
    m_pPicker = new QComboBox(this);
    m_pPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_pSummary = new QLabel(this);
    m_pReadOut = new QLabel(this);
    m_pReadOut->setMinimumWidth(m_pReadOut->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00  SpO2 100 %  Pulse 250 bpm  ")));

    m_pChart = new QChart();
    m_pChart->legend()->hide();
    m_pChart->setMargins(QMargins(4, 4, 4, 4));
    m_pSpo2 = new QLineSeries(m_pChart);
    m_pSpo2->setColor(QColor(0, 70, 200));
    m_pPulse = new QLineSeries(m_pChart);
    m_pPulse->setColor(QColor(200, 30, 30));
    m_pNinety = new QLineSeries(m_pChart);
    QPen ninety(QColor(0, 70, 200), 1, Qt::DashLine);
    m_pNinety->setPen(ninety);
    m_pEventTop = new QLineSeries(m_pChart);
    // The band's outline is m_pEventTop, which ShowSession fills with rectangles from 0 to 100 %.
    m_pEvents = new QAreaSeries(m_pEventTop);
    m_pEvents->setBrush(QColor(255, 170, 60, 110));
    m_pEvents->setPen(Qt::NoPen);

    m_pAxisTime = new QDateTimeAxis(m_pChart);
    m_pAxisTime->setFormat(QStringLiteral("HH:mm:ss"));
    m_pAxisTime->setTickCount(7);
    m_pAxisSpo2 = new QValueAxis(m_pChart);
    m_pAxisSpo2->setRange(50, 100);
    m_pAxisSpo2->setLabelFormat(QStringLiteral("%d"));
    m_pAxisSpo2->setTitleText(QStringLiteral("SpO2 %"));
    m_pAxisSpo2->setLabelsColor(QColor(0, 70, 200));
    m_pAxisPulse = new QValueAxis(m_pChart);
    m_pAxisPulse->setRange(kPulseLow, kPulseHigh);
    m_pAxisPulse->setLabelFormat(QStringLiteral("%d"));
    m_pAxisPulse->setTitleText(QStringLiteral("Pulse bpm"));
    m_pAxisPulse->setLabelsColor(QColor(200, 30, 30));
    m_pAxisSpo2->setTickCount(6);
    m_pAxisPulse->setTickCount(6);
    m_pChart->addAxis(m_pAxisTime, Qt::AlignBottom);
    m_pChart->addAxis(m_pAxisSpo2, Qt::AlignLeft);
    m_pChart->addAxis(m_pAxisPulse, Qt::AlignRight);
    // The band first, so that the curves are drawn over it.
    for (QAbstractSeries* pSeries : {static_cast<QAbstractSeries*>(m_pEvents), static_cast<QAbstractSeries*>(m_pNinety),
                                     static_cast<QAbstractSeries*>(m_pPulse), static_cast<QAbstractSeries*>(m_pSpo2)})
    {
        m_pChart->addSeries(pSeries);
        pSeries->attachAxis(m_pAxisTime);
        pSeries->attachAxis(pSeries == m_pPulse ? m_pAxisPulse : m_pAxisSpo2);
    }
    // Each curve starts as a single segment; Fill adds more when gaps split it.
    m_vecSpo2Segments = {m_pSpo2};
    m_vecPulseSegments = {m_pPulse};

    m_pView = new CNightChartView(m_pChart, this);
    m_pView->setMinimumSize(300, 200);

    QHBoxLayout* pTop = new QHBoxLayout;
    pTop->addWidget(new QLabel(QStringLiteral("Session:"), this));
    pTop->addWidget(m_pPicker);
    pTop->addWidget(m_pSummary, 1);
    pTop->addWidget(m_pReadOut);
    QVBoxLayout* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(2, 2, 2, 2);
    pLayout->addLayout(pTop);
    pLayout->addWidget(m_pView, 1);

    // Picking an entry selects the session, any range or plot-area change redraws the curves, and
    // pointer moves update the read-out.
    connect(m_pPicker, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int n) { SelectSession(n); });
    connect(m_pAxisTime, &QDateTimeAxis::rangeChanged, this, [this]() { Decimate(); });
    connect(m_pChart, &QChart::plotAreaChanged, this, [this]() { Decimate(); });
    connect(m_pView, &CNightChartView::PointerMoved, this, &CNightChart::ShowValuesAt);
    connect(m_pView, &CNightChartView::ResetZoom, this, &CNightChart::ResetZoom);
    // Sets up the axes and series before any session arrives.
    ShowSession(false);
}

// Converts seconds from the session start to axis milliseconds; Seconds is its inverse.
double CNightChart::AxisValue(double dSeconds) const
{
    return m_dStartMs + dSeconds * 1000.0;
}

double CNightChart::Seconds(double dAxisValue) const
{
    return (dAxisValue - m_dStartMs) / 1000.0;
}

void CNightChart::SetSessions(const std::vector<CNightSession>& vecSessions)
{
    // The selected index still holds the same session if its first reading time is unchanged; the
    // old vector is read before it is replaced.
    const bool bSame = m_nSession >= 0 && m_nSession < static_cast<int>(vecSessions.size()) &&
                       vecSessions[m_nSession].m_vecReadings.front().m_nTime ==
                           m_vecSessions[m_nSession].m_vecReadings.front().m_nTime;
    const int nOld = m_nSession;
    m_vecSessions = vecSessions;
    {
        // Signals are blocked so that rebuilding the list does not reach SelectSession and reset
        // m_bFollowNewest.
        const QSignalBlocker block(m_pPicker);
        m_pPicker->clear();
        for (std::size_t i = 0; i < m_vecSessions.size(); ++i)
            m_pPicker->addItem(SessionName(static_cast<int>(i), m_vecSessions[i]));
        // The newest session is followed until the user picks an older one.
        if (!bSame || m_bFollowNewest)
            m_nSession = m_vecSessions.empty() ? -1 : static_cast<int>(m_vecSessions.size()) - 1;
        m_pPicker->setCurrentIndex(m_nSession);
    }
    // The zoom is kept only when the same session is still shown.
    ShowSession(bSame && m_nSession == nOld);
}

void CNightChart::SelectSession(int nIndex)
{
    if (nIndex < 0 || nIndex >= static_cast<int>(m_vecSessions.size()))
        return;
    m_nSession = nIndex;
    // Picking the last entry resumes following new sessions.
    m_bFollowNewest = nIndex + 1 == static_cast<int>(m_vecSessions.size());
    if (m_pPicker->currentIndex() != nIndex)
    {
        const QSignalBlocker block(m_pPicker);
        m_pPicker->setCurrentIndex(nIndex);
    }
    ShowSession(false);
}

void CNightChart::ShowSession(bool bKeepRange)
{
    // The range in view before the update, in session seconds.
    const double dFrom = Seconds(m_pAxisTime->min().toMSecsSinceEpoch());
    const double dTo = Seconds(m_pAxisTime->max().toMSecsSinceEpoch());
    // A view showing the whole session is not kept, so growing live data stays fully visible.
    const bool bWasWhole = m_metrics.m_nDuration > 0 && dFrom <= 0 && dTo >= static_cast<double>(m_metrics.m_nDuration);
    if (m_nSession < 0)
    {
        m_metrics = CNightMetrics();
        m_vecSpo2.clear();
        m_vecPulse.clear();
        m_vecSpo2Missing.clear();
        m_vecPulseMissing.clear();
        m_pSummary->setText(QStringLiteral("No readings in the log."));
    }
    else
    {
        const CNightSession& session = m_vecSessions[m_nSession];
        m_metrics = CNightAnalysis::Compute(session);
        m_vecSpo2 = CNightAnalysis::Resample(session, false);
        m_vecPulse = CNightAnalysis::Resample(session, true);
        m_vecSpo2Missing = MissingBefore(m_vecSpo2);
        m_vecPulseMissing = MissingBefore(m_vecPulse);
        int y, mo, d, h, mi, s;
        CNightTime::ToCivil(m_metrics.m_nStart, y, mo, d, h, mi, s);
        // The log's times are the device's clock: shown as they are.
        m_dStartMs = static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch());
        const CNightMetrics& m = m_metrics;
        m_pSummary->setText(
            m.m_bHasSpo2
                ? QStringLiteral("  mean %1 %  nadir %2 %  T90 %3 %  ODI3 %4/h  ODI4 %5/h")
                      .arg(QString::fromStdString(CNightExport::Number(m.m_dSpo2Mean)))
                      .arg(m.m_nSpo2Min)
                      .arg(QString::fromStdString(CNightExport::Number(m.m_dT90)))
                      .arg(QString::fromStdString(CNightExport::Number(m.m_dOdi3)))
                      .arg(QString::fromStdString(CNightExport::Number(m.m_dOdi4)))
                : QStringLiteral("  no valid SpO2"));
    }
    // At least 1 s, so a single-reading session still gets a non-empty range.
    const double dEnd = std::max<double>(1.0, static_cast<double>(m_metrics.m_nDuration));
    QList<QPointF> listBand;
    for (const CDesatEvent& ev : m_metrics.m_vecEvents3)
    {
        const double x0 = AxisValue(static_cast<double>(ev.m_nStart - m_metrics.m_nStart));
        const double x1 = AxisValue(static_cast<double>(ev.m_nStart - m_metrics.m_nStart + ev.m_nDuration));
        // Four points per event trace a rectangle from 0 to 100 over [start, start + duration].
        listBand << QPointF(x0, 0) << QPointF(x0, 100) << QPointF(x1, 100) << QPointF(x1, 0);
    }
    m_pEventTop->replace(listBand);
    m_pNinety->replace(QList<QPointF>{QPointF(AxisValue(0), 90), QPointF(AxisValue(dEnd), 90)});

    // Blocks the rangeChanged handler while setRange runs, so the curves are decimated only once,
    // below.
    m_bDecimating = true;  // one decimation after the range is set
    if (bKeepRange && !bWasWhole && dTo > dFrom)
        m_pAxisTime->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(AxisValue(dFrom))),
                              QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(AxisValue(dTo))));
    else
        m_pAxisTime->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(AxisValue(0))),
                              QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(AxisValue(dEnd))));
    m_bDecimating = false;
    Decimate();
}

void CNightChart::ResetZoom()
{
    // Clears any chart zoom, then shows the whole session again.
    m_pChart->zoomReset();
    ShowSession(false);
}

std::vector<QLineSeries*> CNightChart::Spo2Segments() const
{
    return m_vecSpo2Segments;
}

void CNightChart::Fill(std::vector<QLineSeries*>& vecSegments, const std::vector<int>& vecSeries,
                       const std::vector<std::int64_t>& vecMissing, double dFrom, double dTo, int nColumns)
{
    std::vector<QList<QPointF>> vecLists(1);
    // One column beyond each edge, so the line runs to the border.
    const double dStep = (dTo - dFrom) / nColumns;
    const CDecimatedColumn* pPrev = nullptr;
    const std::vector<CDecimatedColumn> vecCols = CNightDecimate::Columns(vecSeries, dFrom - dStep, dTo + dStep, nColumns + 2);
    for (const CDecimatedColumn& col : vecCols)
    {
        // A missing second between two columns breaks the line there.
        if (pPrev && vecMissing[static_cast<std::size_t>(col.m_nFirst)] > vecMissing[static_cast<std::size_t>(pPrev->m_nLast + 1)] &&
            vecLists.size() < kMaxSegments)
            vecLists.emplace_back();
        const double x = AxisValue(col.m_dTime);
        // Max then min gives a vertical stroke per column, so spikes survive decimation; a flat
        // column adds one point.
        vecLists.back() << QPointF(x, col.m_nMax);
        if (col.m_nMin != col.m_nMax)
            vecLists.back() << QPointF(x, col.m_nMin);
        pPrev = &col;
    }
    QLineSeries* pFirst = vecSegments.front();
    // Extra segments copy the first one's pen and axes and stay in the chart from then on.
    while (vecSegments.size() < vecLists.size())
    {
        QLineSeries* pSeries = new QLineSeries(m_pChart);
        pSeries->setPen(pFirst->pen());
        m_pChart->addSeries(pSeries);
        pSeries->attachAxis(m_pAxisTime);
        pSeries->attachAxis(pFirst == m_pPulse ? m_pAxisPulse : m_pAxisSpo2);
        vecSegments.push_back(pSeries);
    }
    // Segments beyond the current need are emptied, not removed.
    for (std::size_t i = 0; i < vecSegments.size(); ++i)
        vecSegments[i]->replace(i < vecLists.size() ? vecLists[i] : QList<QPointF>());
}

void CNightChart::Decimate()
{
    // Returns at once while a range update or Fill is under way.
    if (m_bDecimating)
        return;
    const double dFrom = Seconds(m_pAxisTime->min().toMSecsSinceEpoch());
    const double dTo = Seconds(m_pAxisTime->max().toMSecsSinceEpoch());
    // One column per pixel of plot width, with at least 50.
    const int nColumns = std::max(50, static_cast<int>(m_pChart->plotArea().width()));
    // New segments join the chart, which must not call back in here.
    m_bDecimating = true;
    Fill(m_vecPulseSegments, m_vecPulse, m_vecPulseMissing, dFrom, dTo, nColumns);
    Fill(m_vecSpo2Segments, m_vecSpo2, m_vecSpo2Missing, dFrom, dTo, nColumns);
    m_bDecimating = false;
}

void CNightChart::ShowValuesAt(double dAxisValue)
{
    if (std::isnan(dAxisValue) || m_nSession < 0)
    {
        m_pReadOut->clear();
        return;
    }
    // Rounds to the nearest second, so 12.6 s reads sample 13.
    const auto n = static_cast<std::int64_t>(std::floor(Seconds(dAxisValue) + 0.5));
    if (n < 0 || n >= static_cast<std::int64_t>(m_vecSpo2.size()))
    {
        m_pReadOut->clear();
        return;
    }
    const int nSpo2 = m_vecSpo2[static_cast<std::size_t>(n)];
    // m_vecPulse has the same length as m_vecSpo2, because both span the session's first to last
    // reading.
    const int nPulse = m_vecPulse[static_cast<std::size_t>(n)];
    const QString strNone = QStringLiteral("-");
    m_pReadOut->setText(QStringLiteral("%1  SpO2 %2 %  Pulse %3 bpm")
                            .arg(QString::fromStdString(CNightTime::ClockText(m_metrics.m_nStart + n)))
                            .arg(nSpo2 == kNightMissing ? strNone : QString::number(nSpo2))
                            .arg(nPulse == kNightMissing ? strNone : QString::number(nPulse)));
}
