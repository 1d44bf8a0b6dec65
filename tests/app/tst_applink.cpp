// The link commands in the window, against the device emulator on a real
// pseudo-terminal: enable rules, COM Setup and Start/Stop flows, a whole
// session with a download, File New, Clear Screen and Memory Stop during a
// download, the 20000-line question, "TX error", giving up, and closing the
// window while a download runs.
#include <QApplication>
#include <atomic>
#include <thread>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "AppTestSupport.h"
#include "DeviceEmulator.h"
#include "WatchedPort.h"
#include "app/FileDialog.h"
#include "app/MainFrame.h"
#include "app/OxilumeApp.h"
#include "app/ViewLinkAdapter.h"
#include "link/ReaderState.h"
#include "link/WireProtocol.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

using namespace AppTest;

namespace
{
// Upper bound in milliseconds for each WaitFor below, and ticks.RunUntil gets twice this. A
// passing run returns as soon as its condition holds, so only a run that hangs waits this long.
constexpr int kLong = 60000;  // generous: the machine is shared and loaded
// Ids by which the frame's commands are looked up through Action() and sent through OnCommand(). A
// wrong value makes a test drive a different command.
constexpr int kIdComSetup = 32772;
constexpr int kIdStart = 32773;
constexpr int kIdStop = 32774;
constexpr int kIdMemStart = 32775;
constexpr int kIdMemStop = 32776;
constexpr int kIdFileSave = 57603;
constexpr int kIdClear = 32771;
constexpr int kIdAppExit = 57665;
// Some tests pass 57600 literally, which is this same value.
constexpr int kIdFileNew = 57600;

// Exact log line written after a successful handshake. Counting it counts connections, so the
// second Start in fullSession expects 2.
const QString kConnected = QStringLiteral("Connection established successfully.");

// Routes the document's port through a watched wrapper of the real port.
void WatchPorts(CAppRun& run, CWatchedPort::CCounters& counters)
{
    // The lambda captures counters by reference, so counters must outlive every port the
    // controller opens. That is why closeWindowDuringDownload declares them outside the CAppRun
    // scope.
    run.Doc()->Controller()->SetPortOpener([&counters](const std::string& strPort) -> std::unique_ptr<CSerialPort> {
        auto pReal = OpenSerialPort(strPort);
        // A port that fails to open is passed on as null and unwrapped, so the document's failure
        // path runs as it would without the wrapper.
        if (!pReal)
            return nullptr;
        return std::make_unique<CWatchedPort>(std::move(pReal), counters);
    });
}

bool HasLiveLine(COxilumeView* pView)
{
    // Splits the whole log on every call. Live readings are told apart by starting with "20" and
    // holding "Spo2: ", while downloaded records start with "(" and never match.
    for (const QString& strLine : LogText(pView).split(QLatin1Char('\n')))
        if (strLine.startsWith(QStringLiteral("20")) && strLine.contains(QStringLiteral("Spo2: ")))
            return true;
    return false;
}

// The box with this text that is up, if any.
QMessageBox* ShownBox(const QString& strText)
{
    // Only a visible box with exactly this text counts, and the first one found is returned. This
    // lets a test find a box that is shown non-modally, which nothing blocks on.
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible() && pBox->text() == strText)
            return pBox;
    return nullptr;
}

// Many records with pacing on; used where a test must act while a download is still under way.
CEmulatorOptions PacedOptions(int nRecords)
{
    CEmulatorOptions options;
    options.m_nRecords = nRecords;
    options.m_bPaced = true;
    return options;
}
}  // namespace

// init and cleanup give each slot its own settings and box answerer. m_dialogs lives as long as
// the test object, so answers set in one slot must be cleared before the next.
class CAppLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enableRules_data();
    void enableRules();
    void startBeforeSetupOpensDialogAndCancelShowsNothing();
    void setupOkWithEmptyName();
    void failedOpenWithdrawsChoice();
    void fullSession();
    void fileNewDuringDownload();
    void clearScreenWhileLinesArrive();
    void memoryStopCancelThenOk();
    void linesOverLimit_data();
    void linesOverLimit();
    void txErrorShownOnUiThread();
    void txErrorBoxLeavesWindowUsable_data();
    void txErrorBoxLeavesWindowUsable();
    void workerGivesUpClosesPortOnce();
    void closeWindowDuringDownload();
    void fileOpenDuringLinkKeepsAppending();
    void burstOfLinesEndsInViewAndPainted();
    void scrollAfterACommandIsCarriedOutWithoutALine();

private:
    std::unique_ptr<CScopedSettings> m_pSettings;
    // Scripted answers that CBoxAnswerer and CSetupAnswer are built on; shared by every slot.
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CBoxAnswerer> m_pBoxes;
    // Holds files that tests save or open. linesOverLimit adds the data tag to each name so rows
    // do not see each other's files.
    QTemporaryDir m_dirFiles;
};

void CAppLinkTest::init()
{
    // Settings come before the answerer, and cleanup tears them down in the reverse order.
    m_pSettings = std::make_unique<CScopedSettings>();
    m_pBoxes = std::make_unique<CBoxAnswerer>(m_dialogs);
}

void CAppLinkTest::cleanup()
{
    // The file-answer lambdas of linesOverLimit and fileOpenDuringLinkKeepsAppending capture the
    // test body's locals by reference. Clearing them here keeps a later slot from calling into a
    // finished stack frame.
    m_dialogs.AnswerFiles({});
    m_pBoxes.reset();
    m_pSettings.reset();
}

void CAppLinkTest::enableRules_data()
{
    // Int columns, because each value is stored as-is into the link's atomic flags.
    QTest::addColumn<int>("bStopped");
    QTest::addColumn<int>("bMemoryIdle");
    QTest::addColumn<QList<bool>>("listEnabled");  // Start, Stop, Memory Start, Memory Stop
    // While stopped only Start is enabled, even when the memory flag still says a download is
    // running (second row). Memory Start needs live mode, and Memory Stop needs a download.
    QTest::newRow("stopped") << 1 << 1 << QList<bool>{true, false, false, false};
    QTest::newRow("stopped, ending download") << 1 << 0 << QList<bool>{true, false, false, false};
    QTest::newRow("live") << 0 << 1 << QList<bool>{false, true, true, false};
    QTest::newRow("memory") << 0 << 0 << QList<bool>{false, true, false, true};
}

void CAppLinkTest::enableRules()
{
    QFETCH(int, bStopped);
    QFETCH(int, bMemoryIdle);
    QFETCH(QList<bool>, listEnabled);
    CAppRun run(m_dialogs);
    // Flags are set directly, with no port or worker, so the enable rules are tested on their own.
    run.Doc()->m_link.m_bStopped.store(bStopped);
    run.Doc()->m_link.m_bMemoryIdle.store(bMemoryIdle);
    // Enabled states are read only after UpdateCommandUI, as fullSession also does before each
    // isEnabled.
    run.Frame()->UpdateCommandUI();
    const int aIds[] = {kIdStart, kIdStop, kIdMemStart, kIdMemStop};
    const COxilumeDoc* pDoc = run.Doc();
    // Same order as aIds and the data column, so the frame's actions and the document's rules are
    // checked against one expectation.
    const bool abDocRules[] = {pDoc->CanComPortStart(), pDoc->CanComPortStop(), pDoc->CanMemoryStart(),
                               pDoc->CanMemoryStop()};
    for (int i = 0; i < 4; ++i)
    {
        QCOMPARE(run.Frame()->Action(aIds[i])->isEnabled(), listEnabled.at(i));
        QCOMPARE(abDocRules[i], listEnabled.at(i));
    }
    // These three commands are enabled in every row.
    for (int nId : {kIdClear, kIdComSetup, 32777})
        QVERIFY(run.Frame()->Action(nId)->isEnabled());
    // A grey command does nothing when sent.
    if (!listEnabled.at(3))
    {
        // A grey Memory Stop makes OnCommand return false and raises no box, so its confirmation
        // question cannot be reached this way.
        QVERIFY(!run.Frame()->OnCommand(kIdMemStop));
        QVERIFY(m_pBoxes->Texts().isEmpty());
    }
    // Both flags go back to 1 so CAppRun is torn down with a stopped, idle link rather than the
    // forced row state.
    run.Doc()->m_link.m_bStopped.store(1);
    run.Doc()->m_link.m_bMemoryIdle.store(1);
}

void CAppLinkTest::startBeforeSetupOpensDialogAndCancelShowsNothing()
{
    CAppRun run(m_dialogs);
    run.Frame()->show();
    bool bDialogSeen = false;
    QString strTitle;
    // OnCommand(kIdStart) runs the setup dialog and does not return until it closes. A timer
    // polling every 10 ms from the nested event loop is how the test reaches the dialog.
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, [&]() {
        QDialog* pWindow = run.Doc()->m_dlgSetup.Window();
        if (!pWindow || !pWindow->isVisible())
            return;
        // Stopped first so Cancel is clicked only once.
        timer.stop();
        bDialogSeen = true;
        strTitle = pWindow->windowTitle();
        run.Doc()->m_dlgSetup.m_pCancelButton->click();
    });
    timer.start();
    // Because OnCommand returns only after the dialog has closed, bDialogSeen is already settled
    // when it is checked.
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QVERIFY(bDialogSeen);
    QCOMPARE(strTitle, QStringLiteral("Setup"));
    QVERIFY(m_pBoxes->Texts().isEmpty());
    QVERIFY(run.Doc()->m_link.IsStopped());
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 0);
    QVERIFY(!run.Doc()->Controller()->IsPortOpen());
}

void CAppLinkTest::setupOkWithEmptyName()
{
    CAppRun run(m_dialogs);
    // The dialog is answered with an empty port name: Start shows a single box, chooses nothing
    // and leaves the link stopped.
    CSetupAnswer setup{m_dialogs, QString()};
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QCOMPARE(setup.Calls(), 1);
    QCOMPARE(m_pBoxes->Texts(), QStringList{QStringLiteral("Plesae plug Wireless Dongle or USB cable!")});
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 0);
    QVERIFY(run.Doc()->m_link.IsStopped());

    // COM Setup on its own: OK with a name chooses it, Cancel withdraws it.
    setup.Set(QStringLiteral("ttyUSB7"));
    // Through COM Setup a name is chosen without starting anything. The next Set answers so that
    // the choice is withdrawn, while m_strPort keeps the earlier name.
    QVERIFY(run.Frame()->OnCommand(kIdComSetup));
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 1);
    QCOMPARE(run.Doc()->m_strPort, std::string("ttyUSB7"));
    setup.Set(QStringLiteral("ignored"), 2);
    QVERIFY(run.Frame()->OnCommand(kIdComSetup));
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 0);
    QCOMPARE(run.Doc()->m_strPort, std::string("ttyUSB7"));
}

void CAppLinkTest::failedOpenWithdrawsChoice()
{
    CAppRun run(m_dialogs);
    // A path that does not exist, so the open fails.
    CSetupAnswer setup(m_dialogs, QStringLiteral("/dev/oxilume-no-such-port"));
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QCOMPARE(m_pBoxes->Texts(), QStringList{QStringLiteral("/dev/oxilume-no-such-port port fails !!")});
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 0);
    QVERIFY(run.Doc()->m_link.IsStopped());
    QVERIFY(!run.Doc()->Controller()->IsPortOpen());
    // After the failed open, the port choice, the link state, the controller and m_hComm all show
    // nothing open.
    QVERIFY(run.Doc()->m_hComm == nullptr);
    // The next start asks for the port again.
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QCOMPARE(setup.Calls(), 2);
}

void CAppLinkTest::fullSession()
{
    CEmulatorOptions options;
    // 25 records with no pacing, so the whole download ends quickly.
    options.m_nRecords = 25;
    CDeviceEmulator device(options);
    QVERIFY2(device.Start(), device.LastError().c_str());
    const QString strPort = QString::fromStdString(device.PortPath());

    CAppRun run(m_dialogs);
    run.Frame()->show();
    CWatchedPort::CCounters counters;
    // Must come before Start so the opened port is wrapped and counters see its open and close.
    WatchPorts(run, counters);
    CSetupAnswer setup(m_dialogs, strPort);
    COxilumeView* pView = run.View();
    // From here the view gets ticks only when the test gives them, which is what lets Give decide
    // when the live readings begin.
    CHandTicks ticks(pView);

    QVERIFY(run.Frame()->OnCommand(kIdStart));
    // The success box is raised before OnCommand returns.
    QCOMPARE(m_pBoxes->Texts(), QStringList{strPort + QStringLiteral(" port succeed ")});
    QVERIFY(run.Doc()->m_link.IsLiveMode());
    run.Frame()->UpdateCommandUI();
    QVERIFY(!run.Frame()->Action(kIdStart)->isEnabled());
    QVERIFY(run.Frame()->Action(kIdStop)->isEnabled());

    QVERIFY(WaitFor([&] { return CountLines(pView, kConnected) == 1; }, kLong));
    // The live readings start once q has gone out, 92 ticks after the
    // handshake. No tick comes after those, so no time-out cuts into what
    // follows.
    ticks.Give(ReaderPos::kLiveWait);
    QVERIFY(WaitFor([&] { return HasLiveLine(pView); }, kLong));

    QVERIFY(run.Frame()->OnCommand(kIdMemStart));
    // 25 unpaced records may all arrive before this check, so either memory mode or an already
    // written end line passes.
    QVERIFY(run.Doc()->m_link.IsMemoryMode() || CountLines(pView, QStringLiteral("End of Data Tranmission")) == 1);
    QVERIFY(WaitFor([&] { return CountLines(pView, QStringLiteral("End of Data Tranmission")) == 1; }, kLong));
    // The reported total matches options.m_nRecords.
    QCOMPARE(CountLines(pView, QStringLiteral("Total number of Memory Data : 25 ")), 1);
    QStringList listRecords;
    for (const QString& strLine : LogText(pView).split(QLatin1Char('\n')))
        if (strLine.startsWith(QLatin1Char('(')))
            listRecords.append(strLine);
    QCOMPARE(listRecords.size(), 25);
    // Each record carries its position, for example "(1/25) 20…" up to "(25/25) 20…", so none is
    // lost, repeated or out of order.
    for (int i = 0; i < 25; ++i)
        QVERIFY2(listRecords.at(i).startsWith(QStringLiteral("(%1/25) 20").arg(i + 1)), qPrintable(listRecords.at(i)));
    // Back in live mode: a download can be asked for again.
    QVERIFY(WaitFor([&] { return run.Doc()->m_link.IsLiveMode(); }, kLong));

    // Cleared so that only the boxes raised by Stop are compared.
    m_pBoxes->Clear();
    QVERIFY(run.Frame()->OnCommand(kIdStop));
    QCOMPARE(m_pBoxes->Texts(), QStringList{QStringLiteral("End of Connection")});
    // Waited for with the event loop running: the worker may be waiting for a
    // log line that only this thread can write.
    QVERIFY(WaitFor([&] { return device.CommandCount(WireProtocol::kCmdStop) > 0; }, kLong));
    // Checked only after the device has seen the stop command.
    QVERIFY(run.Doc()->m_link.IsStopped());
    QVERIFY(!run.Doc()->Controller()->IsPortOpen());
    QVERIFY(!run.Doc()->Controller()->HasWorker());
    // Stop closes the port exactly once.
    QCOMPARE(counters.m_nCloses.load(), 1);
    // Unlike the failure paths, Stop keeps the port choice, so the next Start opens the same port
    // without the dialog.
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 1);

    // The same port again, without the dialog.
    m_pBoxes->Clear();
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QCOMPARE(setup.Calls(), 1);
    QCOMPARE(m_pBoxes->Texts(), QStringList{strPort + QStringLiteral(" port succeed ")});
    QVERIFY(WaitFor([&] { return CountLines(pView, kConnected) == 2; }, kLong));
    QVERIFY(run.Frame()->OnCommand(kIdStop));
    // Each Start opened once and each Stop closed once: 2 and 2.
    QCOMPARE(counters.m_nOpens.load(), 2);
    QCOMPARE(counters.m_nCloses.load(), 2);
}

void CAppLinkTest::fileNewDuringDownload()
{
    // The download is still running after the 50 records waited for below, so File New lands in
    // the middle of it.
    CDeviceEmulator device(PacedOptions(3000));
    QVERIFY2(device.Start(), device.LastError().c_str());
    CAppRun run(m_dialogs);
    CWatchedPort::CCounters counters;
    WatchPorts(run, counters);
    CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));

    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), kConnected) == 1; }, kLong));
    QVERIFY(run.Frame()->OnCommand(kIdMemStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), QStringLiteral("(")) >= 50; }, kLong));

    m_pBoxes->Clear();
    // The save question is the only box raised, and the log is empty afterwards.
    QVERIFY(run.Frame()->OnCommand(57600));
    QCOMPARE(m_pBoxes->Texts(), QStringList{QStringLiteral("Save changes to Untitled?")});
    QCOMPARE(LogText(run.View()), QString());
    QVERIFY(run.Doc()->m_link.IsStopped());
    // File New resets the link completely. The link is stopped and memory is idle, the port choice
    // is withdrawn, m_strPort is back to "COMX", and the worker is gone.
    QCOMPARE(run.Doc()->m_link.m_bMemoryIdle.load(), 1);
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 0);
    QCOMPARE(run.Doc()->m_strPort, std::string("COMX"));
    QVERIFY(!run.Doc()->Controller()->HasWorker());
    QVERIFY(!run.Doc()->Controller()->IsPortOpen());
    // The port is closed exactly once.
    QCOMPARE(counters.m_nCloses.load(), 1);
    // Ended without the stop command, and nothing more arrives.
    QTest::qWait(300);
    QCOMPARE(LogText(run.View()), QString());
    QCOMPARE(device.CommandCount(WireProtocol::kCmdStop), std::size_t(0));
    // The next start asks for a port first.
    setup.Set(QStringLiteral("/dev/oxilume-no-such-port"), 2);
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QCOMPARE(setup.Calls(), 2);
    // The watched port recorded no breaches across the whole flow.
    QCOMPARE(counters.Breaches(), std::vector<std::string>{});
}

void CAppLinkTest::clearScreenWhileLinesArrive()
{
    CDeviceEmulator device(PacedOptions(3000));
    QVERIFY2(device.Start(), device.LastError().c_str());
    CAppRun run(m_dialogs);
    CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), kConnected) == 1; }, kLong));
    QVERIFY(run.Frame()->OnCommand(kIdMemStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), QStringLiteral("(")) >= 20; }, kLong));

    // Clear leaves one empty block, so LineCount is 1 while memory mode goes on.
    QVERIFY(run.Frame()->OnCommand(kIdClear));
    QCOMPARE(run.View()->LineCount(), 1);
    QCOMPARE(LogText(run.View()), QString());
    QVERIFY(run.Doc()->m_link.IsMemoryMode());
    // The download goes on into the emptied log, its numbers counting on.
    QVERIFY(WaitFor([&] { return CountLines(run.View(), QStringLiteral("(")) >= 20; }, kLong));
    QVERIFY(!LogText(run.View()).startsWith(QStringLiteral("(1/3000)")));
    QVERIFY(run.Frame()->OnCommand(32777));
    QCOMPARE(LogText(run.View()), QString());
    // Stop ends the link so no worker outlives the test.
    QVERIFY(run.Frame()->OnCommand(kIdStop));
}

void CAppLinkTest::memoryStopCancelThenOk()
{
    CDeviceEmulator device(PacedOptions(3000));
    QVERIFY2(device.Start(), device.LastError().c_str());
    CAppRun run(m_dialogs);
    CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), kConnected) == 1; }, kLong));
    QVERIFY(run.Frame()->OnCommand(kIdMemStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), QStringLiteral("(")) >= 10; }, kLong));

    // Cancel to the confirmation changes nothing: both memory flags stay 0, and more than 5
    // further records still arrive.
    m_pBoxes->Answer(QStringLiteral("Are you sure"), CMessageBox::IDCANCEL);
    QVERIFY(run.Frame()->OnCommand(kIdMemStop));
    QCOMPARE(m_pBoxes->Count(QStringLiteral("Are you sure to stop memory tranmission?")), 1);
    QCOMPARE(run.Doc()->m_link.m_bMemoryIdle.load(), 0);
    QCOMPARE(run.Doc()->m_link.m_bStopMemory.load(), 0);
    const int nBefore = CountLines(run.View(), QStringLiteral("("));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), QStringLiteral("(")) > nBefore + 5; }, kLong));

    // With okBoxes answering, the second Memory Stop goes through. The memory idle flag and Memory
    // Start change at once; the device's stop command and the clearing of m_bStopMemory follow
    // later from the worker.
    CBoxAnswerer okBoxes(m_dialogs);
    QVERIFY(run.Frame()->OnCommand(kIdMemStop));
    QCOMPARE(run.Doc()->m_link.m_bMemoryIdle.load(), 1);
    run.Frame()->UpdateCommandUI();
    QVERIFY(run.Frame()->Action(kIdMemStart)->isEnabled());
    // Waited for with the event loop running: the worker may be waiting for a
    // log line that only this thread can write.
    QVERIFY(WaitFor([&] { return device.CommandCount(WireProtocol::kCmdStop) > 0; }, kLong));
    QVERIFY(WaitFor([&] { return run.Doc()->m_link.m_bStopMemory.load() == 0; }, kLong));
    QVERIFY(run.Frame()->OnCommand(kIdStop));
}

void CAppLinkTest::linesOverLimit_data()
{
    // nLines is the log's line count before Memory Start. 20000 passes with no question, and 20001
    // raises it.
    QTest::addColumn<int>("nLines");
    QTest::addColumn<int>("nAnswer");
    QTest::addColumn<bool>("bChooseFile");
    QTest::addColumn<bool>("bAsked");
    QTest::addColumn<bool>("bEmptied");
    QTest::addColumn<bool>("bSaved");
    QTest::newRow("20000: nothing asked") << 20000 << 0 << false << false << false << false;
    // Yes with a name chosen saves and empties. Yes with the save dialog cancelled still empties
    // but saves nothing. No empties without any dialog.
    QTest::newRow("20001, Yes and saved") << 20001 << int(CMessageBox::IDYES) << true << true << true << true;
    QTest::newRow("20001, Yes and cancelled") << 20001 << int(CMessageBox::IDYES) << false << true << true << false;
    QTest::newRow("20001, No") << 20001 << int(CMessageBox::IDNO) << false << true << true << false;
}

void CAppLinkTest::linesOverLimit()
{
    QFETCH(int, nLines);
    QFETCH(int, nAnswer);
    QFETCH(bool, bChooseFile);
    QFETCH(bool, bAsked);
    QFETCH(bool, bEmptied);
    QFETCH(bool, bSaved);

    CAppRun run(m_dialogs);
    run.Frame()->show();
    std::string strText;
    // nLines-1 line breaks give nLines lines, counting the empty one after the last break. For
    // example 20001 → 20000 "L\r\n" → LineCount 20001.
    for (int i = 1; i < nLines; ++i)
        strText += "L\r\n";
    // Scrolled to the end first, as a worker does, so the text is appended at the end.
    run.View()->ScrollToEnd();
    run.View()->InsertText(strText);
    QCOMPARE(run.View()->LineCount(), nLines);

    const QString strPath = m_dirFiles.filePath(QStringLiteral("before-download-%1").arg(QTest::currentDataTag()));
    int nDialogs = 0;
    // bChooseFile is captured by reference, so setting it to false further down makes the later
    // Save cancel its dialog. Only SaveAs gets a path.
    m_dialogs.AnswerFiles([&](CFileDialog::EKind eKind, const QString&) {
        ++nDialogs;
        return eKind == CFileDialog::SaveAs && bChooseFile ? strPath : QString();
    });
    // Row 20000 sets no answer rule, since no box is expected.
    if (nAnswer)
        m_pBoxes->Answer(QStringLiteral("Please save"), nAnswer);

    // As a running link would see it: live mode.
    run.Doc()->m_link.m_bStopped.store(0);
    run.Doc()->OnMemoryStart();
    QCOMPARE(run.Doc()->m_link.m_bMemoryIdle.load(), 0);
    // No worker will end this fake download, so both flags are restored by hand.
    run.Doc()->m_link.m_bStopped.store(1);
    run.Doc()->m_link.m_bMemoryIdle.store(1);

    QCOMPARE(m_pBoxes->Count(QStringLiteral("Please save to File before next Transmission")), bAsked ? 1 : 0);
    // The save dialog appears only after Yes.
    QCOMPARE(nDialogs, nAnswer == CMessageBox::IDYES ? 1 : 0);
    QCOMPARE(run.View()->LineCount() == 1, bEmptied);
    QCOMPARE(QFile::exists(strPath), bSaved);
    if (bSaved)
    {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray baSaved = file.readAll();
        // The saved file holds exactly the lines that were in the log: 20001 → 20000 "\r\n".
        QCOMPARE(baSaved.count("\r\n"), nLines - 1);
        file.close();

        // The emptied log is the next night, not the saved one: Save asks
        // for a name (cancelled here) and the saved night stays as it was.
        run.View()->ScrollToEnd();
        // A record line makes the emptied document modified, so Save has something to write.
        run.View()->InsertText("(1/1) 2023-5-8  6:00:00 Spo2: 97 (%) HR: 61 (bpm) \r\n");
        const int nDialogsBefore = nDialogs;
        bChooseFile = false;
        // The emptied document has no path, so Save asks for a name. That dialog is cancelled, and
        // the saved night on disk stays byte for byte the same.
        QVERIFY(run.Frame()->OnCommand(kIdFileSave));
        QCOMPARE(nDialogs, nDialogsBefore + 1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), baSaved);
    }
    if (bEmptied)
    {
        // After emptying, the document has no path and the title shows Untitled.
        QCOMPARE(run.Doc()->GetPathName(), QString());
        QVERIFY(run.Frame()->windowTitle().startsWith(QStringLiteral("Untitled - ")));
    }
}

void CAppLinkTest::txErrorShownOnUiThread()
{
    CDeviceEmulator device;
    QVERIFY2(device.Start(), device.LastError().c_str());
    CAppRun run(m_dialogs);
    CWatchedPort::CCounters counters;
    counters.m_nFailWrites.store(1);  // the handshake byte
    WatchPorts(run, counters);
    CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));
    bool bOnUiThread = false;
    // The hook records which thread raised "TX error". The failed write happens on the worker, yet
    // the box must come up on the UI thread.
    m_pBoxes->OnBox([&](const QString& strText) {
        if (strText == QLatin1String("TX error"))
            bOnUiThread = QThread::currentThread() == QApplication::instance()->thread();
    });
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    // Awaited, because the worker raises the error after Start has returned.
    QVERIFY(WaitFor([&] { return m_pBoxes->Count(QStringLiteral("TX error")) == 1; }, kLong));
    QVERIFY(bOnUiThread);
    // The handshake never went out, so no answer comes; Stop still ends it all.
    QVERIFY(run.Frame()->OnCommand(kIdStop));
    QCOMPARE(m_pBoxes->Count(QStringLiteral("End of Connection")), 1);
    QCOMPARE(counters.m_nCloses.load(), 1);
    // With no handshake there is no answer, so there is no connected line, but the box and the
    // single close still come from Stop.
    QCOMPARE(CountLines(run.View(), kConnected), 0);
    QCOMPARE(counters.Breaches(), std::vector<std::string>{});
}

void CAppLinkTest::txErrorBoxLeavesWindowUsable_data()
{
    QTest::addColumn<QString>("strWay");
    QTest::newRow("Stop button") << "stop";
    QTest::newRow("New button") << "new";
    QTest::newRow("File > Exit") << "exit";
}

// The real "TX error" box holds the worker only: clicks still reach the
// window, and what the user does there (Stop, File New, Exit) takes the box
// down and lets the worker end.
void CAppLinkTest::txErrorBoxLeavesWindowUsable()
{
    QFETCH(QString, strWay);
    CDeviceEmulator device;
    QVERIFY2(device.Start(), device.LastError().c_str());
    CAppRun run(m_dialogs);
    // Real mouse clicks need the window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(run.Frame()));
    CWatchedPort::CCounters counters;
    counters.m_nFailWrites.store(1);  // the handshake byte
    WatchPorts(run, counters);
    CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));
    // kShowBox lets the real box come up instead of being answered, so the test can act while it
    // is shown.
    m_pBoxes->Answer(QStringLiteral("TX error"), CBoxAnswerer::kShowBox);
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QVERIFY(WaitFor([] { return ShownBox(QStringLiteral("TX error")) != nullptr; }, kLong));
    QPointer<QMessageBox> pBox = ShownBox(QStringLiteral("TX error"));
    // The box is not modal and no modal widget is active, so clicks still reach the window.
    QCOMPARE(pBox->windowModality(), Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The worker is still alive, held by the open box.
    QVERIFY(run.Doc()->Controller()->HasWorker());

    if (strWay != QLatin1String("exit"))
    {
        const int nId = strWay == QLatin1String("stop") ? kIdStop : kIdFileNew;
        // The action's toolbar button is clicked with the mouse, as a user would click it.
        QWidget* pButton = run.Frame()->ToolBar()->widgetForAction(run.Frame()->Action(nId));
        QVERIFY(pButton);
        // Awaited, because the button's enabled state is refreshed by the window, not by
        // OnCommand.
        QVERIFY(WaitFor([&] { return pButton->isEnabled(); }, kLong));
        QTest::mouseClick(pButton, Qt::LeftButton);
        // Stop shows "End of Connection" and New does not; both take the box down.
        QCOMPARE(m_pBoxes->Count(QStringLiteral("End of Connection")), nId == kIdStop ? 1 : 0);
    }
    else
    {
        // Through the menu bar as a person goes: File, then Exit.
        QMenuBar* pBar = run.Frame()->menuBar();
        // The first menu-bar entry is taken as File; its menu must exist.
        QAction* pFile = pBar->actions().value(0);
        QVERIFY(pFile && pFile->menu());
        QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->actionGeometry(pFile).center());
        QVERIFY(WaitFor([&] { return pFile->menu()->isVisible(); }, kLong));
        QMenu* pMenu = pFile->menu();
        QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(run.Frame()->Action(kIdAppExit)).center());
        // Exit hides the frame.
        QVERIFY(WaitFor([&] { return !run.Frame()->isVisible(); }, kLong));
    }
    // The QPointer turns null once the box has been deleted.
    QVERIFY(WaitFor([&] { return pBox.isNull(); }, kLong));
    // After Exit the controller may already be gone, hence the null check before HasWorker.
    QVERIFY(!run.Doc()->Controller() || !run.Doc()->Controller()->HasWorker());
    // Whichever way was taken, the port is closed exactly once, and "TX error" was shown once.
    QCOMPARE(counters.m_nCloses.load(), 1);
    QCOMPARE(m_pBoxes->Count(QStringLiteral("TX error")), 1);
}

void CAppLinkTest::workerGivesUpClosesPortOnce()
{
    CEmulatorOptions options;
    options.m_nSilenceAfter = 1;  // one live frame, then silence
    CDeviceEmulator device(options);
    QVERIFY2(device.Start(), device.LastError().c_str());
    CAppRun run(m_dialogs);
    CWatchedPort::CCounters counters;
    WatchPorts(run, counters);
    CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));
    // Ticks come only from the test, so the worker's waits and retries advance only when ticks are
    // given.
    CHandTicks ticks(run.View());
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), kConnected) == 1; }, kLong));
    // q after 92 ticks, and the one frame it brings before the silence.
    ticks.Give(ReaderPos::kLiveWait);
    QVERIFY(WaitFor([&] { return HasLiveLine(run.View()); }, kLong));
    // q, x three times, then the failure line.
    QVERIFY(ticks.RunUntil([&] {
        return CountLines(run.View(), QStringLiteral("**** Connection failed. Please check connection. ****")) == 1;
    }, 2 * kLong));
    // The worker ends on its own after giving up.
    QVERIFY(WaitFor([&] { return !run.Doc()->Controller()->HasWorker(); }, kLong));
    QVERIFY(run.Doc()->m_link.IsStopped());
    // Giving up withdraws the port choice, closes the port once and clears m_hComm.
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 0);
    QCOMPARE(counters.m_nCloses.load(), 1);
    QVERIFY(run.Doc()->m_hComm == nullptr);
    // File New after that closes nothing a second time.
    QVERIFY(run.Frame()->OnCommand(57600));
    QCOMPARE(counters.m_nCloses.load(), 1);
    // Start asks for the port again and opens it, and Stop closes it, so the count reaches 2.
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QCOMPARE(setup.Calls(), 2);
    QVERIFY(run.Frame()->OnCommand(kIdStop));
    QCOMPARE(counters.m_nCloses.load(), 2);
    QCOMPARE(counters.Breaches(), std::vector<std::string>{});
}

void CAppLinkTest::closeWindowDuringDownload()
{
    CDeviceEmulator device(PacedOptions(3000));
    QVERIFY2(device.Start(), device.LastError().c_str());
    // Declared outside the scope because the opener lambda refers to them, and they are checked
    // again after CAppRun is destroyed.
    CWatchedPort::CCounters counters;
    {
        CAppRun run(m_dialogs);
        run.Frame()->show();
        WatchPorts(run, counters);
        CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));
        QVERIFY(run.Frame()->OnCommand(kIdStart));
        QVERIFY(WaitFor([&] { return CountLines(run.View(), kConnected) == 1; }, kLong));
        QVERIFY(run.Frame()->OnCommand(kIdMemStart));
        QVERIFY(WaitFor([&] { return CountLines(run.View(), QStringLiteral("(")) >= 20; }, kLong));
        // Closing mid-download asks the save question once, hides the frame, drops the controller
        // and closes the port once.
        QVERIFY(run.Close());
        QVERIFY(!run.Frame()->isVisible());
        QVERIFY(run.Doc()->Controller() == nullptr);
        QCOMPARE(counters.m_nCloses.load(), 1);
        QCOMPARE(m_pBoxes->Count(QStringLiteral("Save changes to Untitled?")), 1);
    }
    // Destroying CAppRun closes nothing more. The device never got the stop command, so the link
    // ended by closing the port.
    QCOMPARE(counters.m_nCloses.load(), 1);
    QCOMPARE(device.CommandCount(WireProtocol::kCmdStop), std::size_t(0));
    QCOMPARE(counters.Breaches(), std::vector<std::string>{});
}

void CAppLinkTest::fileOpenDuringLinkKeepsAppending()
{
    // The file is written before the link starts, so the open below has content to load.
    const QString strPath = m_dirFiles.filePath(QStringLiteral("earlier.txt"));
    {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier line\r\n");
    }
    CDeviceEmulator device(PacedOptions(3000));
    QVERIFY2(device.Start(), device.LastError().c_str());
    CAppRun run(m_dialogs);
    CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), kConnected) == 1; }, kLong));
    QVERIFY(run.Frame()->OnCommand(kIdMemStart));
    QVERIFY(WaitFor([&] { return CountLines(run.View(), QStringLiteral("(")) >= 10; }, kLong));

    // Every file dialog now answers with this path, so the command sent next loads "earlier line"
    // into the log.
    m_dialogs.AnswerFiles([&](CFileDialog::EKind, const QString&) { return strPath; });
    QVERIFY(run.Frame()->OnCommand(57601));
    // The opened file replaces the log while memory mode goes on.
    QVERIFY(LogText(run.View()).startsWith(QStringLiteral("earlier line\n")));
    QVERIFY(run.Doc()->m_link.IsMemoryMode());
    // Right after the open the log holds only "earlier line", so these 10 records all arrived
    // after it, appended below the file's text.
    QVERIFY(WaitFor([&] { return CountLines(run.View(), QStringLiteral("(")) >= 10; }, kLong));
    QVERIFY(LogText(run.View()).startsWith(QStringLiteral("earlier line\n")));
    QVERIFY(run.Frame()->OnCommand(kIdStop));
}

// The window shown at a size where the lines scroll, and the adapter a
// worker appends through; null if either is missing.
static CViewLinkAdapter* ShowForLines(CAppRun& run)
{
    // 700×400 is small enough that thousands of lines scroll.
    run.Frame()->resize(700, 400);
    run.Frame()->show();
    if (!QTest::qWaitForWindowExposed(run.Frame()))
        return nullptr;
    // Null if the document's link view is not a CViewLinkAdapter.
    return dynamic_cast<CViewLinkAdapter*>(run.Doc()->LinkView());
}

// Lines that the worker hands over faster than the window paints are all
// there, in order; once the burst is over the end is in view and the log
// paints again, also when the user had scrolled to the top meanwhile.
void CAppLinkTest::burstOfLinesEndsInViewAndPainted()
{
    CAppRun run(m_dialogs);
    CViewLinkAdapter* pAdapter = ShowForLines(run);
    QVERIFY(pAdapter);
    COxilumeView* pView = run.View();
    constexpr int kLines = 3000;
    std::atomic<bool> bDone{false};
    std::atomic<bool> bGoOn{false};
    // The worker thread calls the adapter from off the UI thread, as a link worker does.
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i)
        {
            // Half-way the worker waits while the user scrolls to the top.
            while (i == kLines / 2 && !bGoOn.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pAdapter->ScrollToEnd();
            pAdapter->InsertText("(" + std::to_string(i + 1) + ") 2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) \r\n");
        }
        bDone.store(true);
    });
    // 1500 lines ending in breaks make 1501 blocks, so this waits until the worker reaches its
    // pause.
    QVERIFY(WaitFor([&] { return pView->document()->blockCount() > kLines / 2; }, kLong));
    // Three frames pass so any pending frame has run before the user scrolls.
    QTest::qWait(3 * CViewLinkAdapter::kFrameMillis);
    pView->verticalScrollBar()->setValue(0);
    bGoOn.store(true);
    // The lines after that bring the end back into view.
    QVERIFY(WaitFor([&] { return bDone.load(); }, kLong));
    worker.join();
    // The checks below require that viewport updates, scrollbar updates and layout signals are all
    // back on once the burst ends.
    QVERIFY(WaitFor([&] { return pView->viewport()->updatesEnabled(); }, kLong));
    QTest::qWait(3 * CViewLinkAdapter::kFrameMillis);

    // SkipEmptyParts drops the empty piece after the last break, so exactly 3000 lines remain.
    const QStringList listLines = LogText(pView).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(listLines.size(), kLines);
    for (int i = 0; i < kLines; i += 499)
        QVERIFY(listLines.at(i).startsWith(QStringLiteral("(%1) ").arg(i + 1)));
    QVERIFY(pView->viewport()->updatesEnabled());
    QVERIFY(pView->verticalScrollBar()->updatesEnabled());
    QVERIFY(!pView->document()->documentLayout()->signalsBlocked());
    // Within 2 of the maximum means the view ended at the bottom, even though it was scrolled to
    // the top mid-burst.
    QVERIFY(pView->verticalScrollBar()->value() >= pView->verticalScrollBar()->maximum() - 2);
    QVERIFY(pView->verticalScrollBar()->maximum() > kLines / 2);
    QVERIFY(pAdapter->Frames() >= 1);
    // The last line is on screen.
    const QRect rcCaret = pView->cursorRect();
    QVERIFY(pView->viewport()->rect().intersects(rcCaret));
}

// After each command byte the worker scrolls to the end and asks for nothing
// more. Within a burst that scroll waits for the frame; it must still come
// when no line follows, also when the user had selected text meanwhile.
void CAppLinkTest::scrollAfterACommandIsCarriedOutWithoutALine()
{
    CAppRun run(m_dialogs);
    CViewLinkAdapter* pAdapter = ShowForLines(run);
    QVERIFY(pAdapter);
    COxilumeView* pView = run.View();
    std::atomic<bool> bDone{false};
    // 400 lines form one burst, each preceded by a scroll, as the worker does after each command.
    std::thread worker([&] {
        for (int i = 0; i < 400; ++i)
        {
            pAdapter->ScrollToEnd();
            pAdapter->InsertText("(" + std::to_string(i + 1) + ") 2023-5-7 22:04:39 Spo2: 96 (%) HR: 62 (bpm) \r\n");
        }
        // The user selects at the top while the burst's frame is still open.
        pAdapter->Queue().Call([pView] {
            QTextCursor cursor(pView->document());
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 5);
            pView->setTextCursor(cursor);
            pView->verticalScrollBar()->setValue(0);
        });
        // A final scroll with no line after it; it must still be carried out.
        pAdapter->ScrollToEnd();
        bDone.store(true);
    });
    // The worker's requests need this thread's event loop until it is done.
    const bool bEnded = WaitFor([&] { return bDone.load(); }, kLong);
    worker.join();
    QVERIFY(bEnded);
    // The queued scroll moves the caret to the end and drops the user's selection.
    QVERIFY(WaitFor([&] { return pView->textCursor().atEnd() && !pView->textCursor().hasSelection(); }, kLong));
    QVERIFY(WaitFor([&] { return pView->viewport()->rect().intersects(pView->cursorRect()); }, kLong));
}

QTEST_MAIN(CAppLinkTest)
#include "tst_applink.moc"
