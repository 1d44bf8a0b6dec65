#pragma once
// Readings taken from the log, grouped into sessions (no Qt, no widgets).

#include <cstdint>
#include <string>
#include <vector>

// A value the device did not give, or gave outside the plausible range.
constexpr int kNightMissing = -1;

enum class ENightKind
{
    Stored,  // numbered record lines of a download
    Live     // live reading lines
};

struct CNightReading
{
    std::int64_t m_nTime = 0;      // local clock time, seconds since 1970-01-01 00:00:00
    int m_nSpo2 = kNightMissing;   // percent, 50..100, else kNightMissing
    int m_nPulse = kNightMissing;  // beats per minute, 25..250, else kNightMissing
};

struct CNightSession
{
    ENightKind m_eKind = ENightKind::Live;
    std::vector<CNightReading> m_vecReadings;  // time never goes backwards inside
};

struct CDesatEvent
{
    std::int64_t m_nStart = 0;   // clock time of the first fallen sample
    std::int64_t m_nNadirTime = 0;
    int m_nNadir = 0;            // lowest SpO2 of the event, percent
    int m_nDuration = 0;         // seconds from the start to the recovery sample
};
