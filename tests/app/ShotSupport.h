#pragma once

// What the screenshot tools share: where the pictures go, how one is taken,
// and how a modal window is reached from inside its own loop.

#include <QString>
#include <functional>

class QWidget;

namespace AppTest
{
// The tool's first argument, or the current folder; made when missing.
QString ShotFolder(int argc, char** argv);
// After 400 ms for the window to settle, saves what the screen shows under
// pWidget's frame (the whole screen when null) as FOLDER/NAME.png and prints
// the path.
void SaveShot(const QString& strFolder, const QString& strName, QWidget* pWidget = nullptr);
// Runs fn on the next modal window, from inside its loop.
void OnNextModal(std::function<void(QWidget*)> fn);
}  // namespace AppTest
