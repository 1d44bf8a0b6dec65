// Takes screenshots of the running program in demo mode for a person to
// look at: the main window with live lines and a download, the COM Setup
// dialog, the About box, a message box and the help window. Run under an X
// server (xvfb-run); the pictures are what the X server shows.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>

#include "AppTestSupport.h"
#include "ShotSupport.h"
#include "app/MainFrame.h"
#include "app/OxilumeApp.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

using namespace AppTest;

namespace
{
QString g_strFolder;

}  // namespace

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    g_strFolder = ShotFolder(argc, argv);
    AppTest::CScopedSettings settings;

    AppTest::CScriptedDialogs dialogs;
    COxilumeApp app(dialogs, dialogs, dialogs);
    if (!app.InitInstance({QStringLiteral("-demo")}))
        return 1;
    CMainFrame* pFrame = app.MainFrame();
    pFrame->move(20, 20);
    pFrame->resize(760, 520);
    QTest::qWait(500);
    SaveShot(g_strFolder, QStringLiteral("01-start"));

    // COM Setup as the user sees it: the demo port preselected.
    OnNextModal([](QWidget* pDialog) {
        SaveShot(g_strFolder, QStringLiteral("02-com-setup"), pDialog);
        QTest::keyClick(pDialog, Qt::Key_Return);
    });
    pFrame->OnCommand(32772);

    // The first message box for real, then the rest answered.
    OnNextModal([](QWidget* pBox) {
        SaveShot(g_strFolder, QStringLiteral("03-port-succeed"), pBox);
        if (auto* p = qobject_cast<QMessageBox*>(pBox))
            p->accept();
    });
    pFrame->OnCommand(32773);
    AppTest::CBoxAnswerer boxes(dialogs);
    AppTest::WaitFor([&] { return AppTest::CountLines(app.View(), QStringLiteral("20")) >= 3; }, 40000);
    SaveShot(g_strFolder, QStringLiteral("04-live-lines"));

    pFrame->OnCommand(32775);
    AppTest::WaitFor([&] { return AppTest::CountLines(app.View(), QStringLiteral("End of Data")) >= 1; }, 60000);
    QTest::qWait(300);
    SaveShot(g_strFolder, QStringLiteral("05-download-done"));

    OnNextModal([](QWidget* pAbout) {
        SaveShot(g_strFolder, QStringLiteral("06-about"), pAbout);
        QTest::keyClick(pAbout, Qt::Key_Escape);
    });
    pFrame->OnAppAbout();

    pFrame->OnCommand(32774);
    pFrame->OnHelpHowToUse();
    app.HelpWindow()->move(60, 40);
    QTest::qWait(300);
    SaveShot(g_strFolder, QStringLiteral("07-help"));
    app.HelpWindow()->close();

    // The File and Edit menus open under their titles. Without a window
    // manager the frame may not take the focus, so the menus are popped up
    // directly rather than by their Alt keys.
    const QList<QAction*> listTitles = pFrame->menuBar()->actions();
    for (int nMenu : {0, 1})
    {
        QMenu* pMenu = pFrame->Menus().value(nMenu);
        const QRect rcTitle = pFrame->menuBar()->actionGeometry(listTitles.value(nMenu));
        pMenu->popup(pFrame->menuBar()->mapToGlobal(rcTitle.bottomLeft()));
        QTest::qWait(300);
        SaveShot(g_strFolder, nMenu == 0 ? QStringLiteral("08-file-menu") : QStringLiteral("09-edit-menu"));
        pMenu->close();
    }

    pFrame->close();
    app.ExitInstance();
    return 0;
}
