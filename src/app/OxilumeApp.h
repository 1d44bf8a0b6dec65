#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/CommandLineInfo.h"
#include "app/RecentFileList.h"

class CFileChooser;
class CMainFrame;
class CPortSource;
class CPrompter;
class CSetupRunner;
class COxilumeDoc;
class COxilumeView;
class CDemoDevice;
class QTextBrowser;

// The application object: start-up, the single document with its frame and
// view, the recent-file list and its settings, the command line and the demo
// device. It makes and drives the main window; the window's commands are
// its own (CCommandTable) and it only tells the application that it closed.
// Made after QApplication, on the user-interface thread.
class COxilumeApp : public QObject
{
    Q_OBJECT

public:
    // What the windows ask a person through: message boxes, the Open and
    // Save As dialogs, the COM Setup dialog. They outlive the application;
    // main() gives the real ones, tests their scripted ones.
    COxilumeApp(CPrompter& prompter, CFileChooser& fileChooser, CSetupRunner& setupRunner,
                QObject* pParent = nullptr);
    ~COxilumeApp() override;

    // The application's name: every message box's caption and the settings key.
    static const char* const kAppName;          // "Oxilume V1.1"
    static const char* const kRegistryKey;      // "Local AppWizard-Generated Applications"

    // Start-up; listArgs without the program name. True: run the event loop.
    // False: end at once (the print flags, a file that would not open).
    bool InitInstance(const QStringList& listArgs);
    // Writes the recent-file list back, ends the link and drops the window.
    void ExitInstance();

    bool ProcessShellCommand(const CCommandLineInfo& info);

    // "p" and "pt": the log is opened into a hidden window, printed, and the
    // application ends. The printing part fills this in (AppPrint.cpp);
    // the answer is that of processing, so it is false whatever happened.
    virtual bool PrintFromCommandLine(const CCommandLineInfo& info);
    // The program's exit status when start-up ends it at once: a command-line
    // print whose log did not open or did not print fails (AppPrint.cpp).
    void SetExitCode(int nExitCode) { m_nExitCode = nExitCode; }
    int ExitCode() const { return m_nExitCode; }

    // Makes the frame, the view and the document once; later calls return
    // what exists. Not shown.
    bool CreateMainWindow();

    // Opens strPath as the log (the frame is made when needed, and shown when
    // bShow): CMainFrame::OpenDocumentFile.
    bool OpenDocumentFile(const QString& strPath, bool bShow = true);

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    COxilumeDoc* Document() const { return m_pDoc.get(); }
    COxilumeView* View() const;
    CRecentFileList& RecentFiles() { return m_recentFiles; }
    // The main window's How to Use window, once asked for.
    QTextBrowser* HelpWindow() const;

    // Demo mode: starts the built-in emulator and offers its port: COM Setup
    // reads the system's ports and the emulator's from then on.
    bool StartDemo();
    CDemoDevice* Demo() const { return m_pDemo.get(); }

signals:
    // The main window has closed (Exit or its close box): the link has
    // ended and the recent-file list is written back.
    void MainWindowClosed();

private:
    void OnMainWindowClosed();
    void LoadStdProfileSettings();
    void SaveStdProfileSettings();

    CPrompter& m_prompter;
    CFileChooser& m_fileChooser;
    CSetupRunner& m_setupRunner;
    std::unique_ptr<CDemoDevice> m_pDemo;
    // Where COM Setup finds its ports; null: the system, read afresh.
    std::shared_ptr<CPortSource> m_pPortSource;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::unique_ptr<COxilumeDoc> m_pDoc;
    CRecentFileList m_recentFiles;
    bool m_bExited = false;
    int m_nExitCode = 0;
};
