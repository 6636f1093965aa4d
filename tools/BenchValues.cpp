#include "BenchValues.h"

#include "FleetPlan.h"

#include <WholeFile.h>

#include <QFile>

namespace zalvo {
namespace {

// Even a bench of thousands of modules has a values file of a few hundred kilobytes.
constexpr qint64 kMaxValuesBytes = 4 << 20;

} // namespace

std::variant<BenchValues, QString> readBenchValues(const QString& path,
                                                   const ParameterImage& templateImage) {
    if (const auto problem = notARegularFile(path))
        return *problem;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    const QByteArray bytes = file.read(kMaxValuesBytes + 1);
    if (bytes.size() > kMaxValuesBytes)
        return QStringLiteral("%1: too large for a values file").arg(path);
    const QStringList lines = decodePlanText(bytes).split(u'\n');
    const auto at = [&](int line, const QString& what) {
        return QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(what);
    };

    const QString headerLine = QString(lines.value(0)).remove(u'\r');
    const QChar separator = csvSeparatorOf(headerLine);
    const auto header = csvFields(headerLine, separator);
    if (!header || headerLine.trimmed().isEmpty())
        return at(1, QStringLiteral("the file must start with a header of parameter names "
                                    "(and label)"));
    QStringList columns;
    if (const auto problem = addValueColumns(columns, *header))
        return at(1, *problem);

    BenchValues values;
    values.path = path;
    std::vector<std::pair<int, QByteArray>> images;
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const auto fields = csvFields(line, separator);
        if (!fields)
            return at(i + 1, QStringLiteral("a quoted field is not closed"));
        if (fields->size() > columns.size())
            return at(i + 1, QStringLiteral("%1 columns, the header has %2 (%3)")
                                 .arg(fields->size())
                                 .arg(columns.size())
                                 .arg(columns.join(u',')));
        ParameterImage image = templateImage;
        BenchRow row;
        row.line = i + 1;
        if (const auto problem = applyValueColumns(image, columns, *fields, row.values))
            return at(i + 1, *problem);
        row.image = image.image();
        images.emplace_back(row.line, row.image);
        values.rows.push_back(std::move(row));
    }
    if (values.rows.empty())
        return at(2, QStringLiteral("the file has no row for a module"));
    values.sharedAccounts = sharedAccountWarnings(path, images);
    return values;
}

} // namespace zalvo
