#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// What the program asks a person through: its message boxes. The windows
// and the document are given one; CMessageBox shows the real boxes, tests
// give one that answers in place of a person.
class CPrompter
{
public:
    enum EButtons { OK, YesNo, OKCancel, YesNoCancel };
    // Results in the framework's numbering.
    enum EResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

    virtual ~CPrompter() = default;

    // A modal box: returns the button pressed.
    virtual int Show(QWidget* pParent, const QString& strText, EButtons eButtons = OK,
                     QMessageBox::Icon eIcon = QMessageBox::Warning) = 0;

    // A box with OK alone that leaves every window usable while it is up:
    // returned at once, deleted when closed. fnClosed runs once when it
    // closes, however that happens. A box answered at once (no box shown)
    // runs fnClosed before returning null.
    virtual QMessageBox* Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed) = 0;
};
