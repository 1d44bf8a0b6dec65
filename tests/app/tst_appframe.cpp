// The main window's resources and the start-up: menus, tool bar, prompts,
// accelerators, status bar, View toggling, recent files, title, the Edit
// commands' rules, the save question, About, How to Use and the command line.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "AppTestSupport.h"
#include "SysfsFixture.h"
#include "app/DemoDevice.h"
#include "app/AboutDlg.h"
#include "app/CommandLineInfo.h"
#include "app/CommandTable.h"
#include "app/EditCommands.h"
#include "app/FileDialog.h"
#include "app/FindReplaceDlg.h"
#include "app/Images.h"
#include "app/MainFrame.h"
#include "app/OxilumeApp.h"
#include "app/RecentFileList.h"
#include "app/Resource.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

using namespace AppTest;

namespace
{
// Gives empty bytes when the file cannot be opened, so a comparison against expected content then
// fails.
QByteArray ReadFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& strPath, const QByteArray& baText)
{
    QFile file(strPath);
    // QVERIFY in a void helper returns only from the helper; the calling test goes on after a
    // failed open.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(baText);
}

// Runs fnInside once a modal window is up, from inside its event loop.
void WhenModal(std::function<void(QWidget*)> fnInside)
{
    // Polls every 10 ms for a modal widget. The timer has no parent, and it stops and deletes
    // itself before running fnInside, so fnInside runs once only.
    auto* pTimer = new QTimer;
    pTimer->setInterval(10);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, fnInside]() {
        if (QWidget* pModal = QApplication::activeModalWidget())
        {
            pTimer->stop();
            pTimer->deleteLater();
            fnInside(pModal);
        }
    });
    pTimer->start();
}
}  // namespace

// Tests the main window that the application builds. Each test starts its own CAppRun against the
// shared scripted dialogs, and init gives it fresh settings and a fresh box answerer.
class CAppFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menus_data();
    void menus();
    void toolBar();
    void prompts_data();
    void prompts();
    void accelerators_data();
    void accelerators();
    void linkKeys_data();
    void linkKeys();
    void linkKeysKeepTheirTexts();
    void keysWithoutHandlerChangeNothing();
    void statusBarPanes();
    void buttonHoverShowsPromptThenReady();
    void viewTogglesBars();
    void toolBarImages();
    void titleAndSaveAs();
    void editRules();
    void tableBuildsMenusToolBarAndKeys();
    void alwaysAvailable();
    void rulesFollowChanges_data();
    void rulesFollowChanges();
    void findAndFindNext();
    void findWindowButtons();
    void saveQuestion_data();
    void saveQuestion();
    void exitAsksAndCancelKeepsWindow();
    void openAndSaveDialogsListEveryFile();
    void aboutBox();
    void howToUseFromAnotherFolder();

    void commandLine_data();
    void commandLine();
    void startWithoutArguments();
    void startWithFile();
    void startWithUnknownFlag();
    void startWithUpperCaseP();
    void demoPortInComSetup();
    void startWithMissingFile();
    void recentFilesFiveStored();
    void recentFileMenu();
    void abbreviatePath_data();
    void abbreviatePath();

private:
    // Recreated in init, before the test's CAppRun exists, so each test reads and writes an empty
    // settings folder.
    std::unique_ptr<CScopedSettings> m_pSettings;
    // Lives as long as the test object, so it outlives every CAppRun and every answerer installed
    // into it.
    CScriptedDialogs m_dialogs;
    // The default answerer of each test. A test can install another on top of it, and that one
    // puts this one back when it ends.
    std::unique_ptr<CBoxAnswerer> m_pBoxes;
    // All tests share this folder, so file names differ per test or per data row.
    QTemporaryDir m_dirFiles;
};

void CAppFrameTest::initTestCase()
{
    QVERIFY(m_dirFiles.isValid());
}

void CAppFrameTest::init()
{
    m_pSettings = std::make_unique<CScopedSettings>();
    // Made after the settings and installed before any run, so boxes raised during start-up are
    // already answered.
    m_pBoxes = std::make_unique<CBoxAnswerer>(m_dialogs);
}

void CAppFrameTest::cleanup()
{
    // The file script can capture locals of the test that just ended, and clearing it stops a
    // later test from calling into them. Teardown runs in the reverse order of init.
    m_dialogs.AnswerFiles({});
    m_pBoxes.reset();
    m_pSettings.reset();
}

void CAppFrameTest::menus_data()
{
    QTest::addColumn<int>("nMenu");
    QTest::addColumn<QString>("strMenu");
    QTest::addColumn<QStringList>("listItems");  // "text|id", "-" for a separator

    // Id 0 marks the night chart's entries. 57616 is the first recent-file slot, which shows
    // "Recent File" while the list is empty.
    QTest::newRow("File") << 0 << "&File"
                          << QStringList{"&New\tCtrl+N|57600", "&Open...\tCtrl+O|57601", "&Save\tCtrl+S|57603",
                                         "Save &As...|57604",  "-",
                                         "Export Night as &CSV...|0", "Export Night as &EDF+...|0",
                                         "Export Night &Report (PDF)...|0", "-",
                                         "Recent File|57616",  "-", "E&xit|57665"};
    QTest::newRow("Edit") << 1 << "&Edit"
                          << QStringList{"&Undo\tCtrl+Z|57643",       "-",
                                         "Cu&t\tCtrl+X|57635",        "&Copy\tCtrl+C|57634",
                                         "&Paste\tCtrl+V|57637",      "Select A&ll\tCtrl+A|57642",
                                         "-",                         "&Find...\tCtrl+F|57636",
                                         "F&ind Next\tF3|57640",      "-",
                                         "C&Lear Screen\tCtrl-R|32771"};
    QTest::newRow("View") << 2 << "&View" << QStringList{"&Toolbar|59392", "&Status Bar|59393", "&Night Chart|0"};
    QTest::newRow("Setup") << 3 << "&Setup" << QStringList{"CO&M Setup|32772"};
    QTest::newRow("Help") << 4 << "&Help" << QStringList{"How to Use..|32778", "&About Oxilume...|57664"};
}

void CAppFrameTest::menus()
{
    QFETCH(int, nMenu);
    QFETCH(QString, strMenu);
    QFETCH(QStringList, listItems);

    CAppRun run(m_dialogs);
    QVERIFY(run.Started());
    const QList<QAction*> listTop = run.Frame()->menuBar()->actions();
    // There are five top-level menus whatever the row.
    QCOMPARE(listTop.size(), 5);
    QCOMPARE(listTop.at(nMenu)->text(), strMenu);

    // Hidden actions are left out, so a row lists only what a user sees in the open menu.
    QList<QAction*> listShown;
    for (QAction* pAction : listTop.at(nMenu)->menu()->actions())
        if (pAction->isVisible())
            listShown.append(pAction);
    QCOMPARE(listShown.size(), listItems.size());
    for (int i = 0; i < listItems.size(); ++i)
    {
        QAction* pAction = listShown.at(i);
        if (listItems.at(i) == QLatin1String("-"))
        {
            // The index in the message tells which position failed.
            QVERIFY2(pAction->isSeparator(), qPrintable(QString::number(i)));
            continue;
        }
        const QStringList listParts = listItems.at(i).split(QLatin1Char('|'));
        QCOMPARE(pAction->text(), listParts.at(0));
        // data() carries the command id. Separators were dealt with before this point because they
        // have no id.
        QCOMPARE(pAction->data().toInt(), listParts.at(1).toInt());
        // Id 0: the night chart's entries, which are no numbered commands.
        if (listParts.at(1).toInt() != 0)
            QCOMPARE(run.Frame()->Action(listParts.at(1).toInt()), pAction);
    }
}

void CAppFrameTest::toolBar()
{
    CAppRun run(m_dialogs);
    // 0 marks a separator, as the loop below maps each separator to 0.
    const QList<int> listExpected = {57600, 57601, 57603, 0,     57635, 57634, 57637, 0,
                                     32773, 32774, 0,     32775, 32776, 32777, 0,     57664};
    QList<int> listIds;
    for (QAction* pAction : run.Frame()->ToolBar()->actions())
        listIds.append(pAction->isSeparator() ? 0 : pAction->data().toInt());
    QCOMPARE(listIds, listExpected);
    QCOMPARE(run.Frame()->ToolBar()->iconSize(), QSize(16, 15));
    QCOMPARE(run.Frame()->toolBarArea(run.Frame()->ToolBar()), Qt::TopToolBarArea);
    QCOMPARE(run.Frame()->ToolBar()->allowedAreas(), Qt::AllToolBarAreas);
    QVERIFY(run.Frame()->ToolBar()->isMovable());
    QVERIFY(run.Frame()->ToolBar()->isFloatable());
    // Menu items show no pictures, as on the menus the program is known by.
    QVERIFY(!run.Frame()->Action(57600)->isIconVisibleInMenu());
}

void CAppFrameTest::prompts_data()
{
    QTest::addColumn<int>("nId");
    QTest::addColumn<QString>("strPrompt");
    QTest::addColumn<QString>("strTip");
    // Some ids are in no menu, such as Replace, the pane keys and the later recent-file slots, and
    // they still need actions with prompts. An empty tip means the tool tip is not checked for
    // that id.
    const struct
    {
        int nId;
        const char* pszPrompt;
        const char* pszTip;
    } aRows[] = {
        {57600, "Create a new document", "New"},
        {57601, "Open an existing document", "Open"},
        {57603, "Save the active document", "Save"},
        {57604, "Save the active document with a new name", "Save As"},
        {57665, "Quit the application; prompts to save documents", "Exit"},
        {57643, "Undo the last action", "Undo"},
        {57635, "Cut the selection and put it on the Clipboard", "Cut"},
        {57634, "Copy the selection and put it on the Clipboard", "Copy"},
        {57637, "Insert Clipboard contents", "Paste"},
        {57642, "Select the entire document", "Select All"},
        {57636, "Find the specified text", "Find"},
        {57640, "Repeat the last action", "Repeat"},
        {57641, "Replace specific text with different text", "Replace"},
        {32771, "Clear Screen", "Clear Screen"},
        {32777, "Clear Screen", "Clear Screen(Ctrl-R)"},
        {59392, "Show or hide the toolbar", "Toggle ToolBar"},
        {59393, "Show or hide the status bar", "Toggle StatusBar"},
        {32772, "COM Setup", "COM Setup"},
        {32773, "COM Port Start", "COM Port Start(F9)"},
        {32774, "COM Port Stop", "COM Port Stop(F10)"},
        {32775, "Memory Transmission Start", "Memory Transmission Start(F11)"},
        {32776, "Memory Transmission Stop", "Memory Transmission Stop(F12)"},
        {32778, "How to use..", "How to use.."},
        {57664, "Display program information, version number and copyright", "About"},
        {57680, "Switch to the next window pane", "Next Pane"},
        {57681, "Switch back to the previous window pane", "Previous Pane"},
        {57616, "Open this document", ""},
        {57619, "Open this document", ""},
    };
    // Each row is named by its id, so a failure names the command.
    for (const auto& row : aRows)
        QTest::newRow(QByteArray::number(row.nId).constData())
            << row.nId << QString::fromLatin1(row.pszPrompt) << QString::fromLatin1(row.pszTip);
}

void CAppFrameTest::prompts()
{
    QFETCH(int, nId);
    QFETCH(QString, strPrompt);
    QFETCH(QString, strTip);
    // The resource texts are checked on their own first, then on the action that the frame built
    // from them.
    QCOMPARE(Resource::StatusPrompt(nId), strPrompt);
    QCOMPARE(Resource::ToolTip(nId), strTip);

    CAppRun run(m_dialogs);
    QAction* pAction = run.Frame()->Action(nId);
    QVERIFY(pAction);
    QCOMPARE(pAction->statusTip(), strPrompt);
    if (!strTip.isEmpty())
        QCOMPARE(pAction->toolTip(), strTip);
}

void CAppFrameTest::accelerators_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("nId");
    QTest::newRow("Ctrl+N") << QKeySequence(Qt::CTRL | Qt::Key_N) << 57600;
    QTest::newRow("Ctrl+O") << QKeySequence(Qt::CTRL | Qt::Key_O) << 57601;
    QTest::newRow("Ctrl+S") << QKeySequence(Qt::CTRL | Qt::Key_S) << 57603;
    QTest::newRow("Ctrl+Z") << QKeySequence(Qt::CTRL | Qt::Key_Z) << 57643;
    QTest::newRow("Ctrl+X") << QKeySequence(Qt::CTRL | Qt::Key_X) << 57635;
    QTest::newRow("Ctrl+C") << QKeySequence(Qt::CTRL | Qt::Key_C) << 57634;
    QTest::newRow("Ctrl+V") << QKeySequence(Qt::CTRL | Qt::Key_V) << 57637;
    QTest::newRow("Ctrl+A") << QKeySequence(Qt::CTRL | Qt::Key_A) << 57642;
    QTest::newRow("Ctrl+F") << QKeySequence(Qt::CTRL | Qt::Key_F) << 57636;
    QTest::newRow("F3") << QKeySequence(Qt::Key_F3) << 57640;
    QTest::newRow("Ctrl+H") << QKeySequence(Qt::CTRL | Qt::Key_H) << 57641;
    QTest::newRow("Alt+Enter") << QKeySequence(Qt::ALT | Qt::Key_Return) << 57860;
    QTest::newRow("Alt+Backspace") << QKeySequence(Qt::ALT | Qt::Key_Backspace) << 57643;
    QTest::newRow("Shift+Delete") << QKeySequence(Qt::SHIFT | Qt::Key_Delete) << 57635;
    QTest::newRow("Ctrl+Insert") << QKeySequence(Qt::CTRL | Qt::Key_Insert) << 57634;
    QTest::newRow("Shift+Insert") << QKeySequence(Qt::SHIFT | Qt::Key_Insert) << 57637;
    QTest::newRow("F6") << QKeySequence(Qt::Key_F6) << 57680;
    QTest::newRow("Shift+F6") << QKeySequence(Qt::SHIFT | Qt::Key_F6) << 57681;
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape) << 32768;
}

void CAppFrameTest::accelerators()
{
    QFETCH(QKeySequence, key);
    QFETCH(int, nId);
    CAppRun run(m_dialogs);
    QAction* pAction = run.Frame()->Action(nId);
    QVERIFY(pAction);
    // The key's text in the message names the failing row.
    QVERIFY2(pAction->shortcuts().contains(key), qPrintable(key.toString()));
    // No other command answers the same key.
    for (QAction* pOther : run.Frame()->Actions())
        if (pOther != pAction)
            QVERIFY2(!pOther->shortcuts().contains(key), qPrintable(pOther->text()));
}

// The keys that the tool tips and the Edit menu name, each against its
// command's enable rule: the flags are set as a link would leave them, and a
// grey command's key must leave every flag, the log and the boxes alone.
void CAppFrameTest::linkKeys_data()
{
    // nStopped and nMemoryIdle are stored straight into the link's flags. 1 and 1 is the stopped
    // state that the other tests leave behind.
    QTest::addColumn<int>("nKey");
    QTest::addColumn<int>("nModifiers");
    QTest::addColumn<int>("nId");
    QTest::addColumn<int>("nStopped");
    QTest::addColumn<int>("nMemoryIdle");
    QTest::addColumn<bool>("bHideToolBar");
    QTest::addColumn<bool>("bRuns");
    // Modifiers are kept as int so that they fit a data column; linkKeys turns them back into
    // flags.
    const int nNone = int(Qt::NoModifier);
    const int nCtrl = int(Qt::ControlModifier);
    // Each row gives the key, the modifiers, the command id, the stopped flag, the memory-idle
    // flag, whether the tool bar is hidden first, and whether the key runs the command. The
    // no-tool-bar rows show that the keys still work with the buttons gone.
    QTest::newRow("F9 stopped") << int(Qt::Key_F9) << nNone << 32773 << 1 << 1 << false << true;
    QTest::newRow("F9 stopped, no tool bar") << int(Qt::Key_F9) << nNone << 32773 << 1 << 1 << true << true;
    QTest::newRow("F9 live") << int(Qt::Key_F9) << nNone << 32773 << 0 << 1 << false << false;
    QTest::newRow("F10 live") << int(Qt::Key_F10) << nNone << 32774 << 0 << 1 << false << true;
    QTest::newRow("F10 downloading, no tool bar") << int(Qt::Key_F10) << nNone << 32774 << 0 << 0 << true << true;
    QTest::newRow("F10 stopped") << int(Qt::Key_F10) << nNone << 32774 << 1 << 1 << false << false;
    QTest::newRow("F11 live") << int(Qt::Key_F11) << nNone << 32775 << 0 << 1 << false << true;
    QTest::newRow("F11 live, no tool bar") << int(Qt::Key_F11) << nNone << 32775 << 0 << 1 << true << true;
    QTest::newRow("F11 downloading") << int(Qt::Key_F11) << nNone << 32775 << 0 << 0 << false << false;
    QTest::newRow("F11 stopped") << int(Qt::Key_F11) << nNone << 32775 << 1 << 1 << false << false;
    QTest::newRow("F12 downloading") << int(Qt::Key_F12) << nNone << 32776 << 0 << 0 << false << true;
    QTest::newRow("F12 live") << int(Qt::Key_F12) << nNone << 32776 << 0 << 1 << false << false;
    // Memory idle left at 0 on a stopped link: F12 still stays grey, so a download flag alone does
    // not enable it.
    QTest::newRow("F12 stopped, flag left at 0") << int(Qt::Key_F12) << nNone << 32776 << 1 << 0 << false << false;
    QTest::newRow("Ctrl+R stopped") << int(Qt::Key_R) << nCtrl << 32771 << 1 << 1 << false << true;
    QTest::newRow("Ctrl+R downloading, no tool bar") << int(Qt::Key_R) << nCtrl << 32771 << 0 << 0 << true << true;
}

void CAppFrameTest::linkKeys()
{
    QFETCH(int, nKey);
    QFETCH(int, nModifiers);
    QFETCH(int, nId);
    QFETCH(int, nStopped);
    QFETCH(int, nMemoryIdle);
    QFETCH(bool, bHideToolBar);
    QFETCH(bool, bRuns);

    CAppRun run(m_dialogs);
    CSetupAnswer setup(m_dialogs, QString(), 2);  // COM Setup cancelled: no port opens
    // Memory Transmission Stop asks this question. OK lets the command go through, and the box's
    // text is counted below.
    m_pBoxes->Answer(QString::fromLatin1(COxilumeDoc::kStopMemoryText), CMessageBox::IDOK);
    CMainFrame* pFrame = run.Frame();
    COxilumeDoc* pDoc = run.Doc();
    // The window must be active for keyClick to reach the actions' shortcuts.
    pFrame->show();
    pFrame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pFrame));
    if (bHideToolBar)
        pFrame->OnCommand(59392);
    QCOMPARE(pFrame->ToolBar()->isVisible(), !bHideToolBar);

    // A line in the log makes Clear Screen's effect visible.
    run.View()->InsertText("kept\r\n");
    pDoc->m_link.m_bStopped.store(nStopped);
    pDoc->m_link.m_bMemoryIdle.store(nMemoryIdle);
    // The enable rules are worked out again from the flags just stored, before the action's state
    // is read.
    pFrame->UpdateCommandUI();
    QCOMPARE(pFrame->Action(nId)->isEnabled(), bRuns);
    QSignalSpy spy(pFrame->Action(nId), &QAction::triggered);

    QTest::keyClick(pFrame, Qt::Key(nKey), Qt::KeyboardModifiers(nModifiers));
    QCOMPARE(spy.count(), bRuns ? 1 : 0);

    // What the command does, or that nothing happened.
    const bool bCleared = LogText(run.View()).isEmpty();
    // Only Clear Screen (32771) may empty the log; every other key, whether it runs or not, keeps
    // "kept".
    QCOMPARE(bCleared, bRuns && nId == 32771);
    // COM Port Start asks COM Setup exactly once, and the cancelled setup means no port opens.
    QCOMPARE(setup.Calls(), bRuns && nId == 32773 ? 1 : 0);
    QCOMPARE(m_pBoxes->Count(QString::fromLatin1(COxilumeDoc::kStopMemoryText)), bRuns && nId == 32776 ? 1 : 0);
    // The expected flags start as given and change only for the command that ran. Stop sets
    // stopped, Memory Transmission Start clears idle, and Memory Transmission Stop sets idle and
    // raises the stop request.
    int nStoppedAfter = nStopped;
    int nMemoryIdleAfter = nMemoryIdle;
    int nStopMemoryAfter = 0;
    if (bRuns && nId == 32774)
        nStoppedAfter = 1;
    if (bRuns && nId == 32775)
        nMemoryIdleAfter = 0;
    if (bRuns && nId == 32776)
    {
        nMemoryIdleAfter = 1;
        nStopMemoryAfter = 1;
    }
    QCOMPARE(pDoc->m_link.m_bStopped.load(), nStoppedAfter);
    QCOMPARE(pDoc->m_link.m_bMemoryIdle.load(), nMemoryIdleAfter);
    QCOMPARE(pDoc->m_link.m_bStopMemory.load(), nStopMemoryAfter);
    // No other box may come up; only Memory Transmission Stop's question counts.
    QCOMPARE(m_pBoxes->Texts().size(), bRuns && nId == 32776 ? 1 : 0);
}

// The texts that name the keys stay as they were: the key shows in the
// tool tip and menu text only as those texts spell it.
void CAppFrameTest::linkKeysKeepTheirTexts()
{
    CAppRun run(m_dialogs);
    QCOMPARE(run.Frame()->Action(32771)->text(), QStringLiteral("C&Lear Screen\tCtrl-R"));
    QCOMPARE(run.Frame()->Action(32773)->toolTip(), QStringLiteral("COM Port Start(F9)"));
    QCOMPARE(run.Frame()->Action(32776)->toolTip(), QStringLiteral("Memory Transmission Stop(F12)"));
    // The tool bar's Clear Screen is a command of its own and keeps no key;
    // COM Setup has none.
    QVERIFY(run.Frame()->Action(32777)->shortcuts().isEmpty());
    QVERIFY(run.Frame()->Action(32772)->shortcuts().isEmpty());
}

void CAppFrameTest::keysWithoutHandlerChangeNothing()
{
    CAppRun run(m_dialogs);
    run.Frame()->show();
    run.View()->InsertText("a line\r\n");
    const QString strBefore = LogText(run.View());
    const QString strTitle = run.Frame()->windowTitle();
    // These four commands have actions and keys but no handler, so they stay grey.
    // accelerators_data ties Esc to 32768, F6 and Shift+F6 to 57680 and 57681, and Alt+Enter to
    // 57860.
    for (int nId : {57680, 57681, 32768, 57860})
        QVERIFY(!run.Frame()->Action(nId)->isEnabled());
    // Pressing their keys must change neither the log, the title nor the window's visibility, and
    // must raise no box.
    QTest::keyClick(run.Frame(), Qt::Key_Escape);
    QTest::keyClick(run.Frame(), Qt::Key_F6);
    QTest::keyClick(run.Frame(), Qt::Key_F6, Qt::ShiftModifier);
    QCOMPARE(LogText(run.View()), strBefore);
    QCOMPARE(run.Frame()->windowTitle(), strTitle);
    QVERIFY(run.Frame()->isVisible());
    QVERIFY(m_pBoxes->Texts().isEmpty());
}

void CAppFrameTest::statusBarPanes()
{
    CAppRun run(m_dialogs);
    QCOMPARE(run.Frame()->MessagePane()->text(), QStringLiteral("Ready"));
    QStringList listNames;
    // The three indicator panes, which must be named CAP, NUM and SCRL in this order.
    for (int nId : {59137, 59138, 59139})
    {
        QLabel* pPane = run.Frame()->Indicator(nId);
        QVERIFY(pPane);
        listNames.append(pPane->objectName());
        // The lock keys cannot be read here, so every lock reads as off.
        QVERIFY(pPane->text().isEmpty());
        // Either a laid-out width or a minimum width passes, since the frame was never shown in
        // this test.
        QVERIFY(pPane->width() > 0 || pPane->minimumWidth() > 0);
    }
    QCOMPARE(listNames, (QStringList{"CAP", "NUM", "SCRL"}));
}

void CAppFrameTest::buttonHoverShowsPromptThenReady()
{
    CAppRun run(m_dialogs);
    run.Frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.Frame()));
    auto* pButton = qobject_cast<QToolButton*>(
        run.Frame()->ToolBar()->widgetForAction(run.Frame()->Action(32773)));
    QVERIFY(pButton);
    QCOMPARE(pButton->toolTip(), QStringLiteral("COM Port Start(F9)"));
    // Enter and Leave are sent directly, so no mouse or window manager is needed. The message pane
    // shows the prompt, then "Ready" again.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(pButton, &enter);
    QCOMPARE(run.Frame()->MessagePane()->text(), QStringLiteral("COM Port Start"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pButton, &leave);
    QCOMPARE(run.Frame()->MessagePane()->text(), QStringLiteral("Ready"));

    // The tool bar's Clear Screen names its key text; the menu's does not.
    auto* pClear = run.Frame()->ToolBar()->widgetForAction(run.Frame()->Action(32777));
    QCOMPARE(pClear->toolTip(), QStringLiteral("Clear Screen(Ctrl-R)"));
}

void CAppFrameTest::viewTogglesBars()
{
    CAppRun run(m_dialogs);
    run.Frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.Frame()));
    // The check marks are read only after the rules have been updated.
    run.Frame()->UpdateCommandUI();
    QAction* pToolbar = run.Frame()->Action(59392);
    QAction* pStatus = run.Frame()->Action(59393);
    QVERIFY(pToolbar->isChecked());
    QVERIFY(pStatus->isChecked());

    pToolbar->trigger();
    QVERIFY(!run.Frame()->ToolBar()->isVisible());
    QVERIFY(!pToolbar->isChecked());
    pToolbar->trigger();
    QVERIFY(run.Frame()->ToolBar()->isVisible());
    QVERIFY(pToolbar->isChecked());
    QCOMPARE(run.Frame()->toolBarArea(run.Frame()->ToolBar()), Qt::TopToolBarArea);

    // Docked on another side, it comes back there.
    run.Frame()->addToolBar(Qt::LeftToolBarArea, run.Frame()->ToolBar());
    pToolbar->trigger();
    pToolbar->trigger();
    QCOMPARE(run.Frame()->toolBarArea(run.Frame()->ToolBar()), Qt::LeftToolBarArea);

    pStatus->trigger();
    QVERIFY(!run.Frame()->statusBar()->isVisible());
    QVERIFY(!pStatus->isChecked());
    pStatus->trigger();
    QVERIFY(run.Frame()->statusBar()->isVisible());
    QVERIFY(pStatus->isChecked());
}

void CAppFrameTest::toolBarImages()
{
    // Twelve different pictures of 16x15, none of them blank.
    QList<QImage> listImages;
    // Each picture needs more than 20 pixels with any alpha and must differ from every earlier
    // one. The strip is 192 pixels wide, which is 12 pictures of 16 pixels side by side.
    for (int i = 0; i < Images::kButtonCount; ++i)
    {
        const QImage image = Images::ToolBarImage(i).toImage();
        QCOMPARE(image.size(), QSize(16, 15));
        int nPainted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                nPainted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        QVERIFY2(nPainted > 20, qPrintable(QString::number(i)));
        for (const QImage& other : listImages)
            QVERIFY(other != image);
        listImages.append(image);
    }
    QCOMPARE(Images::ToolBarStrip().size(), QSize(192, 15));
    QVERIFY(!Images::AppIcon().pixmap(32, 32).isNull());
    QVERIFY(!Images::AppIcon().pixmap(16, 16).isNull());
}

void CAppFrameTest::titleAndSaveAs()
{
    CAppRun run(m_dialogs);
    QCOMPARE(run.Frame()->windowTitle(), QStringLiteral("Untitled - Oxilume V1.1"));
    run.View()->InsertText("12:00 Spo2: 98\r\n");

    const QString strPath = m_dirFiles.filePath(QStringLiteral("session log"));
    QString strProposed;
    // The script answers Save As only, records the name proposed, and returns an empty name for
    // any other kind.
    m_dialogs.AnswerFiles([&](CFileDialog::EKind eKind, const QString& strShown) {
        if (eKind != CFileDialog::SaveAs)
            return QString();
        strProposed = strShown;
        return strPath;
    });
    QVERIFY(run.Frame()->OnCommand(57604));
    // The proposed name is the title with no extension.
    QCOMPARE(strProposed, QStringLiteral("Untitled"));
    QCOMPARE(run.Frame()->windowTitle(), QStringLiteral("session log - Oxilume V1.1"));
    // No extension is added to the name typed.
    QVERIFY(QFile::exists(strPath));
    QCOMPARE(ReadFile(strPath), QByteArray("12:00 Spo2: 98\r\n"));
    QCOMPARE(run.App().RecentFiles().Path(0), strPath);
    QVERIFY(!run.Doc()->IsModified());

    // Save goes to the same file without asking.
    run.View()->InsertText("more\r\n");
    // qFatal ends the whole run if Save asks for a name, because a document that has a name saves
    // in place.
    m_dialogs.AnswerFiles([](CFileDialog::EKind, const QString&) {
        qFatal("Save asked for a name");
        return QString();
    });
    QVERIFY(run.Frame()->OnCommand(57603));
    QCOMPARE(ReadFile(strPath), QByteArray("12:00 Spo2: 98\r\nmore\r\n"));
}

void CAppFrameTest::editRules()
{
    CAppRun run(m_dialogs);
    CMainFrame* pFrame = run.Frame();
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    // Each check refreshes the rules first, so it reflects the current text, selection, clipboard
    // and read-only state.
    auto Enabled = [pFrame](int nId) {
        pFrame->UpdateCommandUI();
        return pFrame->Action(nId)->isEnabled();
    };
    // An empty, read-only log.
    QVERIFY(run.View()->IsReadOnly());
    QVERIFY(!Enabled(57634));  // Copy
    QVERIFY(!Enabled(57642));  // Select All
    QVERIFY(!Enabled(57637));  // Paste: read-only
    QVERIFY(!Enabled(57643));  // Undo

    run.View()->InsertText("first line\r\nsecond line\r\n");
    QVERIFY(Enabled(57642));
    QVERIFY(Enabled(57636));   // Find
    QVERIFY(!Enabled(57640));  // Find Next: nothing searched yet
    QVERIFY(!Enabled(57634));  // no selection
    QVERIFY(!Enabled(57641));  // Replace: read-only

    QVERIFY(pFrame->OnCommand(57642));
    QVERIFY(Enabled(57634));
    QVERIFY(!Enabled(57635));  // Cut: read-only
    QVERIFY(pFrame->OnCommand(57634));
    // Copy gives the text with plain newlines, as the log shows it, while saved files keep \r\n
    // (see titleAndSaveAs).
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond line\n"));
    // OnCommand returns false for a grey command, and Cut and Paste leave the log unchanged.
    QVERIFY(!pFrame->OnCommand(57635));
    QVERIFY(!pFrame->OnCommand(57637));
    QCOMPARE(LogText(run.View()), QStringLiteral("first line\nsecond line\n"));

    // A writable log (as a program without the reset would have) lets them.
    run.View()->SetReadOnly(false);
    QVERIFY(Enabled(57635));
    QVERIFY(Enabled(57637));
    QVERIFY(Enabled(57641));
    run.View()->SetReadOnly(true);
}

// Whatever the table says is what the window shows: each row's menu item in
// its menu's order, its button, its keys and texts, and nothing besides.
void CAppFrameTest::tableBuildsMenusToolBarAndKeys()
{
    CAppRun run(m_dialogs);
    CMainFrame* pFrame = run.Frame();
    // One action per table row, and no others.
    QCOMPARE(pFrame->Actions().size(), CCommandTable::Rows().size());

    const QList<QAction*> listTop = pFrame->menuBar()->actions();
    for (int nMenu = 0; nMenu < CCommandTable::Menus().size(); ++nMenu)
    {
        const CCommandTable::EMenu eMenu = CCommandTable::Menus().at(nMenu);
        QCOMPARE(listTop.at(nMenu)->text(), QString::fromLatin1(CCommandTable::MenuTitle(eMenu)));
        // The numbered items and separators, without the night chart's own.
        QList<int> listShown;
        for (QAction* pAction : listTop.at(nMenu)->menu()->actions())
            if (pAction->isSeparator() || pAction->data().toInt() != 0)
                listShown.append(pAction->isSeparator() ? 0 : pAction->data().toInt());
        QList<int> listRows;
        for (const CCommandTable::CRow& row : CCommandTable::Rows())
        {
            if (row.eMenu != eMenu)
                continue;
            if (row.bSeparatorBefore)
                listRows.append(0);
            listRows.append(row.nId);
        }
        if (eMenu == CCommandTable::FileMenu)
            listShown.removeOne(0);  // the night chart's exports bring a separator of their own
        QCOMPARE(listShown, listRows);
    }

    QList<int> listButtons;
    for (QAction* pAction : pFrame->ToolBar()->actions())
        listButtons.append(pAction->isSeparator() ? 0 : pAction->data().toInt());
    QCOMPARE(listButtons, CCommandTable::ToolBar());

    QList<QKeySequence> listAllKeys;
    for (const CCommandTable::CRow& row : CCommandTable::Rows())
    {
        const QByteArray baId = QByteArray::number(row.nId);
        QAction* pAction = pFrame->Action(row.nId);
        QVERIFY2(pAction, baId.constData());
        QCOMPARE(pAction->data().toInt(), row.nId);
        // The recent files' texts are the list's (recentFileMenu).
        const bool bRecent = row.nId >= 57616 && row.nId <= 57619;
        if (row.pszMenuText && !bRecent)
            QCOMPARE(pAction->text(), QString::fromLatin1(row.pszMenuText));
        QCOMPARE(pAction->shortcuts(), row.listKeys);
        QCOMPARE(pAction->isCheckable(), row.bCheckable);
        for (const QKeySequence& key : row.listKeys)
        {
            // A key that appears twice in the table fails here with its text in the message.
            QVERIFY2(!listAllKeys.contains(key), qPrintable(key.toString()));
            listAllKeys.append(key);
        }
        // The keys work whatever shows of menus and tool bar.
        if (!row.listKeys.isEmpty())
            QVERIFY2(pFrame->actions().contains(pAction), baId.constData());
        // A command that nothing handles is never offered.
        if (!row.fnRun)
            QVERIFY2(!pFrame->IsCommandEnabled(row.nId), baId.constData());
    }
    // An id that no row has is neither enabled nor run.
    QVERIFY(!pFrame->IsCommandEnabled(12345));
    QVERIFY(!pFrame->OnCommand(12345));
}

// Commands whose rule is "always", in each link state and with an empty log.
void CAppFrameTest::alwaysAvailable()
{
    CAppRun run(m_dialogs);
    const struct
    {
        int nStopped;
        int nMemoryIdle;
    } aStates[] = {{1, 1}, {0, 1}, {0, 0}};
    for (const auto& state : aStates)
    {
        run.Doc()->m_link.m_bStopped.store(state.nStopped);
        run.Doc()->m_link.m_bMemoryIdle.store(state.nMemoryIdle);
        run.Frame()->UpdateCommandUI();
        for (int nId : {57600, 57601, 57603, 57604, 57665, 32771, 32777, 32772, 59392, 59393, 32778, 57664, 57607,
                        57608, 57609})
            QVERIFY2(run.Frame()->Action(nId)->isEnabled(), qPrintable(QString::number(nId)));
    }
    // Leaves the flags as a stopped link, the state the run started in.
    run.Doc()->m_link.m_bStopped.store(1);
    run.Doc()->m_link.m_bMemoryIdle.store(1);
}

// The buttons and items follow what their rules depend on without a menu
// being opened or a command sent: the text, the selection, the clipboard,
// the read-only state, the last search and the flags the worker writes.
void CAppFrameTest::rulesFollowChanges_data()
{
    // nChange picks which dependency changes. bBefore is the command's enable state before the
    // change, and the test expects the opposite afterwards.
    QTest::addColumn<int>("nChange");
    QTest::addColumn<int>("nId");
    QTest::addColumn<bool>("bBefore");
    QTest::newRow("text arrives: Select All") << 0 << 57642 << false;
    QTest::newRow("selection: Copy") << 1 << 57634 << false;
    QTest::newRow("clipboard filled: Paste") << 2 << 57637 << false;
    QTest::newRow("clipboard emptied: Paste") << 3 << 57637 << true;
    QTest::newRow("made writable: Cut") << 4 << 57635 << false;
    QTest::newRow("first search: Find Next") << 5 << 57640 << false;
    QTest::newRow("worker starts: COM Port Start") << 6 << 32773 << true;
    QTest::newRow("worker gives up: COM Port Stop") << 7 << 32774 << true;
    QTest::newRow("download ends: Memory Transmission Stop") << 8 << 32776 << true;
}

void CAppFrameTest::rulesFollowChanges()
{
    QFETCH(int, nChange);
    QFETCH(int, nId);
    QFETCH(bool, bBefore);

    CAppRun run(m_dialogs);
    CMainFrame* pFrame = run.Frame();
    COxilumeView* pView = run.View();
    CLinkInfo& link = run.Doc()->m_link;
    // The clipboard is system-wide, so clearing it gives every row the same start.
    QApplication::clipboard()->clear();
    // Row 0 starts with an empty log; every other row needs text to select, copy or search.
    if (nChange != 0)
        pView->InsertText("HR: 70\r\nHR: 71\r\n");
    // Paste also needs a writable log, so both clipboard rows make it writable first and then
    // change only the clipboard.
    if (nChange == 2 || nChange == 3)
        pView->SetReadOnly(false);
    if (nChange == 3)
        QApplication::clipboard()->setText(QStringLiteral("clip"));
    // Row 4 already has a selection, so only writability decides Cut.
    if (nChange == 4)
        pView->selectAll();
    if (nChange == 7)
        link.m_bStopped.store(0);
    if (nChange == 8)
    {
        link.m_bStopped.store(0);
        link.m_bMemoryIdle.store(0);
    }
    pFrame->UpdateCommandUI();
    QCOMPARE(pFrame->Action(nId)->isEnabled(), bBefore);

    switch (nChange)
    {
    case 0: pView->InsertText("HR: 70\r\n"); break;
    case 1: pView->selectAll(); break;
    case 2: QApplication::clipboard()->setText(QStringLiteral("clip")); break;
    case 3: QApplication::clipboard()->clear(); break;
    case 4: pView->SetReadOnly(false); break;
    case 5: pFrame->Edit().FindText(QStringLiteral("HR:"), {}); break;
    case 6: link.m_bStopped.store(0); break;
    case 7: link.m_bStopped.store(1); break;
    case 8: link.m_bMemoryIdle.store(1); break;
    }
    // QTRY_COMPARE spins the event loop while it waits, so the state must follow the change on its
    // own, with no UpdateCommandUI call after it.
    QTRY_COMPARE(pFrame->Action(nId)->isEnabled(), !bBefore);
    // Puts read-only and a stopped link back, whichever row changed them.
    pView->SetReadOnly(true);
    link.m_bStopped.store(1);
    link.m_bMemoryIdle.store(1);
}

void CAppFrameTest::findAndFindNext()
{
    CAppRun run(m_dialogs);
    run.View()->InsertText("HR: 70\r\nHR: 71\r\nHR: 72\r\n");
    CEditCommands& edit = run.Frame()->Edit();
    run.View()->moveCursor(QTextCursor::Start);
    // With no flags, the search from the start selects the first "HR:".
    QVERIFY(edit.FindText(QStringLiteral("HR:"), {}));
    const int nFirst = run.View()->textCursor().selectionStart();
    run.Frame()->UpdateCommandUI();
    QVERIFY(run.Frame()->Action(57640)->isEnabled());
    QVERIFY(run.Frame()->OnCommand(57640));
    // Find Next moves the selection past the first match, onto the same text.
    QVERIFY(run.View()->textCursor().selectionStart() > nFirst);
    QCOMPARE(run.View()->textCursor().selectedText(), QStringLiteral("HR:"));

    // Ctrl+F opens the modeless Find window with the selection in it.
    QVERIFY(run.Frame()->OnCommand(57636));
    QVERIFY(edit.Dialog());
    QVERIFY(edit.Dialog()->isVisible());
    QVERIFY(!edit.Dialog()->isModal());
    // The Find field is filled from the current selection.
    QCOMPARE(edit.Dialog()->m_pFindEdit->text(), QStringLiteral("HR:"));
    edit.Dialog()->close();
}

// The Find and Replace windows' buttons reach the log.
void CAppFrameTest::findWindowButtons()
{
    CAppRun run(m_dialogs);
    run.View()->InsertText("HR: 70\r\nHR: 71\r\nSpo2: 98\r\n");
    CEditCommands& edit = run.Frame()->Edit();
    run.View()->moveCursor(QTextCursor::Start);
    QVERIFY(run.Frame()->OnCommand(57636));
    QVERIFY(edit.Dialog());
    // The lower-case text finds "HR:", since case is ignored while Match case is unchecked.
    edit.Dialog()->m_pFindEdit->setText(QStringLiteral("hr:"));
    edit.Dialog()->m_pFindNext->click();
    QCOMPARE(run.View()->textCursor().selectedText(), QStringLiteral("HR:"));
    const int nFirst = run.View()->textCursor().selectionStart();
    edit.Dialog()->m_pFindNext->click();
    QVERIFY(run.View()->textCursor().selectionStart() > nFirst);
    // The last search is kept as it was typed, in lower case.
    QCOMPARE(edit.LastFind(), QStringLiteral("hr:"));
    // With Match case nothing is found from the start.
    edit.Dialog()->m_pMatchCase->setChecked(true);
    run.View()->moveCursor(QTextCursor::Start);
    edit.Dialog()->m_pFindNext->click();
    // With no match from the start, no text is selected.
    QVERIFY(!run.View()->textCursor().hasSelection());

    // Replace (Ctrl+H, on a writable log only) while Find is up: the Find
    // window goes and the Replace window stays.
    run.View()->SetReadOnly(false);
    run.Frame()->UpdateCommandUI();
    QVERIFY(run.Frame()->OnCommand(57641));
    QVERIFY(edit.Dialog() && edit.Dialog()->IsReplace());
    // The short wait lets the Find window's closing take effect before checking that the Replace
    // window is the one still up.
    QTest::qWait(20);
    QVERIFY(edit.Dialog() && edit.Dialog()->IsReplace() && edit.Dialog()->isVisible());
    edit.Dialog()->m_pFindEdit->setText(QStringLiteral("HR"));
    edit.Dialog()->m_pReplaceEdit->setText(QStringLiteral("Pulse"));
    edit.Dialog()->m_pReplaceAll->click();
    QCOMPARE(LogText(run.View()), QStringLiteral("Pulse: 70\nPulse: 71\nSpo2: 98\n"));
    run.View()->moveCursor(QTextCursor::Start);
    edit.Dialog()->m_pFindEdit->setText(QStringLiteral("Spo2"));
    edit.Dialog()->m_pReplaceEdit->setText(QStringLiteral("SpO2"));
    edit.Dialog()->m_pReplace->click();  // selects the first match
    edit.Dialog()->m_pReplace->click();  // replaces it
    QCOMPARE(LogText(run.View()), QStringLiteral("Pulse: 70\nPulse: 71\nSpO2: 98\n"));
    edit.Dialog()->close();
    run.View()->SetReadOnly(true);
}

void CAppFrameTest::saveQuestion_data()
{
    QTest::addColumn<int>("nCommand");
    QTest::addColumn<int>("nAnswer");
    QTest::addColumn<bool>("bReplaced");
    QTest::addColumn<bool>("bSaved");
    // Cancel keeps the log; No replaces it without saving; Yes saves to the scripted name first
    // and then replaces it.
    QTest::newRow("New, Cancel") << 57600 << int(CMessageBox::IDCANCEL) << false << false;
    QTest::newRow("New, No") << 57600 << int(CMessageBox::IDNO) << true << false;
    QTest::newRow("New, Yes") << 57600 << int(CMessageBox::IDYES) << true << true;
    QTest::newRow("Open, Cancel") << 57601 << int(CMessageBox::IDCANCEL) << false << false;
    QTest::newRow("Open, No") << 57601 << int(CMessageBox::IDNO) << true << false;
    QTest::newRow("Open, Yes") << 57601 << int(CMessageBox::IDYES) << true << true;
}

void CAppFrameTest::saveQuestion()
{
    QFETCH(int, nCommand);
    QFETCH(int, nAnswer);
    QFETCH(bool, bReplaced);
    QFETCH(bool, bSaved);

    const QString strOther = m_dirFiles.filePath(QStringLiteral("other.txt"));
    // The Open script returns this file, so after Open the log shows its text.
    WriteFile(strOther, "other\r\n");
    // The name depends on command and answer, so rows do not see each other's saved files in the
    // shared folder.
    const QString strSaved = m_dirFiles.filePath(QStringLiteral("saved-%1-%2").arg(nCommand).arg(nAnswer));
    m_dialogs.AnswerFiles([&](CFileDialog::EKind eKind, const QString&) {
        return eKind == CFileDialog::Open ? strOther : strSaved;
    });
    // Set before the run; the answer applies to every box whose text starts with "Save changes".
    m_pBoxes->Answer(QStringLiteral("Save changes"), nAnswer);

    CAppRun run(m_dialogs);
    run.View()->InsertText("changed\r\n");
    QVERIFY(run.Doc()->IsModified());
    run.Frame()->OnCommand(nCommand);
    // Exactly one question, naming the document's title.
    QCOMPARE(m_pBoxes->Texts(), QStringList{QStringLiteral("Save changes to Untitled?")});
    const QString strNow = LogText(run.View());
    if (!bReplaced)
        QCOMPARE(strNow, QStringLiteral("changed\n"));
    else
        QCOMPARE(strNow, nCommand == 57600 ? QString() : QStringLiteral("other\n"));
    QCOMPARE(QFile::exists(strSaved), bSaved);
    if (bSaved)
        QCOMPARE(ReadFile(strSaved), QByteArray("changed\r\n"));

    // An unchanged log is replaced without a question.
    m_pBoxes->Clear();
    // After Cancel the log is still modified; clearing the flag makes this last part the same for
    // every row.
    if (run.Doc()->IsModified())
        run.Doc()->SetModifiedFlag(false);
    run.Frame()->OnCommand(57600);
    QVERIFY(m_pBoxes->Texts().isEmpty());
}

void CAppFrameTest::exitAsksAndCancelKeepsWindow()
{
    CAppRun run(m_dialogs);
    run.Frame()->show();
    run.View()->InsertText("unsaved\r\n");
    m_pBoxes->Answer(QStringLiteral("Save changes"), CMessageBox::IDCANCEL);
    // Passes whether OnCommand reports false or the frame stays up; the next line checks that it
    // stays up.
    QVERIFY(!run.Frame()->OnCommand(57665) || run.Frame()->isVisible());
    QVERIFY(run.Frame()->isVisible());
    QCOMPARE(m_pBoxes->Count(QStringLiteral("Save changes to Untitled?")), 1);

    CBoxAnswerer noAnswers(m_dialogs);  // replaces the answerer: "No" this time
    noAnswers.Answer(QStringLiteral("Save changes"), CMessageBox::IDNO);
    // The application signals once when the main window really closes.
    QSignalSpy spyClosed(&run.App(), &COxilumeApp::MainWindowClosed);
    run.Frame()->OnCommand(57665);
    QVERIFY(!run.Frame()->isVisible());
    QCOMPARE(spyClosed.count(), 1);
}

void CAppFrameTest::openAndSaveDialogsListEveryFile()
{
    CAppRun run(m_dialogs);
    // 0 runs the Open dialog, 1 the Save As dialog.
    for (int nKind : {0, 1})
    {
        QStringList listFilters;
        // Starts non-empty, so if no file system model is found the emptiness check below fails.
        QStringList listModelFilters{"unset"};
        WhenModal([&](QWidget* pModal) {
            if (auto* pDialog = qobject_cast<QFileDialog*>(pModal))
            {
                listFilters = pDialog->nameFilters();
                if (auto* pModel = pDialog->findChild<QFileSystemModel*>())
                    listModelFilters = pModel->nameFilters();
                // Rejecting the dialog gives the caller an empty name.
                pDialog->reject();
            }
        });
        const QString strChosen = nKind == 0 ? CFileDialog().GetOpenFileName(run.Frame())
                                             : CFileDialog().GetSaveFileName(run.Frame(), QStringLiteral("Untitled"));
        QVERIFY(strChosen.isEmpty());
        QCOMPARE(listFilters, QStringList{QStringLiteral("All Files (*.*)")});
        // Files without a dot in their names are listed too.
        QVERIFY(listModelFilters.isEmpty());
    }
}

void CAppFrameTest::aboutBox()
{
    CAppRun run(m_dialogs);
    run.Frame()->show();
    const QString strTitle = run.Frame()->windowTitle();
    // The box is closed three ways: the OK button, Escape and Return. Each way must leave the
    // title alone and raise no message box.
    for (int nHow = 0; nHow < 3; ++nHow)
    {
        QString strCaption;
        QStringList listTexts;
        bool bIcon = false;
        QWidget* pParent = nullptr;
        WhenModal([&, nHow](QWidget* pModal) {
            auto* pAbout = qobject_cast<CAboutDlg*>(pModal);
            if (!pAbout)
                return;
            strCaption = pAbout->windowTitle();
            listTexts = {pAbout->m_pVersion->text(), pAbout->m_pNotice->text(), pAbout->m_pOk->text()};
            bIcon = !pAbout->m_pIcon->pixmap().isNull();
            pParent = pAbout->parentWidget();
            if (nHow == 0)
                pAbout->m_pOk->click();
            else if (nHow == 1)
                QTest::keyClick(pAbout, Qt::Key_Escape);
            else
                QTest::keyClick(pAbout, Qt::Key_Return);
        });
        // OnCommand returns only after the handler has closed the modal box, so the values it
        // captured are ready here.
        QVERIFY(run.Frame()->OnCommand(57664));
        QCOMPARE(strCaption, QStringLiteral("About Oxilume"));
        QCOMPARE(listTexts.value(0), QStringLiteral("Oxi Lume Softwre Version V1.1"));
        QVERIFY(!listTexts.value(1).isEmpty());
        QCOMPARE(listTexts.value(2), QStringLiteral("OK"));
        QVERIFY(bIcon);
        // The About box is owned by the main window.
        QCOMPARE(pParent, run.Frame());
    }
    QCOMPARE(run.Frame()->windowTitle(), strTitle);
    QVERIFY(m_pBoxes->Texts().isEmpty());
}

void CAppFrameTest::howToUseFromAnotherFolder()
{
    const QString strKeep = QDir::currentPath();
    // Starting from another folder shows that the guide is found beside the executable, not in the
    // current folder.
    QVERIFY(QDir::setCurrent(m_dirFiles.path()));
    CAppRun run(m_dialogs);
    QVERIFY(run.Frame()->OnCommand(32778));
    // The folder is put back at once, so later steps and tests run from the usual one.
    QDir::setCurrent(strKeep);

    QTextBrowser* pHelp = run.App().HelpWindow();
    QVERIFY(pHelp);
    QVERIFY(pHelp->isVisible());
    // Not owned by the main window: a window of its own.
    QVERIFY(pHelp->parentWidget() == nullptr);
    QVERIFY(pHelp->isWindow());
    QCOMPARE(pHelp->source().toLocalFile(),
             QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("oxilhlp.html")));
    QVERIFY(pHelp->toPlainText().contains(QStringLiteral("dialout")));
    // Asked again, it shows the guide again.
    pHelp->setHtml(QStringLiteral("elsewhere"));
    QVERIFY(run.Frame()->OnCommand(32778));
    QVERIFY(pHelp->toPlainText().contains(QStringLiteral("How to Use")));
    QVERIFY(m_pBoxes->Texts().isEmpty());
}

void CAppFrameTest::commandLine_data()
{
    QTest::addColumn<QStringList>("listArgs");
    QTest::addColumn<int>("nCommand");
    QTest::addColumn<QString>("strFile");
    QTest::addColumn<QStringList>("listPrinter");
    QTest::addColumn<bool>("bDemo");
    using C = CCommandLineInfo;
    const QStringList none;
    // Flags must match exactly in lower case with a dash: -P, -PT and -DDE are not the print,
    // print-to and DDE flags. /p, /UNREGSERVER and /Demo are still recognised. Unknown flags are
    // skipped, and the first plain argument is the file.
    QTest::newRow("nothing") << QStringList{} << int(C::FileNew) << "" << none << false;
    QTest::newRow("file") << QStringList{"a.log"} << int(C::FileOpen) << "a.log" << none << false;
    QTest::newRow("two files") << QStringList{"a.log", "b.log"} << int(C::FileOpen) << "a.log" << none << false;
    QTest::newRow("-p") << QStringList{"-p", "a.log"} << int(C::FilePrint) << "a.log" << none << false;
    QTest::newRow("/p") << QStringList{"/p", "a.log"} << int(C::FilePrint) << "a.log" << none << false;
    QTest::newRow("-P") << QStringList{"-P", "a.log"} << int(C::FileOpen) << "a.log" << none << false;
    // -pt takes three more arguments after the file: printer, driver and port, in that order.
    QTest::newRow("-pt") << QStringList{"-pt", "a.log", "Laser", "drv", "lpt1"} << int(C::FilePrintTo) << "a.log"
                         << QStringList{"Laser", "drv", "lpt1"} << false;
    QTest::newRow("-PT") << QStringList{"-PT", "a.log", "Laser"} << int(C::FileOpen) << "a.log" << none << false;
    QTest::newRow("-dde") << QStringList{"-dde"} << int(C::FileDDE) << "" << none << false;
    QTest::newRow("-DDE") << QStringList{"-DDE"} << int(C::FileNew) << "" << none << false;
    QTest::newRow("-unregister") << QStringList{"-unregister"} << int(C::AppUnregister) << "" << none << false;
    QTest::newRow("/UNREGSERVER") << QStringList{"/UNREGSERVER"} << int(C::AppUnregister) << "" << none << false;
    QTest::newRow("-embedding") << QStringList{"-embedding"} << int(C::FileNew) << "" << none << false;
    QTest::newRow("unknown") << QStringList{"-frobnicate", "a.log"} << int(C::FileOpen) << "a.log" << none << false;
    QTest::newRow("-demo") << QStringList{"-demo"} << int(C::FileNew) << "" << none << true;
    QTest::newRow("/Demo") << QStringList{"/Demo", "x"} << int(C::FileOpen) << "x" << none << true;
    QTest::newRow("absolute path") << QStringList{"/p", "/tmp/night/a.log"} << int(C::FilePrint) << "/tmp/night/a.log"
                                   << none << false;
}

void CAppFrameTest::commandLine()
{
    QFETCH(QStringList, listArgs);
    QFETCH(int, nCommand);
    QFETCH(QString, strFile);
    QFETCH(QStringList, listPrinter);
    QFETCH(bool, bDemo);
    const CCommandLineInfo info = CCommandLineInfo::FromArguments(listArgs);
    QCOMPARE(int(info.m_nShellCommand), nCommand);
    QCOMPARE(info.m_strFileName, strFile);
    QCOMPARE(info.m_strPrinterName, listPrinter.value(0));
    QCOMPARE(info.m_strDriverName, listPrinter.value(1));
    QCOMPARE(info.m_strPortName, listPrinter.value(2));
    QCOMPARE(info.m_bDemo, bDemo);
    // The embedded flag is set only for -embedding, and that row still gives a new document.
    QCOMPARE(info.m_bRunEmbedded, listArgs.contains(QStringLiteral("-embedding")));
}

void CAppFrameTest::startWithoutArguments()
{
    CAppRun run(m_dialogs);
    QVERIFY(run.Started());
    QVERIFY(run.Frame()->isVisible());
    QCOMPARE(run.Frame()->windowTitle(), QStringLiteral("Untitled - Oxilume V1.1"));
    QCOMPARE(run.Doc()->GetTitle(), QStringLiteral("Untitled"));
    QVERIFY(run.View()->IsReadOnly());
    QCOMPARE(LogText(run.View()), QString());
    // An empty log still counts as one line.
    QCOMPARE(run.View()->LineCount(), 1);
    // At start no port is chosen: the name is COMX and the chosen flag is 0.
    QCOMPARE(run.Doc()->m_strPort, std::string("COMX"));
    QCOMPARE(run.Doc()->m_bPortChosen.load(), 0);
    QVERIFY(run.Doc()->m_link.IsStopped());
    QVERIFY(m_pBoxes->Texts().isEmpty());
}

void CAppFrameTest::startWithFile()
{
    const QString strPath = m_dirFiles.filePath(QStringLiteral("morning.txt"));
    WriteFile(strPath, "2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r\n");
    CAppRun run(m_dialogs, {strPath});
    QVERIFY(run.Started());
    QVERIFY(run.Frame()->isVisible());
    QCOMPARE(run.Frame()->windowTitle(), QStringLiteral("morning.txt - Oxilume V1.1"));
    QCOMPARE(LogText(run.View()), QStringLiteral("2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \n"));
    QCOMPARE(run.App().RecentFiles().Path(0), strPath);
    // The link is ready and the log cannot be typed into, also without a New.
    QVERIFY(run.View()->IsReadOnly());
    // The view is tied to the link even though the start opened a file instead of a new document.
    QVERIFY(run.Doc()->m_link.m_pView != nullptr);
}

void CAppFrameTest::startWithUnknownFlag()
{
    CAppRun run(m_dialogs, {QStringLiteral("-frobnicate"), QStringLiteral("/x")});
    QVERIFY(run.Started());
    QCOMPARE(run.Frame()->windowTitle(), QStringLiteral("Untitled - Oxilume V1.1"));
    // Unknown flags give the same start as no arguments, with no box.
    QVERIFY(m_pBoxes->Texts().isEmpty());
}

void CAppFrameTest::startWithUpperCaseP()
{
    const QString strPath = m_dirFiles.filePath(QStringLiteral("upper.txt"));
    WriteFile(strPath, "line\r\n");
    CAppRun run(m_dialogs, {QStringLiteral("-P"), strPath});
    // Not the print flag: the file simply opens and the window shows.
    QVERIFY(run.Started());
    QVERIFY(run.Frame()->isVisible());
    QCOMPARE(LogText(run.View()), QStringLiteral("line\n"));
}

// Demo mode: COM Setup lists the emulator's port with the system's, in the
// list's order, and preselects by the list's rule.
void CAppFrameTest::demoPortInComSetup()
{
    CSysfsFixture fx;
    // Two USB serial adapters in a fake sysfs tree. OXILUME_SYSFS points the application at it,
    // and it is unset again once the run has started.
    fx.AddUsbSerial("ttyUSB0", "1-1", "067b", "2303", "pl2303");
    fx.AddUsbSerial("ttyUSB1", "1-2", "067b", "2303", "pl2303");
    qputenv("OXILUME_SYSFS", QByteArray::fromStdString(fx.RootString()));
    CAppRun run(m_dialogs, {QStringLiteral("-demo")});
    qunsetenv("OXILUME_SYSFS");
    QVERIFY(run.Started());
    QVERIFY(run.App().Demo());
    const QString strDemo = run.App().Demo()->PortPath();
    QVERIFY(!strDemo.isEmpty());

    QStringList listItems;
    QString strCurrent;
    WhenModal([&](QWidget*) {
        CComSetupDlg& dlg = run.Doc()->m_dlgSetup;
        for (int i = 0; i < dlg.m_wndPortCombo->count(); ++i)
            listItems << dlg.m_wndPortCombo->itemText(i);
        strCurrent = dlg.m_wndPortCombo->currentText();
        dlg.m_pCancelButton->click();
    });
    run.Frame()->OnCommand(32772);
    // The demo port comes first and the system's ports after it, yet ttyUSB0 is the one
    // preselected, not the demo port.
    QCOMPARE(listItems, (QStringList{strDemo, QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")}));
    QCOMPARE(strCurrent, QStringLiteral("ttyUSB0"));
}

void CAppFrameTest::startWithMissingFile()
{
    CAppRun run(m_dialogs, {m_dirFiles.filePath(QStringLiteral("no such file"))});
    // A missing file makes the start fail with exactly one message box.
    QVERIFY(!run.Started());
    QCOMPARE(m_pBoxes->Texts().size(), 1);
}

void CAppFrameTest::recentFilesFiveStored()
{
    QStringList listPaths;
    {
        // The same organisation and application names the application uses for its settings. They
        // are written inside the scoped folder that init set up, before the run starts.
        QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Oxilume V1.1"));
        settings.beginGroup(QStringLiteral("Recent File List"));
        // Five entries are stored; the list keeps only four.
        for (int i = 1; i <= 5; ++i)
        {
            const QString strPath = m_dirFiles.filePath(QStringLiteral("log%1.txt").arg(i));
            WriteFile(strPath, QByteArray("file ") + QByteArray::number(i) + "\r\n");
            listPaths.append(strPath);
            settings.setValue(QStringLiteral("File%1").arg(i), strPath);
        }
    }
    {
        CAppRun run(m_dialogs);
        // Only the first four entries are loaded, in their stored order.
        QCOMPARE(run.App().RecentFiles().Paths(), listPaths.mid(0, 4));
        QList<QString> listTexts;
        for (int nId = 57616; nId <= 57619; ++nId)
        {
            QVERIFY(run.Frame()->Action(nId)->isVisible());
            listTexts.append(run.Frame()->Action(nId)->text());
        }
        QVERIFY(listTexts.at(0).startsWith(QStringLiteral("&1 ")));
        QVERIFY(listTexts.at(3).startsWith(QStringLiteral("&4 ")));
        for (const QString& strText : listTexts)
            QVERIFY(strText.length() <= 3 + 30);

        // Opening the third makes it the first.
        run.Frame()->OnCommand(57618);
        QCOMPARE(LogText(run.View()), QStringLiteral("file 3\n"));
        // The opened file moves to the front and the others shift down, giving the order 3, 1, 2,
        // 4.
        QCOMPARE(run.App().RecentFiles().Path(0), listPaths.at(2));
        QCOMPARE(run.App().RecentFiles().Path(1), listPaths.at(0));
    }
    // Written back at exit, most recent first.
    QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Oxilume V1.1"));
    settings.beginGroup(QStringLiteral("Recent File List"));
    // Read after the run has ended, because the list is written back at exit.
    QCOMPARE(settings.value(QStringLiteral("File1")).toString(), listPaths.at(2));
    QCOMPARE(settings.value(QStringLiteral("File2")).toString(), listPaths.at(0));
    QCOMPARE(settings.value(QStringLiteral("File4")).toString(), listPaths.at(3));
}

void CAppFrameTest::recentFileMenu()
{
    CAppRun run(m_dialogs);
    QAction* pFirst = run.Frame()->Action(57616);
    // With no files, the first slot reads "Recent File" and is visible but grey.
    QCOMPARE(pFirst->text(), QStringLiteral("Recent File"));
    run.Frame()->UpdateCommandUI();
    QVERIFY(!pFirst->isEnabled());
    QVERIFY(pFirst->isVisible());

    const QString strPath = m_dirFiles.filePath(QStringLiteral("a&b.txt"));
    WriteFile(strPath, "x\r\n");
    QVERIFY(run.App().OpenDocumentFile(strPath));
    run.Frame()->UpdateCommandUI();
    QVERIFY(pFirst->isEnabled());
    // The ampersand of the name shows as typed.
    QCOMPARE(pFirst->text(), QStringLiteral("&1 ") + CRecentFileList::AbbreviatePath(strPath).replace("&", "&&"));

    // A listed file that has gone leaves the list when chosen.
    QVERIFY(QFile::remove(strPath));
    // Choosing a file that is gone drops it, which leaves the list empty and the slot's text back
    // at "Recent File".
    run.Frame()->OnCommand(57616);
    QCOMPARE(run.App().RecentFiles().Count(), 0);
    QCOMPARE(pFirst->text(), QStringLiteral("Recent File"));
}

void CAppFrameTest::abbreviatePath_data()
{
    QTest::addColumn<QString>("strPath");
    QTest::addColumn<QString>("strShown");
    // Paths up to 30 characters show whole ("exactly 30" has 30).
    // "/home/ann/oximeter/logs/2023/may/night.txt" becomes "/home/.../2023/may/night.txt": 9 plus
    // 19 characters makes 28, and adding "/logs" would go past 30. A long first folder leaves
    // ".../" and the name, and a name too long on its own shows alone.
    QTest::newRow("short") << "/home/ann/log.txt" << "/home/ann/log.txt";
    QTest::newRow("exactly 30") << "/home/ann/abcdefghijklmn/x.txt" << "/home/ann/abcdefghijklmn/x.txt";
    QTest::newRow("long") << "/home/ann/oximeter/logs/2023/may/night.txt" << "/home/.../2023/may/night.txt";
    QTest::newRow("long folder") << "/home/averyveryverylongfoldername/x/night.txt" << "/home/.../x/night.txt";
    QTest::newRow("long first") << "/averyveryverylongfoldername/x/night.txt" << ".../night.txt";
    QTest::newRow("long name") << "/home/ann/a-very-long-file-name-of-the-log.txt"
                               << "a-very-long-file-name-of-the-log.txt";
}

void CAppFrameTest::abbreviatePath()
{
    QFETCH(QString, strPath);
    QFETCH(QString, strShown);
    const QString strResult = CRecentFileList::AbbreviatePath(strPath);
    QCOMPARE(strResult, strShown);
}

// QTEST_MAIN creates the QApplication that these widget tests need.
QTEST_MAIN(CAppFrameTest)
#include "tst_appframe.moc"
