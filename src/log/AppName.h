#pragma once

// The application's name and version as the user sees it: every message
// box's caption, the end of the window title, the settings key.
namespace Oxilume
{
constexpr char kAppName[] = "Oxilume V1.1";
}
