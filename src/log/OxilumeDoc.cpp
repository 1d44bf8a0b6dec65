#include "log/OxilumeDoc.h"

#include <QWidget>

#include "link/UiCallQueue.h"
#include "log/CommandIds.h"
#include "log/Prompter.h"
#include "log/OxilumeView.h"

const char* const COxilumeDoc::kNoPortText = "Plesae plug Wireless Dongle or USB cable!";
const char* const COxilumeDoc::kSaveFirstText = "Please save to File before next Transmission";
const char* const COxilumeDoc::kStopMemoryText = "Are you sure to stop memory tranmission?";

namespace
{

// Marks a link command as under way for as long as it runs, boxes included.
class CBusy
{
public:
    explicit CBusy(int& nBusy) : m_nBusy(nBusy) { ++m_nBusy; }
    ~CBusy() { --m_nBusy; }
    CBusy(const CBusy&) = delete;
    CBusy& operator=(const CBusy&) = delete;

private:
    int& m_nBusy;
};
}  // namespace

COxilumeDoc::COxilumeDoc(CPrompter& prompter, CSetupRunner& setupRunner, QObject* pParent)
    : CTextDoc(prompter, pParent), m_setupRunner(setupRunner)
{
}

COxilumeDoc::~COxilumeDoc()
{
    ShutdownLink();
}

void COxilumeDoc::AttachLink(std::unique_ptr<CLinkView> pLinkView, CUiCallQueue* pQueue)
{
    ShutdownLink();
    m_pLinkView = std::move(pLinkView);
    m_pQueue = pQueue;
    m_link.m_pView = m_pLinkView.get();
    if (m_pLinkView)
        m_pController = std::make_unique<CLinkController>(m_link, pQueue, *this);
}

void COxilumeDoc::ShutdownLink()
{
    CBusy busy(m_nBusy);
    if (m_pController)
        m_pController->ResetPort();
    m_pController.reset();
    m_pQueue = nullptr;
    m_link.m_pView = nullptr;
    m_pLinkView.reset();
}

void COxilumeDoc::SetCommandSink(std::function<bool(int nId)> fnSendCommand)
{
    m_fnSendCommand = std::move(fnSendCommand);
}

QWidget* COxilumeDoc::OwnerWindow() const
{
    COxilumeView* pView = GetView();
    return pView ? pView->window() : nullptr;
}

bool COxilumeDoc::OnNewDocument()
{
    CBusy busy(m_nBusy);
    // The port part first: a running worker is ended (no stop byte goes to
    // the device) and joined, so every line it had produced lands in the old
    // log and none in the new one; then the port is purged and closed, once.
    if (m_pController)
        m_pController->ResetPort();
    if (!CTextDoc::OnNewDocument())
        return false;

    m_link.m_pView = m_pLinkView.get();
    if (COxilumeView* pView = GetView())
        pView->SetReadOnly(true);
    m_strPort = "COMX";
    m_bPortChosen.store(0);
    m_link.m_bStopped.store(1);
    m_link.m_bMemoryIdle.store(1);
    m_link.m_bStopMemory.store(0);
    return true;
}

bool COxilumeDoc::CanComPortStart() const
{
    return m_link.m_bStopped.load() == 1;
}

bool COxilumeDoc::CanComPortStop() const
{
    return m_link.m_bStopped.load() == 0;
}

bool COxilumeDoc::CanMemoryStart() const
{
    return m_link.m_bStopped.load() == 0 && m_link.m_bMemoryIdle.load() == 1;
}

bool COxilumeDoc::CanMemoryStop() const
{
    return m_link.m_bStopped.load() == 0 && m_link.m_bMemoryIdle.load() == 0;
}

bool COxilumeDoc::OnOpenDocument(const QString& strPathName)
{
    if (m_pQueue)
        m_pQueue->Drain();
    return CTextDoc::OnOpenDocument(strPathName);
}

void COxilumeDoc::OnDownloadEnded(CLinkEvents::EDownloadEnd eHow)
{
    emit DownloadEnded(static_cast<int>(eHow));
}

void COxilumeDoc::OnLinkEnded()
{
    emit LinkEnded();
}

void COxilumeDoc::OnComSetup()
{
    CBusy busy(m_nBusy);
    const int nResult = m_setupRunner.Run(m_dlgSetup, OwnerWindow());
    if (nResult != CComSetupDlg::ResultOK)
    {
        m_bPortChosen.store(0);
        return;
    }
    m_strPort = m_dlgSetup.m_strComPort.toLocal8Bit().toStdString();
    if (m_strPort.empty())
    {
        m_bPortChosen.store(0);
        Prompter().Show(OwnerWindow(), QString::fromLatin1(kNoPortText), CPrompter::OK);
    }
    else
    {
        m_bPortChosen.store(1);
    }
}

void COxilumeDoc::OnComPortStart()
{
    CBusy busy(m_nBusy);
    if (m_bPortChosen.load() == 0)
    {
        OnComSetup();
        if (m_bPortChosen.load() == 0)
            return;
    }
    if (!m_pController)
        return;
    // Steps 2 to 9: the controller opens and sets up the port, shows its
    // messages, and starts the worker once any earlier one has ended. The
    // worker clears the opening flag as it starts.
    m_linkStatus.m_bOpening.store(1);
    if (!m_pController->Start(m_strPort))
        m_linkStatus.m_bOpening.store(0);
}

void COxilumeDoc::OnComPortStop()
{
    CBusy busy(m_nBusy);
    if (!m_pController)
        return;
    // Raises m_bStopped, lets the worker finish its pass, writes z,
    // "End of Connection", then closes the port.
    m_pController->Stop();
}

void COxilumeDoc::OnMemoryStart()
{
    CBusy busy(m_nBusy);
    COxilumeView* pView = GetView();
    if (pView && pView->LineCount() > kMaxLinesBeforeSave)
    {
        if (Prompter().Show(OwnerWindow(), QString::fromLatin1(kSaveFirstText), CPrompter::YesNo)
            == CPrompter::IDYES)
        {
            if (m_fnSendCommand)
                m_fnSendCommand(Resource::kIdFileSaveAs);
        }
        // Emptied whatever the answer, saved or not. The emptied log is a
        // new night: it must never be saved over the file of the old one.
        OnClearScreen();
        MakeUntitled();
    }
    // The link may have ended while the question was up; a download asked
    // for then would start by itself with the next link.
    if (m_link.m_bStopped.load() == 0)
        m_link.m_bMemoryIdle.store(0);
}

void COxilumeDoc::OnMemoryStop()
{
    CBusy busy(m_nBusy);
    if (Prompter().Show(OwnerWindow(), QString::fromLatin1(kStopMemoryText), CPrompter::OKCancel)
        != CPrompter::IDOK)
        return;
    m_link.m_bMemoryIdle.store(1);
    m_link.m_bStopMemory.store(1);
}

void COxilumeDoc::OnClearScreen()
{
    if (COxilumeView* pView = GetView())
        pView->ClearLog();
}

void COxilumeDoc::PortMessage(const std::string& strText)
{
    Prompter().Show(OwnerWindow(), QString::fromLocal8Bit(strText.c_str()), CPrompter::OK);
}

void COxilumeDoc::ScrollLogToEnd()
{
    if (COxilumeView* pView = GetView())
        pView->ScrollToEnd();
}
