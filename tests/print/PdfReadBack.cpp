/*
 * Helpers for print tests that check a CUPS queue printing to PDF and then read those PDFs back.
 * WhyCupsNotReady and OutputDir prepare a run, RemoveOutput clears older files for a name stem,
 * and WaitForPdf waits until the queue is idle and a matching PDF appears. ReadPdf runs pdftotext
 * -bbox and turns its XML into pages of words with boxes in dots; CPage::Lines joins those words
 * into text lines, and CPage::Find matches whole lines. WriteLog writes numbered input files for
 * the print jobs.
 */
#include "PdfReadBack.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace PdfReadBack
{
namespace
{
// Runs a program with stdout and stderr merged. After 60 seconds it kills the program and returns
// an empty string with exit -1; a crash also reports -1.
QString Run(const QString& strProgram, const QStringList& args, int* pnExit = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(strProgram, args);
    if (!process.waitForFinished(60000))
    {
        process.kill();
        process.waitForFinished();
        if (pnExit)
            *pnExit = -1;
        return QString();
    }
    if (pnExit)
        *pnExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

// PDF coordinates are in points, 72 to the inch, so 72 points become kDotsPerInch dots.
constexpr double kPointsToDots = kDotsPerInch / 72.0;
}  // namespace

// Returns an empty string when printing can be tested, otherwise the first reason it cannot:
// scheduler, default queue, queue enabled, then pdftotext.
QString WhyCupsNotReady()
{
    int nExit = 0;
    const QString strScheduler = Run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &nExit);
    if (!strScheduler.contains(QLatin1String("is running")))
        return QStringLiteral("the CUPS scheduler is not running (lpstat -r: %1); "
                              "ctest starts one for these tests (print.server.start)")
            .arg(strScheduler.trimmed());
    const QString strDefault = Run(QStringLiteral("lpstat"), {QStringLiteral("-d")});
    if (!strDefault.contains(QLatin1String(kQueue)))
        return QStringLiteral("%1 is not the default printer (lpstat -d: %2)")
            .arg(QLatin1String(kQueue), strDefault.trimmed());
    const QString strPrinter = Run(QStringLiteral("lpstat"), {QStringLiteral("-p"), QLatin1String(kQueue)});
    if (!strPrinter.contains(QLatin1String("enabled")))
        return QStringLiteral("%1 is not enabled (%2)").arg(QLatin1String(kQueue), strPrinter.trimmed());
    // Tries the usual path first, and only runs pdftotext -v when that file is absent; empty
    // output from it counts as missing.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/pdftotext")) &&
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-v")}).isEmpty())
        return QStringLiteral("pdftotext (poppler-utils) is missing");
    return QString();
}

// OXILUME_PDF_DIR wins when set and not empty; otherwise the per-user spool folder is used, named
// "root" when the user lookup fails.
QString OutputDir()
{
    const QByteArray env = qgetenv("OXILUME_PDF_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const passwd* pUser = getpwuid(geteuid());
    return QStringLiteral("/var/spool/cups-pdf/") +
           (pUser ? QString::fromLocal8Bit(pUser->pw_name) : QStringLiteral("root"));
}

void RemoveOutput(const QString& strStem)
{
    QDir dir(OutputDir());
    // Deletes every file that starts with the stem, so WaitForPdf cannot pick up one left over
    // from an earlier run.
    for (const QString& strName : dir.entryList({strStem + QLatin1Char('*')}, QDir::Files))
        dir.remove(strName);
}

// Polls lpstat -o every 250 ms; the queue counts as idle only when lpstat exits with 0 and prints
// nothing.
bool WaitForIdleQueue(int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nTimeoutMs)
    {
        int nExit = 0;
        const QString strJobs = Run(QStringLiteral("lpstat"), {QStringLiteral("-o"), QLatin1String(kQueue)}, &nExit);
        if (nExit == 0 && strJobs.trimmed().isEmpty())
            return true;
        QThread::msleep(250);
    }
    return false;
}

QString WaitForPdf(const QString& strStem, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QDir dir(OutputDir());
    while (timer.elapsed() < nTimeoutMs)
    {
        // The idle wait gets whatever time is left, but at least 1 ms; entries are sorted by time,
        // so the newest matching PDF is returned.
        if (WaitForIdleQueue(std::max<qint64>(1, nTimeoutMs - timer.elapsed())))
        {
            // QDir caches its listing, so it must be refreshed before each look.
            dir.refresh();
            const QStringList names =
                dir.entryList({strStem + QStringLiteral("*.pdf")}, QDir::Files, QDir::Time);
            if (!names.isEmpty())
                return dir.filePath(names.first());
        }
        QThread::msleep(250);
    }
    return QString();
}

QVector<CPage> ReadPdf(const QString& strPath, QString* pstrError)
{
    QVector<CPage> pages;
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), strPath, QStringLiteral("-")});
    // A timeout of 120 seconds or a nonzero exit fails the read and returns no pages.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
    {
        if (pstrError)
            *pstrError = QStringLiteral("pdftotext failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return pages;
    }
    QXmlStreamReader xml(process.readAllStandardOutput());
    while (!xml.atEnd())
    {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto attrs = xml.attributes();
        if (xml.name() == QLatin1String("page"))
        {
            CPage page;
            page.rWidth = attrs.value(QLatin1String("width")).toDouble() * kPointsToDots;
            page.rHeight = attrs.value(QLatin1String("height")).toDouble() * kPointsToDots;
            pages.append(page);
        }
        else if (xml.name() == QLatin1String("word") && !pages.isEmpty())
        {
            CWord word;
            word.rLeft = attrs.value(QLatin1String("xMin")).toDouble() * kPointsToDots;
            word.rTop = attrs.value(QLatin1String("yMin")).toDouble() * kPointsToDots;
            word.rRight = attrs.value(QLatin1String("xMax")).toDouble() * kPointsToDots;
            word.rBottom = attrs.value(QLatin1String("yMax")).toDouble() * kPointsToDots;
            // CJK faces share one glyph between 頁 and the radical U+2FB4,
            // and the text read back may name either.
            word.strText = xml.readElementText().normalized(QString::NormalizationForm_KC);
            pages.last().words.append(word);
        }
    }
    if (xml.hasError() && pstrError)
        *pstrError = QStringLiteral("pdftotext output: ") + xml.errorString();
    return pages;
}

QVector<CLine> CPage::Lines() const
{
    QVector<CWord> sorted = words;
    // Words whose tops are more than 20 dots apart sort by top, the rest by left edge.
    std::sort(sorted.begin(), sorted.end(), [](const CWord& a, const CWord& b) {
        if (std::abs(a.rTop - b.rTop) > 20)
            return a.rTop < b.rTop;
        return a.rLeft < b.rLeft;
    });
    QVector<CLine> lines;
    for (const CWord& word : sorted)
    {
        // A glyph from another face may sit a little higher or lower.
        if (!lines.isEmpty() && std::abs(lines.last().rTop - word.rTop) <= 20)
        {
            CLine& line = lines.last();
            line.strText += QLatin1Char(' ') + word.strText;
            line.rLeft = std::min(line.rLeft, word.rLeft);
            line.rRight = std::max(line.rRight, word.rRight);
            line.rBottom = std::max(line.rBottom, word.rBottom);
            continue;
        }
        // Starts a new line whose top is taken from its first word; later words within 20 dots of
        // that top widen the box and are joined with one blank, so words at tops 100 and 112 share
        // a line, while one at 125 starts a new line.
        lines.append(CLine{word.rTop, word.rLeft, word.rRight, word.rBottom, word.strText});
    }
    return lines;
}

// Compares whole joined lines exactly, so a part of a line never matches.
std::optional<CLine> CPage::Find(const QString& strText) const
{
    for (const CLine& line : Lines())
        if (line.strText == strText)
            return line;
    return std::nullopt;
}

// Writes lines L0000, L0001 and so on, each ended with CRLF except the last unless bLastEnded; for
// example, 2 lines with bLastEnded false give "L0000\r\nL0001".
bool WriteLog(const QString& strPath, int nLines, bool bLastEnded)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (int i = 0; i < nLines; ++i)
    {
        file.write(QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0')).toLatin1());
        if (i + 1 < nLines || bLastEnded)
            file.write("\r\n");
    }
    return file.error() == QFile::NoError;
}
}  // namespace PdfReadBack
