#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "CliOutput.h"
#include "link/LinkController.h"
#include "link/LinkView.h"
#include "link/TickTimer.h"

// The command-line tool's log: every text goes to standard output through
// the output's own writer, so the worker never waits on a slow reader.
// Messages go to standard error. The link's news (the end of a download, a
// failure, the worker's end) come on the worker's thread; they are noted and
// the waiting main thread is woken.
class CCliView : public CLinkView, public CLinkOwner
{
public:
    // fnNotify is called (from any thread) on each piece of news.
    CCliView(CCliOutput& output, std::FILE* pErr, std::function<void()> fnNotify);

    void ScrollToEnd() override {}
    void InsertText(const std::string& strText) override;
    void StartTickTimer() override { m_timer.Start(); }
    void StopTickTimer() override { m_timer.Stop(); }
    std::atomic<std::int32_t>& Ticks() override { return m_nTicks; }
    std::atomic<std::int32_t>& PortChosen() override { return m_bPortChosen; }
    void ShowMessage(const std::string& strText) override;

    void PortMessage(const std::string& strText) override;
    void ScrollLogToEnd() override {}
    void OnDownloadEnded(CLinkEvents::EDownloadEnd eHow) override;
    void OnLinkFailed() override;
    void OnLinkEnded() override;

    // The download has ended, and how.
    bool DownloadEnded() const { return m_bDownloadEnded.load(); }
    CLinkEvents::EDownloadEnd DownloadEnd() const { return m_eDownloadEnd.load(); }
    bool LinkFailed() const { return m_bLinkFailed.load(); }

private:
    void ErrorLine(const std::string& strText);
    void Notify();

    CCliOutput& m_output;
    std::FILE* m_pErr;
    std::function<void()> m_fnNotify;
    std::atomic<std::int32_t> m_nTicks{0};
    std::atomic<std::int32_t> m_bPortChosen{1};
    std::atomic<bool> m_bDownloadEnded{false};
    std::atomic<CLinkEvents::EDownloadEnd> m_eDownloadEnd{CLinkEvents::EDownloadEnd::Complete};
    std::atomic<bool> m_bLinkFailed{false};
    CTickTimer m_timer{m_nTicks};
};
