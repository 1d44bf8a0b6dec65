/*
 * Feeds the link's log texts to the output's writer thread and puts messages on the error stream,
 * one flushed line each. It records the link's news in atomics and calls fnNotify so the waiting
 * main thread can read it.
 */
#include "CliView.h"

CCliView::CCliView(CCliOutput& output, std::FILE* pErr, std::function<void()> fnNotify)
    : m_output(output), m_pErr(pErr), m_fnNotify(std::move(fnNotify))
{
}

void CCliView::InsertText(const std::string& strText)
{
    m_output.Append(strText);
}

void CCliView::ShowMessage(const std::string& strText)
{
    ErrorLine(strText);
}

void CCliView::PortMessage(const std::string& strText)
{
    ErrorLine(strText);
}

void CCliView::OnDownloadEnded(CLinkEvents::EDownloadEnd eHow)
{
    // The outcome is stored before the flag, so a reader that sees DownloadEnded true also sees
    // the outcome.
    m_eDownloadEnd.store(eHow);
    m_bDownloadEnded.store(true);
    Notify();
}

void CCliView::OnLinkFailed()
{
    m_bLinkFailed.store(true);
    Notify();
}

void CCliView::OnLinkEnded()
{
    Notify();
}

void CCliView::Notify()
{
    if (m_fnNotify)
        m_fnNotify();
}

void CCliView::ErrorLine(const std::string& strText)
{
    std::fwrite(strText.data(), 1, strText.size(), m_pErr);
    std::fputc('\n', m_pErr);
    // Flushed at once, so each message shows even if the tool then ends.
    std::fflush(m_pErr);
}
