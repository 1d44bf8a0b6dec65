/*
 * Keeps the docked night chart in step with the log view and runs the File menu's night exports.
 * contentsChange decides whether parsing must start over. contentsChanged arms a one-shot timer
 * whose Refresh feeds only complete, not yet parsed blocks to the incremental parser, then hands
 * its sessions to the chart. Exports parse the whole log afresh through ParseLog. RunExport gets a
 * path from a replaceable chooser or the save dialog and shows failures through the prompter.
 */
#include "NightDock.h"

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QTextBlock>
#include <QTextDocument>

#include "NightChart.h"
#include "NightReportPdf.h"
#include "log/LogCodec.h"
#include "log/Prompter.h"
#include "log/OxilumeView.h"
#include "night/AtomicFile.h"
#include "night/EdfExport.h"
#include "night/NightExport.h"
#include "night/NightParser.h"

namespace
{
// A function-local static, so the chooser set by SetPathChooser is shared by every dock; while it
// is empty, RunExport falls back to the real save dialog.
CNightDock::CPathChooser& Chooser()
{
    static CNightDock::CPathChooser fn;
    return fn;
}
}  // namespace

CNightDock::CNightDock(COxilumeView& view, CPrompter& prompter, QWidget* pParent)
    : QDockWidget(QStringLiteral("Night Chart"), pParent), m_view(view), m_prompter(prompter)
{
    setObjectName(QStringLiteral("NightChart"));
    m_pChart = new CNightChart(this);
    setWidget(m_pChart);
    m_timerRefresh.setSingleShot(true);
    m_timerRefresh.setInterval(kRefreshMillis);
    connect(&m_timerRefresh, &QTimer::timeout, this, &CNightDock::Refresh);
    connect(m_view.document(), &QTextDocument::contentsChanged, this, &CNightDock::OnLogChanged);
    connect(m_view.document(), &QTextDocument::contentsChange, this,
            [this](int nPosition, int nRemoved, int) { OnLogChange(nPosition, nRemoved); });
    // OnLogChanged starts no timer while the dock is hidden, so showing it refreshes at once to
    // catch up on what arrived meanwhile.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool bVisible) {
        if (bVisible)
            Refresh();
    });
}

void CNightDock::OnLogChanged()
{
    // A download adds a line every few milliseconds: the first change starts
    // the wait, the ones after it ride along.
    if (isVisible() && !m_timerRefresh.isActive())
        m_timerRefresh.start();
}

std::vector<CNightSession> CNightDock::ParseLog() const
{
    // A fresh parse of the whole text on each call, independent of m_parser and of any refresh
    // still pending.
    const QByteArray baText = m_view.GetTextBytes();
    return CNightParser::ParseText(std::string_view(baText.constData(), static_cast<std::size_t>(baText.size())));
}

void CNightDock::OnLogChange(int nPosition, int nRemoved)
{
    // Appending touches only the unfinished last line; anything else
    // (Clear Screen, Open, an edit) means reading the log from the start.
    if (nRemoved > 0 || m_view.document()->findBlock(nPosition).blockNumber() < m_nParsedBlocks)
        m_bReparse = true;
}

void CNightDock::Refresh()
{
    m_timerRefresh.stop();
    if (m_bReparse)
    {
        // m_bReparse starts true, so the first refresh always reads from block 0 with an empty
        // parser.
        m_parser.Clear();
        m_nParsedBlocks = 0;
        m_bReparse = false;
    }
    // Every block but the last ends in a line end and is complete.
    QTextBlock block = m_view.document()->findBlockByNumber(m_nParsedBlocks);
    QByteArray baLine;
    // The last block is skipped even when it holds text, since it may still grow; a later refresh
    // reads it once a line follows it.
    for (; block.isValid() && block.next().isValid(); block = block.next())
    {
        baLine.clear();
        // Each block is turned back into bytes with the log's codec, as the parser takes byte
        // lines.
        CLogCodec::EncodeLine(block.text(), baLine);
        m_parser.AddLine(std::string_view(baLine.constData(), static_cast<std::size_t>(baLine.size())));
        ++m_nParsedBlocks;
    }
    // The chart gets all sessions on every refresh, even when no new block was read.
    m_pChart->SetSessions(m_parser.Sessions());
}

bool CNightDock::ExportCsv(const QString& strPath, QString& strError) const
{
    const std::vector<CNightSession> vec = ParseLog();
    if (vec.empty())
    {
        strError = QStringLiteral("The log holds no readings.");
        return false;
    }
    std::string strWhy;
    if (CAtomicFile::Write(strPath.toStdString(), CNightExport::Csv(vec), strWhy))
        return true;
    strError = QString::fromStdString(strWhy);
    return false;
}

bool CNightDock::ExportEdf(const QString& strPrefix, QString& strError) const
{
    const std::vector<CNightSession> vec = ParseLog();
    if (vec.empty())
    {
        strError = QStringLiteral("The log holds no readings.");
        return false;
    }
    std::vector<std::string> vecPaths;
    std::string strWhy;
    if (CEdfExport::Write(strPrefix.toStdString(), vec, vecPaths, strWhy))
        return true;
    strError = QString::fromStdString(strWhy);
    return false;
}

bool CNightDock::ExportPdf(const QString& strPath, QString& strError) const
{
    const std::vector<CNightSession> vec = ParseLog();
    if (vec.empty())
    {
        strError = QStringLiteral("The log holds no readings.");
        return false;
    }
    // The report's title is the dock's window title, set in the constructor.
    return CNightReportPdf::Write(strPath, windowTitle(), vec, strError);
}

void CNightDock::SetPathChooser(CPathChooser fnChooser)
{
    Chooser() = std::move(fnChooser);
}

void CNightDock::RunExport(const QString& strTitle, const std::function<bool(const QString&, QString&)>& fnExport)
{
    // An empty path from the chooser or the dialog means cancelled, and nothing is written or
    // shown.
    const QString strPath = Chooser() ? Chooser()(strTitle)
                                      : QFileDialog::getSaveFileName(window(), strTitle, QString(),
                                                                     QStringLiteral("All Files (*)"));
    if (strPath.isEmpty())
        return;
    QString strError;
    if (!fnExport(strPath, strError))
        m_prompter.Show(window(), strTitle.chopped(3) + QStringLiteral(" failed: ") + strError);
}

CNightDock* CNightDock::Install(QMainWindow& frame, COxilumeView& view, CPrompter& prompter, QMenu* pFileMenu,
                                QMenu* pViewMenu)
{
    // The frame owns the dock; it starts hidden, so no refresh runs until the View menu's toggle
    // shows it.
    CNightDock* pDock = new CNightDock(view, prompter, &frame);
    frame.addDockWidget(Qt::BottomDockWidgetArea, pDock);
    pDock->hide();
    QAction* pToggle = pDock->toggleViewAction();
    pToggle->setText(QStringLiteral("&Night Chart"));
    if (pViewMenu)
        pViewMenu->addAction(pToggle);

    pDock->m_pExportCsv = new QAction(QStringLiteral("Export Night as &CSV..."), pDock);
    pDock->m_pExportEdf = new QAction(QStringLiteral("Export Night as &EDF+..."), pDock);
    pDock->m_pExportPdf = new QAction(QStringLiteral("Export Night &Report (PDF)..."), pDock);
    // pDock is the context object and owns the actions, so these connections end with the dock.
    connect(pDock->m_pExportCsv, &QAction::triggered, pDock, [pDock]() {
        pDock->RunExport(QStringLiteral("Export Night as CSV..."),
                         [pDock](const QString& s, QString& e) { return pDock->ExportCsv(s, e); });
    });
    connect(pDock->m_pExportEdf, &QAction::triggered, pDock, [pDock]() {
        pDock->RunExport(QStringLiteral("Export Night as EDF+..."),
                         [pDock](const QString& s, QString& e) { return pDock->ExportEdf(s, e); });
    });
    connect(pDock->m_pExportPdf, &QAction::triggered, pDock, [pDock]() {
        pDock->RunExport(QStringLiteral("Export Night Report (PDF)..."),
                         [pDock](const QString& s, QString& e) { return pDock->ExportPdf(s, e); });
    });
    if (pFileMenu)
    {
        // After Save As, before the separator that leads to the recent files.
        QAction* pBefore = nullptr;
        // With no separator in the menu, pBefore stays null and both inserts append at the end.
        for (QAction* pAction : pFileMenu->actions())
            if (pAction->isSeparator())
            {
                pBefore = pAction;
                break;
            }
        pFileMenu->insertSeparator(pBefore);
        pFileMenu->insertActions(pBefore, {pDock->m_pExportCsv, pDock->m_pExportEdf, pDock->m_pExportPdf});
    }
    return pDock;
}
