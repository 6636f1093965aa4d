// libFuzzer harness for the site book's bundles (zalvo3ctl book import): any bytes as a
// bundle file.
//
// Bad input must be refused with a message. A bundle that reads is written again, and that
// writing reads back to the very same bundle, so that exporting what was imported moves the
// records unchanged.

#include "FuzzCheck.h"

#include <BookBundle.h>

#include <QByteArray>

using namespace zalvo;

namespace {
// Larger inputs only slow the search; the reader's own limit is tested by the unit tests.
constexpr std::size_t kMaxInput = 256 * 1024;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput)
        return -1;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto modules = parseBundle(bytes);
    if (!modules) {
        FUZZ_CHECK(!modules.error().isEmpty());
        return 0;
    }
    const QByteArray written = writeBundle(*modules);
    const auto again = parseBundle(written);
    if (!again) {
        std::fprintf(stderr, "%s\n", qPrintable(again.error()));
        fuzz::fail("a written bundle reads");
    }
    FUZZ_CHECK(writeBundle(*again) == written);
    return 0;
}
