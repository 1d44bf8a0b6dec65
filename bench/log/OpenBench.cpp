// Opening a log whose lines are long costs what a log of the same size with
// short lines costs. Each file (2 MiB) is opened through the document and
// shown: open, the first paint, LineCount, and a scroll to the end that
// lays out the last screen. Printed as ratios to their limits; under 1 is
// within. The limits: long lines at most 2 times the short-line file of the
// same run, and any file shown within 2 s.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "ScriptedPrompter.h"
#include "log/MessageBox.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

namespace
{
constexpr qsizetype kFileBytes = 2 * 1024 * 1024;
constexpr double kRatioLimit = 2.0;
constexpr double kShownLimitMs = 2000.0;

QByteArray MakeFile(qsizetype nLineBytes)
{
    QByteArray baText;
    baText.reserve(kFileBytes + 2);
    for (int i = 0; baText.size() < kFileBytes; ++i)
    {
        QByteArray baLine;
        for (int k = i; baLine.size() < nLineBytes - 2; ++k)
            baLine += "Spo2: " + QByteArray::number(90 + k % 10) + " HR: " + QByteArray::number(60 + k % 50) + "; ";
        baLine.truncate(nLineBytes - 2);
        baText += baLine + "\r\n";
    }
    baText.truncate(kFileBytes);
    return baText;
}

// Milliseconds from Open to the end of the log shown, best of three.
double OpenShownMs(COxilumeDoc& doc, COxilumeView& view, const QString& strPath)
{
    double rBest = 1e12;
    for (int nRound = 0; nRound < 3; ++nRound)
    {
        doc.OnNewDocument();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        if (!doc.OnOpenDocument(strPath))
            return -1;
        view.repaint();
        (void)view.LineCount();
        view.ScrollToEnd();
        view.repaint();
        QCoreApplication::processEvents();
        rBest = std::min(rBest, double(timer.nsecsElapsed()) / 1e6);
    }
    return rBest;
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CScriptedPrompter prompter([](const QString& strText, CMessageBox::EButtons) {
        std::fprintf(stderr, "box: %s\n", qPrintable(strText));
        return int(CMessageBox::IDOK);
    });
    CSetupRunner setupDialog;
    QTemporaryDir dir;
    COxilumeView view;
    view.resize(640, 480);
    view.show();
    COxilumeDoc doc(prompter, setupDialog);
    doc.SetView(&view);

    struct CCase
    {
        const char* pszName;
        qsizetype nLineBytes;
        double rMs = 0;
    };
    std::vector<CCase> vecCases = {{"short lines (64 B)", 64},
                                   {"lines of 64 KiB", 64 * 1024},
                                   {"one line of 2 MiB", kFileBytes + 2}};
    for (CCase& c : vecCases)
    {
        const QString strPath = dir.filePath(QStringLiteral("log.txt"));
        QFile file(strPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(MakeFile(c.nLineBytes)) != kFileBytes)
            return 1;
        file.close();
        c.rMs = OpenShownMs(doc, view, strPath);
    }
    const double rShortMs = vecCases.front().rMs;
    std::printf("%-22s %10s %14s %14s\n", "file (2 MiB)", "shown ms", "vs short/2x", "vs 2 s");
    for (const CCase& c : vecCases)
        std::printf("%-22s %10.1f %14.2f %14.2f\n", c.pszName, c.rMs, c.rMs / rShortMs / kRatioLimit,
                    c.rMs / kShownLimitMs);
    return 0;
}
