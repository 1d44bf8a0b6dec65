/*
 * Parses the log line by line into sessions of readings. AddText splits incoming text at line
 * feeds and keeps an unfinished tail in m_strPending until the rest arrives or Finish is called.
 * AddLine parses each line with ParseLine and appends its reading to the last session or to a new
 * one. ParseText runs the whole sequence once for a complete text.
 */
#include "NightParser.h"

#include "NightTime.h"

namespace
{
class CCursor
{
public:
    explicit CCursor(std::string_view text) : m_text(text) {}

    bool Literal(std::string_view what)
    {
        // On a mismatch the position is left as it was.
        if (m_text.substr(m_nPos, what.size()) != what)
            return false;
        m_nPos += what.size();
        return true;
    }

    // 1 to nMaxDigits decimal digits.
    bool Number(long& nValue, std::size_t nMaxDigits = 6)
    {
        std::size_t n = 0;
        nValue = 0;
        while (m_nPos < m_text.size() && m_text[m_nPos] >= '0' && m_text[m_nPos] <= '9')
        {
            // Too many digits fails the field, so an overlong number is never accepted.
            if (++n > nMaxDigits)
                return false;
            nValue = nValue * 10 + (m_text[m_nPos] - '0');
            ++m_nPos;
        }
        return n > 0;
    }

    void SkipBlanks()
    {
        while (m_nPos < m_text.size() && m_text[m_nPos] == ' ')
            ++m_nPos;
    }

    bool OnlyWhiteLeft() const
    {
        for (std::size_t i = m_nPos; i < m_text.size(); ++i)
            if (m_text[i] != ' ' && m_text[i] != '\t' && m_text[i] != '\r' && m_text[i] != '\n')
                return false;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_nPos = 0;
};

// A value or "-" for none.
bool ValueOrDash(CCursor& cur, long& nValue)
{
    // A dash yields -1, which the range checks in ParseLine turn into kNightMissing.
    if (cur.Literal("-"))
    {
        nValue = -1;
        return true;
    }
    return cur.Number(nValue, 3);
}
}  // namespace

bool CNightParser::ParseLine(std::string_view line, CLine& parsed)
{
    CCursor cur(line);
    // Reset first; on a false return the fields may be partly filled.
    parsed = CLine();
    // Optional stored-record prefix such as "(12/340) "; without it the line is a live reading.
    if (cur.Literal("("))
    {
        if (!cur.Number(parsed.m_nIndex, 9) || !cur.Literal("/") || !cur.Number(parsed.m_nTotal, 9) ||
            !cur.Literal(") "))
            return false;
        parsed.m_bStored = true;
    }
    long y, mo, d, h, mi, s, nSpo2, nPulse;
    if (!cur.Number(y, 4) || !cur.Literal("-") || !cur.Number(mo, 2) || !cur.Literal("-") ||
        !cur.Number(d, 3) || !cur.Literal(" "))
        return false;
    cur.SkipBlanks();  // the hour is written "%2d"
    if (!cur.Number(h, 3) || !cur.Literal(":") || !cur.Number(mi, 3) || !cur.Literal(":") ||
        !cur.Number(s, 3))
        return false;
    // Trailing spaces, tabs and CR are accepted, so CRLF logs parse too.
    if (!cur.Literal(" Spo2: ") || !ValueOrDash(cur, nSpo2) || !cur.Literal(" (%) HR: ") ||
        !ValueOrDash(cur, nPulse) || !cur.Literal(" (bpm)") || !cur.OnlyWhiteLeft())
        return false;
    // Impossible dates such as February 30 reject the whole line.
    if (!CNightTime::FromCivil(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d),
                               static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s),
                               parsed.m_reading.m_nTime))
        return false;
    // The device stores 0 when it had no reading; anything else out of range
    // is as useless.
    parsed.m_reading.m_nSpo2 = nSpo2 >= 50 && nSpo2 <= 100 ? static_cast<int>(nSpo2) : kNightMissing;
    parsed.m_reading.m_nPulse =
        nPulse >= 25 && nPulse <= 250 ? static_cast<int>(nPulse) : kNightMissing;
    return true;
}

void CNightParser::AddLine(std::string_view line)
{
    CLine parsed;
    if (!ParseLine(line, parsed))
        return;
    const ENightKind eKind = parsed.m_bStored ? ENightKind::Stored : ENightKind::Live;
    bool bNew = m_vecSessions.empty();
    if (!bNew)
    {
        const CNightSession& last = m_vecSessions.back();
        const std::int64_t nPrev = last.m_vecReadings.back().m_nTime;
        const std::int64_t nNow = parsed.m_reading.m_nTime;
        // A new session starts on a change of kind, a clock going back, or a gap over kSessionGap.
        // Readings at 1000 and 1400 s are 400 s apart, so they split.
        bNew = last.m_eKind != eKind || nNow < nPrev || nNow - nPrev > kSessionGap;
        // A download's numbering starts again at 1 with every new header.
        if (parsed.m_bStored &&
            (parsed.m_nIndex <= m_nLastIndex || parsed.m_nTotal != m_nLastTotal))
            bNew = true;
    }
    if (bNew)
    {
        m_vecSessions.emplace_back();
        m_vecSessions.back().m_eKind = eKind;
    }
    m_vecSessions.back().m_vecReadings.push_back(parsed.m_reading);
    m_nLastIndex = parsed.m_bStored ? parsed.m_nIndex : 0;
    m_nLastTotal = parsed.m_bStored ? parsed.m_nTotal : 0;
    ++m_nRevision;
}

void CNightParser::AddText(std::string_view text)
{
    std::size_t nStart = 0;
    for (;;)
    {
        const std::size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string_view::npos)
            break;
        // A line split across calls is completed from m_strPending before it is parsed.
        if (m_strPending.empty())
            AddLine(text.substr(nStart, nEnd - nStart));
        else
        {
            m_strPending.append(text.substr(nStart, nEnd - nStart));
            AddLine(m_strPending);
            m_strPending.clear();
        }
        nStart = nEnd + 1;
    }
    // Whatever follows the last line feed waits here, and it may be empty.
    m_strPending.append(text.substr(nStart));
}

void CNightParser::Finish()
{
    if (!m_strPending.empty())
    {
        AddLine(m_strPending);
        m_strPending.clear();
    }
}

void CNightParser::Clear()
{
    m_vecSessions.clear();
    m_strPending.clear();
    m_nLastIndex = 0;
    m_nLastTotal = 0;
    // Clearing counts as a change, so views redraw.
    ++m_nRevision;
}

std::vector<CNightSession> CNightParser::ParseText(std::string_view text)
{
    CNightParser parser;
    parser.AddText(text);
    parser.Finish();
    return parser.m_vecSessions;
}
