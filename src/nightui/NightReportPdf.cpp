/*
 * Writes the night report as an A4 PDF: a title, then for each session a heading, the chart, a
 * table of metrics with the rule behind each value, the desaturation rule, and the 3 % and 4 %
 * event lists. CPageWriter keeps a vertical cursor, starts a new page when the next block would
 * not fit, and repeats a running head there. WriteSession computes a session's metrics and lays it
 * all out through CPageWriter, sometimes drawing with the painter directly and advancing Y by
 * hand. Output goes through QSaveFile, so the target changes only on a successful commit.
 */
#include "NightReportPdf.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include "NightPlot.h"
#include "night/NightExport.h"
#include "night/NightMetrics.h"
#include "night/NightTime.h"

namespace
{
QString Num(double d)
{
    return QString::fromStdString(CNightExport::Number(d));
}

// Hours do not wrap: 90061 s prints as 25:01:01.
QString Dur(std::int64_t n)
{
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(n / 3600),
                             static_cast<long long>(n / 60 % 60), static_cast<long long>(n % 60));
}

struct CRow
{
    QString strName, strValue, strRule;
};

std::vector<CRow> Rows(const CNightMetrics& m)
{
    // A value the session lacks shows "-", while its name and rule still print, so every session's
    // table has the same rows.
    const QString strNone = QStringLiteral("-");
    const bool s = m.m_bHasSpo2, p = m.m_bHasPulse;
    return {
        {"Duration", Dur(m.m_nDuration), "First to last reading; each reading stands for its second."},
        {"Valid SpO2 time", Dur(m.m_nValid),
         "Seconds with SpO2 on the 1 s series: a gap of up to 10 s is held at the last value, a longer gap is missing."},
        {"SpO2 mean", s ? Num(m.m_dSpo2Mean) + " %" : strNone, "Mean over the valid seconds."},
        {"SpO2 median", s ? Num(m.m_dSpo2Median) + " %" : strNone, "Middle of the valid seconds (mean of the two middle ones)."},
        {"SpO2 minimum (nadir)", s ? QString::number(m.m_nSpo2Min) + " %" : strNone, "Lowest valid second."},
        {"SpO2 maximum", s ? QString::number(m.m_nSpo2Max) + " %" : strNone, "Highest valid second."},
        {"T90", s ? Num(m.m_dT90) + " %" : strNone, "Percent of the valid seconds below 90 %."},
        {"T88", s ? Num(m.m_dT88) + " %" : strNone, "Percent of the valid seconds below 88 %."},
        {"Pulse min / mean / max",
         p ? QString::number(m.m_nPulseMin) + " / " + Num(m.m_dPulseMean) + " / " + QString::number(m.m_nPulseMax) + " bpm" : strNone,
         "Over the 1 s pulse series, gaps held as for SpO2."},
        {"ODI3", s ? Num(m.m_dOdi3) + " /h (" + QString::number(m.m_vecEvents3.size()) + ")" : strNone,
         "Desaturations of 3 % (rule below) per valid hour."},
        {"ODI4", s ? Num(m.m_dOdi4) + " /h (" + QString::number(m.m_vecEvents4.size()) + ")" : strNone,
         "Desaturations of 4 % (rule below) per valid hour."},
    };
}

const char* const kDesatRule =
    "Desaturation rule (T = 3 or 4), on the 1 s series, never across a gap of more than 10 s: "
    "A is a sample above 25 % that fell by 1 to T from the sample before. From A, while SpO2 does "
    "not rise, the first sample at least T below A is B; a rise before it drops A. After B the "
    "nadir follows every sample at or below it. The event ends at the first sample C at least 10 s "
    "after A that is within 1 of A or at least T above the nadir; it counts when C is at most 90 s "
    "after A. The scan goes on after C. ODI = events per hour of valid SpO2. "
    "After Hwang et al., IEEE Trans. Biomed. Eng. 65(3), 2018, as in Levy et al., npj Digital Medicine 4, 2021.";

class CPageWriter
{
public:
    // Sizes come from the writer's paintable area in device units, so with 300 dpi every length
    // here is in dots. The line step is the font's height times 1.25, taken from the painter's
    // font at construction.
    CPageWriter(QPdfWriter& writer, QPainter& painter) : m_writer(writer), m_painter(painter)
    {
        m_rectPage = QRectF(0, 0, writer.width(), writer.height());
        m_dLine = QFontMetricsF(painter.font()).height() * 1.25;
    }

    // A reference, so callers can move the cursor past what they draw straight with the painter.
    double& Y() { return m_dY; }
    const QRectF& Page() const { return m_rectPage; }
    double Line() const { return m_dLine; }

    // Starts a new page when fewer than dNeeded units are left.
    void Need(double dNeeded)
    {
        // m_dY counts from 0 at each page top, in the same units as the page rectangle.
        if (m_dY + dNeeded > m_rectPage.bottom())
            NewPage();
    }

    void NewPage()
    {
        m_writer.newPage();
        m_dY = 0;
        // A session that runs over says so at the top of each further page.
        if (!m_strRunning.isEmpty())
        {
            Text(m_strRunning);
            m_dY += m_dLine * 0.3;
        }
    }

    void SetRunningHead(const QString& str) { m_strRunning = str; }

    void Text(const QString& str, double dIndent = 0)
    {
        // The box is a full page tall only for measuring; the wrapped height decides both the page
        // break and how far the cursor moves.
        const QRectF box(dIndent, m_dY, m_rectPage.width() - dIndent, m_rectPage.height());
        const QRectF used = m_painter.boundingRect(box, Qt::TextWordWrap, str);
        Need(used.height());
        m_painter.drawText(QRectF(dIndent, m_dY, box.width(), used.height()), Qt::TextWordWrap, str);
        m_dY += used.height();
    }

private:
    QPdfWriter& m_writer;
    QPainter& m_painter;
    QRectF m_rectPage;
    double m_dLine = 0;
    double m_dY = 0;
    QString m_strRunning;
};

void WriteSession(CPageWriter& page, QPainter& painter, int nNumber, const CNightSession& session)
{
    // Computed once, so the chart's shading and the table's counts come from the same metrics.
    const CNightMetrics m = CNightAnalysis::Compute(session);
    QFont font = painter.font();
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    page.Text(QStringLiteral("Session %1 (%2 readings): %3 to %4")
                  .arg(nNumber)
                  .arg(CNightExport::KindName(m.m_eKind))
                  .arg(QString::fromStdString(CNightTime::Iso(m.m_nStart)))
                  .arg(QString::fromStdString(CNightTime::Iso(m.m_nEnd))));
    painter.setFont(font);
    page.Y() += page.Line() * 0.3;
    // Set after the heading, so only pages started later in this session say "continued"; Write
    // clears it before the next session.
    page.SetRunningHead(QStringLiteral("Session %1, continued").arg(nNumber));

    // The chart is drawn at the cursor at 28 % of the page height, without a Need check, and the
    // cursor is moved past it by hand.
    const double dChart = page.Page().height() * 0.28;
    CNightPlot::Draw(painter, QRectF(0, page.Y(), page.Page().width(), dChart), session, m);
    page.Y() += dChart + page.Line() * 0.2;
    page.Text(QStringLiteral("Blue: SpO2 (left axis, %), red: pulse (right axis, bpm), dashed: 90 %, "
                             "shaded: desaturations of 3 %."));
    page.Y() += page.Line() * 0.5;

    // The numbers with their rules, ruled off row by row.
    const double w = page.Page().width();
    // Name column 26 %, value 22 %, rule the remaining 52 %; the rule's wrapped height sets each
    // row's height.
    const double c1 = w * 0.26, c2 = w * 0.22;
    painter.setPen(QPen(Qt::black, 0));
    painter.drawLine(QPointF(0, page.Y()), QPointF(w, page.Y()));
    for (const CRow& row : Rows(m))
    {
        // Measured in a box a million units tall, so no text is cut off; only the height is used.
        const QRectF ruleBox = painter.boundingRect(QRectF(c1 + c2, 0, w - c1 - c2, 1e6), Qt::TextWordWrap, row.strRule);
        const double h = std::max(page.Line(), ruleBox.height()) + page.Line() * 0.3;
        // Checking before drawing keeps each row, with its rule line below it, whole on one page.
        page.Need(h);
        const double y = page.Y() + page.Line() * 0.15;
        painter.drawText(QRectF(0, y, c1, h), Qt::TextWordWrap, row.strName);
        painter.drawText(QRectF(c1, y, c2, h), Qt::TextWordWrap, row.strValue);
        painter.drawText(QRectF(c1 + c2, y, w - c1 - c2, h), Qt::TextWordWrap, row.strRule);
        page.Y() += h;
        painter.drawLine(QPointF(0, page.Y()), QPointF(w, page.Y()));
    }
    page.Y() += page.Line() * 0.5;
    page.Text(QString::fromLatin1(kDesatRule));
    page.Y() += page.Line() * 0.5;

    for (int nDrop : {3, 4})
    {
        const std::vector<CDesatEvent>& vec = nDrop == 3 ? m.m_vecEvents3 : m.m_vecEvents4;
        painter.setFont(bold);
        page.Text(QStringLiteral("Desaturations of %1 %: %2").arg(nDrop).arg(vec.size()));
        painter.setFont(font);
        // Four events a line keeps long nights to a few pages.
        QString strLine;
        for (std::size_t i = 0; i < vec.size(); ++i)
        {
            // The duration is padded to width 3 and each entry to 34 characters before the next is
            // appended.
            strLine += QStringLiteral("%1  nadir %2 %  %3 s")
                           .arg(QString::fromStdString(CNightTime::ClockText(vec[i].m_nStart)))
                           .arg(vec[i].m_nNadir)
                           .arg(vec[i].m_nDuration, 3)
                           .leftJustified(34);
            // Worked: with 9 events, lines are written after i = 3, 7 and 8, holding 4, 4 and 1
            // entries; with none, only the heading with 0 appears.
            if (i % 4 == 3 || i + 1 == vec.size())
            {
                page.Text(strLine, page.Line());
                strLine.clear();
            }
        }
        page.Y() += page.Line() * 0.5;
    }
}
}  // namespace

bool CNightReportPdf::Write(const QString& strPath, const QString& strTitle,
                            const std::vector<CNightSession>& vecSessions, QString& strError)
{
    // QSaveFile writes to a temporary file, and strPath is replaced only when commit succeeds;
    // cancelWriting or a failed commit leaves any old file as it was.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
    {
        strError = file.errorString();
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setTitle(strTitle);
        writer.setCreator(QStringLiteral("Oxilume"));
        // Margins of 15 in the layout's default unit, points; at 300 dpi the painter then works in
        // dots.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15)));
        writer.setResolution(300);
        QPainter painter;
        if (!painter.begin(&writer))
        {
            strError = QStringLiteral("cannot start the PDF");
            file.cancelWriting();
            return false;
        }
        // The body font is set before CPageWriter is built, as its line step comes from the font
        // at that moment; the larger title font set next does not change that step.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8.5);
        painter.setFont(font);
        CPageWriter page(writer, painter);
        QFont title = font;
        title.setPointSizeF(13);
        painter.setFont(title);
        page.Text(QStringLiteral("Oxilume night report: ") + strTitle);
        painter.setFont(font);
        page.Y() += page.Line() * 0.5;
        for (std::size_t n = 0; n < vecSessions.size(); ++n)
        {
            // Each session after the first starts a page; clearing the running head first keeps
            // that page from carrying the previous session's "continued".
            page.SetRunningHead(QString());
            if (n > 0)
                page.NewPage();
            WriteSession(page, painter, static_cast<int>(n + 1), vecSessions[n]);
        }
        painter.end();
    }
    // Only here does the new file replace strPath; on failure errorString gives the reason.
    if (!file.commit())
    {
        strError = file.errorString();
        return false;
    }
    return true;
}
