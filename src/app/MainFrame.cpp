/*
 * Builds the main window around the log view and sends every command through CCommandTable. Each
 * table row becomes a QAction whose triggered signal calls OnCommand, which asks the row's enable
 * rule again and then runs it. UpdateCommandUI brings every action's enabled state up to date; it
 * runs after each command, before a menu shows, when the document reports a link or download end,
 * when the poll timer sees the link flags change, and through a zero-delay timer that merges
 * bursts of Edit-state signals. OnCreate must follow construction before anything shows. The file
 * commands pass through SaveModified, the prompter and the file chooser, and a successful open or
 * save updates the recent-file list and the title.
 */
#include "app/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include "app/AboutDlg.h"
#include "app/CommandTable.h"
#include "app/EditCommands.h"
#include "app/FileChooser.h"
#include "app/Images.h"
#include "app/LinkStatusPane.h"
#include "app/LockKeys.h"
#include "app/RecentFileList.h"
#include "app/Resource.h"
#include "log/Prompter.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"
#include "nightui/NightDock.h"

using namespace Resource;

namespace
{
// How often the lock indicators and the link's flags are looked at.
constexpr int kPollMillis = 100;

// The user guide beside the program.
const char* const kHelpFileName = "oxilhlp.html";
}  // namespace

CMainFrame::CMainFrame(CRecentFileList& recentFiles, CPrompter& prompter, CFileChooser& fileChooser)
    : QMainWindow(nullptr), m_recentFiles(recentFiles), m_prompter(prompter), m_fileChooser(fileChooser)
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(Images::AppIcon());
    m_pEdit = new CEditCommands(this);
    // Single-shot with no delay: any number of RequestCommandUI calls in one pass of the event
    // loop lead to one UpdateCommandUI.
    m_timerRefresh.setSingleShot(true);
    m_timerRefresh.setInterval(0);
    connect(&m_timerRefresh, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
}

CMainFrame::~CMainFrame()
{
    // Stopped first so neither timer can call into the frame while it is being torn down.
    m_timerPoll.stop();
    m_timerRefresh.stop();
}

bool CMainFrame::OnCreate(COxilumeView* pView, COxilumeDoc* pDoc)
{
    // Nothing is built without both, and the caller learns so from false.
    if (!pView || !pDoc)
        return false;
    m_pView = pView;
    m_pDoc = pDoc;
    setCentralWidget(pView);
    // The Edit commands act on the log view's text.
    m_pEdit->SetTarget(pView);

    // Actions come first because menus, tool bar and the night dock look them up by id; the dock
    // gets the File menu and the third menu, which is null if there are fewer than three.
    CreateActions();
    CreateMenus();
    CNightDock::Install(*this, *pView, m_prompter, m_pFileMenu, m_listMenus.value(2));
    // The status bar uses m_pDoc and m_pView set above to build the link pane; a failure of either
    // step fails the whole creation.
    if (!CreateToolBar() || !CreateStatusBar())
        return false;

    connect(m_pDoc, &COxilumeDoc::TitleChanged, this, [this]() { UpdateFrameTitle(); });
    // A link that gave up or a download that ended shows at once.
    connect(m_pDoc, &COxilumeDoc::LinkEnded, this, &CMainFrame::UpdateCommandUI);
    connect(m_pDoc, &COxilumeDoc::DownloadEnded, this, &CMainFrame::UpdateCommandUI);
    // The Edit commands follow the text, the selection and the clipboard.
    connect(m_pEdit, &CEditCommands::StateChanged, this, &CMainFrame::RequestCommandUI);
    UpdateFrameTitle();
    UpdateRecentFileMenu();

    m_timerPoll.setInterval(kPollMillis);
    connect(&m_timerPoll, &QTimer::timeout, this, &CMainFrame::PollLinkAndLocks);
    m_timerPoll.start();
    UpdateCommandUI();
    UpdateIndicators();
    resize(720, 480);
    return true;
}

void CMainFrame::CreateActions()
{
    const QList<int>& listButtons = CCommandTable::ToolBar();
    for (const CCommandTable::CRow& row : CCommandTable::Rows())
    {
        const int nId = row.nId;
        // A button without a menu item carries its prompt as its text.
        QString strText = QString::fromLatin1(row.pszMenuText);
        // A row with no menu text gives a null string; when the command is on the tool bar its
        // status prompt becomes the action's text.
        if (!row.pszMenuText && listButtons.contains(nId))
            strText = StatusPrompt(nId);
        auto* pAction = new QAction(strText, this);
        pAction->setData(nId);
        pAction->setStatusTip(StatusPrompt(nId));
        // Without a tool tip of its own, a button shows its status prompt.
        pAction->setToolTip(ToolTip(nId).isEmpty() ? StatusPrompt(nId) : ToolTip(nId));
        pAction->setIconVisibleInMenu(false);
        pAction->setCheckable(row.bCheckable);
        if (!row.listKeys.isEmpty())
        {
            pAction->setShortcuts(row.listKeys);
            pAction->setShortcutContext(Qt::WindowShortcut);
        }
        // The frame holds every command, so that its keys work whatever
        // shows: the tool bar may be hidden or floating. A disabled action
        // ignores its key.
        addAction(pAction);
        connect(pAction, &QAction::triggered, this, [this, nId]() { OnCommand(nId); });
        m_mapActions.insert(nId, pAction);
        // The recent-file slots are collected in table order, which UpdateRecentFileMenu then
        // takes as list order.
        if (nId >= kIdFileMru1 && nId <= kIdFileMru4)
            m_listRecent.append(pAction);
    }
}

void CMainFrame::CreateMenus()
{
    QMenuBar* pBar = menuBar();
    for (CCommandTable::EMenu eMenu : CCommandTable::Menus())
    {
        QMenu* pMenu = pBar->addMenu(QString::fromLatin1(CCommandTable::MenuTitle(eMenu)));
        for (const CCommandTable::CRow& row : CCommandTable::Rows())
        {
            if (row.eMenu != eMenu)
                continue;
            // A row's separator goes before its item, inside its own menu only.
            if (row.bSeparatorBefore)
                pMenu->addSeparator();
            pMenu->addAction(Action(row.nId));
        }
        // The framework asks every rule before a menu shows.
        connect(pMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        // When a menu closes, the message pane goes back to the idle text left over from the last
        // hovered item.
        connect(pMenu, &QMenu::aboutToHide, this, [this]() { SetMessageText(QString()); });
        m_listMenus.append(pMenu);
    }
    // The first menu in CCommandTable::Menus is taken as the File menu.
    m_pFileMenu = m_listMenus.value(0);
}

bool CMainFrame::CreateToolBar()
{
    m_pToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_pToolBar->setObjectName(QStringLiteral("ToolBar"));
    m_pToolBar->setIconSize(QSize(Images::kButtonWidth, Images::kButtonHeight));
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The bar's own close entry would hide it behind the View menu's back.
    m_pToolBar->toggleViewAction()->setVisible(false);

    int nImage = 0;
    for (int nId : CCommandTable::ToolBar())
    {
        // An id of 0 in the tool bar list is a separator and uses no image.
        if (nId == 0)
        {
            m_pToolBar->addSeparator();
            continue;
        }
        QAction* pAction = Action(nId);
        if (!pAction)
            return false;
        // Images are taken in order, one per button, so the tool bar list and the image strip must
        // stay in step.
        pAction->setIcon(QIcon(Images::ToolBarImage(nImage++)));
        m_pToolBar->addAction(pAction);
    }
    // A count that differs from the strip fails creation rather than showing wrong pictures.
    if (nImage != Images::kButtonCount)
        return false;
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    // Hiding or floating the bar by other means still updates the View menu's check mark.
    connect(m_pToolBar, &QToolBar::visibilityChanged, this, [this]() { UpdateCommandUI(); });
    return true;
}

bool CMainFrame::CreateStatusBar()
{
    QStatusBar* pBar = statusBar();
    pBar->setObjectName(QStringLiteral("StatusBar"));
    pBar->setSizeGripEnabled(true);
    // The link pane changes a few times a second while a download runs;
    // filling its own background keeps those repaints inside the bar.
    pBar->setAutoFillBackground(true);
    m_pMessagePane = new QLabel(LoadString(kIdsIdleMessage), pBar);
    m_pMessagePane->setObjectName(QStringLiteral("MessagePane"));
    m_pMessagePane->setTextFormat(Qt::PlainText);
    m_pMessagePane->setMinimumWidth(1);
    pBar->addWidget(m_pMessagePane, 1);
    // Without a document and view there is nothing to watch, so the link pane is left out.
    if (m_pDoc && m_pView)
    {
        m_pLinkPane = new CLinkStatusPane(*m_pDoc, *m_pView, pBar);
        pBar->addWidget(m_pLinkPane, 0);
    }
    for (int nId : {kIdIndicatorCaps, kIdIndicatorNum, kIdIndicatorScrl})
    {
        auto* pPane = new QLabel(pBar);
        // The indicator's string names the pane; its text stays empty until that lock is on.
        pPane->setObjectName(LoadString(nId));
        pPane->setAlignment(Qt::AlignCenter);
        pPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Sized for the widest name plus margin, so a lock turning on does not widen the pane and
        // move its neighbours.
        pPane->setMinimumWidth(pPane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        pBar->addPermanentWidget(pPane);
        m_mapIndicators.insert(nId, pPane);
    }
    return true;
}

bool CMainFrame::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::StatusTip)
    {
        // Hover prompts of menus and buttons go to the message pane; returning true keeps the
        // status bar from showing them a second time.
        SetMessageText(static_cast<QStatusTipEvent*>(pEvent)->tip());
        return true;
    }
    return QMainWindow::event(pEvent);
}

void CMainFrame::SetMessageText(const QString& strText)
{
    // An empty text means no prompt, so the idle message comes back.
    if (m_pMessagePane)
        m_pMessagePane->setText(strText.isEmpty() ? LoadString(kIdsIdleMessage) : strText);
}

void CMainFrame::UpdateIndicators()
{
    const unsigned nState = LockKeys::State();
    const struct
    {
        int nId;
        unsigned nBit;
    } aPanes[] = {{kIdIndicatorCaps, 1u}, {kIdIndicatorNum, 2u}, {kIdIndicatorScrl, 4u}};
    for (const auto& pane : aPanes)
    {
        if (QLabel* pLabel = Indicator(pane.nId))
        {
            const QString strText = (nState & pane.nBit) ? LoadString(pane.nId) : QString();
            // Set only on a change, so the poll every 100 ms does not relayout the bar.
            if (pLabel->text() != strText)
                pLabel->setText(strText);
        }
    }
}

bool CMainFrame::IsCommandEnabled(int nId) const
{
    const CCommandTable::CRow* pRow = CCommandTable::Find(nId);
    if (!pRow)
        return false;
    // A row without a rule is always enabled; an id not in the table is always disabled.
    return !pRow->fnEnabled || pRow->fnEnabled(*this);
}

int CMainFrame::LinkFlags() const
{
    // Packs two flags into 0 to 3, for example stopped and not idle in memory mode gives 2; -1
    // without a document, which never equals a real value.
    return m_pDoc ? m_pDoc->m_link.m_bStopped.load() * 2 + m_pDoc->m_link.m_bMemoryIdle.load() : -1;
}

void CMainFrame::UpdateCommandUI()
{
    // Any pending merged refresh is done by this call, and the flags are recorded so the poll does
    // not repeat it.
    m_timerRefresh.stop();
    m_nLinkFlagsSeen = LinkFlags();
    for (auto it = m_mapActions.cbegin(); it != m_mapActions.cend(); ++it)
    {
        const bool bEnabled = IsCommandEnabled(it.key());
        // Only actions whose state changes are touched.
        if (it.value()->isEnabled() != bEnabled)
            it.value()->setEnabled(bEnabled);
    }
    if (QAction* p = Action(kIdViewToolbar))
        p->setChecked(m_pToolBar && m_pToolBar->isVisible());
    if (QAction* p = Action(kIdViewStatusBar))
        p->setChecked(statusBar()->isVisible());
}

void CMainFrame::RequestCommandUI()
{
    // Calls arriving while the timer runs add nothing; the single refresh covers them all.
    if (!m_timerRefresh.isActive())
        m_timerRefresh.start();
}

void CMainFrame::PollLinkAndLocks()
{
    UpdateIndicators();
    // The lock lights follow every poll; the command rules are asked only when the link flags have
    // changed.
    if (LinkFlags() != m_nLinkFlagsSeen)
        UpdateCommandUI();
}

bool CMainFrame::OnCommand(int nId)
{
    // The rule is asked again: the state may have changed since the
    // button was last brought up to date.
    if (!IsCommandEnabled(nId))
        return false;
    const CCommandTable::CRow* pRow = CCommandTable::Find(nId);
    // pRow cannot be null here: IsCommandEnabled returns false for an unknown id. A row without an
    // action does nothing and reports false.
    if (!pRow->fnRun)
        return false;
    pRow->fnRun(*this);
    // The command may change any rule, so every action is brought up to date at once.
    UpdateCommandUI();
    return true;
}

void CMainFrame::UpdateFrameTitle()
{
    const QString strTitle = m_pDoc ? m_pDoc->GetTitle() : QString();
    const QString strApp = LoadString(kIdsAppTitle);
    // "Title - App title", or the application's title alone when the document has none.
    setWindowTitle(strTitle.isEmpty() ? strApp : strTitle + QStringLiteral(" - ") + strApp);
}

void CMainFrame::DocumentNowAt(const QString& strPath)
{
    // The new path goes to the list before the menu is redrawn from it.
    m_recentFiles.Add(strPath);
    UpdateRecentFileMenu();
    UpdateFrameTitle();
}

void CMainFrame::UpdateRecentFileMenu()
{
    const CRecentFileList& list = m_recentFiles;
    for (int i = 0; i < m_listRecent.size(); ++i)
    {
        QAction* pAction = m_listRecent.at(i);
        // With an empty list, the first slot shows a disabled placeholder and the others hide.
        if (list.Count() == 0 && i == 0)
        {
            // The place of the list while it is empty.
            pAction->setText(QStringLiteral("Recent File"));
            pAction->setVisible(true);
            pAction->setEnabled(false);
            continue;
        }
        const bool bUsed = i < list.Count();
        pAction->setVisible(bUsed);
        pAction->setEnabled(bUsed);
        if (bUsed)
            pAction->setText(list.MenuText(i));
    }
}

bool CMainFrame::SaveModified()
{
    if (!m_pDoc || !m_pDoc->IsModified())
        return true;
    const QString strText = QStringLiteral("Save changes to %1?").arg(m_pDoc->GetTitle());
    // Yes succeeds only if the save succeeds; No discards; Cancel or any other answer stops the
    // caller.
    switch (m_prompter.Show(this, strText, CPrompter::YesNoCancel))
    {
    case CPrompter::IDYES:
        return DoFileSave();
    case CPrompter::IDNO:
        return true;
    default:
        return false;
    }
}

bool CMainFrame::DoFileSave()
{
    if (!m_pDoc)
        return false;
    const QString strPath = m_pDoc->GetPathName();
    // A document never saved goes through Save As.
    if (strPath.isEmpty())
        return DoSave();
    const QFileInfo info(strPath);
    // An existing read-only file also goes through Save As; a path that no longer exists is
    // written to as it stands.
    if (info.exists() && !info.isWritable())
        return DoSave();
    return DoSave(strPath);
}

bool CMainFrame::DoSave(const QString& strPathIn)
{
    if (!m_pDoc)
        return false;
    QString strPath = strPathIn;
    if (strPath.isEmpty())
    {
        // Save As proposes the full path when there is one, else the title.
        const QString strProposed = m_pDoc->GetPathName().isEmpty() ? m_pDoc->GetTitle() : m_pDoc->GetPathName();
        strPath = m_fileChooser.GetSaveFileName(this, strProposed);
        // Cancel in the chooser reports failure and leaves the document as it was.
        if (strPath.isEmpty())
            return false;
    }
    // A failed save leaves the recent list and the title untouched.
    if (!m_pDoc->OnSaveDocument(strPath))
        return false;
    DocumentNowAt(strPath);
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* pEvent)
{
    // A modal box of ours is up (its answer is still to come) or a link step
    // is under way: the window stays until that has finished.
    if (QApplication::activeModalWidget() || (m_pDoc && m_pDoc->IsLinkBusy()))
    {
        pEvent->ignore();
        return;
    }
    if (!SaveModified())
    {
        pEvent->ignore();
        return;
    }
    // The worker writes into the view and holds the port: both end here,
    // before anything of the window goes.
    if (m_pDoc)
        m_pDoc->ShutdownLink();
    m_timerPoll.stop();
    pEvent->accept();
    // The help window has no parent, so it would outlive the frame unless closed here.
    if (m_pHelpWindow)
        m_pHelpWindow->close();
    emit Closed();
}

bool CMainFrame::OnFileNew()
{
    if (!m_pDoc || !SaveModified())
        return false;
    return m_pDoc->OnNewDocument();
}

void CMainFrame::OnFileOpen()
{
    const QString strPath = m_fileChooser.GetOpenFileName(this);
    if (!strPath.isEmpty())
        OpenDocumentFile(strPath);
}

bool CMainFrame::OpenDocumentFile(const QString& strPath, bool bShow, bool* pbCancelled)
{
    // Cancelled is told apart from failure so the caller can keep a recent entry the person merely
    // chose not to open.
    if (pbCancelled)
        *pbCancelled = false;
    if (!m_pDoc)
        return false;
    if (!SaveModified())
    {
        if (pbCancelled)
            *pbCancelled = true;
        return false;
    }
    if (!m_pDoc->OnOpenDocument(strPath))
        return false;
    DocumentNowAt(strPath);
    if (bShow)
        show();
    return true;
}

void CMainFrame::OnOpenRecentFile(int nIndex)
{
    const QString strPath = m_recentFiles.Path(nIndex);
    if (strPath.isEmpty())
        return;
    bool bCancelled = false;
    // Only a real failure removes the entry; Cancel in the save prompt keeps it.
    if (!OpenDocumentFile(strPath, true, &bCancelled) && !bCancelled)
    {
        // A file that no longer opens leaves the list.
        m_recentFiles.Remove(m_recentFiles.Paths().indexOf(strPath));
        UpdateRecentFileMenu();
    }
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg dlg(this);
    dlg.exec();
}

void CMainFrame::OnHelpHowToUse()
{
    if (!m_pHelpWindow)
    {
        // A window of its own: the main window neither owns it nor stays
        // beneath it.
        m_pHelpWindow = std::make_unique<QTextBrowser>();
        m_pHelpWindow->setObjectName(QStringLiteral("HelpWindow"));
        m_pHelpWindow->setWindowTitle(QStringLiteral("Oxilume - How to Use"));
        m_pHelpWindow->setWindowIcon(Images::AppIcon());
        m_pHelpWindow->setOpenExternalLinks(true);
        m_pHelpWindow->resize(640, 600);
    }
    // Beside the program, whatever the current folder.
    const QString strPath = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kHelpFileName));
    if (QFileInfo::exists(strPath))
    {
        const QUrl url = QUrl::fromLocalFile(strPath);
        // The same URL is reloaded so a second request shows the file as it is now.
        if (m_pHelpWindow->source() == url)
            m_pHelpWindow->reload();
        else
            m_pHelpWindow->setSource(url);
    }
    else
    {
        // A missing guide shows where it was looked for instead of an empty window.
        m_pHelpWindow->setPlainText(QStringLiteral("The user guide %1 was not found.").arg(strPath));
    }
    // An existing help window is brought to the front and given focus, not opened again.
    m_pHelpWindow->show();
    m_pHelpWindow->raise();
    m_pHelpWindow->activateWindow();
}
