// libFuzzer harness for opening a parameter file and everything that reads the image after it:
// the record walks, the installer's description (zalvo3ctl show) and the JSON form.
//
// The input is the file's bytes, any length. It goes through the same file reader as the
// configurator's Open (a file of another data version accepted), then every walk runs over the
// 4096-byte buffer. An image that holds every catalogue record must come back from its own
// JSON export unchanged, record by record.

#include "FuzzCheck.h"

#include <ParameterFile.h>
#include <ParameterImage.h>
#include <ParameterText.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace zalvo;

namespace {

using fuzz::fail;

const QString& filePath() {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.GZD"));
    return path;
}

bool writeFile(const std::uint8_t* data, std::size_t size) {
    QFile file(filePath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
               static_cast<qint64>(size);
}

void checkWalks(const ParameterImage& image) {
    const int end = image.chainEnd();
    FUZZ_CHECK(end == -1 || (end >= 64 && end < ParameterImage::kBuffer));
    for (const RecordShape& shape : kRecordCatalogue) {
        const int data = image.findRecord(QString::fromLatin1(shape.name));
        FUZZ_CHECK(data == -1 || (data >= 64 + 19 && data < ParameterImage::kBuffer + 19));
        const auto values = image.readRecord(shape);
        FUZZ_CHECK(values.has_value() == (data >= 0));
        if (values)
            FUZZ_CHECK(values->elements.size() == static_cast<std::size_t>(shape.count));
    }
    FUZZ_CHECK(!describeImage(image).isEmpty());
}

void checkJsonRoundTrip(const ParameterImage& image) {
    // Import takes only this program's data version, as the module does.
    const QByteArray id = ParameterImage::dataStructId();
    if (QByteArray(reinterpret_cast<const char*>(image.data()), id.size()) != id ||
        (image.at(static_cast<int>(id.size())) != 0x00 &&
         image.at(static_cast<int>(id.size())) != 0xFF))
        return;
    for (const RecordShape& shape : kRecordCatalogue) {
        if (!image.readRecord(shape))
            return; // an incomplete image has no import
    }
    const QByteArray json = imageToJson(image).toJson(QJsonDocument::Compact);
    ParameterImage rebuilt;
    QString error;
    if (!imageFromJson(json, rebuilt, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        fail("an exported image imports");
    }
    for (const RecordShape& shape : kRecordCatalogue) {
        const auto before = image.readRecord(shape);
        const auto after = rebuilt.readRecord(shape);
        FUZZ_CHECK(after.has_value());
        for (std::size_t i = 0; i < before->elements.size(); ++i)
            FUZZ_CHECK(before->elements[i].bytes == after->elements[i].bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 3 * ParameterImage::kBuffer)
        return -1;
    if (!writeFile(data, size))
        fail("the input file can be written");
    ParameterImage image;
    const auto result =
        ParameterFile::readImageFile(filePath(), image, [](const QByteArray&) { return true; });
    if (result.outcome != ParameterFile::Outcome::Done) {
        FUZZ_CHECK(size < 64);
        return 0;
    }
    FUZZ_CHECK(result.bytesRead == static_cast<qint64>(std::min<std::size_t>(size, 4096)));
    checkWalks(image);
    checkJsonRoundTrip(image);
    return 0;
}
