#include "ImageFixtures.h"

#include <DefaultModuleImage.h>

#include <cstring>

namespace zalvo::test {
namespace {

constexpr std::uint8_t kStartCodes[11][3] = {{1, 3, 0}, {1, 3, 0}, {1, 3, 0}, {1, 3, 0},
                                             {1, 3, 0}, {1, 3, 0}, {1, 3, 0}, {1, 3, 0},
                                             {4, 0, 1}, {4, 0, 1}, {6, 0, 2}};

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
    for (const RecordSpec& spec : kRecordCatalogue) {
        const QString name = QString::fromLatin1(spec.name);
        if (spec.elementSize == 161) {
            image.putRecordHeader(name, spec.type, spec.count, spec.elementSize);
            for (int e = 0; e < spec.count; ++e)
                image.putText(QByteArray(), 160);
        } else if (spec.count == 1 && spec.type == RecordType::Flag) {
            image.addFlagRecord(name, false);
        } else if (spec.count == 1 && spec.elementSize == 2) {
            image.addWordRecord(name, 0);
        } else if (spec.count == 1 && spec.elementSize == 1) {
            image.addByteRecord(name, name == QStringLiteral("ALARMTIME") ? 5 : 0);
        } else {
            const int data = image.addBlock(name, spec.type, spec.count, spec.elementSize);
            if (name == QStringLiteral("EVENT_CTID")) {
                for (int e = 0; e < 11; ++e) {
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
