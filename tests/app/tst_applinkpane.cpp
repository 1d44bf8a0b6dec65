// The status bar's link pane against the device emulator on a real
// pseudo-terminal: the text it shows in each state of the link, its progress
// bar during a download, and its place beside the message pane.
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include "AppTestSupport.h"
#include "DeviceEmulator.h"
#include "app/LinkStatusPane.h"
#include "app/MainFrame.h"
#include "app/OxilumeApp.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

using namespace AppTest;
using EState = CLinkStatusPane::EState;

namespace
{
constexpr int kLong = 60000;  // generous: the machine is shared and loaded
constexpr int kIdStart = 32773;
constexpr int kIdStop = 32774;
constexpr int kIdMemStart = 32775;
constexpr int kIdMemStop = 32776;

// How a row brings the link to the state it looks at.
enum class EScenario
{
    Fresh,
    OpeningBox,
    FailedOpen,
    NoAnswer,
    NoAnswerForLong,
    Connected,
    Live,
    DownloadRequested,
    Downloading,
    DownloadEnded,
    DownloadStopped,
    GaveUpLive,
    GaveUpDownload,
    StoppedByUser,
};
}  // namespace
Q_DECLARE_METATYPE(EScenario)
Q_DECLARE_METATYPE(CLinkStatusPane::EState)

class CAppLinkPaneTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paneBesideMessagePane();
    void states_data();
    void states();
    void countdownRunsDown();
    void progressRepaintsOnlyThePane();

private:
    CLinkStatusPane* Pane(CAppRun& run) { return run.Frame()->LinkPane(); }
    // Samples until the pane is in eState (the pane's own timer runs too).
    bool WaitForState(CAppRun& run, EState eState, int nMillis = kLong)
    {
        return WaitFor(
            [&] {
                Pane(run)->Sample();
                return Pane(run)->State() == eState;
            },
            nMillis);
    }
    // Keeps the tick counter past every wait, so the worker's time-outs come
    // at once instead of after seconds.
    bool HurryUntil(CAppRun& run, const std::function<bool()>& fnDone)
    {
        return WaitFor(
            [&] {
                run.View()->m_nTicks.store(1000);
                return fnDone();
            },
            kLong);
    }

    std::unique_ptr<CScopedSettings> m_pSettings;
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CBoxAnswerer> m_pBoxes;
};

void CAppLinkPaneTest::init()
{
    m_pSettings = std::make_unique<CScopedSettings>();
    m_pBoxes = std::make_unique<CBoxAnswerer>(m_dialogs);
}

void CAppLinkPaneTest::cleanup()
{
    m_pBoxes.reset();
    m_pSettings.reset();
}

void CAppLinkPaneTest::paneBesideMessagePane()
{
    CAppRun run(m_dialogs);
    run.Frame()->resize(800, 500);
    run.Frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.Frame()));
    CLinkStatusPane* pPane = Pane(run);
    QVERIFY(pPane);
    QLabel* pMessage = run.Frame()->MessagePane();
    QCOMPARE(pPane->parentWidget(), run.Frame()->statusBar());
    QVERIFY(pPane->isVisible());
    QCOMPARE(pMessage->text(), QStringLiteral("Ready"));
    QVERIFY(pPane->geometry().left() >= pMessage->geometry().right());
    QVERIFY(pPane->geometry().right() < run.Frame()->Indicator(59137)->geometry().left());
    QCOMPARE(pPane->Text(), QStringLiteral("Link stopped"));

    // A narrow window keeps every pane and shortens the link's text.
    run.Frame()->resize(300, 300);
    QTest::qWait(50);
    QVERIFY(run.Frame()->width() <= 320);
    QVERIFY(pPane->isVisible());
    // A long link text does not squeeze the message pane away.
    run.Doc()->m_link.m_bStopped.store(0);
    pPane->Sample();
    QVERIFY(pPane->Text().startsWith(QStringLiteral("Waiting for the oximeter")));
    QTest::qWait(50);
    QVERIFY2(pMessage->width() >= pMessage->fontMetrics().horizontalAdvance(QStringLiteral("Ready")),
             qPrintable(QString::number(pMessage->width())));
    run.Doc()->m_link.m_bStopped.store(1);
}

void CAppLinkPaneTest::states_data()
{
    QTest::addColumn<EScenario>("eScenario");
    QTest::addColumn<EState>("eState");
    QTest::addColumn<QString>("strPattern");  // the whole text; %1 stands for the port
    QTest::addColumn<bool>("bProgress");

    QTest::newRow("stopped") << EScenario::Fresh << EState::Stopped << "Link stopped" << false;
    QTest::newRow("opening") << EScenario::OpeningBox << EState::Opening << "Opening %1\u2026" << false;
    QTest::newRow("port fails") << EScenario::FailedOpen << EState::Stopped << "Link stopped" << false;
    QTest::newRow("no answer") << EScenario::NoAnswer << EState::WaitingForAnswer
                               << "Waiting for the oximeter to answer\u2026" << false;
    QTest::newRow("no answer for long")
        << EScenario::NoAnswerForLong << EState::WaitingForAnswer
        << "Waiting for the oximeter: no answer yet \u2014 check that the oximeter is on" << false;
    QTest::newRow("connected") << EScenario::Connected << EState::FirstReadingDue
                               << "Connected \u2014 first reading in ([1-9]|10) s" << false;
    QTest::newRow("live") << EScenario::Live << EState::Live
                          << "Live \u2014 last reading at \\d\\d:\\d\\d:\\d\\d" << false;
    QTest::newRow("download asked") << EScenario::DownloadRequested << EState::DownloadRequested
                                    << "Download: asking the oximeter for its records\u2026" << false;
    QTest::newRow("downloading")
        << EScenario::Downloading << EState::Downloading
        << "Downloading \\d+ of 4000 \u00b7 \\d+ records/s \u00b7 (\\d+ s|\\d+:\\d\\d) left" << true;
    QTest::newRow("download ended") << EScenario::DownloadEnded << EState::DownloadEnded
                                    << "Download ended: 30 records" << false;
    QTest::newRow("download stopped") << EScenario::DownloadStopped << EState::DownloadStopped
                                      << "Download stopped at \\d+ of 4000" << false;
    QTest::newRow("gave up live") << EScenario::GaveUpLive << EState::Failed
                                  << "Connection failed \u2014 check the oximeter and its cable" << false;
    QTest::newRow("gave up download") << EScenario::GaveUpDownload << EState::Failed
                                      << "Connection failed \u2014 check the oximeter and its cable" << false;
    QTest::newRow("stopped by user") << EScenario::StoppedByUser << EState::Stopped << "Link stopped" << false;
}

void CAppLinkPaneTest::states()
{
    QFETCH(EScenario, eScenario);
    QFETCH(EState, eState);
    QFETCH(QString, strPattern);
    QFETCH(bool, bProgress);

    CEmulatorOptions options;
    options.m_nRecords = 30;
    options.m_nLiveIntervalMs = 100;
    options.m_bNoHandshake = eScenario == EScenario::NoAnswer || eScenario == EScenario::NoAnswerForLong;
    if (eScenario == EScenario::Downloading || eScenario == EScenario::DownloadStopped)
    {
        // About three and a half seconds of records on a paced line.
        options.m_nRecords = 4000;
        options.m_bPaced = true;
    }
    if (eScenario == EScenario::GaveUpLive)
        options.m_nLiveCount = 0;      // q is never answered
    if (eScenario == EScenario::GaveUpDownload)
        options.m_nSilenceAfter = 1;   // the header, then nothing
    if (eScenario == EScenario::DownloadRequested)
        options.m_nSilenceAfter = 1;   // one live frame, then f is never answered
    CDeviceEmulator device(options);
    QVERIFY2(device.Start(), device.LastError().c_str());
    QString strPort = QString::fromStdString(device.PortPath());
    if (eScenario == EScenario::FailedOpen)
        strPort = QStringLiteral("/dev/oxilume-no-such-port");

    CAppRun run(m_dialogs);
    run.Frame()->show();
    CSetupAnswer setup(m_dialogs, strPort);
    CLinkStatusPane* pPane = Pane(run);
    QString strSeen;
    EState eSeen = EState::Stopped;
    m_pBoxes->OnBox([&](const QString& strText) {
        if (strText.endsWith(QStringLiteral(" port succeed ")))
        {
            pPane->Sample();
            eSeen = pPane->State();
            strSeen = pPane->Text();
        }
    });

    if (eScenario != EScenario::Fresh)
        QVERIFY(run.Frame()->OnCommand(kIdStart));
    COxilumeDoc* pDoc = run.Doc();
    const CLinkStatus& status = pDoc->m_linkStatus;

    switch (eScenario)
    {
    case EScenario::Fresh:
    case EScenario::FailedOpen:
        pPane->Sample();
        break;
    case EScenario::OpeningBox:
        // Once the worker runs, the opening is over.
        QVERIFY(WaitFor([&] {
            pPane->Sample();
            return pPane->State() != EState::Opening;
        }, kLong));
        break;
    case EScenario::NoAnswer:
        QVERIFY(WaitForState(run, EState::WaitingForAnswer));
        break;
    case EScenario::NoAnswerForLong:
        QVERIFY(WaitFor([&] {
            pPane->Sample();
            return pPane->Text().contains(QStringLiteral("no answer yet"));
        }, kLong));
        // The handshake has no time-out: the link still runs.
        QVERIFY(pDoc->m_link.IsLiveMode());
        break;
    case EScenario::Connected:
        QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
        pPane->Sample();
        break;
    case EScenario::Live:
        QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
        run.View()->m_nTicks.store(100);  // q at once instead of in 9.2 s
        QVERIFY(WaitForState(run, EState::Live));
        break;
    case EScenario::DownloadRequested:
        QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
        run.View()->m_nTicks.store(100);
        QVERIFY(WaitFor([&] { return status.m_nReadings.load() == 1; }, kLong));
        QVERIFY(run.Frame()->OnCommand(kIdMemStart));
        QVERIFY(WaitForState(run, EState::DownloadRequested));
        break;
    case EScenario::Downloading:
    case EScenario::DownloadStopped:
        QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
        QVERIFY(run.Frame()->OnCommand(kIdMemStart));
        // Over a second of records, so the pane has a rate to show.
        QVERIFY(WaitFor([&] {
            pPane->Sample();
            return pPane->Text().contains(QStringLiteral("records/s"));
        }, kLong));
        if (eScenario == EScenario::DownloadStopped)
        {
            m_pBoxes->Answer(QString::fromLatin1(COxilumeDoc::kStopMemoryText), CMessageBox::IDOK);
            QVERIFY(run.Frame()->OnCommand(kIdMemStop));
            QVERIFY(WaitForState(run, EState::DownloadStopped));
        }
        else
        {
            QCOMPARE(pPane->State(), EState::Downloading);
            QProgressBar* pBar = pPane->ProgressBar();
            QCOMPARE(pBar->maximum(), 4000);
            QVERIFY(pBar->value() > 0 && pBar->value() < 4000);
            QVERIFY(pPane->Text().startsWith(QStringLiteral("Downloading %1 of").arg(pBar->value())));
        }
        break;
    case EScenario::DownloadEnded:
        QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
        QVERIFY(run.Frame()->OnCommand(kIdMemStart));
        QVERIFY(WaitFor([&] { return status.m_nDownloadsEnded.load() == 1; }, kLong));
        pPane->Sample();
        break;
    case EScenario::GaveUpLive:
        QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
        QVERIFY(HurryUntil(run, [&] { return pDoc->m_link.IsStopped(); }));
        pPane->Sample();
        break;
    case EScenario::GaveUpDownload:
        QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
        QVERIFY(run.Frame()->OnCommand(kIdMemStart));
        QVERIFY(WaitFor([&] { return status.m_nRecordTotal.load() == 30; }, kLong));
        QVERIFY(HurryUntil(run, [&] { return pDoc->m_link.IsStopped(); }));
        pPane->Sample();
        break;
    case EScenario::StoppedByUser:
        QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
        QVERIFY(run.Frame()->OnCommand(kIdStop));
        pPane->Sample();
        break;
    }

    // The opening is looked at as it was while the port's box was up.
    const bool bOpening = eScenario == EScenario::OpeningBox;
    QCOMPARE(bOpening ? eSeen : pPane->State(), eState);
    const QString strText = bOpening ? strSeen : pPane->Text();
    const QRegularExpression re(QRegularExpression::anchoredPattern(strPattern.arg(QRegularExpression::escape(strPort))));
    QVERIFY2(re.match(strText).hasMatch(), qPrintable(strText));
    QCOMPARE(pPane->ProgressBar()->isVisible(), bProgress);
    // The message pane keeps its own text throughout.
    QCOMPARE(run.Frame()->MessagePane()->text(), QStringLiteral("Ready"));

    if (pDoc->m_link.m_bStopped.load() == 0)
        QVERIFY(run.Frame()->OnCommand(kIdStop));
    QVERIFY(WaitFor([&] { return !pDoc->Controller()->HasWorker() || pDoc->m_link.IsStopped(); }, kLong));
}

// The pane counts the 92 ticks down in whole seconds.
void CAppLinkPaneTest::countdownRunsDown()
{
    CDeviceEmulator device{CEmulatorOptions()};
    QVERIFY2(device.Start(), device.LastError().c_str());
    CAppRun run(m_dialogs);
    run.Frame()->show();
    CSetupAnswer setup(m_dialogs, QString::fromStdString(device.PortPath()));
    QVERIFY(run.Frame()->OnCommand(kIdStart));
    const CLinkStatus& status = run.Doc()->m_linkStatus;
    QVERIFY(WaitFor([&] { return status.m_bAnswered.load() != 0; }, kLong));
    CLinkStatusPane* pPane = Pane(run);
    // The counter holds still while the rows set it; the worker only
    // compares it with its 92.
    run.View()->StopTickTimer();
    const struct
    {
        int nTicks;
        const char* pszText;
    } aRows[] = {{0, "Connected \u2014 first reading in 10 s"}, {1, "Connected \u2014 first reading in 10 s"},
                 {2, "Connected \u2014 first reading in 9 s"},  {81, "Connected \u2014 first reading in 2 s"},
                 {82, "Connected \u2014 first reading in 1 s"}, {91, "Connected \u2014 first reading in 1 s"}};
    for (const auto& row : aRows)
    {
        run.View()->m_nTicks.store(row.nTicks);
        pPane->Sample();
        QCOMPARE(pPane->Text(), QString::fromUtf8(row.pszText));
    }
    QVERIFY(run.Frame()->OnCommand(kIdStop));
}

namespace
{
// Counts the status bar's layout requests and the paints of everything in
// the window but the link pane.
class CBarWatch : public QObject
{
public:
    CBarWatch(QStatusBar* pBar, CLinkStatusPane* pPane) : m_pBar(pBar), m_pPane(pPane) {}
    int m_nLayouts = 0;
    int m_nPaneTextPaints = 0;
    QStringList m_listOthersPainted;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pObject == m_pBar && pEvent->type() == QEvent::LayoutRequest)
            ++m_nLayouts;
        auto* pWidget = qobject_cast<QWidget*>(pObject);
        if (pWidget && pEvent->type() == QEvent::Paint)
        {
            if (pWidget->objectName() == QLatin1String("LinkState"))
                ++m_nPaneTextPaints;
            else if (pWidget != m_pPane && pWidget != m_pBar && !m_pPane->isAncestorOf(pWidget))
                m_listOthersPainted << QString::fromLatin1(pWidget->metaObject()->className()) + QLatin1Char(' ') +
                                           pWidget->objectName();
        }
        return false;
    }

private:
    QStatusBar* m_pBar;
    CLinkStatusPane* m_pPane;
};
}  // namespace

// A download's count goes up a few times a second. Each change repaints the
// pane's text only: not the rest of the status bar, not the window, and the
// bar is not laid out again while the text keeps its length.
void CAppLinkPaneTest::progressRepaintsOnlyThePane()
{
    CAppRun run(m_dialogs);
    run.Frame()->resize(1024, 600);
    run.Frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.Frame()));
    CLinkStatusPane* pPane = Pane(run);
    COxilumeDoc* pDoc = run.Doc();
    CLinkStatus& status = pDoc->m_linkStatus;
    pDoc->m_link.m_bStopped.store(0);
    pDoc->m_link.m_bMemoryIdle.store(0);
    status.m_bAnswered.store(1);
    status.m_nRecordTotal.store(10000);
    status.m_nRecordsDone.store(1000);
    pPane->Sample();
    QCOMPARE(pPane->State(), EState::Downloading);
    // The tool bar follows the link's flags now, and its repaint is over
    // before the watch begins.
    run.Frame()->UpdateCommandUI();
    QTest::qWait(50);

    // With room to spare the text is shown whole, not cut by rounding.
    const QWidget* pText = pPane->findChild<QWidget*>(QStringLiteral("LinkState"));
    QVERIFY(pText);
    const auto fnWhole = [&] {
        return pText->width() >= QFontMetricsF(pText->font()).horizontalAdvance(pPane->Text());
    };
    QVERIFY(fnWhole());

    CBarWatch watch(run.Frame()->statusBar(), pPane);
    qApp->installEventFilter(&watch);
    for (int nDone = 1001; nDone <= 1040; ++nDone)
    {
        status.m_nRecordsDone.store(nDone);
        pPane->Sample();
        QVERIFY(pPane->Text().startsWith(QStringLiteral("Downloading %1 of 10000").arg(nDone)));
        QCoreApplication::processEvents();
    }
    QTest::qWait(50);
    qApp->removeEventFilter(&watch);
    QVERIFY(watch.m_nPaneTextPaints >= 1);
    QCOMPARE(watch.m_nLayouts, 0);
    QVERIFY2(watch.m_listOthersPainted.isEmpty(), qPrintable(watch.m_listOthersPainted.join(QStringLiteral(", "))));

    // A much shorter text gives the room back to the message pane, and is
    // shown whole too.
    const int nWideWidth = pPane->width();
    status.m_nLastDownloadRecords.store(10000);
    status.m_nDownloadsEnded.fetch_add(1);
    pDoc->m_link.m_bMemoryIdle.store(1);
    pPane->Sample();
    QCOMPARE(pPane->Text(), QStringLiteral("Download ended: 10000 records"));
    QVERIFY(WaitFor([&] { return pPane->width() < nWideWidth; }, kLong));
    QVERIFY(fnWhole());
    pDoc->m_link.m_bStopped.store(1);
    pPane->Sample();
    QCOMPARE(pPane->Text(), QStringLiteral("Link stopped"));
    QTest::qWait(50);
    QVERIFY(fnWhole());
}

QTEST_MAIN(CAppLinkPaneTest)
#include "tst_applinkpane.moc"
