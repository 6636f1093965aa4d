/*
 * Builds the handover report as one HTML string from a commissioning record and saves it as HTML
 * or PDF. save() picks the format by the file name, and both formats start from html(), so a
 * change there shows in both. The texts come from the word tables in the report's language. Both
 * savers go through QSaveFile, which puts the new file in place only on commit(), and they return
 * a reason on failure or nullopt on success.
 */
#include "HandoverReport.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace zalvo::commission {
namespace {

// Keeps names typed by people from being read as markup: angle brackets, ampersands and double
// quotes become entities.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// Escapes each cell itself, so pass plain text; text that was escaped before would show its
// entities. The two-argument arg() fills both places in one pass, so a cell that contains "%1" is
// left as it is.
QString row(const QStringList& cells, bool header = false) {
    const QString tag = header ? QStringLiteral("th") : QStringLiteral("td");
    QString out = QStringLiteral("<tr>");
    for (const QString& c : cells)
        out += QStringLiteral("<%1>%2</%1>").arg(tag, esc(c));
    return out + QStringLiteral("</tr>");
}

// Only the opening tag: whoever appends it must also append the closing one after the rows.
const QString kTable = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\">");

// One decimal with a decimal point in each language, as QString::number() ignores the locale:
// 12.34 gives "12.3".
QString number(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

// Keeps a reference and no copy, so the record must outlive the report. Changes made to the record
// later show in the next html() call.
HandoverReport::HandoverReport(const CommissionRecord& record, UiLanguage language)
    : record_(record), language_(language) {}

// Used by the style sheet in html() and by the default font in savePdf(), so both outputs name the
// same family.
QString HandoverReport::fontFamily() {
    return QStringLiteral("DejaVu Sans");
}

// Appends the sections in reading order. Texts of the record and of the word tables pass through
// esc(), directly or inside row(); keep to this when adding a field.
QString HandoverReport::html() const {
    const CommissionRecord& r = record_;
    QString h;
    h += QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title>"
                        "<style>body{font-family:'%2';font-size:10pt}"
                        "table{border-collapse:collapse}"
                        "td,th{border:1px solid #808080;padding:3px 6px}"
                        "th{background:#e0e0e0;text-align:left}"
                        ".warn{color:#c00000;font-weight:bold}</style></head><body>")
             .arg(esc(w(Word::Title)), fontFamily());
    h += QStringLiteral("<h1>%1</h1>").arg(esc(w(Word::Title)));
    h += kTable;
    h += row({w(Word::Site), r.site});
    h += row({w(Word::Customer), r.customer});
    h += row({w(Word::Date), r.startedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
    h += row({w(Word::Installer), r.installer});
    h += row({w(Word::Module), r.identity});
    h += QStringLiteral("</table>");

    if (r.factoryPassword)
        h += QStringLiteral("<p class=\"warn\">%1</p>").arg(esc(w(Word::FactoryPassword)));

    h += QStringLiteral("<h2>%1</h2>").arg(esc(w(Word::Configuration))) + kTable;
    const QString how =
        w(r.configurationWritten ? Word::ConfigurationWritten : Word::ConfigurationAsRead);
    // With a name the cell reads like "shop (written and verified by a compare)"; without one,
    // only the words on how the configuration was obtained.
    h += row(
        {w(Word::Configuration), r.configurationName.isEmpty()
                                     ? how
                                     : r.configurationName + QStringLiteral(" (") + how + u')'});
    // Not made with row(), which would escape the code element around the hash.
    h += QStringLiteral("<tr><td>%1</td><td><code>%2</code></td></tr>")
             .arg(esc(w(Word::Sha256)), esc(r.configurationSha256));
    h += QStringLiteral("</table>");
    // A configuration that was only read has no differences section at all, while a written one
    // without differences says so in words.
    if (r.configurationWritten) {
        h += QStringLiteral("<h3>%1</h3>").arg(esc(w(Word::Differences)));
        if (r.differences.empty()) {
            h += QStringLiteral("<p>%1</p>").arg(esc(w(Word::NoDifferences)));
        } else {
            h += kTable;
            h += row({w(Word::Parameter), w(Word::Element), w(Word::Template), w(Word::Written)},
                     true);
            for (const ParameterDifference& d : r.differences)
                h += row({d.parameter, d.element, d.valueA, d.valueB});
            h += QStringLiteral("</table>");
        }
    }

    h += QStringLiteral("<h2>%1</h2>").arg(esc(w(Word::Survey)));
    if (!r.survey.empty()) {
        // The column heading shows one threshold, taken from the first survey, so the surveys of a
        // record are expected to share it. With 10 the English heading is "Time below 10".
        const int weak = r.survey.front().minLevel;
        h += kTable;
        h += row({w(Word::Position), w(Word::Statuses), w(Word::Minimum), w(Word::Mean),
                  w(Word::Maximum), w(Word::TimeBelow).arg(weak), w(Word::Missed)},
                 true);
        for (const SurveyFigures& f : r.survey) {
            // A position without statuses has no minimum, mean or maximum to ask for. Its row
            // still has seven cells, to match the heading, and keeps the missed count.
            if (f.empty()) {
                h += row({f.position, QStringLiteral("0"), w(Word::NoStatuses), QString(),
                          QString(), QString(), QString::number(f.missed)});
                continue;
            }
            // shareBelow is a fraction, shown as a percentage: 0.125 becomes "12.5 %".
            h += row({f.position, QString::number(f.levels.size()), QString::number(f.minimum()),
                      number(f.mean()), QString::number(f.maximum()),
                      QStringLiteral("%1 %").arg(number(100.0 * f.shareBelow)),
                      QString::number(f.missed)});
        }
        h += QStringLiteral("</table>");
        // A recommendation needs at least two surveys to choose from. A negative index means there
        // is none, and must be ruled out before the cast to an unsigned index.
        if (r.survey.size() > 1 && r.recommendedPosition >= 0)
            h += QStringLiteral("<p><b>%1</b></p>")
                     .arg(esc(w(Word::Recommended)
                                  .arg(r.survey[static_cast<std::size_t>(r.recommendedPosition)]
                                           .position)));
    }

    h += QStringLiteral("<h2>%1</h2>").arg(esc(w(Word::ReportingTest)));
    // Without a test result the section keeps its heading and nothing else.
    if (r.test) {
        const ReportingTest::Result& t = *r.test;
        if (!t.eventFound) {
            h += QStringLiteral("<p class=\"warn\">%1 (%2)</p>")
                     .arg(esc(w(Word::TestNotFound)),
                          esc(outcomeText(ChannelOutcome::NotConfirmed, language_)));
        } else {
            h += kTable;
            h += row({w(Word::Channel), w(Word::Outcome), w(Word::Time)}, true);
            for (int c = 0; c < kChannels; ++c) {
                const auto& channel = t.channels[static_cast<std::size_t>(c)];
                if (channel.outcome == ChannelOutcome::NotReported && c < kFirstStation)
                    continue; // the monitoring stations are always listed, other targets when used
                // The time stays blank for a channel that was not seen to settle during the test.
                h += row({channelName(c), outcomeText(channel.outcome, language_),
                          channel.settledAt.isValid()
                              ? channel.settledAt.toString(QStringLiteral("HH:mm:ss"))
                              : QString()});
            }
            h += QStringLiteral("</table>");
        }
        // passed() also demands a confirmed ending and at least one reported channel, so a test
        // whose event was not found gets this warning after the one above.
        h += t.passed() ? QStringLiteral("<p><b>%1</b></p>").arg(esc(w(Word::Passed)))
                        : QStringLiteral("<p class=\"warn\">%1</p>").arg(esc(w(Word::NotPassed)));
    }

    // The inline styles take away the cell borders that the style sheet sets, leaving only the two
    // lines to sign on.
    h += QStringLiteral("<br><br><table width=\"100%\" style=\"border:none\"><tr>"
                        "<td style=\"border:none\" width=\"50%\">______________________________"
                        "<br>%1</td><td style=\"border:none\" width=\"50%\">"
                        "______________________________<br>%2</td></tr></table>")
             .arg(esc(w(Word::SignatureCustomer)), esc(w(Word::SignatureInstaller)));
    h += QStringLiteral("</body></html>");
    return h;
}

// Written as UTF-8 to match the charset that html() declares. The result of write() needs no check
// of its own, because commit() fails after a write error.
std::optional<QString> HandoverReport::saveHtml(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    file.write(html().toUtf8());
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return std::nullopt;
}

// Makes the whole PDF in memory first, so the target file is opened only once there is something
// to write.
std::optional<QString> HandoverReport::savePdf(const QString& path) const {
    QByteArray pdf;
    {
        // The block ends the writer before `pdf` is used. Destruction runs backwards: the document
        // goes before the writer its layout refers to, and the writer before its buffer.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(w(Word::Title));
        writer.setCreator(QStringLiteral("GPRS Zalvo3"));
        QTextDocument document;
        QFont font(fontFamily());
        font.setPointSizeF(10);
        document.setDefaultFont(font);
        // Laid out at the writer's resolution on the page's printable area, so that the text
        // takes the page's width and not that of a screen.
        document.documentLayout()->setPaintDevice(&writer);
        document.setDefaultFont(font);
        document.setHtml(html());
        // The printable area is A4 less the margins, 174 by 267 mm, or about 2055 by 3150 pixels
        // at 300 dpi. With an explicit page size print() takes the pages as laid out; without one
        // it would add its own margins and page numbers.
        document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        document.print(&writer);
    }
    if (pdf.isEmpty())
        return QStringLiteral("%1: the PDF could not be made").arg(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    file.write(pdf);
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return std::nullopt;
}

// The ending is compared without regard to case, so "Report.PDF" is a PDF. Any other ending, or
// none, returns a reason and writes no file.
std::optional<QString> HandoverReport::save(const QString& path) const {
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return savePdf(path);
    if (path.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive) ||
        path.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive))
        return saveHtml(path);
    return QStringLiteral("%1: the report is a .pdf or .html file").arg(path);
}

} // namespace zalvo::commission
