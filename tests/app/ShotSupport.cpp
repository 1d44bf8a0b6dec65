/*
 * Holds what the screenshot tools share: it picks and creates the output folder, grabs and saves
 * part of the screen, and reaches the next modal window. That last step uses a polling timer that
 * fires from inside the modal window's own event loop.
 */
#include "ShotSupport.h"

#include <QTest>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace AppTest
{
QString ShotFolder(int argc, char** argv)
{
    const QString strFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(strFolder);
    return strFolder;
}

void SaveShot(const QString& strFolder, const QString& strName, QWidget* pWidget)
{
    // Pending repaints and the link pane's next look come first.
    QTest::qWait(400);
    QScreen* pScreen = QGuiApplication::primaryScreen();
    QPixmap pm;
    if (pWidget)
    {
        const QRect rc = pWidget->frameGeometry();
        // Grabbing window 0 copies the screen itself, so anything lying over the frame, such as a
        // message box, is in the picture.
        pm = pScreen->grabWindow(0, rc.x(), rc.y(), rc.width(), rc.height());
    }
    else
    {
        pm = pScreen->grabWindow(0);
    }
    const QString strPath = QDir(strFolder).filePath(strName + QStringLiteral(".png"));
    pm.save(strPath);
    std::printf("%s\n", qPrintable(strPath));
    std::fflush(stdout);
}

void OnNextModal(std::function<void(QWidget*)> fn)
{
    // The timer has no parent and deletes itself once it finds a modal widget; until then it keeps
    // polling every 50 ms.
    auto* pTimer = new QTimer;
    pTimer->setInterval(50);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, fn]() {
        if (QWidget* p = QApplication::activeModalWidget())
        {
            pTimer->stop();
            pTimer->deleteLater();
            fn(p);
        }
    });
    pTimer->start();
}
}  // namespace AppTest
