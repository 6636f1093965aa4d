/*
 * Turns grid rows into an Excel workbook, CSV or padded text and puts the result on disk.
 * exportRows() corrects the extension, then write() picks the route. The two text forms are built
 * in memory and handed to writeWholeFile(), while the workbook is built by libxlsxwriter under a
 * temporary name and renamed over the target. File errors on either route come back in the Result,
 * whose `ok` stays false until the last step has succeeded.
 */
#include "EventExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <WholeFile.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zalvo::event_export {
namespace {

QString failure(const QString& fileName, const QString& reason) {
    return QDir::toNativeSeparators(fileName) + QStringLiteral(": ") + reason;
}

Result writeWhole(const QByteArray& bytes, const QString& fileName) {
    Result result;
    result.fileName = fileName;
    // The returned value is the error, so a set value means failure and an empty one success.
    if (const auto error = writeWholeFile(fileName, bytes))
        result.error = *error;
    else
        result.ok = true;
    return result;
}

// The spreadsheet library prints lines of its own on stderr beside the error it returns; the
// caller reports a failure once, in its own words.
class QuietStandardError {
public:
    // Text already buffered for stderr is flushed first, so it still reaches the real stream and
    // not the sink.
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Without a saved copy stderr could not be put back, so it is then left as it is.
        if (saved_ >= 0 && sink >= 0)
            ::dup2(sink, STDERR_FILENO);
        // After dup2() descriptor 2 holds the sink open by itself; this one would otherwise leak.
        if (sink >= 0)
            ::close(sink);
    }
    ~QuietStandardError() {
        // Flushed while descriptor 2 still points at the sink, so what the library left in the
        // buffer is dropped instead of appearing after the restore.
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Uses the same encoding as the name given to workbook_new(), so that the rename finds the file
// the library wrote.
std::filesystem::path nativePath(const QString& fileName) {
    return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

// The spreadsheet goes to a hidden name in the target folder first, so a failure never leaves
// a half-written workbook under the chosen name, and the rename stays on one file system.
Result writeWorkbook(const QList<QStringList>& rows, const QString& fileName) {
    Result result;
    result.fileName = fileName;
    const QFileInfo target(fileName);
    // For "/tmp/list.xlsx" and the random number 0x1a2b this gives "/tmp/.list.xlsx.00001a2b.tmp".
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                              QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(),
                                                            8, 16, QLatin1Char('0'));
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // Stays in force until the function returns, so it covers workbook_close() too, which does the
    // actual file writing.
    const QuietStandardError quiet;

    lxw_workbook* book = workbook_new(temporaryName.constData());
    if (!book) {
        result.error = failure(fileName, QStringLiteral("out of memory"));
        return result;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);

    std::vector<int> widths;
    lxw_error error = LXW_NO_ERROR;
    // Both loops stop at the first failed cell, and `error` keeps that cause for the report below.
    for (qsizetype r = 0; r < rows.size() && error == LXW_NO_ERROR; ++r) {
        const QStringList& row = rows[r];
        const auto rowIndex = static_cast<lxw_row_t>(r);
        for (qsizetype c = 0; c < row.size() && error == LXW_NO_ERROR; ++c) {
            const QString& cell = row[c];
            // Rows may differ in length; the list of widths grows to the longest one.
            if (static_cast<std::size_t>(c) >= widths.size())
                widths.resize(static_cast<std::size_t>(c) + 1, 0);
            widths[static_cast<std::size_t>(c)] =
                std::max(widths[static_cast<std::size_t>(c)], static_cast<int>(cell.size()));
            // An empty cell has counted for the column's width but is not written to the sheet.
            if (cell.isEmpty())
                continue;
            const auto colIndex = static_cast<lxw_col_t>(c);
            bool isNumber = false;
            // The first column below the header holds event numbers and is stored as numbers, so a
            // spreadsheet sorts 10 after 9. Text there that is no integer, and every other column,
            // is stored as text.
            const int number = c == 0 && r > 0 ? cell.toInt(&isNumber) : 0;
            if (isNumber)
                error = worksheet_write_number(sheet, rowIndex, colIndex, number, nullptr);
            else
                error = worksheet_write_string(sheet, rowIndex, colIndex, cell.toUtf8().constData(),
                                               r == 0 ? header : nullptr);
        }
    }
    if (error == LXW_NO_ERROR) {
        // Two characters of room are added, with 4 as the least: a longest cell of 2 gives width
        // 4, one of 20 gives 22.
        for (std::size_t c = 0; c < widths.size(); ++c)
            worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 std::max(4, widths[c] + 2), nullptr);
        // The header row and the event numbers stay in view, as in the grid.
        worksheet_freeze_panes(sheet, 1, 1);
    }
    // Cleared so that a non-zero value afterwards stems from the close, and copied at once because
    // later calls such as QFile::remove() may change it.
    errno = 0;
    const lxw_error closed = workbook_close(book); // frees the workbook in every case
    const int systemError = errno;
    // An earlier cell error takes precedence over the result of the close, which had to run in any
    // case to free the workbook.
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        QFile::remove(temporary);
        // The library's own text guesses at the cause; the system's names it.
        result.error = failure(fileName, error == LXW_ERROR_CREATING_XLSX_FILE && systemError
                                             ? qt_error_string(systemError)
                                             : QString::fromUtf8(lxw_strerror(error)));
        return result;
    }
    // The rename puts a new file in the old one's place, so the old permissions must be copied
    // before it.
    if (QFile::exists(fileName)) // keep the access rights of the file replaced
        QFile::setPermissions(temporary, QFile::permissions(fileName));
    std::error_code ec;
    // Replaces an existing target, which QFile::rename() refuses to do. The error_code form
    // reports a failure without throwing, so the temporary file can still be removed.
    std::filesystem::rename(nativePath(temporary), nativePath(fileName), ec);
    if (ec) {
        QFile::remove(temporary);
        result.error = failure(fileName, QString::fromLocal8Bit(ec.message().c_str()));
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

QStringList dialogFilters() {
    // formatOfFilter() recognises these entries by their first word, so the two must change
    // together.
    return {QStringLiteral("Excel (*.xlsx)"), QStringLiteral("CSV (*.csv)"),
            QStringLiteral("Text (*.txt)")};
}

Format formatOfFilter(const QString& filter) {
    if (filter.startsWith(QStringLiteral("Excel")))
        return Format::Excel;
    if (filter.startsWith(QStringLiteral("CSV")))
        return Format::Csv;
    return Format::Text;
}

QString extensionOf(Format format) {
    switch (format) {
    case Format::Excel:
        return QStringLiteral(".xlsx");
    case Format::Csv:
        return QStringLiteral(".csv");
    case Format::Text:
        break;
    }
    return QStringLiteral(".txt");
}

// The last dot counts as an extension if it lies inside the last path part: "a.b/list" as CSV
// becomes "a.b/list.csv", and "x.tar.gz" becomes "x.tar.csv". Without any separator the search
// gives -1, so the name starts at 0.
QString fileNameFor(const QString& chosen, Format format) {
    const qsizetype slash = std::max(chosen.lastIndexOf(u'/'), chosen.lastIndexOf(u'\\'));
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = chosen.lastIndexOf(u'.');
    // A dot that starts the name ("~/.list") makes it hidden, not an extension.
    const bool hasExtension = dot > nameStart;
    return (hasExtension ? chosen.left(dot) : chosen) + extensionOf(format);
}

QByteArray csvText(const QList<QStringList>& rows) {
    return csvText(rows, u',');
}

QByteArray csvText(const QList<QStringList>& rows, QChar separator) {
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                text += separator;
            QString cell = row[c];
            if (cell.contains(separator) || cell.contains(u'"') || cell.contains(u'\n') ||
                cell.contains(u'\r')) {
                // Inner quotes are doubled before the outer ones are added, or those would be
                // doubled too: say "hi" becomes "say ""hi""" in the file.
                cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
                cell = u'"' + cell + u'"';
            }
            text += cell;
        }
        text += QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

// Takes two passes, because the first row cannot be padded before the longest cell of each column
// is known. With longest cells of 2 and 5 characters the columns take 3 and 6; the last column is
// padded as well.
QByteArray fixedWidthText(const QList<QStringList>& rows) {
    std::vector<qsizetype> widths;
    for (const QStringList& row : rows) {
        if (widths.size() < static_cast<std::size_t>(row.size()))
            widths.resize(static_cast<std::size_t>(row.size()), 0);
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[static_cast<std::size_t>(c)] =
                std::max(widths[static_cast<std::size_t>(c)], row[c].size());
    }
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c)
            text += row[c].leftJustified(widths[static_cast<std::size_t>(c)] + 1, u' ');
        text += u'\n';
    }
    return text.toUtf8();
}

Result write(const QList<QStringList>& rows, const QString& fileName, Format format) {
    switch (format) {
    case Format::Excel:
        return writeWorkbook(rows, fileName);
    case Format::Csv:
        return writeWhole(csvText(rows), fileName);
    case Format::Text:
        break;
    }
    return writeWhole(fixedWidthText(rows), fileName);
}

// The Result carries the name after the extension change, which may differ from `chosen`; messages
// to the user should use that one.
Result exportRows(const QList<QStringList>& rows, const QString& chosen, Format format) {
    return write(rows, fileNameFor(chosen, format), format);
}

} // namespace zalvo::event_export
