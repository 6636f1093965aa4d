/*
 * Supplies parameter images to the tests from two sources. The start-up state exists once as a
 * table of values and once as an image assembled record by record. Both draw on the same code
 * table and follow the order of kRecordCatalogue, so a change to one has to be made in the other.
 * The emulator's image is built elsewhere and only loaded here as bytes.
 */
#include "ImageFixtures.h"

#include <DefaultModuleImage.h>

#include <cstring>

namespace zalvo::test {
namespace {

constexpr std::uint8_t kStartCodes[11][3] = {{1, 3, 0}, {1, 3, 0}, {1, 3, 0}, {1, 3, 0},
                                             {1, 3, 0}, {1, 3, 0}, {1, 3, 0}, {1, 3, 0},
                                             {4, 0, 1}, {4, 0, 1}, {6, 0, 2}};

// A name the catalogue lacks gives 0, the same as its first record, so callers must pass an exact
// catalogue name.
std::size_t indexOf(const char* name) {
    for (std::size_t r = 0; r < kRecordCatalogue.size(); ++r) {
        if (std::strcmp(kRecordCatalogue[r].name, name) == 0)
            return r;
    }
    return 0;
}

} // namespace

ImageValues startUpValues() {
    ImageValues values;
    auto& codes = values[indexOf("EVENT_CTID")].elements;
    for (const auto& code : kStartCodes)
        codes.push_back({QByteArray(reinterpret_cast<const char*>(code), 3)});
    values[indexOf("ALARMTIME")].elements = {{QByteArray(1, 5)}};
    return values;
}

void buildLikeEditor(ParameterImage& image) {
    image.beginImage();
    for (const RecordShape& shape : kRecordCatalogue) {
        const QString name = QString::fromLatin1(shape.name);
        // 161 bytes are one length byte and 160 of text; such a record gets its header first, then
        // one putText per element.
        if (shape.elementSize == 161) {
            image.putRecordHeader(name, shape.type, shape.count, shape.elementSize);
            for (int e = 0; e < shape.count; ++e)
                image.putText(QByteArray(), 160);
        } else if (shape.count == 1 && shape.type == RecordType::Flag) {
            image.addFlagRecord(name, false);
        } else if (shape.count == 1 && shape.elementSize == 2) {
            image.addWordRecord(name, 0);
        } else if (shape.count == 1 && shape.elementSize == 1) {
            image.addByteRecord(name, name == QStringLiteral("ALARMTIME") ? 5 : 0);
        } else {
            const int data = image.addBlock(name, shape.type, shape.count, shape.elementSize);
            if (name == QStringLiteral("EVENT_CTID")) {
                for (int e = 0; e < 11; ++e) {
                    // Codes lie three bytes apart: the last digit of the ninth code goes to data +
                    // 8 * 3 + 2 = data + 26.
                    for (int d = 0; d < 3; ++d)
                        image[data + e * 3 + d] = kStartCodes[e][d];
                }
            }
        }
    }
    image.padImage();
}

ParameterImage defaultImage() {
    const sim::ModuleImage bytes = sim::buildDefaultModuleImage();
    ParameterImage image;
    image.loadBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size())));
    return image;
}

} // namespace zalvo::test
