/*
 * Checks that the log view's own count and text of visual lines, read through LineCount and
 * ReadLine, match line for line what the widget's document layout produces. The cases cover wrap
 * modes, widths, fonts, edits and awkward text. WidgetLines builds the reference by laying out
 * every block, and ModelLines reads the view's answer. MakeView gives a shown window whose
 * viewport has an exact width, so wrapping really happens. Further cases check that ScrollToEnd
 * followed by InsertText appends at the end whatever is selected, that ClearLog resets text and
 * flags, how InsertText replaces a selection while keeping each line's own ending, and that text
 * beyond 16,777,215 characters survives.
 */
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "log/OxilumeView.h"
#include "log/WrapModel.h"

// Lines and their texts as the widget itself lays them out: every block is
// laid out by the widget's own document layout, the slow way the log avoids.
static QStringList WidgetLines(COxilumeView& view)
{
    QStringList lines;
    QTextDocument* pDoc = view.document();
    for (QTextBlock block = pDoc->begin(); block.isValid(); block = block.next())
    {
        // Asking for the bounding rect makes the document layout lay out this block; a block not
        // yet laid out has a layout with no lines and would add nothing to the list.
        pDoc->documentLayout()->blockBoundingRect(block);
        QTextLayout* pLayout = block.layout();
        for (int i = 0; i < pLayout->lineCount(); ++i)
        {
            const QTextLine line = pLayout->lineAt(i);
            // Each visual line is the slice of the block's text it covers, so a wrapped block
            // gives several entries and an empty block gives one empty entry.
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

static QStringList ModelLines(COxilumeView& view)
{
    QStringList lines;
    // A ReadLine index past the end reads as an empty string, so the loop is bounded by the count
    // rather than by an empty result.
    const int nCount = view.LineCount();
    for (int i = 0; i < nCount; ++i)
        lines << view.ReadLine(i);
    return lines;
}

static void Append(COxilumeView& view, const QByteArray& baText)
{
    // Moving to the end first is what turns InsertText into an append; InsertText writes at the
    // caret and replaces any selection, as the cases below check.
    view.ScrollToEnd();
    view.InsertText(baText);
}

class CLogViewTest : public QObject
{
    Q_OBJECT

    // A shown view whose viewport is nWidth pixels wide.
    std::unique_ptr<COxilumeView> MakeView(int nWidth)
    {
        auto pView = std::make_unique<COxilumeView>();
        // Only the width matters for wrapping; the height just gives the viewport room.
        pView->resize(nWidth, 300);
        pView->show();
        // The viewport may not have its final size until the window is exposed, and the correction
        // below measures it.
        if (!QTest::qWaitForWindowExposed(pView.get()))
            qWarning("window not exposed");
        // The frame and the scroll bar take their share: widen until the
        // viewport itself has the width asked for.
        pView->resize(nWidth + (nWidth - pView->viewport()->width()), 300);
        // Lets the resize and the relayout settle before the caller measures anything.
        QCoreApplication::processEvents();
        return pView;
    }

private slots:
    void EmptyLogHasOneEmptyLine()
    {
        COxilumeView view;
        // An empty log still has one line, the empty one; an index past the end or a negative one
        // reads as empty instead of failing.
        QCOMPARE(view.LineCount(), 1);
        QCOMPARE(view.ReadLine(0), QString());
        QCOMPARE(view.ReadLine(1), QString());
        QCOMPARE(view.ReadLine(-1), QString());
    }

    void LineCountAgreesWithWidgetLayout_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wrap");
        // minLines is only a floor that proves wrapping happened; the exact count comes from the
        // widget. A final line break adds one empty line, so "abc\r\n" gives 2 and the three log
        // lines at 800 px give 4.
        QTest::addColumn<int>("minLines");

        const QByteArray baLog = "2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r\n"
                                 "2023-5-7  9:05:04 Spo2: 100 (%) HR: 112 (bpm) \r\n"
                                 "2023-12-17 19:05:05 Spo2: 97 (%) HR: 68 (bpm) \r\n";
        QByteArray baLong = "Connection established successfully.";
        baLong = baLong.repeated(8) + "\r\n";
        const QByteArray baNoSpace = QByteArray(300, 'x') + "\r\n" + QByteArray(150, '7') + "\r\n";
        const QByteArray baTabs = "a\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl\tm\tn\to\tp\r\n";
        const QByteArray baTrailing = QByteArray(40, 'w') + QByteArray(60, ' ') + "end\r\n";
        const QByteArray baUnicode = QString::fromUtf8("頁 1 / 3 Ünïcödé ☺ 𝄞 ").repeated(6).toUtf8() + "\r\n";
        // The explicit length of 28 keeps the embedded zero byte and everything after it, which a
        // plain literal would cut off.
        const QByteArray baInvalid = QByteArray("bad \xff\xfe bytes \x00 and \xc3 end ", 28).repeated(5) + "\r\n";
        // With no final break, the four pieces give exactly four lines at 400 px and no trailing
        // empty one, so the lone CR has to count as a break.
        const QByteArray baEnds = "lf only\nlone cr\rcr lf\r\nno end at all";

        QTest::newRow("empty") << QByteArray() << 400 << true << 1;
        QTest::newRow("one short line") << QByteArray("abc\r\n") << 400 << true << 2;
        QTest::newRow("log lines, wide") << baLog << 800 << true << 4;
        QTest::newRow("log lines, narrow") << baLog << 250 << true << 7;
        QTest::newRow("log lines, very narrow") << baLog << 60 << true << 13;
        QTest::newRow("words wrap") << baLong << 400 << true << 3;
        // With NoWrap each logical line stays one visual line however wide it is: the eight
        // repeats make one line, plus the empty line after the break.
        QTest::newRow("words, no wrap") << baLong << 400 << false << 2;
        // 300 x's with no blank must be broken inside the word at this width.
        QTest::newRow("no blanks to break at") << baNoSpace << 300 << true << 5;
        QTest::newRow("tabs") << baTabs << 180 << true << 3;
        QTest::newRow("trailing blanks") << baTrailing << 330 << true << 2;
        QTest::newRow("non-ASCII") << baUnicode << 350 << true << 3;
        QTest::newRow("invalid bytes") << baInvalid << 300 << true << 3;
        QTest::newRow("mixed line ends") << baEnds << 400 << true << 4;
    }

    void LineCountAgreesWithWidgetLayout()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, width);
        QFETCH(bool, wrap);
        QFETCH(int, minLines);

        auto pView = MakeView(width);
        // The wrap mode is set before the text goes in, so the first layout already uses it.
        pView->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        Append(*pView, text);
        // Layout runs on events, so both sides are compared only after the events have run.
        QCoreApplication::processEvents();

        const QStringList widget = WidgetLines(*pView);
        // The count is compared first, then every line's text; equal counts with different break
        // points would still fail on the second comparison.
        QCOMPARE(pView->LineCount(), int(widget.size()));
        QCOMPARE(ModelLines(*pView), widget);
        QVERIFY(pView->LineCount() >= minLines);

        // The same text at other widths, after the window was resized.
        for (int nOther : {width / 2 + 13, width * 2, width})
        {
            // The last width is the first one again, so shrinking and then growing must bring back
            // the original break points.
            pView->resize(nOther, 300);
            QCoreApplication::processEvents();
            const QStringList other = WidgetLines(*pView);
            QCOMPARE(pView->LineCount(), int(other.size()));
            QCOMPARE(ModelLines(*pView), other);
        }
    }

    void LineCountFollowsFontChange()
    {
        auto pView = MakeView(300);
        for (int i = 0; i < 20; ++i)
            Append(*pView, "2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r\n");
        const int nBefore = pView->LineCount();
        QFont font = pView->font();
        // Twice the point size at the same 300 px fits fewer characters per line, so the 20 log
        // lines must wrap into more visual lines.
        font.setPointSize(font.pointSize() * 2);
        pView->setFont(font);
        QCoreApplication::processEvents();
        // The count must follow a font change without any new text being inserted.
        QCOMPARE(pView->LineCount(), int(WidgetLines(*pView).size()));
        QVERIFY(pView->LineCount() > nBefore);

        // A proportional font: no shape grouping, still exact.
        pView->setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        QCoreApplication::processEvents();
        QCOMPARE(pView->LineCount(), int(WidgetLines(*pView).size()));
        QCOMPARE(ModelLines(*pView), WidgetLines(*pView));
    }

    // Typing into a writable log, deleting across lines and replacing a
    // selection keep the count in step with the widget.
    void LineCountFollowsEdits()
    {
        auto pView = MakeView(260);
        for (int i = 0; i < 30; ++i)
            Append(*pView, QByteArray::number(i) + " 2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r\n");
        // The selection runs from the fourth character of block 5 to the eighth of block 9, so
        // InsertText removes text across five blocks and puts two lines in its place.
        QTextCursor cursor = pView->textCursor();
        cursor.setPosition(pView->document()->findBlockByNumber(5).position() + 3);
        cursor.setPosition(pView->document()->findBlockByNumber(9).position() + 7, QTextCursor::KeepAnchor);
        pView->setTextCursor(cursor);
        pView->InsertText("replaced\r\nacross\r\n");
        QCOMPARE(pView->LineCount(), int(WidgetLines(*pView).size()));

        // Real key events go through the widget's own editing path rather than InsertText, so the
        // count is checked against edits the view did not make itself.
        pView->setFocus();
        QTest::keyClicks(pView.get(), "typed text that is long enough to wrap at this width");
        QTest::keyClick(pView.get(), Qt::Key_Return);
        // The two Backspaces remove the line break just typed and the last typed letter, joining
        // two lines again.
        QTest::keyClick(pView.get(), Qt::Key_Backspace);
        QTest::keyClick(pView.get(), Qt::Key_Backspace);
        QCOMPARE(pView->LineCount(), int(WidgetLines(*pView).size()));
        QCOMPARE(ModelLines(*pView), WidgetLines(*pView));
    }

    void AppendLandsAtEndWhateverIsSelected_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable") << false;
        QTest::newRow("read-only") << true;
    }

    void AppendLandsAtEndWhateverIsSelected()
    {
        QFETCH(bool, readOnly);
        auto pView = MakeView(400);
        // Appending must land at the end in both modes; a read-only view still takes text through
        // InsertText.
        pView->SetReadOnly(readOnly);
        for (int i = 0; i < 200; ++i)
            Append(*pView, "line " + QByteArray::number(i) + "\r\n");

        // The user scrolls to the top and selects something in the middle.
        pView->verticalScrollBar()->setValue(0);
        QTextCursor cursor = pView->textCursor();
        cursor.setPosition(pView->document()->findBlockByNumber(50).position());
        cursor.setPosition(pView->document()->findBlockByNumber(52).position() + 3, QTextCursor::KeepAnchor);
        pView->setTextCursor(cursor);
        // Confirms a selection exists, or the later check that it is gone would prove nothing.
        QVERIFY(pView->textCursor().hasSelection());

        Append(*pView, "the newest line\r\n");
        QCoreApplication::processEvents();

        const QByteArray baText = pView->GetTextBytes();
        QVERIFY(baText.endsWith("line 199\r\nthe newest line\r\n"));
        QVERIFY(baText.contains("line 50\r\nline 51\r\nline 52\r\n"));
        // After the append the selection is gone and the caret sits at the very end;
        // characterCount includes the final paragraph separator, hence the minus 1.
        QVERIFY(!pView->textCursor().hasSelection());
        QCOMPARE(pView->textCursor().position(), pView->document()->characterCount() - 1);
        // Scrolled to the end: the caret, on the empty line after the newest
        // one, stands inside the window.
        QVERIFY(pView->verticalScrollBar()->value() > 150);
        QVERIFY(pView->viewport()->rect().contains(pView->cursorRect()));
        // The vertical bar of a plain text edit counts lines, so a value above 150 shows the view
        // followed the append. There are 202 lines in all: 200 old ones, the newest, and the empty
        // line after its break; index 200 is the newest.
        QCOMPARE(pView->LineCount(), 202);
        QCOMPARE(pView->ReadLine(200), QStringLiteral("the newest line"));
    }

    void ClearThenAppend_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable") << false;
        QTest::newRow("read-only") << true;
    }

    void ClearThenAppend()
    {
        QFETCH(bool, readOnly);
        auto pView = MakeView(300);
        pView->SetReadOnly(readOnly);
        for (int i = 0; i < 50; ++i)
            Append(*pView, "2023-5-7  9:05:03 Spo2: 98 (%) HR: 72 (bpm) \r\n");
        // The flag is cleared first so the check below shows that ClearLog itself marks the log as
        // modified.
        pView->SetModified(false);

        pView->ClearLog();
        QCOMPARE(pView->LineCount(), 1);
        QCOMPARE(pView->ReadLine(0), QString());
        QCOMPARE(pView->GetTextBytes(), QByteArray());
        QVERIFY(pView->IsModified());
        // Clearing must not change the read-only state.
        QCOMPARE(pView->IsReadOnly(), readOnly);

        Append(*pView, "first\r\n");
        // GetTextBytes returns the bytes as they were appended, line ending included.
        QCOMPARE(pView->GetTextBytes(), QByteArray("first\r\n"));
        QCOMPARE(pView->LineCount(), 2);
        QCOMPARE(pView->ReadLine(0), QStringLiteral("first"));

        // Clearing an empty log changes nothing.
        pView->ClearLog();
        // The first ClearLog removes "first"; after the flag is reset, a second ClearLog on the
        // now empty log must leave the flag unset.
        pView->SetModified(false);
        pView->ClearLog();
        QVERIFY(!pView->IsModified());
    }

    void InsertTextReplacesSelectionAndLeavesCaretAfter()
    {
        COxilumeView view;
        // Three different line endings and no final one; each break is one character in the
        // widget, so "one", the break and "two" occupy positions 0 to 6.
        view.InsertText("one\r\ntwo\nthree\rfour");
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(1);
        cursor.setPosition(6, QTextCursor::KeepAnchor);  // "ne\r\ntw" as the widget holds it
        view.setTextCursor(cursor);
        view.InsertText(std::string("X\r\nY"));
        // The bytes come back with each line's own ending: the CRLF from the inserted text, then
        // the original LF and CR untouched.
        QCOMPARE(view.GetTextBytes(), QByteArray("oX\r\nYo\nthree\rfour"));
        QCOMPARE(view.textCursor().position(), 4);  // after "oX", the line break and "Y"
        QVERIFY(!view.textCursor().hasSelection());
        QVERIFY(view.IsModified());
        // InsertText leaves nothing for the user to undo.
        QVERIFY(!view.document()->isUndoAvailable());
    }

    // The rich-edit control would drop text beyond 16,777,215 characters;
    // this log keeps all of it.
    void KeepsTextBeyondTheOldLimit()
    {
        COxilumeView view;
        view.SetReadOnly(true);
        const QByteArray baLine = QByteArray(998, 'x') + "\r\n";
        // The widget holds a line break as one character.
        const int nLines = 16777215 / 999 + 2;
        QByteArray baLog;
        // Reserving once avoids repeated regrowth of a buffer of almost 17 MB.
        baLog.reserve(qsizetype(nLines) * baLine.size() + 16);
        for (int i = 0; i < nLines; ++i)
            baLog += baLine;
        baLog += "the last words\r\n";
        Append(view, baLog);
        // 16,796 lines of 999 characters plus 15 for the last words make 16,779,219 characters,
        // past the limit.
        QVERIFY(view.document()->characterCount() > 16777215);
        const QByteArray baText = view.GetTextBytes();
        // In bytes each line is 1,000 with its CRLF: 16,796 × 1,000 + 16 = 16,796,016.
        QCOMPARE(baText.size(), qsizetype(nLines) * 1000 + 16);
        QVERIFY(baText.endsWith("x\r\nthe last words\r\n"));
        // The line at LineCount - 1 is the empty one after the last break, so the last words are
        // at - 2.
        QCOMPARE(view.ReadLine(view.LineCount() - 2), QStringLiteral("the last words"));
    }
};

QTEST_MAIN(CLogViewTest)
#include "LogViewTest.moc"
