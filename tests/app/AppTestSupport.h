#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/FileChooser.h"
#include "app/FileDialog.h"
#include "log/MessageBox.h"
#include "log/SetupRunner.h"

class COxilumeApp;
class CMainFrame;
class COxilumeDoc;
class COxilumeView;
class CDeviceEmulator;
struct CEmulatorOptions;

namespace AppTest
{
// Keeps the settings store of the tests in a temporary folder, away from the
// user's own. Make one before the first QSettings is touched.
class CScopedSettings
{
public:
    CScopedSettings();
    QString Folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// The dialogs one test's application asks through, given to it at start-up.
// Each shows the real dialog until a script is put in: a CBoxAnswerer or a
// CSetupAnswer while it lives, a file answer while it is set. It outlives
// the application it is given to.
class CScriptedDialogs : public CPrompter, public CFileChooser, public CSetupRunner
{
public:
    // An empty function lets the real Open and Save As dialogs come up.
    using CFileAnswer = std::function<QString(CFileChooser::EKind eKind, const QString& strProposed)>;
    void AnswerFiles(CFileAnswer fnAnswer) { m_fnFiles = std::move(fnAnswer); }

    int Show(QWidget* pParent, const QString& strText, EButtons eButtons = OK,
             QMessageBox::Icon eIcon = QMessageBox::Warning) override;
    QMessageBox* Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed) override;
    QString Choose(QWidget* pParent, CFileChooser::EKind eKind, const QString& strProposed) override;
    int Run(CComSetupDlg& dlg, QWidget* pOwner) override;

private:
    friend class CBoxAnswerer;
    friend class CSetupAnswer;

    CPrompter* m_pBoxes = nullptr;
    CSetupRunner* m_pSetup = nullptr;
    CFileAnswer m_fnFiles;
    CMessageBox m_realBoxes;
    CFileDialog m_realFiles;
};

// Answers every message box in place of a person and remembers its text.
// Answers are taken from the rules in order (first text that the box's
// text starts with); without a rule, OK boxes get OK, Yes/No boxes Yes,
// OK/Cancel boxes OK and Yes/No/Cancel boxes No. Answers the boxes of
// dialogs while it lives, in place of the answerer there before it.
class CBoxAnswerer : public CPrompter
{
public:
    // A rule answering kShowBox lets the real box come up.
    static constexpr int kShowBox = -1;

    explicit CBoxAnswerer(CScriptedDialogs& dialogs);
    ~CBoxAnswerer() override;
    CBoxAnswerer(const CBoxAnswerer&) = delete;
    CBoxAnswerer& operator=(const CBoxAnswerer&) = delete;

    int Show(QWidget* pParent, const QString& strText, EButtons eButtons = OK,
             QMessageBox::Icon eIcon = QMessageBox::Warning) override;
    QMessageBox* Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed) override;

    void Answer(const QString& strStartsWith, int nAnswer);
    QStringList Texts() const;
    int Count(const QString& strText) const;
    void Clear();
    // Called with each text, before it is answered (on the UI thread).
    void OnBox(std::function<void(const QString&)> fnHook) { m_fnHook = std::move(fnHook); }

private:
    int Reply(const QString& strText, CMessageBox::EButtons eButtons);

    CScriptedDialogs& m_dialogs;
    CPrompter* m_pPrevious;
    CMessageBox m_realBoxes;
    mutable std::mutex m_mutex;
    QStringList m_listTexts;
    std::vector<std::pair<QString, int>> m_vecRules;
    std::function<void(const QString&)> m_fnHook;
};

// The application as the user starts it, for one test.
class CAppRun
{
public:
    // The application asks through dialogs, which must outlive the run.
    explicit CAppRun(CScriptedDialogs& dialogs, const QStringList& listArgs = QStringList());
    ~CAppRun();

    bool Started() const { return m_bStarted; }
    COxilumeApp& App() { return *m_pApp; }
    CMainFrame* Frame() const;
    COxilumeDoc* Doc() const;
    COxilumeView* View() const;
    // Closes the main window as its close box does; true when it closed.
    bool Close();

private:
    std::unique_ptr<COxilumeApp> m_pApp;
    bool m_bStarted = false;
};

// COM Setup of dialogs answers with this port instead of a person while
// this lives; counts how often it was asked.
class CSetupAnswer : public CSetupRunner
{
public:
    CSetupAnswer(CScriptedDialogs& dialogs, const QString& strPort, int nResult = 1);
    ~CSetupAnswer() override;
    CSetupAnswer(const CSetupAnswer&) = delete;
    CSetupAnswer& operator=(const CSetupAnswer&) = delete;
    int Run(CComSetupDlg& dlg, QWidget* pOwner) override;
    int Calls() const { return m_nCalls; }
    void Set(const QString& strPort, int nResult = 1)
    {
        m_strPort = strPort;
        m_nResult = nResult;
    }

private:
    CScriptedDialogs& m_dialogs;
    CSetupRunner* m_pPrevious;
    QString m_strPort;
    int m_nResult;
    int m_nCalls = 0;
};

// The view's ticks come from the test instead of every 100 ms while this
// lives: the link's waits (9.2 s before q, the retries) pass as fast as the
// test drives them, and none passes while it does not.
class CHandTicks
{
public:
    explicit CHandTicks(COxilumeView* pView);
    ~CHandTicks();
    // Exactly nTicks ticks at once: a wait of that length is over, and the
    // next one has not begun to run.
    void Give(int nTicks);
    // Polls the event loop, one tick a round, until fnDone or nMillis.
    bool RunUntil(const std::function<bool()>& fnDone, int nMillis);

private:
    QPointer<COxilumeView> m_pView;
};

// The log's text as the program shows it.
QString LogText(COxilumeView* pView);
// Lines of the log that begin with strPrefix.
int CountLines(COxilumeView* pView, const QString& strPrefix);

// Polls the event loop until fnDone or nMillis have passed.
bool WaitFor(const std::function<bool()>& fnDone, int nMillis);
}  // namespace AppTest
