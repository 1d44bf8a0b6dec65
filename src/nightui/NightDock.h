#pragma once
// View > Night Chart: the chart of the current log in a dock, refreshed
// while readings arrive, and the File menu's exports of the night.

#include <QDockWidget>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "night/NightParser.h"
#include "night/NightTypes.h"

class CNightChart;
class CPrompter;
class COxilumeView;
class QAction;
class QMainWindow;
class QMenu;

class CNightDock : public QDockWidget
{
    Q_OBJECT

public:
    // Readings arriving within this time share one refresh.
    static constexpr int kRefreshMillis = 1000;

    // prompter shows why an export failed; it outlives the dock.
    CNightDock(COxilumeView& view, CPrompter& prompter, QWidget* pParent);

    // Adds the dock (hidden) to the frame, "&Night Chart" to the View menu
    // and the three exports to the File menu, after Save As.
    static CNightDock* Install(QMainWindow& frame, COxilumeView& view, CPrompter& prompter, QMenu* pFileMenu,
                               QMenu* pViewMenu);

    CNightChart* Chart() const { return m_pChart; }
    QAction* ExportCsvAction() const { return m_pExportCsv; }
    QAction* ExportEdfAction() const { return m_pExportEdf; }
    QAction* ExportPdfAction() const { return m_pExportPdf; }
    bool RefreshPending() const { return m_timerRefresh.isActive(); }

    // Brings the chart up to the log now: only the lines added since the
    // last refresh are read, unless the log changed before them.
    void Refresh();
    // The sessions of the log as it is now.
    std::vector<CNightSession> ParseLog() const;

    // Each writes the file(s) whole or not at all; strError says why not.
    bool ExportCsv(const QString& strPath, QString& strError) const;
    bool ExportEdf(const QString& strPrefix, QString& strError) const;
    bool ExportPdf(const QString& strPath, QString& strError) const;

    // Tests answer the save dialog instead of a person; empty: cancelled.
    using CPathChooser = std::function<QString(const QString& strTitle)>;
    static void SetPathChooser(CPathChooser fnChooser);

private:
    void OnLogChanged();
    void OnLogChange(int nPosition, int nRemoved);
    void RunExport(const QString& strTitle, const std::function<bool(const QString&, QString&)>& fnExport);

    COxilumeView& m_view;
    CPrompter& m_prompter;
    CNightChart* m_pChart = nullptr;
    QTimer m_timerRefresh;
    CNightParser m_parser;       // the log's complete lines up to m_nParsedBlocks
    int m_nParsedBlocks = 0;
    bool m_bReparse = true;
    QAction* m_pExportCsv = nullptr;
    QAction* m_pExportEdf = nullptr;
    QAction* m_pExportPdf = nullptr;
};
