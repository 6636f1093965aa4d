/*
 * Turns a values file into one finished parameter image a row, or into a text of what is wrong
 * with it. The table is read first, then its header decides the columns, and each row is applied
 * to its own copy of the template. Problems in the file or header end the reading at once, while
 * row problems are gathered and reject the whole file at the end.
 */
#include "BenchValues.h"

#include "ValueColumns.h"

namespace zalvo {
namespace {

// Even a bench of thousands of modules has a values file of a few hundred kilobytes.
constexpr qint64 kMaxValuesBytes = 4 << 20;

} // namespace

std::variant<BenchValues, QString> readBenchValues(const QString& path,
                                                   const ParameterImage& templateImage) {
    auto read = readCsvTable(path, kMaxValuesBytes, QStringLiteral("a values file"));
    if (const QString* problem = std::get_if<QString>(&read))
        return *problem;
    const CsvTable& table = std::get<CsvTable>(read);
    const auto at = [&](int line, const QString& what) { return table.at(line, what); };

    if (!table.header || table.headerLine.trimmed().isEmpty())
        return at(1, QStringLiteral("the file must start with a header of parameter names "
                                    "(and label)"));
    QStringList columns;
    if (const auto problem = addValueColumns(columns, *table.header))
        return at(1, *problem);

    BenchValues values;
    values.path = path;
    values.separator = table.separator;
    values.notes = table.notes;
    std::vector<std::pair<int, QByteArray>> images;
    // Every row's problem, not only the first: a values file is mended in one round.
    QStringList problems;
    for (const CsvTable::Row& line : table.rows) {
        if (!line.fields) {
            problems << at(line.line, QStringLiteral("a quoted field is not closed"));
            continue;
        }
        // Only a row longer than the header is turned away here; a shorter one goes on to
        // applyValueColumns.
        if (line.fields->size() > columns.size()) {
            problems << at(line.line, QStringLiteral("%1 columns, the header has %2 (%3)")
                                          .arg(line.fields->size())
                                          .arg(columns.size())
                                          .arg(columns.join(u',')));
            continue;
        }
        // A fresh copy for each row, so that no value of one module carries over to the next.
        ParameterImage image = templateImage;
        BenchRow row;
        row.line = line.line;
        if (const auto problem = applyValueColumns(image, columns, *line.fields, row.values)) {
            problems << at(line.line, *problem);
            continue;
        }
        for (const QString& note : row.values.notes)
            values.notes << at(line.line, note);
        row.image = image.image();
        // Must come before the move below, which empties row.
        images.emplace_back(row.line, row.image);
        values.rows.push_back(std::move(row));
    }
    if (!problems.isEmpty())
        return problems.join(u'\n');
    if (values.rows.empty())
        return at(2, QStringLiteral("the file has no row for a module"));
    values.sharedAccounts = sharedAccountWarnings(path, images);
    return values;
}

} // namespace zalvo
