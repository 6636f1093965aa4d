#pragma once

#include <ParameterImage.h>

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zalvo {

// The per-module columns that a fleet plan and a bench's values file share: one column a
// parameter, named as `export --json` names it ("CTID_ACCOUNT", "PHONE_NUMBERS.1"), and an
// optional `label` that names the module in the report.

inline constexpr const char* kLabelColumn = "label";

// A regional spreadsheet program writes ";" where "," is the decimal mark: the header, whose
// names hold neither, shows which one the file uses.
QChar csvSeparatorOf(const QString& header);

// The fields of one CSV line, each trimmed; nothing when a quote is left open.
std::optional<QStringList> csvFields(const QString& line, QChar separator);

// The text of a plan or values file: UTF-8 (a byte order mark dropped) when it is valid UTF-8,
// else Windows-1250.
QString decodeCsvText(const QByteArray& bytes);

// A plan or values file read whole: its header and the lines after it that are not blank,
// each with its line number, the separator told from the header. A spreadsheet's empty row
// (separators only, ";;;;") is no module: it is skipped with a note, as a blank line is.
struct CsvTable {
    struct Row {
        int line = 0;
        std::optional<QStringList> fields; // nothing when a quote is left open
    };
    QString path;
    QString headerLine;
    std::optional<QStringList> header;
    QChar separator = u','; // between the fields, told from the header
    std::vector<Row> rows;
    // What the reading passed over and the user should hear of ("PATH:LINE: a row with no
    // value in any column is skipped").
    QStringList notes;

    // "PATH:LINE: what".
    QString at(int line, const QString& what) const;
};

// Reads a regular file of at most `maxBytes` ("PATH: too large for `kind`" beyond).
std::variant<CsvTable, QString> readCsvTable(const QString& path, qint64 maxBytes,
                                             const QString& kind);

// Adds the value columns `names` to `columns` (the ones the file has so far): the reason when a
// name is empty or there twice.
std::optional<QString> addValueColumns(QStringList& columns, const QStringList& names);

// One module's cells of the value columns.
struct ModuleValues {
    QString label;
    // (column name, cell) for every cell that is not empty.
    std::vector<std::pair<QString, QString>> values;
    // "column NAME: stored as \"...\"" for a text the module keeps otherwise than given.
    QStringList notes;
};

// Sets the cells of one line (`cells[i]` under `names[i]`) in `image`: an empty cell keeps the
// image's value but its column must still name a parameter. "column NAME: why" for the first
// problem.
std::optional<QString> applyValueColumns(ParameterImage& image, const QStringList& names,
                                         const QStringList& cells, ModuleValues& into);

// The Contact ID account an image gives its module, empty when it has none.
QString contactIdAccount(const QByteArray& image);

// "PATH: lines 2, 3 give 2 modules the same Contact ID account 1234", one line for each account
// that more than one of the (file line, image) pairs gets.
QStringList sharedAccountWarnings(const QString& path,
                                  const std::vector<std::pair<int, QByteArray>>& lineImages);

} // namespace zalvo
