// Screenshots of the window under hostile input, for a person to look at
// (not a test): a 2 MiB log on one line as it opens, and the "TX error" box
// up over the running window. Run under an X server:
//   xvfb-run -a -s "-screen 0 1024x768x24" bin/oxilume_shots_hostile <folder>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "AppTestSupport.h"
#include "ShotSupport.h"
#include "DeviceEmulator.h"
#include "WatchedPort.h"
#include "app/MainFrame.h"
#include "app/OxilumeApp.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

using namespace AppTest;

namespace
{
QString g_strFolder;

}  // namespace

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    g_strFolder = ShotFolder(argc, argv);
    AppTest::CScopedSettings settings;
    QTemporaryDir dir;

    QByteArray baLine;
    for (int i = 0; baLine.size() < 2 * 1024 * 1024; ++i)
        baLine += "Spo2: " + QByteArray::number(90 + i % 10) + " HR: " + QByteArray::number(60 + i % 50) + "; ";
    const QString strLong = dir.filePath(QStringLiteral("one-line.txt"));
    QFile file(strLong);
    if (!file.open(QIODevice::WriteOnly) || file.write(baLine) != baLine.size())
        return 1;
    file.close();

    AppTest::CScriptedDialogs dialogs;
    COxilumeApp app(dialogs, dialogs, dialogs);
    QElapsedTimer timer;
    timer.start();
    if (!app.InitInstance({strLong}))
        return 1;
    CMainFrame* pFrame = app.MainFrame();
    pFrame->move(20, 20);
    pFrame->resize(760, 520);
    if (!QTest::qWaitForWindowExposed(pFrame))
        return 1;
    std::printf("2 MiB on one line shown after %lld ms, %d lines\n", static_cast<long long>(timer.elapsed()),
                app.View()->LineCount());
    SaveShot(g_strFolder, QStringLiteral("hostile-01-long-line"));

    // A device whose first write fails: the box comes up over the window.
    CDeviceEmulator device;
    if (!device.Start())
        return 1;
    CWatchedPort::CCounters counters;
    counters.m_nFailWrites.store(1);
    app.Document()->Controller()->SetPortOpener([&counters](const std::string& strPort) -> std::unique_ptr<CSerialPort> {
        auto pReal = OpenSerialPort(strPort);
        return pReal ? std::make_unique<CWatchedPort>(std::move(pReal), counters) : nullptr;
    });
    AppTest::CSetupAnswer setup(dialogs, QString::fromStdString(device.PortPath()));
    AppTest::CBoxAnswerer boxes(dialogs);
    boxes.Answer(QStringLiteral("TX error"), AppTest::CBoxAnswerer::kShowBox);
    pFrame->OnCommand(32773);
    AppTest::WaitFor([] { return QApplication::activeWindow() && qobject_cast<QMessageBox*>(QApplication::activeWindow()); },
                     20000);
    SaveShot(g_strFolder, QStringLiteral("hostile-02-tx-error"));
    // Stop from the window while the box is up; the box goes with it.
    pFrame->OnCommand(32774);
    QTest::qWait(300);
    SaveShot(g_strFolder, QStringLiteral("hostile-03-after-stop"));

    pFrame->close();
    app.ExitInstance();
    return 0;
}
