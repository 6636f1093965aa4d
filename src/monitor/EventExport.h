#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zalvo::event_export {

enum class Format { Excel, Csv, Text };

// The save dialog's entries, in order: "Excel (*.xlsx)", "CSV (*.csv)", "Text (*.txt)".
QStringList dialogFilters();
// The format of a dialog entry; Text for an unknown one.
Format formatOfFilter(const QString& filter);
QString extensionOf(Format format); // ".xlsx", ".csv", ".txt"

// The chosen name with its extension replaced by the format's (or the extension added when it
// has none): "list.xls" as CSV is "list.csv".
QString fileNameFor(const QString& chosen, Format format);

// Comma-separated lines, one per grid row; a cell holding a comma, a double quote or a line
// break is enclosed in double quotes with its own quotes doubled. UTF-8, CRLF line ends.
QByteArray csvText(const QList<QStringList>& rows);
// The same with another separator between the cells (";" where the decimal mark is a comma).
QByteArray csvText(const QList<QStringList>& rows, QChar separator);
// Every cell padded with spaces to the length of its column's longest cell plus one. UTF-8,
// LF line ends.
QByteArray fixedWidthText(const QList<QStringList>& rows);

struct Result {
    bool ok = false;
    QString fileName; // the file written (or that could not be written)
    QString error;    // "<file>: <reason>" when not ok
};

// Writes the rows to `fileName` in the format, whole or not at all: an existing file is
// replaced only by a complete new one.
Result write(const QList<QStringList>& rows, const QString& fileName, Format format);
// As write(), with the extension replaced first.
Result exportRows(const QList<QStringList>& rows, const QString& chosen, Format format);

} // namespace zalvo::event_export
