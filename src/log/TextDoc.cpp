#include "log/TextDoc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Prompter.h"
#include "log/OxilumeView.h"

namespace
{
const char* const kUntitled = "Untitled";

QString Native(const QString& strPath)
{
    return QDir::toNativeSeparators(strPath);
}

bool IsAccessError(int nErrno)
{
    return nErrno == EACCES || nErrno == EPERM || nErrno == EROFS;
}

// A write past the process's file-size limit raises SIGXFSZ, whose default
// ends the program with the unsaved log. Ignored, the write fails with EFBIG
// and the save reports it like a full disk.
void IgnoreFileSizeSignal()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// The message for a failed open, by what the system said.
QString OpenFailureMessage(const QString& strPathName, int nErrno)
{
    if (IsAccessError(nErrno))
        return QStringLiteral("Access to %1 was denied.").arg(Native(strPathName));
    if (nErrno == ENOENT || nErrno == ENOTDIR)
        return QStringLiteral("%1 was not found.").arg(Native(strPathName));
    return QStringLiteral("Failed to open document.");
}
}  // namespace

CTextDoc::CTextDoc(CPrompter& prompter, QObject* pParent)
    : QObject(pParent), m_pPrompter(&prompter), m_strTitle(QString::fromLatin1(kUntitled))
{
    IgnoreFileSizeSignal();
}

CTextDoc::~CTextDoc() = default;

void CTextDoc::SetView(COxilumeView* pView)
{
    if (m_pView)
    {
        disconnect(m_pView->document(), nullptr, this, nullptr);
        m_pView->SetDocument(nullptr);
    }
    m_pView = pView;
    if (pView)
    {
        pView->SetDocument(this);
        connect(pView->document(), &QTextDocument::modificationChanged, this, &CTextDoc::ModifiedChanged);
    }
}

COxilumeView* CTextDoc::GetView() const
{
    return m_pView.data();
}

void CTextDoc::SetTitle(const QString& strTitle)
{
    if (strTitle == m_strTitle)
        return;
    m_strTitle = strTitle;
    emit TitleChanged(m_strTitle);
}

void CTextDoc::SetPathName(const QString& strPathName)
{
    m_strPathName = QFileInfo(strPathName).absoluteFilePath();
    SetTitle(QFileInfo(strPathName).fileName());
}

void CTextDoc::MakeUntitled()
{
    m_strPathName.clear();
    SetTitle(QString::fromLatin1(kUntitled));
    SetModifiedFlag(false);
}

bool CTextDoc::IsModified() const
{
    return m_pView && m_pView->IsModified();
}

void CTextDoc::SetModifiedFlag(bool bModified)
{
    if (m_pView)
        m_pView->SetModified(bModified);
}

void CTextDoc::DeleteContents()
{
    if (m_pView)
        m_pView->SetTextBytes(QByteArray());
}

bool CTextDoc::OnNewDocument()
{
    DeleteContents();
    SetModifiedFlag(false);
    m_strPathName.clear();
    SetTitle(QString::fromLatin1(kUntitled));
    if (m_pView)
        m_pView->OnInitialUpdate();
    return true;
}

bool CTextDoc::OnOpenDocument(const QString& strPathName)
{
    QByteArray baText;
    if (!ReadRegularFile(strPathName, baText))
        return false;
    if (m_pView)
    {
        m_pView->SetTextBytes(baText);
        m_pView->SetModified(false);
        m_pView->OnInitialUpdate();
    }
    SetPathName(strPathName);
    return true;
}

bool CTextDoc::ReadRegularFile(const QString& strPathName, QByteArray& baText)
{
    // Only a regular file is read. A pipe would hold the open (or the read)
    // until some writer comes, a terminal until a line is typed, and a
    // device such as /dev/zero never ends; opening some devices has effects
    // of its own. So the kind is checked before the open, and again on
    // what was opened, in case the name changed hands in between.
    const QByteArray baPath = QFile::encodeName(strPathName);
    struct stat st;
    if (::stat(baPath.constData(), &st) != 0)
    {
        m_pPrompter->Show(m_pView, OpenFailureMessage(strPathName, errno));
        return false;
    }
    if (!S_ISREG(st.st_mode))
    {
        m_pPrompter->Show(m_pView, QStringLiteral("Failed to open document."));
        return false;
    }
    const int hFile = ::open(baPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (hFile < 0)
    {
        m_pPrompter->Show(m_pView, OpenFailureMessage(strPathName, errno));
        return false;
    }
    QFile file;
    if (::fstat(hFile, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(hFile, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
    {
        ::close(hFile);
        m_pPrompter->Show(m_pView, QStringLiteral("Failed to open document."));
        return false;
    }
    // The whole text is held several times over (bytes, text, layout), so
    // a file past the limit would take the memory down with it.
    if (st.st_size > kMaxOpenBytes)
    {
        m_pPrompter->Show(m_pView, TooLargeMessage(strPathName));
        return false;
    }
    // Read it all before the log is touched: a read error leaves it as it
    // was. A file still growing is cut off at the limit, not followed.
    baText = file.read(kMaxOpenBytes + 1);
    if (file.error() != QFileDevice::NoError)
    {
        m_pPrompter->Show(m_pView, QStringLiteral("Failed to open document."));
        return false;
    }
    if (baText.size() > kMaxOpenBytes)
    {
        baText.clear();
        m_pPrompter->Show(m_pView, TooLargeMessage(strPathName));
        return false;
    }
    return true;
}

QString CTextDoc::TooLargeMessage(const QString& strPathName)
{
    return QStringLiteral("%1 is too large to open: a log file can hold at most 512 MB.").arg(Native(strPathName));
}

bool CTextDoc::OnSaveDocument(const QString& strPathName)
{
    const QByteArray baText = m_pView ? m_pView->GetTextBytes() : QByteArray();
    QSaveFile file(strPathName);
    errno = 0;
    // Unbuffered: a buffered QSaveFile (Qt 6.4) reports a commit as done
    // when its last flush hit a full disk, and replaces the old file with a
    // cut one. Written straight through, a short write shows at once.
    bool bOk = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    int nErrno = errno;
    if (bOk)
    {
        bOk = file.write(baText) == baText.size() && file.error() == QFileDevice::NoError;
        nErrno = errno;
        if (bOk)
        {
            bOk = file.commit();
            nErrno = errno;
        }
        else
        {
            file.cancelWriting();
        }
    }
    if (!bOk)
    {
        const QFileInfo info(strPathName);
        const bool bDenied = file.error() == QFileDevice::PermissionsError || IsAccessError(nErrno) ||
                             (info.exists() && !info.isWritable());
        m_pPrompter->Show(m_pView, bDenied ? QStringLiteral("Access to %1 was denied.").arg(Native(strPathName))
                                           : QStringLiteral("Failed to save document."));
        return false;
    }
    SetModifiedFlag(false);
    SetPathName(strPathName);
    return true;
}
