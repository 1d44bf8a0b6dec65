#pragma once
// Turns the log's text (the live log or a saved file) into sessions of
// time-stamped readings. Lines that are not readings are passed over.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "NightTypes.h"

class CNightParser
{
public:
    // A gap longer than this between two readings starts a new session.
    static constexpr std::int64_t kSessionGap = 5 * 60;

    struct CLine
    {
        bool m_bStored = false;  // "(k/N) " record line
        long m_nIndex = 0;       // k
        long m_nTotal = 0;       // N
        CNightReading m_reading;
    };

    // One line without its line end; false when it is not a reading.
    static bool ParseLine(std::string_view line, CLine& parsed);

    // Feeds text that may end inside a line; the unfinished tail waits for
    // the next call or for Finish().
    void AddText(std::string_view text);
    void Finish();
    void AddLine(std::string_view line);
    void Clear();

    const std::vector<CNightSession>& Sessions() const { return m_vecSessions; }
    // Bumped on every change, so that a view can tell whether to redraw.
    std::size_t Revision() const { return m_nRevision; }

    static std::vector<CNightSession> ParseText(std::string_view text);

private:
    std::vector<CNightSession> m_vecSessions;
    std::string m_strPending;
    long m_nLastIndex = 0;
    long m_nLastTotal = 0;
    std::size_t m_nRevision = 0;
};
