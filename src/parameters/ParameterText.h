#pragma once

#include "ParameterImage.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <optional>

namespace zalvo {

// Every parameter of the image for an installer, one line per record element with its meaning
// and unit, preceded by the DataStructId and whether the image is valid. Records the image
// lacks are named as missing.
QString describeImage(const ParameterImage& image);

// The identity text as ValidateImage reads it: up to the first 0x00 or 0xFF, at most 64 bytes.
QByteArray storedId(const ParameterImage& image);

// One element of a catalogue record in the words describeImage uses: whose it is ("zone 2",
// "event 09 arming", empty for a one-element record), its value with unit or choice, and what
// the record means (empty for the phone numbers, whose owner says it).
struct ElementDescription {
    QString owner;
    QString value;
    QString meaning;
};
// `record` indexes kRecordCatalogue; `bytes` are the element as stored (element size).
ElementDescription describeElement(std::size_t record, int index, const QByteArray& bytes);

// The image as JSON: {"dataStructId": "...", "records": {"NAME": value, ...}}. A one-element
// record is a single value, the others a list with one value per element. Values are numbers
// (bytes, flags 0/1, the 16-bit masks EVENT_MATRIX and REL*_ACT), texts of hexadecimal digits
// (EVENT_CTID, CTID_ACCOUNT), dial strings (Phone records) and the stored SMS texts. An element
// whose stored bytes have no exact value of that kind (a range the editor never produces, an
// unreadable entry) is written as {"hex": "..."} with its bytes, so that importing the export
// gives back the same image. Records absent from the image are left out.
QJsonDocument imageToJson(const ParameterImage& image);

// Builds `out` from such JSON, every catalogue record required. On failure `out` is untouched
// and `error` names the field, e.g. "records.ZONE_DELAY_IN[2]: 300 is outside 0..254".
bool imageFromJson(const QByteArray& json, ParameterImage& out, QString& error);

// The number a word stands for among `record`'s values, as describeImage words them: "yes" or
// "no" of a flag, a choice's text, the text of a value with its own meaning ("bistable, ...";
// "1 - yes" as a whole too), in any case. Nothing for a word that is none of these.
std::optional<int> numberNamed(const QString& record, const QString& word);

// The unit describeImage gives `record`'s numbers ("s", "min"); empty when they have none.
QString numberUnit(const QString& record);

} // namespace zalvo
