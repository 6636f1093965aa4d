/*
 * Changes one named parameter by way of JSON: the image is turned into a document, one value in it
 * is replaced, and the whole document is parsed back, so that imageFromJson judges the new value.
 * checkParameterName and setParameterValue share setValue, the former stopping once name and index
 * are accepted. The caller's image is assigned only after the parse has succeeded, so whenever an
 * error text is returned the image is unchanged.
 */
#include "ParameterValues.h"

#include <ParameterText.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace zalvo {

namespace {

std::optional<QString> setValue(ParameterImage& image, const QString& name, const QString& value,
                                bool nameOnly, QString* changed);

// The element `name` names, as the image's JSON holds it.
QJsonValue jsonElement(const ParameterImage& image, const QString& record, int index) {
    // index counts from 1, as in NAME.INDEX, and is ignored when the record holds a single value.
    const QJsonValue value =
        imageToJson(image).object().value(QStringLiteral("records")).toObject().value(record);
    return value.isArray() ? value.toArray().at(index - 1) : value;
}

} // namespace

std::optional<QString> checkParameterName(const ParameterImage& image, const QString& name) {
    // setValue wants an image it may change, hence the copy. The empty value is not looked at,
    // because nameOnly returns before it is used.
    ParameterImage scratch = image;
    return setValue(scratch, name, {}, true, nullptr);
}

std::optional<QString> setParameterValue(ParameterImage& image, const QString& name,
                                         const QString& value, QString* changed) {
    if (changed)
        changed->clear();
    return setValue(image, name, value, false, changed);
}

namespace {

std::optional<QString> setValue(ParameterImage& image, const QString& name, const QString& value,
                                bool nameOnly, QString* changed) {
    // NAME.2 is captured as "NAME" and "2", and a plain NAME leaves the second capture empty.
    // Lower-case letters, a sign or a trailing dot do not match.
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
        // Index 0 fails here, and so does a number too large for int, for which toInt clears
        // indexOk.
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
        qint64 number = value.toLongLong(&ok);
        if (!ok) {
            // A text that is no number may still be a name for one of the record's values; digits
            // are tried first, so they are not looked up as a name.
            const auto named = numberNamed(record, value);
            if (!named)
                return QStringLiteral("\"%1\" is not a whole number").arg(value);
            number = *named;
        }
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
    // An array of values was already narrowed to one element above, so only an element that is
    // itself an array ends here.
    if (current.isArray()) {
        return QStringLiteral("cannot be set");
    }
    if (elements.isEmpty() && !indexed) {
        records.insert(record, replacement);
    } else {
        // Names count from 1 and the list from 0: NAME.2 replaces elements[1], and the other
        // elements go back unchanged.
        elements.replace(index - 1, replacement);
        records.insert(record, elements);
    }
    document.insert(QStringLiteral("records"), records);
    ParameterImage result;
    QString error;
    // Parsed into a separate image, so a refused value leaves the caller's one alone.
    if (!imageFromJson(QJsonDocument(document).toJson(QJsonDocument::Compact), result, error)) {
        // "records.NAME[2]: why": the column already says whose value it is.
        const qsizetype colon = error.indexOf(QStringLiteral(": "));
        QString why = colon >= 0 ? error.mid(colon + 2) : error;
        // "300 is outside 0..254 s": a range means little without its unit.
        if (const QString unit = numberUnit(record); !unit.isEmpty()) {
            static const QRegularExpression range(
                QStringLiteral("(is outside -?[0-9]+\\.\\.-?[0-9]+)"));
            why.replace(range, QStringLiteral("\\1 ") + unit);
        }
        return why;
    }
    // The module keeps only plain letters in its texts: what it will hold is said, not
    // changed silently.
    const QJsonValue stored = jsonElement(result, record, index);
    if (changed && replacement.isString() && stored.isString() &&
        stored.toString() != replacement.toString())
        *changed = QStringLiteral("stored as \"%1\"").arg(stored.toString());
    image = result;
    return std::nullopt;
}

} // namespace

} // namespace zalvo
