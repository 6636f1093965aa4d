/*
 * Reads CSV tables and puts their cells into parameter images. readCsvTable turns a file into a
 * header and numbered rows, using decodeCsvText for the text and csvFields for each line.
 * addValueColumns checks the column names, and applyValueColumns then sets one row's cells in one
 * module's image, collecting notes on doubtful values. sharedAccountWarnings looks at the finished
 * images together, for what no single row can show.
 */
#include "ValueColumns.h"

#include "ParameterValues.h"

#include <ParameterText.h>
#include <WholeFile.h>
#include <Windows1250.h>

#include <QFile>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <map>

namespace zalvo {
namespace {

// An international number ("+36301234567") that a spreadsheet took for a number keeps its
// digits and loses its "+": the module would dial 36301234567 within the country. A number
// meant for the country starts with its trunk prefix 0 (or is short).
bool looksLikeDroppedPlus(const QString& column, const QString& cell) {
    const bool phone = column.startsWith(QStringLiteral("PHONE_NUMBERS"), Qt::CaseInsensitive) ||
                       column.startsWith(QStringLiteral("SMSFW_NUMBER"), Qt::CaseInsensitive);
    // "36301234567" is reported: all digits, at least 10 of them, no leading 0. "06301234567" is
    // not, and "+36301234567" fails the test for digits below.
    if (!phone || cell.size() < 10 || cell.startsWith(u'0'))
        return false;
    return std::all_of(cell.cbegin(), cell.cend(), [](QChar c) { return c.isDigit(); });
}

} // namespace

// The more frequent of the two wins: "a;b;c,d" has two semicolons and one comma and gives ";". A
// tie, or a header with neither, gives ",".
QChar csvSeparatorOf(const QString& header) {
    return header.count(u';') > header.count(u',') ? u';' : u',';
}

// With "," as separator, the line "a,""b""",c gives the fields a,"b" and c. Nothing is returned
// when a quote is still open at the end of the line.
std::optional<QStringList> csvFields(const QString& line, QChar separator) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                // Steps over the second quote of the pair, which would otherwise close the field.
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == separator) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted)
        return std::nullopt;
    fields << field;
    // Trimming comes after unquoting, so spaces at the edges of a quoted field go too.
    for (QString& f : fields)
        f = f.trimmed();
    return fields;
}

// Extends `columns` in place. Names differing only in case count as the same, and so does a name
// repeated within `names`, since each is added before the next is checked.
std::optional<QString> addValueColumns(QStringList& columns, const QStringList& names) {
    for (const QString& name : names) {
        if (name.isEmpty())
            return QStringLiteral("a column without a name");
        if (columns.contains(name, Qt::CaseInsensitive))
            return QStringLiteral("column %1 twice").arg(name);
        columns << name;
    }
    return std::nullopt;
}

// Stops at the first problem. The columns before it are already set in `image` by then, so a
// caller must not use the image after an error.
std::optional<QString> applyValueColumns(ParameterImage& image, const QStringList& names,
                                         const QStringList& cells, ModuleValues& into) {
    for (qsizetype column = 0; column < names.size(); ++column) {
        const QString& name = names[column];
        // A row shorter than the header gives empty cells for the missing columns.
        const QString cell = cells.value(column);
        if (name.compare(QLatin1String(kLabelColumn), Qt::CaseInsensitive) == 0) {
            into.label = cell;
            continue;
        }
        QString changed;
        // An empty cell leaves the image's value as it is, but the column's name is still checked,
        // so a misspelt name is found even in a column without values.
        const auto problem = cell.isEmpty() ? checkParameterName(image, name)
                                            : setParameterValue(image, name, cell, &changed);
        if (problem)
            return QStringLiteral("column %1: %2").arg(name, *problem);
        if (!changed.isEmpty())
            into.notes << QStringLiteral("column %1: %2").arg(name, changed);
        if (looksLikeDroppedPlus(name, cell))
            into.notes << QStringLiteral("column %1: \"%2\" has no leading + (a spreadsheet "
                                         "drops it from a number it reads; is +%2 meant?)")
                              .arg(name, cell);
        if (!cell.isEmpty())
            into.values.emplace_back(name, cell);
    }
    return std::nullopt;
}

QString contactIdAccount(const QByteArray& bytes) {
    ParameterImage image;
    image.loadBytes(bytes);
    const QJsonValue account = imageToJson(image)
                                   .object()
                                   .value(QStringLiteral("records"))
                                   .toObject()
                                   .value(QStringLiteral("CTID_ACCOUNT"));
    // Empty when the image has no such record or its value is not text.
    return account.isString() ? account.toString() : QString();
}

QStringList sharedAccountWarnings(const QString& path,
                                  const std::vector<std::pair<int, QByteArray>>& lineImages) {
    // The monitoring station tells modules apart by their Contact ID account: a template given
    // to many modules without an account column would give them all one, silently.
    std::map<QString, QStringList> accounts;
    for (const auto& [line, image] : lineImages) {
        const QString account = contactIdAccount(image);
        // Modules without an account are not counted as sharing one.
        if (!account.isEmpty())
            accounts[account] << QString::number(line);
    }
    QStringList warnings;
    for (const auto& [account, lines] : accounts) {
        if (lines.size() < 2)
            continue;
        warnings << QStringLiteral("%1: lines %2 give %3 modules the same Contact ID account %4")
                        .arg(path, lines.join(QStringLiteral(", ")))
                        .arg(lines.size())
                        .arg(account);
    }
    return warnings;
}

QString decodeCsvText(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    // UTF-8 is tried first because it can be told wrong: accented letters in Windows-1250 seldom
    // form valid UTF-8 sequences, whereas the reverse mistake would pass unnoticed as odd letters.
    // Plain ASCII reads the same either way.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    return Windows1250::decode(view.toByteArray());
}

QString CsvTable::at(int line, const QString& what) const {
    return QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(what);
}

std::variant<CsvTable, QString> readCsvTable(const QString& path, qint64 maxBytes,
                                             const QString& kind) {
    if (const auto problem = notARegularFile(path))
        return *problem;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    // One byte more than allowed is asked for, so a file of exactly `maxBytes` passes and a longer
    // one is noticed without reading it all.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return QStringLiteral("%1: too large for %2").arg(path, kind);
    const QStringList lines = decodeCsvText(bytes).split(u'\n');

    CsvTable table;
    // Set before the rows are read, since at() puts it into the notes.
    table.path = path;
    table.headerLine = QString(lines.value(0)).remove(u'\r');
    const QChar separator = csvSeparatorOf(table.headerLine);
    table.separator = separator;
    table.header = csvFields(table.headerLine, separator);
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Blank lines are dropped without a note but still counted, so the numbers match what an
        // editor shows.
        if (line.trimmed().isEmpty())
            continue;
        auto fields = csvFields(line, separator);
        if (fields && std::all_of(fields->cbegin(), fields->cend(),
                                  [](const QString& field) { return field.isEmpty(); })) {
            table.notes << table.at(i + 1, QStringLiteral("a row with no value in any column is "
                                                          "skipped"));
            continue;
        }
        table.rows.push_back({i + 1, std::move(fields)});
    }
    return table;
}

} // namespace zalvo
