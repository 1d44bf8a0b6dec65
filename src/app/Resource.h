#pragma once

#include <QString>

#include "log/CommandIds.h"

// String numbers and the string table of the application (the command
// numbers are in log/CommandIds.h, each command's string in its row of
// CCommandTable).
namespace Resource
{
enum EString : int
{
    kIdsTemplate = 128,
    kIdsOleInitFailed = 100,
    kIdsAppTitle = 57344,
    kIdsIdleMessage = 57345,
};

// The string of the table, or an empty one. A command's string holds its
// status prompt, "\n", and its tool tip.
QString LoadString(int nId);
// The part before "\n" (the status prompt) and the part after it (the tool tip).
QString StatusPrompt(int nId);
QString ToolTip(int nId);
}  // namespace Resource
