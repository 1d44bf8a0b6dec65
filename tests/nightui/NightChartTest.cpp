/*
 * Qt Test cases for the night chart and its dock. Sessions come either from LongNight or from log
 * text built with the log-maker helpers and parsed by CNightParser, and they reach the chart
 * through CNightChart::SetSessions. The chart tests check decimation against the plot width, event
 * shading, zooming, key panning, the session picker, the read-out and curve breaks at gaps. The
 * dock tests install CNightDock into a main window with File and View menus, then feed the
 * COxilumeView log to check deferred refreshes, incremental reading, Clear Screen and the exports.
 * The exports run through a scripted prompter and a replaced path chooser, which is static and is
 * reset at the end.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include "NightLogMaker.h"
#include "ScriptedPrompter.h"
#include "log/MessageBox.h"
#include "log/OxilumeView.h"
#include "night/NightParser.h"
#include "nightui/NightChart.h"
#include "nightui/NightChartView.h"
#include "nightui/NightDock.h"

namespace
{
// 24 h at 1 s: 96 % with a 3 % dip every 10 min (144 dips).
CNightSession LongNight(std::int64_t t0)
{
    // Every reading is marked stored, so the chart treats the whole day as one downloaded session.
    CNightSession s;
    s.m_eKind = ENightKind::Stored;
    // One reading per second, 86400 in all: 144 cycles of 600 s.
    for (int i = 0; i < 86400; ++i)
    {
        // Within each cycle, phases 300, 301 and 302 give 95, 94 and 93, phases 303 to 314 hold
        // 92, phase 315 gives 94, and every other phase gives 96.
        const int nPhase = i % 600;
        int v = 96;
        if (nPhase >= 300 && nPhase < 303)
            v = 95 - (nPhase - 300);
        else if (nPhase >= 303 && nPhase < 315)
            v = 92;
        else if (nPhase == 315)
            v = 94;
        // The fields are time, SpO2 and pulse; the pulse runs 60 to 79 with phase % 20.
        s.m_vecReadings.push_back({t0 + i, v, 60 + nPhase % 20});
    }
    return s;
}

// Points of a series inside [dMin, dMax] of the time axis.
bool AllWithin(const QLineSeries* pSeries, double dMin, double dMax)
{
    // Stops at the first point outside the range; a series with no points passes.
    for (const QPointF& p : pSeries->points())
        if (p.x() < dMin || p.x() > dMax)
            return false;
    return true;
}
}  // namespace

// Each private slot is run by QTEST_MAIN as a separate test case, and each builds its own widgets.
class CNightChartTest : public QObject
{
    Q_OBJECT

private slots:
    void longNightIsDecimatedAndShaded();
    void pickerAndReadOut();
    void dockRefreshesCoalescedFromTheLog();
    void fileMenuExports();
};

void CNightChartTest::longNightIsDecimatedAndShaded()
{
    CNightChart chart;
    chart.resize(900, 500);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const std::int64_t t0 = At(2023, 5, 7, 20, 0, 0);
    chart.SetSessions({LongNight(t0)});
    // One dip per 600 s cycle gives 86400 / 600 = 144 events.
    QCOMPARE(chart.Metrics().m_vecEvents3.size(), 144u);

    // At most a minimum and a maximum per column (plus one column each side).
    const int nWidth = static_cast<int>(chart.ChartView()->chart()->plotArea().width());
    // The point bounds below only mean something when the plot has a few hundred columns.
    QVERIFY(nWidth > 300);
    const qsizetype nPoints = chart.Spo2Series()->count();
    // With 800 columns, the 86400 readings must shrink to at most 2 * 802 = 1604 points but stay
    // above 400, so the curve is neither raw nor too coarse.
    QVERIFY2(nPoints > nWidth / 2 && nPoints <= 2 * (nWidth + 2), qPrintable(QString::number(nPoints)));
    QVERIFY(chart.PulseSeries()->count() <= 2 * (nWidth + 2));
    // Each column keeps its minimum: the dips reach 92 in the overview.
    double dLow = 100;
    for (const QPointF& p : chart.Spo2Series()->points())
        dLow = std::min(dLow, p.y());
    // Each dip holds 92 for only 12 s, yet the column minimum keeps it in the overview.
    QCOMPARE(dLow, 92.0);
    // Every 3 % desaturation is a shaded band of four corners.
    QCOMPARE(chart.EventArea()->upperSeries()->count(), 4 * 144);

    // Zoomed to a tenth, the series holds the visible range only, still decimated.
    const double dWholeMin = chart.TimeAxis()->min().toMSecsSinceEpoch();
    // A factor of 0.1 narrows the time range to a tenth, centred on the middle of the plot.
    chart.ChartView()->ZoomAround(0.1, chart.ChartView()->chart()->plotArea().center().x());
    const double dMin = chart.TimeAxis()->min().toMSecsSinceEpoch();
    const double dMax = chart.TimeAxis()->max().toMSecsSinceEpoch();
    QVERIFY(dMin > dWholeMin);
    // A tenth of a day in milliseconds, with 10 % slack for rounding of the zoom.
    QVERIFY((dMax - dMin) < 86400e3 * 0.11);
    // Milliseconds per pixel column; two columns of slack on each side allow the edge points kept
    // outside the range.
    const double dColumn = (dMax - dMin) / nWidth;
    QVERIFY(AllWithin(chart.Spo2Series(), dMin - 2 * dColumn, dMax + 2 * dColumn));
    QVERIFY(chart.Spo2Series()->count() <= 2 * (nWidth + 2));
    // Keys pan and reset.
    QTest::keyClick(chart.ChartView(), Qt::Key_Right);
    // Right moves the window later in time.
    QVERIFY(chart.TimeAxis()->min().toMSecsSinceEpoch() > dMin);
    QTest::keyClick(chart.ChartView(), Qt::Key_Home);
    // Home restores the exact whole-night minimum, not merely something close to it.
    QCOMPARE(chart.TimeAxis()->min().toMSecsSinceEpoch(), dWholeMin);
}

void CNightChartTest::pickerAndReadOut()
{
    CNightChart chart;
    chart.resize(700, 400);
    chart.show();
    const std::int64_t t1 = At(2023, 5, 7, 22, 0, 0);
    const std::int64_t t2 = At(2023, 5, 8, 23, 0, 0);
    // The first session is 100 readings of 97, starting at t1.
    std::string strLog = DownloadText(Points(t1, std::vector<int>(100, 97)));
    // The second download has readings at t2, t2 + 1 (all zeros), t2 + 2 and t2 + 30, so nothing
    // falls in the 28 s between t2 + 2 and t2 + 30.
    strLog += DownloadText({{t2, 93, 70}, {t2 + 1, 0, 0}, {t2 + 2, 91, 71}, {t2 + 30, 90, 72}});
    chart.SetSessions(CNightParser::ParseText(strLog));
    QCOMPARE(chart.Picker()->count(), 2);
    QCOMPARE(chart.CurrentSession(), 1);  // the newest
    // Picker entries read 1-based number, start time and kind.
    QCOMPARE(chart.Picker()->itemText(0), QStringLiteral("1: 2023-05-07 22:00:00 (stored)"));

    // With the newest session shown, the axis starts at t2, so dStart + 2000 ms is the reading at
    // t2 + 2.
    const double dStart = chart.TimeAxis()->min().toMSecsSinceEpoch();
    chart.ShowValuesAt(dStart + 2000);
    QCOMPARE(chart.ReadOut()->text(), QStringLiteral("23:00:02  SpO2 91 %  Pulse 71 bpm"));
    // t2 + 20 falls between the readings at t2 + 2 and t2 + 30, so both values show as dashes.
    chart.ShowValuesAt(dStart + 20000);  // inside the 28 s gap
    QCOMPARE(chart.ReadOut()->text(), QStringLiteral("23:00:20  SpO2 - %  Pulse - bpm"));
    // A NaN position, as for a cursor outside the plot, empties the read-out.
    chart.ShowValuesAt(std::numeric_limits<double>::quiet_NaN());
    QVERIFY(chart.ReadOut()->text().isEmpty());

    // The 28 s without readings breaks both curves: nothing is drawn across it.
    std::vector<QLineSeries*> vecSegments = chart.Spo2Segments();
    int nDrawn = 0;
    for (QLineSeries* pSeries : vecSegments)
        if (pSeries->count() > 0)
        {
            ++nDrawn;
            for (const QPointF& p : pSeries->points())
                QVERIFY(p.x() <= dStart + 2500 || p.x() >= dStart + 29500);
        }
    // The gap splits the curve into two segments: the one before it and the one after.
    QCOMPARE(nDrawn, 2);

    chart.Picker()->setCurrentIndex(0);
    QCOMPARE(chart.CurrentSession(), 0);
    nDrawn = 0;
    for (QLineSeries* pSeries : chart.Spo2Segments())
        nDrawn += pSeries->count() > 0 ? 1 : 0;
    // The first session has no gap, so it is drawn as a single segment.
    QCOMPARE(nDrawn, 1);
    // 100 one-second readings give a duration of 100.
    QCOMPARE(chart.Metrics().m_nDuration, 100);
    // More readings keep the user's pick; a new session is followed only
    // while the newest one is picked.
    strLog += LogLine({t2 + 31, 90, 72});  // live: a session of its own
    chart.SetSessions(CNightParser::ParseText(strLog));
    QCOMPARE(chart.Picker()->count(), 3);
    // The user picked session 0, so the new session does not take the chart away from it.
    QCOMPARE(chart.CurrentSession(), 0);
    chart.Picker()->setCurrentIndex(2);
    strLog += LogLine({t2 + 32, 90, 72});
    chart.SetSessions(CNightParser::ParseText(strLog));
    QCOMPARE(chart.CurrentSession(), 2);
    // The live session now holds the readings at t2 + 31 and t2 + 32, giving a duration of 2.
    QCOMPARE(chart.Metrics().m_nDuration, 2);
    strLog += DownloadText({{t2 + 3600, 95, 60}});
    chart.SetSessions(CNightParser::ParseText(strLog));
    QCOMPARE(chart.Picker()->count(), 4);
    // Because the newest session was picked, the chart follows the fourth session as it arrives.
    QCOMPARE(chart.CurrentSession(), 3);
}

void CNightChartTest::dockRefreshesCoalescedFromTheLog()
{
    QMainWindow frame;
    COxilumeView* pView = new COxilumeView;
    frame.setCentralWidget(pView);
    QMenu menuFile, menuView;
    CMessageBox boxes;
    // Install adds the dock's actions to the given menus and leaves the dock hidden.
    CNightDock* pDock = CNightDock::Install(frame, *pView, boxes, &menuFile, &menuView);
    frame.resize(900, 700);
    frame.show();
    QVERIFY(!pDock->isVisible());
    QCOMPARE(menuView.actions().size(), 1);
    QCOMPARE(menuView.actions().at(0)->text(), QStringLiteral("&Night Chart"));
    menuView.actions().at(0)->trigger();
    QTRY_VERIFY(pDock->isVisible());

    const std::int64_t t = At(2023, 5, 7, 22, 0, 0);
    // Inserting into the log only schedules a refresh; the chart is not parsed at once.
    pView->InsertText(LogLine({t, 96, 60}));
    QVERIFY(pDock->RefreshPending());
    // Lines arriving during the wait ride along with the same refresh.
    for (int i = 1; i < 50; ++i)
        pView->InsertText(LogLine({t + i, 96, 60}));
    QVERIFY(pDock->RefreshPending());
    // While the refresh waits, the chart still shows nothing.
    QCOMPARE(pDock->Chart()->Sessions().size(), 0u);
    // Allows up to 10 s for the deferred refresh to fire.
    QTRY_COMPARE_WITH_TIMEOUT(pDock->Chart()->Sessions().size(), 1u, 10000);
    // All 50 lines, including those inserted during the wait, land in a single refresh.
    QCOMPARE(pDock->Chart()->Sessions()[0].m_vecReadings.size(), 50u);
    QVERIFY(!pDock->RefreshPending());

    // Later lines are added to what was read; Clear Screen starts afresh.
    for (int i = 50; i < 60; ++i)
        pView->InsertText(LogLine({t + i, 95, 61}));
    // Refresh runs at once instead of waiting for the deferred one.
    pDock->Refresh();
    QCOMPARE(pDock->Chart()->Sessions().size(), 1u);
    // The 10 new lines extend the existing session, giving 60 readings and the last value 95.
    QCOMPARE(pDock->Chart()->Sessions()[0].m_vecReadings.size(), 60u);
    QCOMPARE(pDock->Chart()->Sessions()[0].m_vecReadings.back().m_nSpo2, 95);
    // ClearLog discards everything read so far, so the next refresh sees only the line that
    // follows.
    pView->ClearLog();
    pView->InsertText(LogLine({t + 1000, 90, 70}));
    pDock->Refresh();
    QCOMPARE(pDock->Chart()->Sessions().size(), 1u);
    QCOMPARE(pDock->Chart()->Sessions()[0].m_vecReadings.size(), 1u);
    // SetTextBytes replaces the whole text; its two lines, 400 s apart, parse as two sessions.
    pView->SetTextBytes(QByteArray::fromStdString(LogLine({t, 91, 70}) + LogLine({t + 400, 92, 70})));
    pDock->Refresh();
    QCOMPARE(pDock->Chart()->Sessions().size(), 2u);

    // Hidden, the dock does no work.
    pDock->hide();
    pView->InsertText(LogLine({t + 60, 96, 60}));
    // While the dock is hidden, log changes schedule nothing.
    QVERIFY(!pDock->RefreshPending());
}

void CNightChartTest::fileMenuExports()
{
    QMainWindow frame;
    COxilumeView* pView = new COxilumeView;
    frame.setCentralWidget(pView);
    QMenu menuFile, menuView;
    menuFile.addAction(QStringLiteral("Save &As..."));
    QAction* pSeparator = menuFile.addSeparator();
    // The menu as it stands before Install: Save As, separator, Exit.
    menuFile.addAction(QStringLiteral("E&xit"));
    QStringList listShown;
    // Records every message shown and always answers OK, so a failing export cannot block the
    // test.
    CScriptedPrompter prompter([&](const QString& strText, CMessageBox::EButtons) {
        listShown << strText;
        return int(CMessageBox::IDOK);
    });
    CNightDock* pDock = CNightDock::Install(frame, *pView, prompter, &menuFile, &menuView);
    const QList<QAction*> list = menuFile.actions();
    // The exports go in after Save As, behind a new separator and ahead of the existing one: CSV
    // at 2 and PDF at 4.
    QCOMPARE(list.size(), 7);
    QVERIFY(list.at(1)->isSeparator());
    QCOMPARE(list.at(2), pDock->ExportCsvAction());
    QCOMPARE(list.at(4), pDock->ExportPdfAction());
    QCOMPARE(list.at(5), pSeparator);

    QTemporaryDir dir;
    QString strAnswer;
    // Every save prompt is answered with strAnswer. The chooser is static, so it is cleared at the
    // end for whatever runs later.
    CNightDock::SetPathChooser([&](const QString&) { return strAnswer; });

    // An empty log: said so, nothing written.
    strAnswer = dir.filePath(QStringLiteral("empty.csv"));
    pDock->ExportCsvAction()->trigger();
    // The empty log gives exactly one message and no file.
    QCOMPARE(listShown, QStringList{QStringLiteral("Export Night as CSV failed: The log holds no readings.")});
    QVERIFY(!QFile::exists(strAnswer));

    const std::int64_t t = At(2023, 5, 7, 22, 0, 0);
    // 30 readings, one per second, as a downloaded block.
    pView->InsertText(DownloadText(Points(t, std::vector<int>(30, 95))));
    listShown.clear();
    strAnswer = dir.filePath(QStringLiteral("n.csv"));
    pDock->ExportCsvAction()->trigger();
    // The EDF path is given without an extension; the test expects the file written as n-1.edf.
    strAnswer = dir.filePath(QStringLiteral("n"));
    pDock->ExportEdfAction()->trigger();
    strAnswer = dir.filePath(QStringLiteral("n.pdf"));
    pDock->ExportPdfAction()->trigger();
    // No message at all means all three exports succeeded.
    QVERIFY2(listShown.isEmpty(), qPrintable(listShown.join('\n')));
    QFile csv(dir.filePath(QStringLiteral("n.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // 30 readings produce 31 lines.
    QCOMPARE(csv.readAll().count('\n'), 31);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("n-1.edf"))));
    QFile pdf(dir.filePath(QStringLiteral("n.pdf")));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // A PDF file starts with the %PDF- signature.
    QVERIFY(pdf.read(5) == "%PDF-");

    // A folder that is not there: the reason is shown, nothing half written.
    strAnswer = dir.filePath(QStringLiteral("gone/n.pdf"));
    // The parent folder does not exist, so the export must fail and report why.
    pDock->ExportPdfAction()->trigger();
    QCOMPARE(listShown.size(), 1);
    QVERIFY2(listShown.at(0).startsWith(QStringLiteral("Export Night Report (PDF) failed: ")), qPrintable(listShown.at(0)));
    CNightDock::SetPathChooser({});
}

QTEST_MAIN(CNightChartTest)
#include "NightChartTest.moc"
