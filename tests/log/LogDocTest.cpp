/*
 * Exercises the log document and its view together: files open as exactly their bytes and save
 * back byte for byte, non-regular or oversized files are refused, and failed opens and saves leave
 * the log, title, path and modified flag untouched. It also covers long lines split into view
 * blocks and the modified flag. Each test gets a fresh view and document in init, and every
 * prompt's text is collected into m_messages, with OK given as the answer. The disk-full case
 * reruns this same executable as a child process, chosen in main by an environment variable before
 * any test runs; the child saves under a small file-size limit and prints what happened for the
 * parent to compare.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextBlock>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ScriptedPrompter.h"
#include "log/LogCodec.h"
#include "log/MessageBox.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

namespace
{
// On an open failure this returns a marker instead of empty bytes, so a missing file can never
// compare equal to an expected empty file.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// A short write counts as failure, as does a failed open.
bool WriteAll(const QString& strPath, const QByteArray& baData)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(baData) == baData.size();
}

// Everything a failed file command must leave as it was.
struct CLogState
{
    // Raw bytes from the view, so any change in encoding or line ends counts as a change.
    QByteArray baText;
    bool bModified;
    QString strTitle;
    QString strPath;
    bool operator==(const CLogState& other) const
    {
        return baText == other.baText && bModified == other.bModified && strTitle == other.strTitle &&
               strPath == other.strPath;
    }
};

// Fills %1 with the path in native separators only when the format has one. For example, "%1 was
// not found." with a path ending in missing.txt becomes that path followed by " was not found.",
// while "Failed to open document." is returned unchanged.
QString Message(const QString& strFormat, const QString& strPath)
{
    return strFormat.contains(QLatin1String("%1")) ? strFormat.arg(QDir::toNativeSeparators(strPath)) : strFormat;
}

// The text comes from the view's bytes and the rest from the document, so both sides of the pair
// are covered by one comparison.
CLogState StateOf(COxilumeDoc& doc)
{
    return {doc.GetView()->GetTextBytes(), doc.IsModified(), doc.GetTitle(), doc.GetPathName()};
}

// The child of the file-size test: the signal at its default disposition
// (as a shell leaves it), then a log of 9 KiB saved under a 4 KiB limit on
// file sizes over the file named in the environment. Reports on stdout what the
// save said; being killed by the signal reports nothing.
const char* const kFileSizeChildVar = "OXILUME_LOGDOC_FSIZE_CHILD";

int RunFileSizeChild(int argc, char** argv)
{
    // The parent requires a normal exit with code 0, so a child killed by the default action of
    // this signal fails the test instead of passing silently.
    std::signal(SIGXFSZ, SIG_DFL);
    QApplication app(argc, argv);
    QStringList listMessages;
    CScriptedPrompter prompter([&listMessages](const QString& strText, CMessageBox::EButtons) {
        listMessages << strText;
        return int(CMessageBox::IDOK);
    });
    CSetupRunner setupDialog;
    COxilumeView view;
    COxilumeDoc doc(prompter, setupDialog);
    doc.SetView(&view);
    doc.OnNewDocument();
    // 200 lines of 46 bytes each make 9200 bytes, well past the 4096-byte limit set below.
    for (int i = 0; i < 200; ++i)
    {
        view.ScrollToEnd();
        view.InsertText("2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r\n");
    }
    // Reading the current limits first keeps the hard limit as it is; only the soft limit is
    // lowered. Exit code 20 makes the parent's exit-code check fail if the limit cannot be set.
    struct rlimit small {};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        return 20;
    const bool bSaved = doc.OnSaveDocument(qEnvironmentVariable(kFileSizeChildVar));
    // This output must match the parent's expected string character for character, including the
    // order of the lines.
    std::printf("saved=%d modified=%d\n", int(bSaved), int(doc.IsModified()));
    for (const QString& str : listMessages)
        std::printf("box=%s\n", qPrintable(str));
    return 0;
}

// A pseudo-terminal whose slave the test offers as a file; closed with it.
struct CPty
{
    int hMaster = -1;
    QString strSlave;
    // If any of the three steps fails, strSlave stays empty, which the pty row checks before using
    // it.
    CPty()
    {
        // O_NOCTTY keeps the master from becoming the controlling terminal, and O_CLOEXEC keeps it
        // out of child processes.
        hMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (hMaster >= 0 && grantpt(hMaster) == 0 && unlockpt(hMaster) == 0)
            strSlave = QString::fromLocal8Bit(ptsname(hMaster));
    }
    ~CPty()
    {
        if (hMaster >= 0)
            close(hMaster);
    }
};
}  // namespace

class CLogDocTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled by the prompter below, and cleared in init so each test sees only its own prompts.
    QStringList m_messages;
    CScriptedPrompter m_prompter{[this](const QString& strText, CMessageBox::EButtons) {
        m_messages << strText;
        return int(CMessageBox::IDOK);
    }};
    CSetupRunner m_setupDialog;
    std::unique_ptr<COxilumeView> m_pView;
    std::unique_ptr<COxilumeDoc> m_pDoc;

    QString Path(const QString& strName) const { return m_dir.filePath(strName); }

    void Append(const QByteArray& baText)
    {
        m_pView->ScrollToEnd();
        m_pView->InsertText(baText);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // The view is sized and shown before the document exists, and SetView comes before
    // OnNewDocument, so the new document starts with its view attached.
    void init()
    {
        m_messages.clear();
        m_pView = std::make_unique<COxilumeView>();
        m_pView->resize(420, 300);
        m_pView->show();
        m_pDoc = std::make_unique<COxilumeDoc>(m_prompter, m_setupDialog);
        m_pDoc->SetView(m_pView.get());
        QVERIFY(m_pDoc->OnNewDocument());
    }

    // The document goes first, in the reverse order of creation, since it was given the view
    // through SetView.
    void cleanup()
    {
        m_pDoc.reset();
        m_pView.reset();
    }

    void NewDocumentState()
    {
        // A new document starts with no port chosen, no handle, and the link stopped with its
        // memory idle.
        QCOMPARE(m_pDoc->m_bPortChosen.load(), 0);
        QCOMPARE(m_pDoc->m_strPort, std::string("COMX"));
        QVERIFY(m_pDoc->m_hComm == nullptr);
        QCOMPARE(m_pDoc->m_link.m_bStopped.load(), 1);
        QCOMPARE(m_pDoc->m_link.m_bMemoryIdle.load(), 1);
        QCOMPARE(m_pDoc->m_link.m_bStopMemory.load(), 0);
        QCOMPARE(m_pView->GetDocument(), m_pDoc.get());

        Append("some text\r\n");
        QVERIFY(m_pDoc->IsModified());
        // A save names the document after the file's name.
        QVERIFY(m_pDoc->OnSaveDocument(Path("named.txt")));
        QCOMPARE(m_pDoc->GetTitle(), QStringLiteral("named.txt"));

        Append("more\r\n");
        // A new document after further changes empties the text and drops the path and name back
        // to Untitled.
        QVERIFY(m_pDoc->OnNewDocument());
        QCOMPARE(m_pView->GetTextBytes(), QByteArray());
        QVERIFY(!m_pDoc->IsModified());
        QCOMPARE(m_pDoc->GetTitle(), QStringLiteral("Untitled"));
        QCOMPARE(m_pDoc->GetPathName(), QString());
        // Even an empty log counts as one line.
        QCOMPARE(m_pView->LineCount(), 1);
        // 720 twips is half an inch on each side.
        QCOMPARE(m_pView->PrintMarginsTwips(), QMargins(720, 720, 720, 720));
    }

    void RoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray baAll;
        // Every byte value from 0 to 255, repeated once, gives 512 bytes.
        for (int i = 0; i < 256; ++i)
            baAll.append(char(i));
        QTest::newRow("log lines") << QByteArray("Connection established successfully.\r\n"
                                                 "2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r\n"
                                                 "End of Data Tranmission\r\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no final line end") << QByteArray("a\r\nb");
        QTest::newRow("LF and lone CR") << QByteArray("unix\nmac\rdos\r\n\n\r\r\n\r");
        QTest::newRow("RTF source") << QByteArray("{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Courier;}}\r\n"
                                                  "\\f0\\fs20 Spo2: 98\\par\r\n}\r\n");
        QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe\xc3\x28 \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf\r\n");
        // The explicit length of 10 keeps the embedded NULs, including the literal's terminating
        // one, which the C-string constructor would stop at.
        QTest::newRow("NUL bytes") << QByteArray("a\0b\0\0c\r\n\0", 10);
        QTest::newRow("valid UTF-8 and BOM") << QByteArray("\xef\xbb\xbf頁 1 / 3 😀 Ünï\r\n");
        QTest::newRow("separators and escape range")
            << QByteArray("\xe2\x80\xa8 \xe2\x80\xa9 \xef\xb7\x90 \xef\xbf\xbc \xee\xbc\x80 \xee\xbf\xbf\r\n");
        QTest::newRow("every byte") << baAll + baAll;
        QTest::newRow("big5 footer") << QByteArray("\xad\xb6 1 / 1\r\n");
    }

    // A file opens as exactly its bytes, saves back byte for byte, and the
    // reopened save shows the same lines.
    void RoundTrip()
    {
        QFETCH(QByteArray, bytes);
        const QString strIn = Path("in.txt");
        const QString strOut = Path("out.log");
        QVERIFY(WriteAll(strIn, bytes));

        QVERIFY(m_pDoc->OnOpenDocument(strIn));
        QCOMPARE(m_pView->GetTextBytes(), bytes);
        QCOMPARE(m_pDoc->GetTitle(), QStringLiteral("in.txt"));
        QVERIFY(!m_pDoc->IsModified());
        // Lines are captured before the save so they can be compared with the reopened copy.
        const int nLines = m_pView->LineCount();
        QStringList lines;
        for (int i = 0; i < nLines; ++i)
            lines << m_pView->ReadLine(i);

        QVERIFY(m_pDoc->OnSaveDocument(strOut));
        QCOMPARE(ReadAll(strOut), bytes);
        QCOMPARE(m_pDoc->GetTitle(), QStringLiteral("out.log"));

        // Clearing first makes sure the reopened lines come from the saved file, not from what is
        // left in the view.
        QVERIFY(m_pDoc->OnNewDocument());
        QVERIFY(m_pDoc->OnOpenDocument(strOut));
        QCOMPARE(m_pView->LineCount(), nLines);
        for (int i = 0; i < nLines; ++i)
            QCOMPARE(m_pView->ReadLine(i), lines.at(i));
        // None of the rows may raise a prompt.
        QVERIFY(m_messages.isEmpty());
    }

    void RtfShowsItsSource()
    {
        QVERIFY(WriteAll(Path("a.rtf"), "{\\rtf1\\ansi \\b bold\\b0\\par\r\n}\r\n"));
        QVERIFY(m_pDoc->OnOpenDocument(Path("a.rtf")));
        // The RTF is not rendered: its source shows line by line, split at each CRLF.
        QCOMPARE(m_pView->ReadLine(0), QStringLiteral("{\\rtf1\\ansi \\b bold\\b0\\par"));
        QCOMPARE(m_pView->ReadLine(1), QStringLiteral("}"));
    }

    // Opening keeps the read-only mode, and a link appending afterwards
    // adds to the loaded text.
    void OpenKeepsModeAndAppendsAfter()
    {
        // Read-only is set before the open so the open itself is what must preserve it.
        m_pView->SetReadOnly(true);
        QVERIFY(WriteAll(Path("old.txt"), "old line\r\n"));
        QVERIFY(m_pDoc->OnOpenDocument(Path("old.txt")));
        QVERIFY(m_pView->IsReadOnly());
        Append("new line\r\n");
        QCOMPARE(m_pView->GetTextBytes(), QByteArray("old line\r\nnew line\r\n"));
        QVERIFY(m_pDoc->IsModified());
    }

    void OpenFailureLeavesLog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.txt" << "%1 was not found.";
        QTest::newRow("folder") << "a-folder" << "Failed to open document.";
        QTest::newRow("no permission") << "locked.txt" << "Access to %1 was denied.";
        // Not regular files: refused at once, before any open or read that
        // could wait for a writer, a typed line or an endless device.
        QTest::newRow("fifo") << "a-fifo" << "Failed to open document.";
        QTest::newRow("link to fifo") << "link-to-fifo" << "Failed to open document.";
        QTest::newRow("pty") << "<pty>" << "Failed to open document.";
        QTest::newRow("endless device") << "/dev/zero" << "Failed to open document.";
        // Sparse: past the limit by one byte, taking no disk.
        QTest::newRow("huge") << "huge.txt" << "%1 is too large to open: a log file can hold at most 512 MB.";
    }

    void OpenFailureLeavesLog()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Made for every row, though only the folder row opens it.
        QDir(m_dir.path()).mkdir(QStringLiteral("a-folder"));
        // A pty is opened in every row and closed when the test ends.
        CPty pty;
        // Absolute names such as /dev/zero are used as they are, not placed in the temporary
        // folder.
        QString strPath = name.startsWith(QLatin1Char('/')) ? name : Path(name);
        if (name == QLatin1String("locked.txt"))
        {
            if (geteuid() == 0)
                QSKIP("permission bits do not stop root");
            QVERIFY(WriteAll(Path(name), "secret\r\n"));
            // Only the write bit is left, so reading is denied to a non-root owner.
            QFile::setPermissions(Path(name), QFileDevice::WriteOwner);
        }
        else if (name == QLatin1String("a-fifo") || name == QLatin1String("link-to-fifo"))
        {
            // Both the fifo and the link are removed before being made again, since both the fifo
            // row and the link row create them and mkfifo fails on an existing name.
            QFile::remove(Path(QStringLiteral("a-fifo")));
            QCOMPARE(mkfifo(QFile::encodeName(Path(QStringLiteral("a-fifo"))).constData(), 0600), 0);
            QFile::remove(Path(QStringLiteral("link-to-fifo")));
            QVERIFY(QFile::link(Path(QStringLiteral("a-fifo")), Path(QStringLiteral("link-to-fifo"))));
        }
        else if (name == QLatin1String("<pty>"))
        {
            QVERIFY(!pty.strSlave.isEmpty());
            strPath = pty.strSlave;
        }
        else if (name == QLatin1String("huge.txt"))
        {
            QFile file(strPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte over the open limit, grown by resize, so no data is written.
            QVERIFY(file.resize(CTextDoc::kMaxOpenBytes + 1));
        }
        // The log must hold text before the failed open so that "unchanged" means more than empty.
        Append("the log\r\n");
        const CLogState before = StateOf(*m_pDoc);

        QVERIFY(!m_pDoc->OnOpenDocument(strPath));
        // Exactly one prompt, with the path filled in where the message has %1.
        QCOMPARE(m_messages, QStringList{Message(message, strPath)});
        QVERIFY(StateOf(*m_pDoc) == before);
    }

    void SaveFailureKeepsOldFile_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder vanished") << "vanished" << "Failed to save document.";
        QTest::newRow("path under a file") << "under-file" << "Failed to save document.";
        QTest::newRow("disk full") << "full" << "Failed to save document.";
        QTest::newRow("no permission") << "read-only folder" << "Access to %1 was denied.";
    }

    // The earlier file stays whole and the log, its title and its changed
    // state stay as they were.
    void SaveFailureKeepsOldFile()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        const QByteArray baOld = "the earlier file\r\n";
        const QString strSub = Path(situation);
        // The target already holds baOld, which every failing case checks is still intact.
        QVERIFY(QDir().mkpath(strSub));
        QString strTarget = strSub + QStringLiteral("/log.txt");
        QVERIFY(WriteAll(strTarget, baOld));

        // Saving first gives the document a title and path of its own, and the 200 appended lines
        // then make it modified again.
        QVERIFY(m_pDoc->OnSaveDocument(Path("first.txt")));
        for (int i = 0; i < 200; ++i)
            Append("2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r\n");
        const CLogState before = StateOf(*m_pDoc);
        QVERIFY(before.bModified);

        bool bSaved = true;
        if (situation == QLatin1String("vanished"))
        {
            // With its folder gone, the target can no longer be created.
            QVERIFY(QDir(strSub).removeRecursively());
            bSaved = m_pDoc->OnSaveDocument(strTarget);
        }
        else if (situation == QLatin1String("under-file"))
        {
            // log.txt is a file, so nothing can be created beneath it, and the existing file must
            // survive the attempt.
            strTarget += QStringLiteral("/inside.txt");
            bSaved = m_pDoc->OnSaveDocument(strTarget);
            QCOMPARE(ReadAll(strSub + QStringLiteral("/log.txt")), baOld);
        }
        else if (situation == QLatin1String("full"))
        {
            // A file-size limit stops every writer, root too, as a full disk
            // does. Its signal would end the program where no limit is set
            // aside, so the save runs in a child that keeps the default.
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kFileSizeChildVar), strTarget);
            child.setProcessEnvironment(env);
            // The child is this same program with no arguments; the environment variable alone
            // switches main into child mode.
            child.start(QCoreApplication::applicationFilePath(), QStringList());
            QVERIFY(child.waitForFinished(120000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()),
                     QStringLiteral("saved=0 modified=1\nbox=Failed to save document.\n"));
            QCOMPARE(ReadAll(strTarget), baOld);
            // Hidden files are listed too, so no leftover temporary file from the save may remain
            // beside log.txt.
            QCOMPARE(QDir(strSub).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("log.txt")});
            return;
        }
        else
        {
            if (geteuid() == 0)
                QSKIP("permission bits do not stop root");
            // The file becomes read-only and the folder loses its write bit, so neither
            // overwriting nor replacing the file works.
            QFile::setPermissions(strTarget, QFileDevice::ReadOwner);
            QFile::setPermissions(strSub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            bSaved = m_pDoc->OnSaveDocument(strTarget);
            // Write permission is restored right after the save so that the temporary directory
            // can be removed later.
            QFile::setPermissions(strSub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(ReadAll(strTarget), baOld);
        }
        QVERIFY(!bSaved);
        QCOMPARE(m_messages, QStringList{Message(message, strTarget)});
        QVERIFY(StateOf(*m_pDoc) == before);
        QCOMPARE(m_pDoc->GetTitle(), QStringLiteral("first.txt"));
    }

    void LongLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("appended");
        QTest::addColumn<int>("lineEnds");
        QByteArray baOneLine;
        // At least 2 MiB with no line end, so the copy below must contain zero line breaks.
        for (int i = 0; baOneLine.size() < 2 * 1024 * 1024; ++i)
            baOneLine += "Spo2: " + QByteArray::number(90 + i % 10) + " HR: " + QByteArray::number(60 + i % 50) + "; ";
        QTest::newRow("2 MiB on one line") << baOneLine << false << 0;
        // Pieces never split a character: surrogate pairs, 2-byte UTF-8 and
        // single escaped bytes fall on every offset across the breaks.
        QByteArray baMixed;
        // Multiples of 7 add four bytes, other multiples of 5 add two bytes, and the rest add "x"
        // plus a byte that is not valid UTF-8. Varying the piece widths moves characters across
        // every block offset.
        for (int i = 0; i < 3000; ++i)
            baMixed += i % 7 == 0 ? QByteArray("\xF0\x9F\x98\x80") : (i % 5 == 0 ? QByteArray("\xC3\xA9") : "x\xFF");
        // Three line ends separate the parts: CRLF, LF and a lone CR.
        QTest::newRow("mixed characters, short lines after") << baMixed + "\r\nshort\nlines\r" + baMixed << false << 3;
        // The link appends without a line end in between.
        QTest::newRow("appended in pieces") << baOneLine.left(300000) << true << 0;
    }

    // A line longer than the view's block limit opens in pieces of at most
    // that length, saves back byte for byte, and LineCount, ReadLine (and so
    // printing) read the same pieces the view shows.
    void LongLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, appended);
        QFETCH(int, lineEnds);
        if (appended)
        {
            // 300000 bytes in 777-byte pieces take 387 appends, the last one of 78 bytes.
            for (qsizetype i = 0; i < bytes.size(); i += 777)
                Append(bytes.mid(i, 777));
        }
        else
        {
            QVERIFY(WriteAll(Path("long.txt"), bytes));
            QVERIFY(m_pDoc->OnOpenDocument(Path("long.txt")));
        }
        QTextDocument* pDoc = m_pView->document();
        QString strShown;
        for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next())
        {
            // On failure, the message names the block number that is too long.
            QVERIFY2(block.text().size() <= CLogCodec::kMaxBlockChars, qPrintable(QString::number(block.blockNumber())));
            strShown += block.text();
        }
        // More than one block proves that a split actually happened.
        QVERIFY(pDoc->blockCount() > 1);

        QString strRead;
        const int nLines = m_pView->LineCount();
        // LineCount may report more lines than there are blocks, but never fewer; the
        // concatenation below must still match what is shown.
        QVERIFY(nLines >= pDoc->blockCount());
        for (int i = 0; i < nLines; ++i)
            strRead += m_pView->ReadLine(i);
        QCOMPARE(strRead, strShown);

        QVERIFY(m_pDoc->OnSaveDocument(Path("saved.txt")));
        QCOMPARE(ReadAll(Path("saved.txt")), bytes);
        QVERIFY(m_messages.isEmpty());

        // Copied, the line comes whole: the breaks are the view's only.
        m_pView->selectAll();
        m_pView->copy();
        const QString strCopied = QApplication::clipboard()->text();
        // Only real line ends appear in the copy; the block breaks add nothing.
        QCOMPARE(strCopied.count(QLatin1Char('\n')), lineEnds);
        // The copy's length is the shown characters plus one per line end, so no separator is
        // inserted at the breaks.
        QCOMPARE(strCopied.size(), strShown.size() + lineEnds);
    }

    void ModifiedFlagFollowsTheText()
    {
        QVERIFY(!m_pDoc->IsModified());
        QSignalSpy spy(m_pDoc.get(), &CTextDoc::ModifiedChanged);
        Append("x\r\n");
        QVERIFY(m_pDoc->IsModified());
        // The flag changed once, so exactly one signal is expected.
        QCOMPARE(spy.count(), 1);
        QVERIFY(m_pDoc->OnSaveDocument(Path("saved.txt")));
        QVERIFY(!m_pDoc->IsModified());
        // Clearing a saved log counts as a change.
        m_pView->ClearLog();
        QVERIFY(m_pDoc->IsModified());
    }
};

int main(int argc, char** argv)
{
    // The check comes before any QApplication is made, because the child builds its own.
    if (qEnvironmentVariableIsSet(kFileSizeChildVar))
        return RunFileSizeChild(argc, argv);
    QApplication app(argc, argv);
    CLogDocTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "LogDocTest.moc"
