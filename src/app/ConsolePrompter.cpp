/*
 * Answers boxes with no window. Each text goes to the standard error after the caption, and the
 * answer is the one DefaultAnswer gives.
 */
#include "app/ConsolePrompter.h"

#include <cstdio>

#include "log/MessageBox.h"

int CConsolePrompter::Show(QWidget*, const QString& strText, EButtons eButtons, QMessageBox::Icon)
{
    std::fprintf(stderr, "%s: %s\n", CMessageBox::kCaption, qPrintable(strText));
    return DefaultAnswer(eButtons);
}

QMessageBox* CConsolePrompter::Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed)
{
    Show(pParent, strText, OK);
    if (fnClosed)
        fnClosed();
    return nullptr;
}

// OK gives IDOK, Yes/No gives IDNO, and any other set of buttons gives IDCANCEL.
int CConsolePrompter::DefaultAnswer(EButtons eButtons)
{
    switch (eButtons)
    {
    case OK:
        return IDOK;
    case YesNo:
        return IDNO;
    default:
        return IDCANCEL;
    }
}
