/*
 * Runs start-up and shutdown for the single log window. InitInstance reads the recent-file list
 * from QSettings, can start the demo emulator, and then hands the parsed command line to
 * ProcessShellCommand. Each way of opening, creating or printing a log goes through
 * CreateMainWindow, which builds the frame, view and document once, joins the document to the view
 * through a CViewLinkAdapter, and sends the document's command numbers back to the frame. On the
 * way out the link ends before the window and document are destroyed. The recent-file list is
 * written back when the window closes and again by ExitInstance, whose body runs only once.
 */
#include "app/OxilumeApp.h"

#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "app/DemoDevice.h"
#include "app/FileChooser.h"
#include "app/MainFrame.h"
#include "app/Resource.h"
#include "app/ViewLinkAdapter.h"
#include "log/AppName.h"
#include "log/Prompter.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"
#include "serial/DemoPortSource.h"
#include "serial/PortDiscovery.h"

const char* const COxilumeApp::kAppName = Oxilume::kAppName;
const char* const COxilumeApp::kRegistryKey = "Local AppWizard-Generated Applications";

COxilumeApp::COxilumeApp(CPrompter& prompter, CFileChooser& fileChooser, CSetupRunner& setupRunner, QObject* pParent)
    : QObject(pParent), m_prompter(prompter), m_fileChooser(fileChooser), m_setupRunner(setupRunner)
{
}

COxilumeApp::~COxilumeApp()
{
    // The worker writes into the view and holds the port: it ends first,
    // then the window and the document go, and the emulator last.
    if (m_pDoc)
        m_pDoc->ShutdownLink();
    m_pMainFrame.reset();
    m_pDoc.reset();
    m_pDemo.reset();
}

COxilumeView* COxilumeApp::View() const
{
    return m_pMainFrame ? m_pMainFrame->View() : nullptr;
}

QTextBrowser* COxilumeApp::HelpWindow() const
{
    return m_pMainFrame ? m_pMainFrame->HelpWindow() : nullptr;
}

void COxilumeApp::LoadStdProfileSettings()
{
    QSettings settings(QString::fromLatin1(kRegistryKey), QString::fromLatin1(kAppName));
    m_recentFiles.ReadList(settings);
}

void COxilumeApp::SaveStdProfileSettings()
{
    QSettings settings(QString::fromLatin1(kRegistryKey), QString::fromLatin1(kAppName));
    m_recentFiles.WriteList(settings);
    settings.sync();
}

bool COxilumeApp::InitInstance(const QStringList& listArgs)
{
    // OLE, ActiveX hosting and the three-dimensional dialogs have no
    // counterpart here; the settings store is named by QSettings below.
    LoadStdProfileSettings();

    const CCommandLineInfo info = CCommandLineInfo::FromArguments(listArgs);
    // A demo that fails to start only prints a notice; start-up goes on, and COM Setup keeps the
    // system's ports because m_pPortSource stays null.
    if (info.m_bDemo && !StartDemo())
        std::fprintf(stderr, "oxilume: the demo device could not be started.\n");

    if (!ProcessShellCommand(info))
        return false;

    // Each branch that returns true has already made the frame, so m_pMainFrame is set here; the
    // earlier opens pass bShow false so the window first appears at this point.
    m_pMainFrame->show();
    m_pMainFrame->raise();
    m_pMainFrame->activateWindow();
    return true;
}

void COxilumeApp::ExitInstance()
{
    // A second call does nothing, so the link is not shut down twice and the settings are not
    // written twice.
    if (m_bExited)
        return;
    m_bExited = true;
    if (m_pDoc)
        m_pDoc->ShutdownLink();
    SaveStdProfileSettings();
}

bool COxilumeApp::ProcessShellCommand(const CCommandLineInfo& info)
{
    switch (info.m_nShellCommand)
    {
    case CCommandLineInfo::FileNew:
    case CCommandLineInfo::FileDDE:
        // A file name given with these commands opens that file into a hidden frame instead of
        // making an empty log.
        if (!info.m_strFileName.isEmpty())
            return OpenDocumentFile(info.m_strFileName, false);
        if (!CreateMainWindow() || !m_pDoc->OnNewDocument())
        {
            m_prompter.Show(nullptr, QStringLiteral("Failed to create empty document."));
            return false;
        }
        return m_pMainFrame != nullptr;

    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(info.m_strFileName, false);

    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo:
        // For example, a print flag without a file is run again as FileNew; that case never
        // recurses, so there is at most one extra level.
        if (info.m_strFileName.isEmpty())
        {
            // Nothing to print: start as without arguments.
            CCommandLineInfo infoNew = info;
            infoNew.m_nShellCommand = CCommandLineInfo::FileNew;
            return ProcessShellCommand(infoNew);
        }
        return PrintFromCommandLine(info);

    // Returning false ends start-up at once.
    case CCommandLineInfo::AppUnregister:
        // Nothing of ours is registered with the system.
        return false;
    }
    return false;
}

bool COxilumeApp::CreateMainWindow()
{
    // A later call reuses what exists; the demo's port source reaches an existing document through
    // StartDemo instead.
    if (m_pMainFrame)
        return true;

    // The parts stay in locals until the end; if OnCreate fails, leaving the function destroys the
    // frame, the view it parents and the document, and a later call builds everything again.
    auto pFrame = std::make_unique<CMainFrame>(m_recentFiles, m_prompter, m_fileChooser);
    auto* pView = new COxilumeView(pFrame.get());
    auto pDoc = std::make_unique<COxilumeDoc>(m_prompter, m_setupRunner);
    pDoc->SetView(pView);
    pDoc->m_dlgSetup.SetPortSource(m_pPortSource);
    if (!pFrame->OnCreate(pView, pDoc.get()))
        return false;

    // The link's window onto the view exists from the start, so that a log
    // opened from the command line can run a link before any File New.
    auto pAdapter = std::make_unique<CViewLinkAdapter>(*pView, pDoc->m_bPortChosen);
    pAdapter->SetMessageOwner(pFrame.get());
    pAdapter->SetPrompter(m_prompter);
    pAdapter->SetStatus(&pDoc->m_linkStatus);
    // The adapter's message-box wait also watches this flag, so stopping the link releases a
    // worker that is waiting on a box.
    pAdapter->SetStopFlag(&pDoc->m_link.m_bStopped);
    CUiCallQueue* pQueue = &pAdapter->Queue();
    pDoc->AttachLink(std::move(pAdapter), pQueue);
    CMainFrame* pFrameRaw = pFrame.get();
    // Command numbers from the document go through the frame's OnCommand, which ignores a command
    // that is not available.
    pDoc->SetCommandSink([pFrameRaw](int nId) { return pFrameRaw->OnCommand(nId); });
    // The log cannot be typed into, also before the first new document.
    pView->SetReadOnly(true);
    connect(pFrameRaw, &CMainFrame::Closed, this, &COxilumeApp::OnMainWindowClosed);

    m_pDoc = std::move(pDoc);
    m_pMainFrame = std::move(pFrame);
    return true;
}

bool COxilumeApp::OpenDocumentFile(const QString& strPath, bool bShow)
{
    // When the window cannot be made, no open is attempted.
    return CreateMainWindow() && m_pMainFrame->OpenDocumentFile(strPath, bShow);
}

void COxilumeApp::OnMainWindowClosed()
{
    SaveStdProfileSettings();
    emit MainWindowClosed();
}

bool COxilumeApp::StartDemo()
{
    m_pDemo = std::make_unique<CDemoDevice>();
    if (!m_pDemo->Start())
    {
        // After a failed start, m_pPortSource is left as it was.
        m_pDemo.reset();
        return false;
    }
    // COM Setup then lists the system's ports together with the emulator's port path, converted to
    // the local 8-bit encoding.
    m_pPortSource =
        std::make_shared<CDemoPortSource>(MakeSystemPortSource(), m_pDemo->PortPath().toLocal8Bit().toStdString());
    if (m_pDoc)
        m_pDoc->m_dlgSetup.SetPortSource(m_pPortSource);
    return true;
}
