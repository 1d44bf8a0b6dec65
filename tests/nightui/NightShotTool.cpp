// Screenshots of the Night Chart: the demo device's download arriving and
// done, then a synthetic 24 h night whole and zoomed with the read-out.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QtCharts/QChart>
#include <cstdio>

#include "AppTestSupport.h"
#include "ShotSupport.h"
#include "NightLogMaker.h"
#include "app/MainFrame.h"
#include "app/DemoDevice.h"
#include "app/OxilumeApp.h"
#include "log/OxilumeView.h"
#include "nightui/NightChart.h"
#include "nightui/NightChartView.h"
#include "nightui/NightDock.h"

using namespace AppTest;

namespace
{
// Output folder for the screenshots, taken from the command line.
QString g_strFolder;


// 24 h from 20:00 at 1 s: SpO2 wandering 94-97, a 3-4 % dip every 7 min,
// deeper ones in the small hours, a 20 min gap (finger off) at 03:00.
std::string LongNightLog()
{
    // The loop skips 1200 seconds starting 7 h in, and that hole is the gap.
    const std::int64_t t0 = At(2023, 5, 7, 20, 0, 0);
    std::vector<CLogPoint> vec;
    unsigned nSeed = 7;
    for (int i = 0; i < 86400; ++i)
    {
        if (i >= 7 * 3600 && i < 7 * 3600 + 1200)
            continue;
        // A linear congruential step; seed 7 makes every run produce the same night.
        nSeed = nSeed * 1103515245u + 12345u;
        // The base SpO2 is 95, 96 or 97.
        int v = 95 + static_cast<int>((nSeed >> 16) % 3);
        const int nPhase = i % 420;
        // Dips are 7 deep between 4 h and 10 h in, and 4 deep elsewhere.
        const int nDepth = (i > 4 * 3600 && i < 10 * 3600) ? 7 : 4;
        // With depth 4, phases 200 to 203 give 95, 94, 93 and 92, phases up to 229 hold 92, then
        // 230, 231 and 232 give 94, 96 and 98.
        if (nPhase >= 200 && nPhase < 200 + nDepth)
            v = 96 - (nPhase - 199);
        else if (nPhase >= 200 + nDepth && nPhase < 230)
            v = 96 - nDepth;
        else if (nPhase >= 230 && nPhase < 233)
            v = 96 - nDepth + 2 * (nPhase - 229);
        // The pulse is 58 to 63, plus 12 from phase 200 to 234, around each dip; SpO2 is capped at
        // 100.
        vec.push_back({t0 + i, std::min(v, 100), 58 + static_cast<int>((nSeed >> 20) % 6) + (nPhase >= 200 && nPhase < 235 ? 12 : 0)});
    }
    return DownloadText(vec);
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    g_strFolder = ShotFolder(argc, argv);
    AppTest::CScopedSettings settings;

    AppTest::CScriptedDialogs dialogs;
    COxilumeApp app(dialogs, dialogs, dialogs);
    // Starts with the demo device; a failed start exits with code 1.
    if (!app.InitInstance({QStringLiteral("-demo")}))
        return 1;
    CMainFrame* pFrame = app.MainFrame();
    pFrame->move(10, 10);
    pFrame->resize(1000, 740);
    // The dock is found as a child of the frame; exit code 2 means it is missing.
    CNightDock* pDock = pFrame->findChild<CNightDock*>();
    if (!pDock)
        return 2;
    AppTest::CBoxAnswerer boxes(dialogs);
    AppTest::CSetupAnswer setup(dialogs, app.Demo()->PortPath(), 1);
    pFrame->OnCommand(32772);
    pFrame->OnCommand(32773);
    // Waits up to 40 s for three log lines containing "20".
    AppTest::WaitFor([&] { return AppTest::CountLines(app.View(), QStringLiteral("20")) >= 3; }, 40000);
    pDock->toggleViewAction()->trigger();
    pDock->resize(pDock->width(), 420);
    pFrame->resizeDocks({pDock}, {460}, Qt::Vertical);
    pFrame->OnCommand(32775);
    AppTest::WaitFor([&] { return AppTest::CountLines(app.View(), QStringLiteral("(1")) >= 100; }, 60000);
    // Gives the dock's deferred refresh time to redraw before the shot.
    QTest::qWait(1300);
    SaveShot(g_strFolder, QStringLiteral("night-01-download-arriving"));
    AppTest::WaitFor([&] { return AppTest::CountLines(app.View(), QStringLiteral("End of Data")) >= 1; }, 120000);
    QTest::qWait(1300);
    SaveShot(g_strFolder, QStringLiteral("night-02-download-done"));
    pFrame->OnCommand(32774);

    // Replaces the demo log with the synthetic night, and Refresh draws it at once.
    app.View()->SetTextBytes(QByteArray::fromStdString(LongNightLog()));
    pDock->Refresh();
    CNightChart* pChart = pDock->Chart();
    pChart->SelectSession(0);
    SaveShot(g_strFolder, QStringLiteral("night-03-long-night"));
    CNightChartView* pView = pChart->ChartView();
    const QRectF area = pView->chart()->plotArea();
    // Zooms to 4 % of the day around the point 40 % across the plot.
    pView->ZoomAround(0.04, area.left() + area.width() * 0.4);
    const QPoint at = pView->mapFromScene(QPointF(area.left() + area.width() * 0.47, area.center().y()));
    QTest::mouseMove(pView->viewport(), at);
    // Sends a move event straight to the viewport at that point, so the read-out shows the values
    // there.
    QMouseEvent move(QEvent::MouseMove, at, pView->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pView->viewport(), &move);
    SaveShot(g_strFolder, QStringLiteral("night-04-long-night-zoomed"));

    pFrame->close();
    app.ExitInstance();
    return 0;
}
