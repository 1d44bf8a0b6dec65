#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

#include "log/Prompter.h"

class QWidget;

// The real message boxes: caption "Oxilume V1.1", the exclamation icon
// unless another is named, and the buttons given.
class CMessageBox : public CPrompter
{
public:
    int Show(QWidget* pParent, const QString& strText, EButtons eButtons = OK,
             QMessageBox::Icon eIcon = QMessageBox::Warning) override;
    QMessageBox* Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed) override;

    static const char* const kCaption;
};
