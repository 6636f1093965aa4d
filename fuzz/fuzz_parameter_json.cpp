// libFuzzer harness for the JSON import of parameter files (zalvo3ctl import): JSON text, any
// bytes, to a parameter image.
//
// Bad input must be refused with a message that names what is wrong. An input that imports
// gives an image the configurator accepts; its export imports again to the very same image,
// and the second export equals the first, so that export and import can go back and forth
// without drifting.

#include "FuzzCheck.h"

#include <ParameterImage.h>
#include <ParameterText.h>

#include <cstdio>

using namespace zalvo;

namespace {

// What zalvo3ctl reads of a JSON file at most.
constexpr std::size_t kMaxJson = 1024 * 1024;

QByteArray exported(const ParameterImage& image) {
    return imageToJson(image).toJson(QJsonDocument::Indented);
}

void checkRoundTrip(const ParameterImage& image) {
    FUZZ_CHECK(image.validateImage());
    FUZZ_CHECK(image.chainEnd() > 64);
    for (const RecordShape& shape : kRecordCatalogue)
        FUZZ_CHECK(image.readRecord(shape).has_value());
    FUZZ_CHECK(!describeImage(image).isEmpty());

    const QByteArray first = exported(image);
    ParameterImage again;
    QString error;
    if (!imageFromJson(first, again, error)) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(error), first.constData());
        fuzz::fail("an exported image imports");
    }
    FUZZ_CHECK(again.image() == image.image());
    FUZZ_CHECK(exported(again) == first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxJson)
        return -1;
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ParameterImage image;
    QString error;
    if (!imageFromJson(json, image, error)) {
        FUZZ_CHECK(!error.isEmpty());
        // A refused import leaves the image as it was.
        FUZZ_CHECK(image.image() == ParameterImage().image());
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());
    checkRoundTrip(image);
    return 0;
}
