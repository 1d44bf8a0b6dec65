/*
 * Converts between a civil date and time and a count of seconds from 1970-01-01 00:00:00, with no
 * time zone. FromCivil validates the fields, then combines a day count with the seconds of the
 * day. ToCivil splits the seconds back, and Iso and ClockText format the result.
 */
#include "NightTime.h"

#include <cstdio>

namespace
{
bool IsLeap(int nYear)
{
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

int DaysInMonth(int nYear, int nMonth)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // kDays is indexed by month 1..12, so callers must pass a checked month; February gains a day
    // in leap years.
    return nMonth == 2 && IsLeap(nYear) ? 29 : kDays[nMonth - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& nYear, int& nMonth, int& nDay)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    nYear = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    nMonth = static_cast<int>(m);
    nDay = static_cast<int>(d);
}
}  // namespace

bool CNightTime::FromCivil(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                           std::int64_t& nTime)
{
    // Years outside 1..9999 and any field out of range, including day 31 of a 30-day month, are
    // refused.
    if (nYear < 1 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 ||
        nDay > DaysInMonth(nYear, nMonth) || nHour < 0 || nHour > 23 || nMinute < 0 ||
        nMinute > 59 || nSecond < 0 || nSecond > 59)
        return false;
    nTime = DaysFromCivil(nYear, static_cast<unsigned>(nMonth), static_cast<unsigned>(nDay)) * 86400 +
            nHour * 3600 + nMinute * 60 + nSecond;
    return true;
}

void CNightTime::ToCivil(std::int64_t nTime, int& nYear, int& nMonth, int& nDay, int& nHour,
                         int& nMinute, int& nSecond)
{
    // Division truncates toward zero, so a negative time is corrected to a floor: -1 gives day -1
    // and 86399 s, which is 23:59:59 of 1969-12-31.
    std::int64_t nDays = nTime / 86400;
    std::int64_t nRest = nTime % 86400;
    if (nRest < 0)
    {
        nRest += 86400;
        --nDays;
    }
    CivilFromDays(nDays, nYear, nMonth, nDay);
    nHour = static_cast<int>(nRest / 3600);
    nMinute = static_cast<int>(nRest / 60 % 60);
    nSecond = static_cast<int>(nRest % 60);
}

std::string CNightTime::Iso(std::int64_t nTime)
{
    int y, mo, d, h, mi, s;
    ToCivil(nTime, y, mo, d, h, mi, s);
    char szBuf[40];
    // Example: 0 gives "1970-01-01T00:00:00".
    std::snprintf(szBuf, sizeof szBuf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    return szBuf;
}

std::string CNightTime::ClockText(std::int64_t nTime)
{
    int y, mo, d, h, mi, s;
    ToCivil(nTime, y, mo, d, h, mi, s);
    char szBuf[16];
    // The date is computed, but only the clock part is printed.
    std::snprintf(szBuf, sizeof szBuf, "%02d:%02d:%02d", h, mi, s);
    return szBuf;
}
