/*
 * Lists the differences between two parameter images as rows for display. diffImages() first
 * compares the identity texts, then each catalogue record element by element, and last the bytes
 * that belong to neither in either image. The rows come out in that order. Two images with
 * different bytes thus give rows even where the catalogue does not describe the place.
 */
#include "ParameterDiff.h"

#include "ParameterText.h"

#include <Windows1250.h>

#include <algorithm>
#include <array>

namespace zalvo {
namespace {

constexpr int kSize = ParameterImage::kSize;
const QString kMissing = QStringLiteral("missing from the image");
// Longer runs of unowned bytes are shown by their first bytes only.
constexpr int kShownBytes = 16;

// `data` is the offset of a record's data, as findRecord() gives it; the header lies directly in
// front of it. A negative offset for a missing record must not get here.
QByteArray headerOf(const ParameterImage& image, int data) {
    return QByteArray(
        reinterpret_cast<const char*>(image.data() + data - ParameterLayout::kHeaderSize),
        ParameterLayout::kHeaderSize);
}

// Reads the shape from the header and not from the catalogue. The size is two bytes, high byte
// first: header bytes 4, 1, 2 give "stored as 4 x 258 bytes".
QString shapeText(const ParameterImage& image, int data) {
    const int count = image.at(data - 3);
    const int size = image.at(data - 2) * 256 + image.at(data - 1);
    return QStringLiteral("stored as %1 x %2 bytes").arg(count).arg(size);
}

// Which of the saved bytes a record (header and data, as the catalogue reads it) or the
// identity text holds, in either image.
using Owned = std::array<bool, kSize>;

// Clips the range to the image, so a record that would run past the end cannot write outside the
// array.
void markOwned(Owned& owned, int from, int length) {
    for (int i = std::max(from, 0); i < std::min(from + length, kSize); ++i)
        owned[static_cast<std::size_t>(i)] = true;
}

void markRecords(Owned& owned, const ParameterImage& image) {
    markOwned(owned, 0, static_cast<int>(storedId(image).size()));
    for (const RecordShape& shape : kRecordCatalogue) {
        const int data = image.findRecord(QString::fromLatin1(shape.name));
        // The length comes from the catalogue's shape, even when the stored header states another
        // one.
        if (data >= 0)
            markOwned(owned, data - ParameterLayout::kHeaderSize,
                      ParameterLayout::kHeaderSize + shape.size());
    }
}

// `to` is exclusive. A run of 20 bytes shows the first 16 in hex, followed by " ...".
QString bytesText(const ParameterImage& image, int from, int to) {
    const int shown = std::min(to - from, kShownBytes);
    QString text = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(image.data() + from), shown).toHex(' '));
    if (shown < to - from)
        text += QStringLiteral(" ...");
    return text;
}

void diffRecord(std::size_t r, const ParameterImage& a, const ParameterImage& b,
                std::vector<ParameterDifference>& out) {
    const RecordShape& shape = kRecordCatalogue[r];
    const QString name = QString::fromLatin1(shape.name);
    const auto valuesA = a.readRecord(shape);
    const auto valuesB = b.readRecord(shape);
    if (!valuesA && !valuesB)
        return;
    // The offsets are used unchecked, which relies on readRecord() giving values only for a record
    // that findRecord() finds. A header difference gets its own row, as the elements may still be
    // equal.
    if (valuesA && valuesB) {
        const int dataA = a.findRecord(name);
        const int dataB = b.findRecord(name);
        if (headerOf(a, dataA) != headerOf(b, dataB))
            out.push_back({name,
                           QStringLiteral("record header"),
                           shapeText(a, dataA),
                           shapeText(b, dataB),
                           {}});
    }
    // A record present in one image only gives a row for each of its elements, with kMissing on
    // the other side.
    for (int i = 0; i < shape.count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const QByteArray* bytesA = valuesA ? &valuesA->elements[index].bytes : nullptr;
        const QByteArray* bytesB = valuesB ? &valuesB->elements[index].bytes : nullptr;
        // Compares the stored bytes and not the readable values, since different bytes can read
        // the same.
        if (bytesA && bytesB && *bytesA == *bytesB)
            continue;
        const ElementDescription describedA =
            bytesA ? describeElement(r, i, *bytesA) : ElementDescription{};
        const ElementDescription describedB =
            bytesB ? describeElement(r, i, *bytesB) : ElementDescription{};
        const ElementDescription& names = bytesA ? describedA : describedB;
        ParameterDifference row{name, names.owner, bytesA ? describedA.value : kMissing,
                                bytesB ? describedB.value : kMissing, names.meaning};
        if (bytesA && bytesB && row.valueA == row.valueB) {
            // Bytes the readable form leaves out (past a text's end, the high half of a digit):
            // the first that differs, so that the row still shows a difference.
            qsizetype k = 0;
            // Needs no bound, because the arrays are known to differ here. That relies on both
            // having the same length, as elements of one shape.
            while ((*bytesA)[k] == (*bytesB)[k])
                ++k;
            const auto byteText = [k](const QByteArray& bytes) {
                return QStringLiteral(" [byte %1: %2]")
                    .arg(k)
                    .arg(static_cast<std::uint8_t>(bytes[k]), 2, 16, QLatin1Char('0'));
            };
            row.valueA += byteText(*bytesA);
            row.valueB += byteText(*bytesB);
        }
        out.push_back(std::move(row));
    }
}

} // namespace

std::vector<ParameterDifference> diffImages(const ParameterImage& a, const ParameterImage& b) {
    std::vector<ParameterDifference> out;
    // Identical images end here, before any record is searched.
    if (a.image() == b.image())
        return out;
    const QByteArray idA = storedId(a);
    const QByteArray idB = storedId(b);
    if (idA != idB)
        out.push_back({QStringLiteral("DataStructId"),
                       {},
                       Windows1250::decode(idA),
                       Windows1250::decode(idB),
                       QStringLiteral("data version")});
    for (std::size_t r = 0; r < kRecordCatalogue.size(); ++r)
        diffRecord(r, a, b, out);

    // Marks from both images go into one map, so a byte that a record holds in just one image is
    // left to that record's rows and not listed a second time.
    Owned owned{};
    markRecords(owned, a);
    markRecords(owned, b);
    for (int i = 0; i < kSize;) {
        if (owned[static_cast<std::size_t>(i)] || a.at(i) == b.at(i)) {
            ++i;
            continue;
        }
        // A run of differing unowned bytes, as one row.
        int end = i + 1;
        // An equal or owned byte ends the run: differences at 100, 101 and 103 give the rows
        // "offsets 100-101" and "offset 103".
        while (end < kSize && !owned[static_cast<std::size_t>(end)] && a.at(end) != b.at(end))
            ++end;
        out.push_back({QStringLiteral("other bytes"),
                       end - i == 1 ? QStringLiteral("offset %1").arg(i)
                                    : QStringLiteral("offsets %1-%2").arg(i).arg(end - 1),
                       bytesText(a, i, end),
                       bytesText(b, i, end),
                       {}});
        i = end;
    }
    return out;
}

} // namespace zalvo
