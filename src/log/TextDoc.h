#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class COxilumeView;
class CPrompter;

// The document layer under the log document: the framework's share of a
// single-document application's document. It owns the title, the path name
// and the file steps; the text itself lives in the view's control, and the
// document counts as changed when the control's modified flag is set.
//
// Files are the control's text as bytes of the system code page, nothing
// added and nothing interpreted (see CLogCodec). Saving goes through a
// temporary file that replaces the old one only when every byte was written,
// so a failed save leaves the earlier file whole.
class CTextDoc : public QObject
{
    Q_OBJECT

public:
    // prompter shows the document's messages; it outlives the document.
    explicit CTextDoc(CPrompter& prompter, QObject* pParent = nullptr);
    ~CTextDoc() override;

    CPrompter& Prompter() const { return *m_pPrompter; }
    // Another prompter from now on (printing without anyone to answer).
    void SetPrompter(CPrompter& prompter) { m_pPrompter = &prompter; }

    // The document's only view. The view learns its document too.
    void SetView(COxilumeView* pView);
    COxilumeView* GetView() const;

    // "Untitled" for a new document, the file's name once opened or saved.
    QString GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& strTitle);
    // Empty while the log has no file.
    QString GetPathName() const { return m_strPathName; }
    // Sets the path and makes the file's name the title.
    void SetPathName(const QString& strPathName);

    // The log no longer belongs to its file: no path, titled "Untitled",
    // unmodified. The next Save asks for a name.
    void MakeUntitled();

    bool IsModified() const;
    void SetModifiedFlag(bool bModified = true);

    // The framework's new-document step: empties the control, clears the
    // modified flag, forgets the path, titles the document "Untitled" and
    // runs the view's initial update. Overrides call this first and stop when
    // it fails.
    virtual bool OnNewDocument();
    // Reads the file as the new text of the log. Only a regular file of at
    // most kMaxOpenBytes is read; anything else fails at once, without
    // waiting for a pipe or a terminal. On failure shows the framework's
    // message (or TooLargeMessage) and leaves the log, title and path as
    // they were.
    // On success the path and title follow the file and the modified flag is
    // clear.
    virtual bool OnOpenDocument(const QString& strPathName);
    // Writes the whole log to the file. On failure shows the framework's
    // message and changes nothing (the old file stays whole). On success the
    // path and title follow the file and the modified flag is clear.
    virtual bool OnSaveDocument(const QString& strPathName);
    // Empties the control (the framework's step before new contents).
    virtual void DeleteContents();

    // The largest file Open reads: 512 MB, years of nightly logs.
    static constexpr qint64 kMaxOpenBytes = 512LL * 1024 * 1024;
    // Shown instead of reading a larger file.
    static QString TooLargeMessage(const QString& strPathName);

signals:
    void TitleChanged(const QString& strTitle);
    void ModifiedChanged(bool bModified);

private:
    // The open step's read: the whole file, or false after its message.
    bool ReadRegularFile(const QString& strPathName, QByteArray& baText);

    CPrompter* m_pPrompter;
    QPointer<COxilumeView> m_pView;
    QString m_strTitle;
    QString m_strPathName;
};
