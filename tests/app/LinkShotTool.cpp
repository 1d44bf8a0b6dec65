// Takes screenshots of the main window in each state of the link, against
// the device emulator, at the size given (default 1000x720): stopped,
// opening, waiting for an answer, connected, live, downloading, download
// ended, connection failed, and COM Setup with no port found. Run under an
// X server:
//   xvfb-run -a -s "-screen 0 1024x768x24" bin/oxilume_linkshots <folder> [WxH]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "AppTestSupport.h"
#include "ShotSupport.h"
#include "DeviceEmulator.h"
#include "PortSource.h"
#include "app/LinkStatusPane.h"
#include "app/MainFrame.h"
#include "app/OxilumeApp.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

using namespace AppTest;
using EState = CLinkStatusPane::EState;

namespace
{
QString g_strFolder;
QString g_strSize;

void Shot(const QString& strName, QWidget* pWidget)
{
    SaveShot(g_strFolder, g_strSize + QLatin1Char('-') + strName, pWidget);
}


class CNoPorts : public CPortSource
{
public:
    std::vector<std::string> ReadAdapterNames() override { return {}; }
    std::optional<std::vector<SPresentPort>> ReadPresentPorts() override { return std::vector<SPresentPort>{}; }
};

// Runs the event loop until fnDone holds. Unlike QTest's waits it never
// sleeps between looks, which would hold every log line of a download up.
bool WaitLoop(const std::function<bool()>& fnDone, int nMillis = 60000)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (fnDone() || clock.elapsed() > nMillis)
            loop.quit();
    });
    poll.start();
    if (!fnDone())
        loop.exec();
    return fnDone();
}

bool WaitState(CMainFrame* pFrame, EState eState, int nMillis = 60000)
{
    return WaitLoop([&] { return pFrame->LinkPane()->State() == eState; }, nMillis);
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    g_strFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    g_strSize = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("1000x720");
    const QStringList listSize = g_strSize.split(QLatin1Char('x'));
    const QSize size(listSize.value(0).toInt(), listSize.value(1).toInt());
    QDir().mkpath(g_strFolder);
    CScopedSettings settings;

    CScriptedDialogs dialogs;
    COxilumeApp app(dialogs, dialogs, dialogs);
    if (!app.InitInstance({}))
        return 1;
    CMainFrame* pFrame = app.MainFrame();
    pFrame->move(0, 0);
    pFrame->resize(size);
    QTest::qWait(500);
    Shot(QStringLiteral("01-stopped"), pFrame);

    // COM Setup with nothing found.
    app.Document()->m_dlgSetup.SetPortSource(std::make_shared<CNoPorts>());
    OnNextModal([](QWidget* pDialog) {
        Shot(QStringLiteral("02-com-setup-empty"), pDialog);
        QTest::keyClick(pDialog, Qt::Key_Escape);
    });
    pFrame->OnCommand(32772);

    {
        // A device that never answers.
        CEmulatorOptions options;
        options.m_bNoHandshake = true;
        CDeviceEmulator device(options);
        device.Start();
        CSetupAnswer setup(dialogs, QString::fromStdString(device.PortPath()));
        OnNextModal([pFrame](QWidget* pBox) {
            Shot(QStringLiteral("03-opening"), pFrame);
            if (auto* p = qobject_cast<QMessageBox*>(pBox))
                p->accept();
        });
        pFrame->OnCommand(32773);
        CBoxAnswerer boxes(dialogs);
        WaitState(pFrame, EState::WaitingForAnswer);
        Shot(QStringLiteral("04-waiting"), pFrame);
        QTest::qWait(3500);
        Shot(QStringLiteral("05-no-answer-yet"), pFrame);
        pFrame->OnCommand(32774);
    }
    {
        CEmulatorOptions options;
        options.m_nRecords = 10000;
        options.m_bPaced = true;
        CDeviceEmulator device(options);
        device.Start();
        CSetupAnswer setup(dialogs, QString::fromStdString(device.PortPath()));
        CBoxAnswerer boxes(dialogs);
        pFrame->OnCommand(32773);
        WaitState(pFrame, EState::FirstReadingDue);
        QTest::qWait(1500);
        Shot(QStringLiteral("06-connected"), pFrame);
        app.View()->m_nTicks.store(100);
        WaitState(pFrame, EState::Live);
        QTest::qWait(2500);
        Shot(QStringLiteral("07-live"), pFrame);
        pFrame->OnCommand(32775);
        WaitLoop([&] { return pFrame->LinkPane()->Text().contains(QStringLiteral("left")); });
        QTest::qWait(1500);
        Shot(QStringLiteral("08-downloading"), pFrame);
        WaitState(pFrame, EState::DownloadEnded);
        Shot(QStringLiteral("09-download-ended"), pFrame);
        pFrame->OnCommand(32774);
    }
    {
        // One live reading, then silence until the link gives up.
        CEmulatorOptions options;
        options.m_nSilenceAfter = 1;
        CDeviceEmulator device(options);
        device.Start();
        CSetupAnswer setup(dialogs, QString::fromStdString(device.PortPath()));
        CBoxAnswerer boxes(dialogs);
        pFrame->OnCommand(32773);
        WaitState(pFrame, EState::FirstReadingDue);
        WaitLoop([&] {
            app.View()->m_nTicks.store(1000);
            return pFrame->LinkPane()->State() == EState::Failed;
        });
        Shot(QStringLiteral("10-failed"), pFrame);
    }
    {
        // The log was changed: closing asks whether to save it (No).
        CBoxAnswerer boxes(dialogs);
        pFrame->close();
    }
    app.ExitInstance();
    return 0;
}
