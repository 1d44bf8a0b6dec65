#include "CliReport.h"

#include <cstdio>

// The Windows build has the link only: the night's exports need EDFlib and
// file writing that are not ported yet.
int RunReport(int, char**)
{
    std::fputs("oxilume-cli: report is not part of this build\n", stderr);
    return 1;
}
