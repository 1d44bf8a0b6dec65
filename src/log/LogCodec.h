#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

// The mapping between the log's bytes (the system code page: UTF-8 here) and
// the text the widget holds. It is lossless for any bytes at all, so that a
// saved file opens and saves again byte for byte:
// - CR LF, a lone LF and a lone CR each end a line; which one it was is kept
//   per line, so the same bytes are written back.
// - A byte that is not part of valid UTF-8, a NUL, and a valid sequence whose
//   character the text widget would not keep as it stands (paragraph and
//   line separators, its frame markers, the object replacement character,
//   the escape range itself) become one escape character per byte,
//   U+EF00 + byte, from the private use area. Writing turns every escape
//   character back into its byte.
// - A line longer than kMaxBlockChars characters is shown as several blocks:
//   the text widget lays out one block in time that grows with the square
//   of its length, so a file with a megabyte on one line would hold the
//   window for minutes. These breaks are the view's only (end kind kNone)
//   and write no bytes.
class CLogCodec
{
public:
    // How a line ended; stored as the block's user state (-1, the widget's
    // default, reads as CR LF).
    enum ELineEnd : std::uint8_t { kCrLf = 0, kLf = 1, kCr = 2, kNone = 3 };

    static constexpr char16_t kEscapeBase = 0xEF00;
    // Longest block the view holds; far beyond any log line, and laid out
    // in well under a millisecond.
    static constexpr qsizetype kMaxBlockChars = 1024;

    // Decodes nSize bytes. Line ends, and the view's breaks of long lines,
    // become QChar::ParagraphSeparator in the result; their kinds are
    // appended to vecEnds in order. nStartColumn: characters already on the
    // line that the text continues (it counts towards kMaxBlockChars).
    static QString Decode(const char* pData, qsizetype nSize, std::vector<std::uint8_t>& vecEnds,
                          qsizetype nStartColumn = 0);

    // Appends the bytes of one line's text (no line end) to baOut.
    static void EncodeLine(QStringView strLine, QByteArray& baOut);

    // The bytes that end a line of the given kind (user state).
    static const char* LineEndBytes(int nLineEnd);

    static bool IsEscape(QChar ch) { return ch.unicode() >= kEscapeBase && ch.unicode() <= kEscapeBase + 0xFF; }
};
