/*
 * Carries out the edit, find and replace commands on the one text widget given to SetTarget, and
 * answers whether each is available. The rules read the widget and the clipboard live.
 * StateChanged is emitted whenever any of that can change, including a new search, so the window
 * can ask the rules again. Find and Replace share one modeless dialog whose buttons come back to
 * FindText, ReplaceOnce and ReplaceAll; these remember the last search for Find Next.
 */
#include "app/EditCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QMimeData>
#include <QPlainTextEdit>

#include "app/FindReplaceDlg.h"

CEditCommands::CEditCommands(QObject* pParent) : QObject(pParent)
{
    // Paste depends on the clipboard, so clipboard changes are passed on too.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &CEditCommands::StateChanged);
}

CEditCommands::~CEditCommands()
{
    // The dialog is deleted here only if it is still held.
    if (m_pDialog)
        delete m_pDialog.data();
}

void CEditCommands::SetTarget(QPlainTextEdit* pTextWidget)
{
    // The old widget's filter and connections go first, so it no longer signals after being
    // replaced.
    if (m_pTarget)
    {
        m_pTarget->removeEventFilter(this);
        disconnect(m_pTarget, nullptr, this, nullptr);
    }
    m_pTarget = pTextWidget;
    if (!pTextWidget)
        return;
    connect(pTextWidget, &QPlainTextEdit::textChanged, this, &CEditCommands::StateChanged);
    connect(pTextWidget, &QPlainTextEdit::selectionChanged, this, &CEditCommands::StateChanged);
    connect(pTextWidget, &QPlainTextEdit::undoAvailable, this, &CEditCommands::StateChanged);
    // The read-only state has no signal, only an event.
    pTextWidget->installEventFilter(this);
    // Lets the window refresh its commands for the new widget at once.
    emit StateChanged();
}

bool CEditCommands::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pTarget && pEvent->type() == QEvent::ReadOnlyChange)
        emit StateChanged();
    // The event is only watched, never consumed.
    return QObject::eventFilter(pWatched, pEvent);
}

CFindReplaceDlg* CEditCommands::Dialog() const
{
    return m_pDialog;
}

bool CEditCommands::HasSelection() const
{
    return m_pTarget && m_pTarget->textCursor().hasSelection();
}

bool CEditCommands::IsReadOnly() const
{
    // No widget counts as read-only, which disables Undo, Cut, Paste and Replace.
    return !m_pTarget || m_pTarget->isReadOnly();
}

bool CEditCommands::HasText() const
{
    return m_pTarget && !m_pTarget->document()->isEmpty();
}

bool CEditCommands::CanUndo() const
{
    return m_pTarget && !IsReadOnly() && m_pTarget->document()->isUndoAvailable();
}

bool CEditCommands::CanCut() const
{
    return HasSelection() && !IsReadOnly();
}

bool CEditCommands::CanCopy() const
{
    return HasSelection();
}

bool CEditCommands::CanPaste() const
{
    if (IsReadOnly())
        return false;
    const QMimeData* pData = QApplication::clipboard()->mimeData();
    return pData && pData->hasText();
}

bool CEditCommands::CanSelectAll() const
{
    return HasText();
}

bool CEditCommands::CanFind() const
{
    return HasText();
}

bool CEditCommands::CanFindNext() const
{
    return HasText() && !m_strFind.isEmpty();
}

bool CEditCommands::CanReplace() const
{
    return HasText() && !IsReadOnly();
}

void CEditCommands::Undo()
{
    // Each command checks its own rule again, so a call while the command is unavailable does
    // nothing.
    if (CanUndo())
        m_pTarget->undo();
}

void CEditCommands::Cut()
{
    if (CanCut())
        m_pTarget->cut();
}

void CEditCommands::Copy()
{
    if (CanCopy())
        m_pTarget->copy();
}

void CEditCommands::Paste()
{
    if (CanPaste())
        m_pTarget->paste();
}

void CEditCommands::SelectAll()
{
    if (m_pTarget)
        m_pTarget->selectAll();
}

void CEditCommands::OpenDialog(QWidget* pOwner, bool bReplace)
{
    if (m_pDialog && m_pDialog->IsReplace() != bReplace)
    {
        // It deletes itself on close, but only later: the other kind is
        // made now, or the closing window would be shown again and vanish.
        m_pDialog->close();
        m_pDialog = nullptr;
    }
    // The buttons are connected once for each dialog made.
    if (!m_pDialog)
    {
        m_pDialog = new CFindReplaceDlg(bReplace, pOwner);
        connect(m_pDialog, &CFindReplaceDlg::FindNextClicked, this,
                [this](const QString& strFind, QTextDocument::FindFlags flags) {
                    if (!FindText(strFind, flags))
                        QApplication::beep();
                });
        connect(m_pDialog, &CFindReplaceDlg::ReplaceClicked, this, &CEditCommands::ReplaceOnce);
        connect(m_pDialog, &CFindReplaceDlg::ReplaceAllClicked, this, &CEditCommands::ReplaceAll);
    }
    // The selected word, or the last search, is what one most likely looks for.
    QString strSeed = m_strFind;
    if (m_pTarget && !m_pTarget->textCursor().selectedText().isEmpty())
        strSeed = m_pTarget->textCursor().selectedText();
    // A selection across lines holds the paragraph separator. Such a selection is not used, and
    // the last search seeds the box instead.
    if (strSeed.contains(QChar::ParagraphSeparator))
        strSeed = m_strFind;
    m_pDialog->SetFindText(strSeed);
    m_pDialog->show();
    m_pDialog->raise();
    m_pDialog->activateWindow();
}

void CEditCommands::Find(QWidget* pOwner)
{
    if (CanFind())
        OpenDialog(pOwner, false);
}

void CEditCommands::Replace(QWidget* pOwner)
{
    if (CanReplace())
        OpenDialog(pOwner, true);
}

void CEditCommands::FindNext()
{
    if (!CanFindNext())
        return;
    if (!FindText(m_strFind, m_findFlags))
        QApplication::beep();
}

void CEditCommands::RememberFind(const QString& strText, QTextDocument::FindFlags flags)
{
    // Only a change of text emits: new flags with the same text leave Find Next's state as it was.
    const bool bChanged = m_strFind != strText;
    m_strFind = strText;
    m_findFlags = flags;
    // Find Next becomes available with the first search.
    if (bChanged)
        emit StateChanged();
}

bool CEditCommands::FindText(const QString& strText, QTextDocument::FindFlags flags)
{
    // An empty search is neither remembered nor run.
    if (strText.isEmpty())
        return false;
    RememberFind(strText, flags);
    return m_pTarget && m_pTarget->find(strText, flags);
}

void CEditCommands::ReplaceOnce(const QString& strFind, const QString& strWith, QTextDocument::FindFlags flags)
{
    if (!CanReplace() || strFind.isEmpty())
        return;
    QTextCursor cursor = m_pTarget->textCursor();
    const Qt::CaseSensitivity cs =
        flags.testFlag(QTextDocument::FindCaseSensitively) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Only a selection equal to the search, compared with or without case as the flags say, is
    // replaced; otherwise the click just finds the next match. For example, a selection "Spo2"
    // with the search "spo2" and no case flag is replaced.
    if (cursor.hasSelection() && cursor.selectedText().compare(strFind, cs) == 0)
        cursor.insertText(strWith);
    if (!FindText(strFind, flags))
        QApplication::beep();
}

int CEditCommands::ReplaceAll(const QString& strFind, const QString& strWith, QTextDocument::FindFlags flags)
{
    if (!CanReplace() || strFind.isEmpty())
        return 0;
    QTextDocument* pDoc = m_pTarget->document();
    // Replace All always runs forward from the start of the document.
    flags &= ~QTextDocument::FindBackward;
    int nCount = 0;
    // One edit block wraps every replacement, so one Undo takes them all back.
    QTextCursor block(pDoc);
    block.beginEditBlock();
    QTextCursor cursor(pDoc);
    for (;;)
    {
        const QTextCursor found = pDoc->find(strFind, cursor, flags);
        if (found.isNull())
            break;
        // The search goes on from the end of the inserted text, so a replacement that contains the
        // search, such as "a" to "aa", is not matched again.
        cursor = found;
        cursor.insertText(strWith);
        ++nCount;
    }
    block.endEditBlock();
    RememberFind(strFind, flags);
    // A beep signals that nothing was replaced; the count is returned either way.
    if (nCount == 0)
        QApplication::beep();
    return nCount;
}
