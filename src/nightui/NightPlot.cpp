/*
 * Draws one session onto any QPainter within a given rectangle; the PDF report draws its chart
 * with it. Draw reserves margins for the axis numbers and shades the 3 % desaturations. It then
 * draws the grid with SpO2 labels left and the matching pulse labels right, the dashed 90 % line
 * and the clock labels. Last, it clips to the plot box and draws each resampled series through
 * DrawSeries. DrawSeries decimates to one min–max stroke per column and breaks the line where
 * missing seconds lie between columns.
 */
#include "NightPlot.h"

#include <QPainter>
#include <QPainterPath>

#include "night/NightDecimate.h"
#include "night/NightTime.h"

namespace
{
// Both scales span the same plot height, so each SpO2 grid line from 70 to 100 also carries a
// pulse value from 30 to 180.
const int kSpo2Low = 70, kSpo2High = 100;
const int kPulseLow = 30, kPulseHigh = 180;

void DrawSeries(QPainter& painter, const QRectF& plot, const std::vector<int>& vecSeries,
                double dSpan, int nLow, int nHigh, const QColor& color)
{
    // One column per device unit of plot width, at least one, over the span from 0 to dSpan
    // seconds.
    const int nColumns = std::max(1, static_cast<int>(plot.width()));
    const std::vector<CDecimatedColumn> vecCols = CNightDecimate::Columns(vecSeries, 0, dSpan, nColumns);
    const auto y = [&](int v) {
        // Values outside nLow to nHigh are pinned to the bottom or top edge rather than drawn
        // outside the box.
        const int c = std::clamp(v, nLow, nHigh);
        return plot.bottom() - (c - nLow) * plot.height() / (nHigh - nLow);
    };
    QPen pen(color);
    pen.setWidthF(std::max(1.0, plot.width() / 1500.0));
    painter.setPen(pen);
    const double dXPer = plot.width() / dSpan;
    // Missing seconds before each index: a missing second between two
    // columns breaks the line there.
    std::vector<std::int64_t> vecMissing(vecSeries.size() + 1, 0);
    for (std::size_t i = 0; i < vecSeries.size(); ++i)
        vecMissing[i + 1] = vecMissing[i] + (vecSeries[i] == kNightMissing ? 1 : 0);
    QPainterPath path;
    const CDecimatedColumn* pPrev = nullptr;
    for (const CDecimatedColumn& col : vecCols)
    {
        const double x = plot.left() + col.m_dTime * dXPer;
        // With the example above, a previous column ending at index 0 and this one starting at 3
        // compare vecMissing[3] = 2 with vecMissing[1] = 0, so the path jumps instead of joining.
        if (!pPrev || vecMissing[static_cast<std::size_t>(col.m_nFirst)] > vecMissing[static_cast<std::size_t>(pPrev->m_nLast + 1)])
            path.moveTo(x, y(col.m_nMax));
        else
            path.lineTo(x, y(col.m_nMax));
        path.lineTo(x, y(col.m_nMin));
        pPrev = &col;
    }
    painter.drawPath(path);
}
}  // namespace

void CNightPlot::Draw(QPainter& painter, const QRectF& rect, const CNightSession& session,
                      const CNightMetrics& metrics)
{
    painter.save();
    const QFontMetricsF fm(painter.font());
    const double dMargin = fm.horizontalAdvance(QStringLiteral("1000 ")) + fm.height() * 0.5;
    const QRectF plot = rect.adjusted(dMargin, fm.height() * 0.5, -dMargin, -fm.height() * 1.8);
    // At least one second, so a session with a single reading does not divide by zero.
    const double dSpan = std::max<double>(1.0, static_cast<double>(metrics.m_nDuration));
    const auto x = [&](std::int64_t t) { return plot.left() + (t - metrics.m_nStart) * plot.width() / dSpan; };

    // Desaturations (the 3 % rule) as shaded bands behind the curves.
    for (const CDesatEvent& ev : metrics.m_vecEvents3)
    {
        // At least one unit wide, so a very short event still shows as a band.
        const double x0 = x(ev.m_nStart), x1 = std::max(x0 + 1.0, x(ev.m_nStart + ev.m_nDuration));
        painter.fillRect(QRectF(x0, plot.top(), x1 - x0, plot.height()), QColor(255, 170, 60, 110));
    }

    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(plot);
    QPen gridPen(QColor(200, 200, 200), 0);
    const auto ySpo2 = [&](int v) { return plot.bottom() - (v - kSpo2Low) * plot.height() / (kSpo2High - kSpo2Low); };
    for (int v = kSpo2Low; v <= kSpo2High; v += 5)
    {
        painter.setPen(gridPen);
        painter.drawLine(QPointF(plot.left(), ySpo2(v)), QPointF(plot.right(), ySpo2(v)));
        painter.setPen(QColor(0, 70, 200));
        painter.drawText(QRectF(rect.left(), ySpo2(v) - fm.height() / 2, dMargin - fm.height() * 0.3, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
        // Worked: the grid line at SpO2 85 lies halfway up, so its pulse label is 30 + 15 * 150 /
        // 30 = 105.
        const int p = kPulseLow + (v - kSpo2Low) * (kPulseHigh - kPulseLow) / (kSpo2High - kSpo2Low);
        painter.setPen(QColor(200, 30, 30));
        painter.drawText(QRectF(plot.right() + fm.height() * 0.3, ySpo2(v) - fm.height() / 2, dMargin, fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(p));
    }
    QPen ninety(QColor(0, 70, 200), std::max(1.0, plot.width() / 800.0), Qt::DashLine);
    painter.setPen(ninety);
    painter.drawLine(QPointF(plot.left(), ySpo2(90)), QPointF(plot.right(), ySpo2(90)));

    // Clock times under the axis, about one label per 8 character widths.
    painter.setPen(Qt::black);
    const int nLabels = std::max(2, static_cast<int>(plot.width() / (fm.horizontalAdvance(QStringLiteral("00:00:00")) * 1.8)));
    for (int i = 0; i <= nLabels; ++i)
    {
        // Labels sit at even fractions of the span, truncated to whole seconds; the clamp below
        // keeps the first and last labels inside rect.
        const std::int64_t t = metrics.m_nStart + static_cast<std::int64_t>(dSpan * i / nLabels);
        const double xi = x(t);
        painter.drawLine(QPointF(xi, plot.bottom()), QPointF(xi, plot.bottom() + fm.height() * 0.3));
        const QString str = QString::fromStdString(CNightTime::ClockText(t));
        const double w = fm.horizontalAdvance(str);
        painter.drawText(QPointF(std::clamp(xi - w / 2, rect.left(), rect.right() - w), plot.bottom() + fm.height() * 1.4), str);
    }

    painter.setClipRect(plot);
    // The true resample goes on the pulse scale in red, the false one on the SpO2 scale in blue;
    // SpO2 is drawn last and so lies on top.
    DrawSeries(painter, plot, CNightAnalysis::Resample(session, true), dSpan, kPulseLow, kPulseHigh, QColor(200, 30, 30));
    DrawSeries(painter, plot, CNightAnalysis::Resample(session, false), dSpan, kSpo2Low, kSpo2High, QColor(0, 70, 200));
    painter.restore();
}
