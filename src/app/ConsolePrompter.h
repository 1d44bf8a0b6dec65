#pragma once

#include "log/Prompter.h"

// Messages for when no one is there to answer a box (printing from the
// command line without a display): each goes to the standard error as
// "Oxilume V1.1: text" and is answered as Esc would answer it.
class CConsolePrompter : public CPrompter
{
public:
    int Show(QWidget* pParent, const QString& strText, EButtons eButtons = OK,
             QMessageBox::Icon eIcon = QMessageBox::Warning) override;
    QMessageBox* Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed) override;

    // The answer of a box with these buttons that nobody answers.
    static int DefaultAnswer(EButtons eButtons);
};
