#include "ParameterValues.h"

#include <ParameterText.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace zalvo {

std::optional<QString> setParameterValue(ParameterImage& image, const QString& name,
                                         const QString& value, bool nameOnly);

std::optional<QString> checkParameterName(const ParameterImage& image, const QString& name) {
    ParameterImage scratch = image;
    return setParameterValue(scratch, name, {}, true);
}

std::optional<QString> setParameterValue(ParameterImage& image, const QString& name,
                                         const QString& value) {
    return setParameterValue(image, name, value, false);
}

std::optional<QString> setParameterValue(ParameterImage& image, const QString& name,
                                         const QString& value, bool nameOnly) {
    static const QRegularExpression shape(QStringLiteral("^([A-Z0-9_]+)(?:\\.([0-9]+))?$"));
    const auto match = shape.match(name);
    if (!match.hasMatch())
        return QStringLiteral("not a parameter name (NAME or NAME.INDEX, as export --json "
                              "names them)");
    QJsonObject document = imageToJson(image).object();
    QJsonObject records = document.value(QStringLiteral("records")).toObject();
    const QString record = match.captured(1);
    if (!records.contains(record))
        return QStringLiteral("no parameter of that name");
    QJsonValue current = records.value(record);
    const bool indexed = !match.captured(2).isEmpty();
    QJsonArray elements;
    int index = 0;
    if (current.isArray()) {
        elements = current.toArray();
        bool indexOk = false;
        index = match.captured(2).toInt(&indexOk);
        if (!indexed)
            return QStringLiteral("%1 has %2 values: name one as %1.1 to %1.%2")
                .arg(record)
                .arg(elements.size());
        if (!indexOk || index < 1 || index > elements.size())
            return QStringLiteral("index %1 is outside 1..%2")
                .arg(match.captured(2))
                .arg(elements.size());
        current = elements.at(index - 1);
    } else if (indexed) {
        return QStringLiteral("%1 has one value and takes no index").arg(record);
    }

    if (nameOnly)
        return std::nullopt;
    QJsonValue replacement;
    if (current.isDouble()) {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (!ok)
            return QStringLiteral("\"%1\" is not a whole number").arg(value);
        replacement = number;
    } else if (current.isObject()) {
        // Stored bytes with no value of their kind: a number replaces them where the record
        // holds numbers, a text otherwise.
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        replacement = ok ? QJsonValue(number) : QJsonValue(value);
    } else {
        replacement = value;
    }
    if (current.isArray()) {
        return QStringLiteral("cannot be set");
    }
    if (elements.isEmpty() && !indexed) {
        records.insert(record, replacement);
    } else {
        elements.replace(index - 1, replacement);
        records.insert(record, elements);
    }
    document.insert(QStringLiteral("records"), records);
    ParameterImage changed;
    QString error;
    if (!imageFromJson(QJsonDocument(document).toJson(QJsonDocument::Compact), changed, error)) {
        // "records.NAME[2]: why": the column already says whose value it is.
        const qsizetype colon = error.indexOf(QStringLiteral(": "));
        return colon >= 0 ? error.mid(colon + 2) : error;
    }
    image = changed;
    return std::nullopt;
}

} // namespace zalvo
