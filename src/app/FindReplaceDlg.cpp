/*
 * Builds the Find or Replace window and turns its buttons into signals that carry the typed text
 * and the chosen options; it searches nothing itself. The Replace form adds the "Replace with"
 * field and the Replace and Replace All buttons, but has no Direction group, so m_pUp stays null
 * there. UpdateButtons keeps every action button disabled while the Find field is empty; it runs
 * once when the window is built and again on each edit of that field.
 */
#include "app/FindReplaceDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CFindReplaceDlg::CFindReplaceDlg(bool bReplace, QWidget* pParent) : QDialog(pParent), m_bReplace(bReplace)
{
    setWindowTitle(bReplace ? tr("Replace") : tr("Find"));
    setModal(false);
    // Closing the window, Cancel included, deletes it, so whoever holds it must watch it through a
    // guarded pointer, as CEditCommands does with its QPointer.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* pGrid = new QGridLayout;
    m_pFindEdit = new QLineEdit(this);
    auto* pFindLabel = new QLabel(tr("Fi&nd what:"), this);
    pFindLabel->setBuddy(m_pFindEdit);
    pGrid->addWidget(pFindLabel, 0, 0);
    pGrid->addWidget(m_pFindEdit, 0, 1);
    if (bReplace)
    {
        m_pReplaceEdit = new QLineEdit(this);
        auto* pWithLabel = new QLabel(tr("Re&place with:"), this);
        pWithLabel->setBuddy(m_pReplaceEdit);
        pGrid->addWidget(pWithLabel, 1, 0);
        pGrid->addWidget(m_pReplaceEdit, 1, 1);
    }
    m_pWholeWord = new QCheckBox(tr("Match &whole word only"), this);
    m_pMatchCase = new QCheckBox(tr("Match &case"), this);

    auto* pLeft = new QVBoxLayout;
    pLeft->addLayout(pGrid);
    auto* pOptions = new QHBoxLayout;
    auto* pChecks = new QVBoxLayout;
    pChecks->addWidget(m_pWholeWord);
    pChecks->addWidget(m_pMatchCase);
    pOptions->addLayout(pChecks);
    // Only the Find form offers a direction; the Replace form always searches forward, because
    // Flags never adds FindBackward without m_pUp.
    if (!bReplace)
    {
        auto* pDirection = new QGroupBox(tr("Direction"), this);
        m_pUp = new QRadioButton(tr("&Up"), pDirection);
        m_pDown = new QRadioButton(tr("&Down"), pDirection);
        // Down starts checked, so a first search runs forward from the caret.
        m_pDown->setChecked(true);
        auto* pDirLayout = new QHBoxLayout(pDirection);
        pDirLayout->addWidget(m_pUp);
        pDirLayout->addWidget(m_pDown);
        pOptions->addWidget(pDirection);
    }
    pLeft->addLayout(pOptions);
    pLeft->addStretch();

    auto* pButtons = new QVBoxLayout;
    m_pFindNext = new QPushButton(tr("&Find Next"), this);
    // As the default button, Find Next answers Enter pressed in either text field.
    m_pFindNext->setDefault(true);
    pButtons->addWidget(m_pFindNext);
    if (bReplace)
    {
        m_pReplace = new QPushButton(tr("&Replace"), this);
        m_pReplaceAll = new QPushButton(tr("Replace &All"), this);
        pButtons->addWidget(m_pReplace);
        pButtons->addWidget(m_pReplaceAll);
        connect(m_pReplace, &QPushButton::clicked, this, [this]() {
            // The lambda reads both fields at click time, so the signal carries what is typed now,
            // not what was there when the window was built.
            emit ReplaceClicked(m_pFindEdit->text(), m_pReplaceEdit->text(), Flags());
        });
        connect(m_pReplaceAll, &QPushButton::clicked, this, [this]() {
            emit ReplaceAllClicked(m_pFindEdit->text(), m_pReplaceEdit->text(), Flags());
        });
    }
    auto* pCancel = new QPushButton(tr("Cancel"), this);
    pButtons->addWidget(pCancel);
    pButtons->addStretch();
    connect(pCancel, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pFindNext, &QPushButton::clicked, this,
            [this]() { emit FindNextClicked(m_pFindEdit->text(), Flags()); });
    connect(m_pFindEdit, &QLineEdit::textChanged, this, &CFindReplaceDlg::UpdateButtons);

    auto* pTop = new QHBoxLayout(this);
    pTop->addLayout(pLeft, 1);
    pTop->addLayout(pButtons);
    // The Find field starts empty, so this first call leaves Find Next, Replace and Replace All
    // disabled.
    UpdateButtons();
}

void CFindReplaceDlg::SetFindText(const QString& strText)
{
    // setText emits textChanged, which runs UpdateButtons, so proposing a non-empty text also
    // enables the buttons.
    m_pFindEdit->setText(strText);
    // Selected so that typing replaces the proposed text instead of adding to it.
    m_pFindEdit->selectAll();
}

QTextDocument::FindFlags CFindReplaceDlg::Flags() const
{
    QTextDocument::FindFlags flags;
    if (m_pWholeWord->isChecked())
        flags |= QTextDocument::FindWholeWords;
    if (m_pMatchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    // m_pUp is null in the Replace form, so this test both avoids a null dereference and keeps
    // Replace searches forward.
    if (m_pUp && m_pUp->isChecked())
        flags |= QTextDocument::FindBackward;
    return flags;
}

void CFindReplaceDlg::UpdateButtons()
{
    // A single character is enough: "a" enables the buttons, "" disables them.
    const bool bAny = !m_pFindEdit->text().isEmpty();
    m_pFindNext->setEnabled(bAny);
    if (m_pReplace)
        m_pReplace->setEnabled(bAny);
    if (m_pReplaceAll)
        m_pReplaceAll->setEnabled(bAny);
}
