#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <utility>

class COxilumeDoc;
class COxilumeView;
class CElideLabel;
class QProgressBar;

// The status bar's link pane: what the link is doing, in words, and a
// progress bar while records come in. It samples the link block, the
// worker's CLinkStatus and the tick counter a few times a second on its own
// timer, so a download costs the window nothing per record.
class CLinkStatusPane : public QWidget
{
    Q_OBJECT

public:
    // How often the pane looks at the link.
    static constexpr int kSampleMillis = 200;

    enum class EState
    {
        Stopped,
        Opening,
        WaitingForAnswer,
        FirstReadingDue,
        AskingForReadings,
        Live,
        DownloadRequested,
        Downloading,
        DownloadEnded,
        DownloadStopped,
        Failed,
    };

    CLinkStatusPane(COxilumeDoc& doc, COxilumeView& view, QWidget* pParent = nullptr);

    // Looks at the link now (the timer calls it; tests may too).
    void Sample();

    EState State() const { return m_eState; }
    QString Text() const;
    QProgressBar* ProgressBar() const { return m_pProgress; }

protected:
    // Follows the status bar's width (see kShareOfBar).
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void FitToBar();
    // The pane takes at most this share of the room the two text panes
    // share, so the message pane's "Ready" and prompts keep room in a
    // narrow window.
    static constexpr double kShareOfBar = 0.55;

    void Show(EState eState, const QString& strText);
    QString DownloadText(int nDone, int nTotal);

    COxilumeDoc& m_doc;
    COxilumeView& m_view;
    CElideLabel* m_pLabel = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QTimer m_timer;
    EState m_eState = EState::Stopped;

    // What the pane remembers of the link it watches.
    int m_nWorkersSeen = -1;
    int m_nEndedSeen = 0;
    bool m_bWasDownloading = false;
    int m_nLastDone = 0;
    int m_nLastTotal = -1;
    EState m_eAfterDownload = EState::Stopped;  // Stopped: nothing to say
    int m_nReadingsAtAfter = 0;
    int m_nAfterRecords = 0;
    QElapsedTimer m_clockWaiting;
    // (milliseconds, records) over the last seconds, for the rate.
    QElapsedTimer m_clock;
    std::deque<std::pair<qint64, int>> m_history;
};
