#pragma once

#include <functional>
#include <utility>

#include "log/Prompter.h"

// Answers every message box through a function instead of a person; the
// boxes that leave the windows usable are answered at once too.
class CScriptedPrompter : public CPrompter
{
public:
    using CAnswerFn = std::function<int(const QString& strText, EButtons eButtons)>;

    explicit CScriptedPrompter(CAnswerFn fnAnswer) : m_fnAnswer(std::move(fnAnswer)) {}

    int Show(QWidget*, const QString& strText, EButtons eButtons = OK,
             QMessageBox::Icon = QMessageBox::Warning) override
    {
        return m_fnAnswer(strText, eButtons);
    }

    QMessageBox* Open(QWidget*, const QString& strText, std::function<void()> fnClosed) override
    {
        m_fnAnswer(strText, OK);
        if (fnClosed)
            fnClosed();
        return nullptr;
    }

private:
    CAnswerFn m_fnAnswer;
};
