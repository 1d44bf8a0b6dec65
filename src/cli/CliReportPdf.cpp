#include <QGuiApplication>

#include "CliReport.h"
#include "nightui/NightReportPdf.h"

// The PDF's fonts need a GUI application; the command-line tool has no
// window, so it uses the offscreen platform unless told otherwise.
bool WriteReportPdf(const std::string& strPath, const std::string& strTitle,
                    const std::vector<CNightSession>& vecSessions, std::string& strError)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char szName[] = "oxilume-cli";
    char* argv[] = {szName, nullptr};
    QGuiApplication app(argc, argv);
    QString strWhy;
    if (!CNightReportPdf::Write(QString::fromLocal8Bit(strPath.c_str()), QString::fromLocal8Bit(strTitle.c_str()),
                                vecSessions, strWhy))
    {
        strError = "cannot write " + strPath + ": " + strWhy.toStdString();
        return false;
    }
    return true;
}
