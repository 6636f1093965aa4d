#pragma once

#include "ValueColumns.h"

#include <ParameterImage.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace zalvo {

// One row of a bench's values file: what the module of that slot gets over the template.
struct BenchRow {
    int line = 0; // in the file, for messages
    ModuleValues values;
    QByteArray image; // the template with the row's values set
};

struct BenchValues {
    QString path;
    QChar separator = u','; // the file's, for the report

    std::vector<BenchRow> rows;
    // Warnings that --same-account silences: rows that give modules one Contact ID account.
    QStringList sharedAccounts;
    // Rows skipped, texts the module keeps otherwise than given: said before the first module.
    QStringList notes;
};

// Reads and checks a whole values file against the template before any module is plugged in:
// a header of value columns (parameters named as `export --json` names them, and an optional
// `label`), then one row a module, each cell a value the parameter can hold ("VALUES.csv:LINE:
// column NAME: why" for every row with one that is not, one a line). Read as a fleet plan is: ","
// or ";", UTF-8 or Windows-1250, CRLF, quoted fields; empty lines are skipped.
std::variant<BenchValues, QString> readBenchValues(const QString& path,
                                                   const ParameterImage& templateImage);

} // namespace zalvo
