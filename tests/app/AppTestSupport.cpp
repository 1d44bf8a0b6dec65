#include "AppTestSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTest>
#include <QThread>

#include "app/MainFrame.h"
#include "app/OxilumeApp.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

namespace AppTest
{
CScopedSettings::CScopedSettings()
{
    // Both formats point at the same folder, so settings of either kind that the application
    // creates stay inside it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
}

int CScriptedDialogs::Show(QWidget* pParent, const QString& strText, EButtons eButtons, QMessageBox::Icon eIcon)
{
    // The static_cast gives the conditional one common type, so the installed answerer and the
    // real message box are both called through CPrompter.
    return (m_pBoxes ? *m_pBoxes : static_cast<CPrompter&>(m_realBoxes)).Show(pParent, strText, eButtons, eIcon);
}

QMessageBox* CScriptedDialogs::Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed)
{
    return (m_pBoxes ? *m_pBoxes : static_cast<CPrompter&>(m_realBoxes)).Open(pParent, strText, std::move(fnClosed));
}

QString CScriptedDialogs::Choose(QWidget* pParent, CFileChooser::EKind eKind, const QString& strProposed)
{
    // An empty file answer means the real dialog; otherwise the script gets the kind and the
    // proposed name, and whatever it returns, even an empty name, is the choice.
    return m_fnFiles ? m_fnFiles(eKind, strProposed) : m_realFiles.Choose(pParent, eKind, strProposed);
}

int CScriptedDialogs::Run(CComSetupDlg& dlg, QWidget* pOwner)
{
    // The qualified call runs the base class's real dialog; an unqualified Run would call this
    // override again.
    return m_pSetup ? m_pSetup->Run(dlg, pOwner) : CSetupRunner::Run(dlg, pOwner);
}

// The answerer installed before is kept so that the destructor can restore it; the destructor
// assumes this one is still the innermost.
CBoxAnswerer::CBoxAnswerer(CScriptedDialogs& dialogs) : m_dialogs(dialogs), m_pPrevious(dialogs.m_pBoxes)
{
    m_dialogs.m_pBoxes = this;
}

CBoxAnswerer::~CBoxAnswerer()
{
    m_dialogs.m_pBoxes = m_pPrevious;
}

int CBoxAnswerer::Show(QWidget* pParent, const QString& strText, EButtons eButtons, QMessageBox::Icon eIcon)
{
    const int nAnswer = Reply(strText, eButtons);
    // Only kShowBox hands the box to the real dialog; any other value is returned as the button
    // pressed.
    return nAnswer == kShowBox ? m_realBoxes.Show(pParent, strText, eButtons, eIcon) : nAnswer;
}

QMessageBox* CBoxAnswerer::Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed)
{
    // Without a real box, fnClosed runs at once, so a caller waiting for the box to close carries
    // on, and nullptr tells it that no box exists.
    if (Reply(strText, OK) == kShowBox)
        return m_realBoxes.Open(pParent, strText, std::move(fnClosed));
    if (fnClosed)
        fnClosed();
    return nullptr;
}

void CBoxAnswerer::Answer(const QString& strStartsWith, int nAnswer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecRules.emplace_back(strStartsWith, nAnswer);
}

QStringList CBoxAnswerer::Texts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listTexts;
}

int CBoxAnswerer::Count(const QString& strText) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_listTexts.count(strText));
}

void CBoxAnswerer::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listTexts.clear();
}

// Records the text, takes the first rule whose prefix the text starts with, and falls back to a
// default for the button set. A rule answering 0 counts as no rule. With rules ("Save", IDNO) then
// ("Save changes", IDYES), the text "Save changes to Untitled?" gets IDNO because the first match
// wins.
int CBoxAnswerer::Reply(const QString& strText, CMessageBox::EButtons eButtons)
{
    int nAnswer = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listTexts.append(strText);
        for (const auto& rule : m_vecRules)
            if (strText.startsWith(rule.first))
            {
                nAnswer = rule.second;
                break;
            }
    }
    // The hook runs after the lock is released, so it can call Texts, Count or Answer without
    // blocking on the non-recursive mutex.
    if (m_fnHook)
        m_fnHook(strText);
    if (nAnswer != 0)
        return nAnswer;
    switch (eButtons)
    {
    case CMessageBox::OK:
        return CMessageBox::IDOK;
    case CMessageBox::YesNo:
        return CMessageBox::IDYES;
    case CMessageBox::OKCancel:
        return CMessageBox::IDOK;
    case CMessageBox::YesNoCancel:
        return CMessageBox::IDNO;
    }
    return CMessageBox::IDOK;
}

CAppRun::CAppRun(CScriptedDialogs& dialogs, const QStringList& listArgs)
    : m_pApp(std::make_unique<COxilumeApp>(dialogs, dialogs, dialogs))
{
    // A failed start still leaves m_pApp set, and the destructor calls ExitInstance on it all the
    // same.
    m_bStarted = m_pApp->InitInstance(listArgs);
}

CAppRun::~CAppRun()
{
    if (m_pApp)
        m_pApp->ExitInstance();
    m_pApp.reset();
}

CMainFrame* CAppRun::Frame() const
{
    return m_pApp->MainFrame();
}

COxilumeDoc* CAppRun::Doc() const
{
    return m_pApp->Document();
}

COxilumeView* CAppRun::View() const
{
    return m_pApp->View();
}

bool CAppRun::Close()
{
    // Reports false when there is no frame, or when close() leaves the window up, for example
    // after the save question is cancelled.
    return Frame() && Frame()->close();
}

CSetupAnswer::CSetupAnswer(CScriptedDialogs& dialogs, const QString& strPort, int nResult)
    : m_dialogs(dialogs), m_pPrevious(dialogs.m_pSetup), m_strPort(strPort), m_nResult(nResult)
{
    m_dialogs.m_pSetup = this;
}

CSetupAnswer::~CSetupAnswer()
{
    m_dialogs.m_pSetup = m_pPrevious;
}

int CSetupAnswer::Run(CComSetupDlg& dlg, QWidget*)
{
    // Every call is counted, whatever the result. The port is written into the dialog only for
    // result 1, so any other result leaves the dialog's port as it was.
    ++m_nCalls;
    if (m_nResult == 1)
        dlg.m_strComPort = m_strPort;
    return m_nResult;
}

QString LogText(COxilumeView* pView)
{
    return pView ? pView->toPlainText() : QString();
}

int CountLines(COxilumeView* pView, const QString& strPrefix)
{
    int nCount = 0;
    // A text that ends in a newline splits into a last empty piece, which only an empty prefix
    // matches.
    const QStringList listLines = LogText(pView).split(QLatin1Char('\n'));
    for (const QString& strLine : listLines)
        if (strLine.startsWith(strPrefix))
            ++nCount;
    return nCount;
}

CHandTicks::CHandTicks(COxilumeView* pView) : m_pView(pView)
{
    // Hands the view a tick interval of 0 while this object lives; the destructor sets kTickMillis
    // back, whatever the interval was before.
    if (m_pView)
        m_pView->SetTickMillis(0);
}

CHandTicks::~CHandTicks()
{
    // The QPointer becomes null if the view was destroyed first, so neither this call nor Give
    // touches a deleted view.
    if (m_pView)
        m_pView->SetTickMillis(COxilumeView::kTickMillis);
}

void CHandTicks::Give(int nTicks)
{
    for (int i = 0; i < nTicks && m_pView; ++i)
        m_pView->Tick();
}

bool CHandTicks::RunUntil(const std::function<bool()>& fnDone, int nMillis)
{
    QElapsedTimer clock;
    clock.start();
    // fnDone is checked before the first tick, so a condition that already holds returns true at
    // once without any tick.
    while (!fnDone())
    {
        if (clock.hasExpired(nMillis))
            return false;
        if (m_pView)
            m_pView->Tick();
        // Each round processes events for at most 5 ms, so queued signals from the worker reach
        // the UI between two ticks.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The worker gets its turn between two ticks, even on a busy machine.
        QThread::msleep(1);
    }
    return true;
}

bool WaitFor(const std::function<bool()>& fnDone, int nMillis)
{
    return QTest::qWaitFor(fnDone, nMillis);
}
}  // namespace AppTest
