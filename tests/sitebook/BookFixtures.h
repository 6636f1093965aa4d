#pragma once

#include <BookRecords.h>
#include <DefaultModuleImage.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace zalvo::test {

// The emulator's factory image with the Contact ID account `account` (four hex digits) and
// `variant` in a byte no record holds, so that two variants differ in content.
inline QByteArray moduleImage(const QString& account, std::uint8_t variant = 0) {
    sim::ModuleImage image = sim::buildDefaultModuleImage();
    const int offset = sim::findRecordData(image, "CTID_ACCOUNT");
    for (int i = 0; i < 4 && offset >= 0; ++i)
        image[static_cast<std::size_t>(offset + i)] =
            static_cast<std::uint8_t>(account.mid(i, 1).toUInt(nullptr, 16));
    image[2687] = variant;
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<int>(image.size()));
}

// A 36-byte event record: account 1234, the given type, Contact ID code and time, and all
// twelve channel states set to `channels`.
inline DownloadedEvent eventRecord(int number, int second, std::uint8_t channels = 0x7E,
                                   int minute = 0, std::uint8_t type = 10) {
    DownloadedEvent e;
    e.number = number;
    auto& r = e.record;
    for (int c = 1; c <= 12; ++c)
        r[static_cast<std::size_t>(c)] = channels;
    r[17] = type;
    r[18] = 0x12;
    r[19] = 0x34;
    r[20] = 0x18;
    r[21] = 0x16;
    r[22] = 0x02;
    r[23] = 0x01;
    r[24] = 0x00;
    r[25] = 0x10;
    r[26] = 24;
    r[27] = 5;
    r[28] = 17;
    r[29] = 18;
    r[30] = static_cast<std::uint8_t>(minute);
    r[31] = static_cast<std::uint8_t>(second);
    return e;
}

} // namespace zalvo::test
