#pragma once
// Local clock times as plain seconds: the log carries no time zone, so the
// times are kept and written back exactly as the device stated them.

#include <cstdint>
#include <string>

class CNightTime
{
public:
    // Seconds since 1970-01-01 00:00:00; false for an impossible date or time.
    static bool FromCivil(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                          std::int64_t& nTime);
    static void ToCivil(std::int64_t nTime, int& nYear, int& nMonth, int& nDay, int& nHour,
                        int& nMinute, int& nSecond);
    // "YYYY-MM-DDTHH:MM:SS"
    static std::string Iso(std::int64_t nTime);
    // "HH:MM:SS"
    static std::string ClockText(std::int64_t nTime);
};
