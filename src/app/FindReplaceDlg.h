#pragma once

#include <QDialog>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The modeless Find and Replace window of the log. It searches nothing
// itself: its buttons say what was asked (CEditCommands carries it out).
class CFindReplaceDlg : public QDialog
{
    Q_OBJECT

public:
    CFindReplaceDlg(bool bReplace, QWidget* pParent);

    void SetFindText(const QString& strText);
    QTextDocument::FindFlags Flags() const;
    bool IsReplace() const { return m_bReplace; }

    QLineEdit* m_pFindEdit = nullptr;
    QLineEdit* m_pReplaceEdit = nullptr;
    QCheckBox* m_pWholeWord = nullptr;
    QCheckBox* m_pMatchCase = nullptr;
    QRadioButton* m_pUp = nullptr;
    QRadioButton* m_pDown = nullptr;
    QPushButton* m_pFindNext = nullptr;
    QPushButton* m_pReplace = nullptr;
    QPushButton* m_pReplaceAll = nullptr;

signals:
    void FindNextClicked(const QString& strFind, QTextDocument::FindFlags flags);
    void ReplaceClicked(const QString& strFind, const QString& strWith, QTextDocument::FindFlags flags);
    void ReplaceAllClicked(const QString& strFind, const QString& strWith, QTextDocument::FindFlags flags);

private:
    void UpdateButtons();

    bool m_bReplace;
};
