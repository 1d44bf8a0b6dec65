// Printing from the command line: "p" prints the log on the default printer,
// "pt" on the printer named after the file; then the application ends.
#include "app/OxilumeApp.h"

#include "app/ConsolePrompter.h"
#include "log/LogPrinter.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

#include <QGuiApplication>

namespace
{
// The offscreen and minimal platforms show nothing to anyone: a message box
// or the Print dialog would wait for ever.
bool NobodyToAnswer()
{
    const QString strPlatform = QGuiApplication::platformName();
    return strPlatform == QLatin1String("offscreen") || strPlatform == QLatin1String("minimal");
}
}  // namespace

bool COxilumeApp::PrintFromCommandLine(const CCommandLineInfo& info)
{
    CLogPrinter::SRequest request;
    request.eMode = CLogPrinter::AtOnce;
    if (info.m_nShellCommand == CCommandLineInfo::FilePrintTo)
        request.strPrinter = info.m_strPrinterName;
    request.bUnattended = NobodyToAnswer();

    // With no one to answer, the messages of the open and the print go to
    // the standard error instead.
    CConsolePrompter console;
    bool bPrinted = false;
    if (CreateMainWindow())
    {
        if (request.bUnattended)
            m_pDoc->SetPrompter(console);
        if (OpenDocumentFile(info.m_strFileName, false))
            bPrinted = View() && View()->PrintLog(request);
        m_pDoc->SetPrompter(m_prompter);
    }
    // A log that did not open or did not print ends the program with a
    // failure status; processing answers false either way, so no window shows.
    SetExitCode(bPrinted ? 0 : 1);
    return false;
}
