// Chart refresh with 86,400 points (24 h at 1 s): new readings handed to the
// chart, decimated and painted, against a limit of 100 ms (a refresh that the
// user does not notice while zooming or while readings arrive). For scale,
// the same chart fed every point without decimation is timed in the same run.
// Ratios under 1 are within the limit.

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <algorithm>
#include <cstdio>

#include "log/MessageBox.h"
#include "log/OxilumeView.h"
#include "night/NightTime.h"
#include "nightui/NightDock.h"
#include "nightui/NightChart.h"
#include "nightui/NightChartView.h"

namespace
{
constexpr double kRefreshLimitMs = 100.0;

CNightSession Day()
{
    CNightSession s;
    std::int64_t t0 = 0;
    CNightTime::FromCivil(2023, 5, 7, 20, 0, 0, t0);
    for (int i = 0; i < 86400; ++i)
    {
        const int nPhase = i % 600;
        s.m_vecReadings.push_back({t0 + i, nPhase >= 300 && nPhase < 320 ? 91 : 96 + i % 3, 55 + i % 40});
    }
    return s;
}

double Ms(QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CNightChart chart;
    chart.resize(1000, 500);
    chart.show();
    QApplication::processEvents();
    const std::vector<CNightSession> vec = {Day()};

    double dRefresh = 1e9, dZoom = 1e9, dFull = 1e9;
    for (int nRun = 0; nRun < 5; ++nRun)
    {
        QElapsedTimer timer;
        timer.start();
        chart.SetSessions(vec);
        chart.ChartView()->grab();
        dRefresh = std::min(dRefresh, Ms(timer));

        timer.start();
        chart.ChartView()->ZoomAround(0.5, chart.ChartView()->chart()->plotArea().center().x());
        chart.ChartView()->grab();
        dZoom = std::min(dZoom, Ms(timer));
        chart.ResetZoom();
    }
    // Every point fed to the series, as a chart without decimation would.
    QList<QPointF> listAll;
    const std::vector<int> vecSeries = CNightAnalysis::Resample(vec[0], false);
    const double dStart = chart.Spo2Series()->at(0).x();
    for (std::size_t i = 0; i < vecSeries.size(); ++i)
        listAll << QPointF(dStart + double(i) * 1000.0, vecSeries[i]);
    for (int nRun = 0; nRun < 2; ++nRun)
    {
        QElapsedTimer timer;
        timer.start();
        chart.Spo2Series()->replace(listAll);
        chart.ChartView()->grab();
        dFull = std::min(dFull, Ms(timer));
    }
    // The dock's refresh while a download arrives: the whole log read back
    // from the view and parsed, then the chart as above.
    QByteArray baLog;
    {
        char szLine[128];
        for (std::size_t i = 0; i < vec[0].m_vecReadings.size(); ++i)
        {
            int y, mo, d, h, mi, s;
            const CNightReading& r = vec[0].m_vecReadings[i];
            CNightTime::ToCivil(r.m_nTime, y, mo, d, h, mi, s);
            std::snprintf(szLine, sizeof szLine, "(%zu/86400) 20%02d-%d-%d %2d:%02d:%02d Spo2: %d (%%) HR: %d (bpm) \r\n",
                          i + 1, y - 2000, mo, d, h, mi, s, r.m_nSpo2, r.m_nPulse);
            baLog += szLine;
        }
    }
    COxilumeView view;
    view.SetTextBytes(baLog);
    CMessageBox boxes;
    CNightDock dock(view, boxes, nullptr);
    dock.resize(1000, 500);
    QElapsedTimer timerFirst;
    timerFirst.start();
    dock.Refresh();
    dock.Chart()->ChartView()->grab();
    const double dDockFirst = Ms(timerFirst);
    dock.show();
    QApplication::processEvents();
    // Then one new line a refresh, as during a download.
    double dDock = 1e9;
    for (int nRun = 0; nRun < 5; ++nRun)
    {
        view.ScrollToEnd();
        view.InsertText("(86400/86400) 2023-5-8 20:00:00 Spo2: 96 (%) HR: 60 (bpm) \r\n");
        QElapsedTimer timer;
        timer.start();
        dock.Refresh();
        dock.Chart()->ChartView()->grab();
        dDock = std::min(dDock, Ms(timer));
    }

    std::printf("points 86400, series points after decimation %lld\n",
                static_cast<long long>(chart.PulseSeries()->count()));
    std::printf("refresh (metrics, decimation, paint)               %.1f ms  ratio %.3f of %.0f ms\n", dRefresh,
                dRefresh / kRefreshLimitMs, kRefreshLimitMs);
    std::printf("zoom step (decimation, paint)                      %.1f ms  ratio %.3f of %.0f ms\n", dZoom,
                dZoom / kRefreshLimitMs, kRefreshLimitMs);
    std::printf("all 86400 points fed and painted (same run)        %.1f ms  decimated refresh is %.3f of it\n", dFull,
                dRefresh / dFull);
    std::printf("dock, first look at an 86,400-line log (read, parse, chart)  %.1f ms  ratio %.3f of %.0f ms\n",
                dDockFirst, dDockFirst / kRefreshLimitMs, kRefreshLimitMs);
    std::printf("dock refresh after a new line at 86,400 (read, parse, chart) %.1f ms  ratio %.3f of %.0f ms\n",
                dDock, dDock / kRefreshLimitMs, kRefreshLimitMs);
    return 0;
}
