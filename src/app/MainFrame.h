#pragma once

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <memory>

class COxilumeDoc;
class COxilumeView;
class CEditCommands;
class CFileChooser;
class CPrompter;
class CLinkStatusPane;
class CRecentFileList;
class QAction;
class QLabel;
class QMenu;
class QTextBrowser;
class QToolBar;

// The main window: menu bar, tool bar, the log view in the middle and the
// status bar. Its commands, with their texts, keys, rules and handlers, are
// the rows of CCommandTable. Their rules are asked again after every
// command, whenever a menu opens, and when what they depend on signals a
// change (the text, the selection, the clipboard, the link's course).
class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    // recentFiles: the application's list, shown in the File menu. prompter
    // shows the window's messages, fileChooser its Open and Save As; all three
    // outlive the window.
    CMainFrame(CRecentFileList& recentFiles, CPrompter& prompter, CFileChooser& fileChooser);
    ~CMainFrame() override;

    // Window creation: the view and the document, the tool bar and the status
    // bar. False when a step failed.
    bool OnCreate(COxilumeView* pView, COxilumeDoc* pDoc);

    COxilumeView* View() const { return m_pView; }
    COxilumeDoc* Document() const { return m_pDoc; }

    // The action of a command number, or null. Menu items, buttons and keys
    // of one command share it, except 32771 and 32777, which are two commands.
    QAction* Action(int nId) const { return m_mapActions.value(nId); }
    const QMap<int, QAction*>& Actions() const { return m_mapActions; }
    QList<QMenu*> Menus() const { return m_listMenus; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    QLabel* MessagePane() const { return m_pMessagePane; }
    // The link's state beside the message pane.
    CLinkStatusPane* LinkPane() const { return m_pLinkPane; }
    // The CAP, NUM and SCRL panes by their indicator numbers.
    QLabel* Indicator(int nId) const { return m_mapIndicators.value(nId); }
    CEditCommands& Edit() const { return *m_pEdit; }
    CRecentFileList& RecentFiles() const { return m_recentFiles; }
    // The How to Use window, once it has been asked for.
    QTextBrowser* HelpWindow() const { return m_pHelpWindow.get(); }

    // The enable rule of a command; false for a number that is no command.
    bool IsCommandEnabled(int nId) const;
    // Sends a command as a menu item, a button or a key would; a command
    // that is not available does nothing. True when it was carried out.
    bool OnCommand(int nId);
    // Asks every command's rule and greys what is not available.
    void UpdateCommandUI();

    // File New (57600): asks about a changed log, then the new-document step.
    bool OnFileNew();
    // File Open (57601): asks about a changed log, then the Open dialog.
    void OnFileOpen();
    // Opens strPath as the log (and shows the window when bShow). False
    // when the file did not open; the log is left as it was. *pbCancelled
    // tells a "Cancel" to the save question from a failed open.
    bool OpenDocumentFile(const QString& strPath, bool bShow = true, bool* pbCancelled = nullptr);
    // A recent-file entry (57616 + nIndex).
    void OnOpenRecentFile(int nIndex);
    // About (57664).
    void OnAppAbout();
    // How to Use (32778): the guide in a window of its own.
    void OnHelpHowToUse();

    // The document's title, " - " and the application's name.
    void UpdateFrameTitle();
    void UpdateRecentFileMenu();
    void UpdateIndicators();

    // Before New, Open and Exit replace a changed log: "Save changes to %1?"
    // Yes saves (false if that was cancelled or failed), No goes on, Cancel
    // stops. True: go on.
    bool SaveModified();
    // Save (57603): Save As while the log has no file yet.
    bool DoFileSave();
    // Save As (57604), or a save to strPath when it is given.
    bool DoSave(const QString& strPath = QString());

    // Shows strText in the message pane; an empty text shows "Ready".
    void SetMessageText(const QString& strText);

signals:
    // The window has closed for good (Exit or its close box); the link has
    // ended and the How to Use window is closed.
    void Closed();

protected:
    bool event(QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    // The document was saved to or opened from strPath: the recent files and
    // the title follow.
    void DocumentNowAt(const QString& strPath);
    void CreateActions();
    void CreateMenus();
    bool CreateToolBar();
    bool CreateStatusBar();
    // Brings the rules up to date once control is back in the event loop, however
    // many changes were signalled meanwhile.
    void RequestCommandUI();
    void PollLinkAndLocks();
    // m_bStopped and m_bMemoryIdle in one number, for the poll.
    int LinkFlags() const;

    CRecentFileList& m_recentFiles;
    CPrompter& m_prompter;
    CFileChooser& m_fileChooser;
    COxilumeView* m_pView = nullptr;
    COxilumeDoc* m_pDoc = nullptr;
    CEditCommands* m_pEdit = nullptr;
    QMap<int, QAction*> m_mapActions;
    QList<QMenu*> m_listMenus;
    QMenu* m_pFileMenu = nullptr;
    QList<QAction*> m_listRecent;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pMessagePane = nullptr;
    CLinkStatusPane* m_pLinkPane = nullptr;
    QMap<int, QLabel*> m_mapIndicators;
    std::unique_ptr<QTextBrowser> m_pHelpWindow;
    // The lock keys and the link's flags, which the worker writes, have no
    // signal of their own: they are polled.
    QTimer m_timerPoll;
    // The link's flags as the last refresh saw them.
    int m_nLinkFlagsSeen = -1;
    QTimer m_timerRefresh;
};
