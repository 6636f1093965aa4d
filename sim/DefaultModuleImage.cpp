/*
 * Builds the parameter memory of a new module and gives access to it by record name or by 64-byte
 * block. buildDefaultModuleImage() walks kRecordCatalogue, lets ParameterImage lay out each record
 * and has fillRecord() write the defaults at the offset addBlock() returns. findRecordData() goes
 * the other way and loads finished bytes into a ParameterImage to look a name up. The block
 * functions work on the plain array and know nothing of records.
 */
#include "DefaultModuleImage.h"

#include <ParameterImage.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zalvo::sim {
namespace {

struct EventDefaults {
    // One decimal digit of the Contact ID code per byte: {1, 3, 0} is code 130.
    std::uint8_t ctid[3];
    std::uint16_t matrix; // bit 0-3 S1-S4, bit 4 monitoring centre
    const char* sms;
};

// Zone alarms go to the first user phone and the centre, everything else to the centre only.
constexpr EventDefaults kEvents[11] = {
    {{1, 3, 0}, 0x0011, "Z1 riasztas"},   {{1, 3, 0}, 0x0010, "Z1 visszaallas"},
    {{1, 3, 0}, 0x0011, "Z2 riasztas"},   {{1, 3, 0}, 0x0010, "Z2 visszaallas"},
    {{1, 3, 0}, 0x0011, "Z3 riasztas"},   {{1, 3, 0}, 0x0010, "Z3 visszaallas"},
    {{1, 1, 0}, 0x0011, "Z4 tuzjelzes"},  {{1, 1, 0}, 0x0010, "Z4 visszaallas"},
    {{4, 0, 1}, 0x0010, "Elesites"},      {{4, 0, 1}, 0x0010, "Kikapcsolas"},
    {{6, 0, 2}, 0x0010, "Tesztjelentes"},
};

// Stores a length byte and then the characters, with no terminator: "+36301234567" becomes 12
// followed by 12 characters. The text plus its length byte must fit in one kPhoneEntrySize entry,
// or it would run into the next.
void putPhone(std::uint8_t* image, int offset, std::string_view digits) {
    image[offset] = static_cast<std::uint8_t>(digits.size());
    std::memcpy(image + offset + 1, digits.data(), digits.size());
}

// Fills the zeroed data of the record `name` at offset `data` of `image`.
void fillRecord(std::uint8_t* image, std::string_view name, int data) {
    // Copies from the start of the record's data; a list must not be longer than the record, and
    // bytes beyond a shorter list stay zero.
    auto bytes = [&](std::initializer_list<std::uint8_t> values) {
        std::copy(values.begin(), values.end(), image + data);
    };
    if (name == "ZONE_CIRCUIT")
        bytes({0, 0, 1, 1});
    else if (name == "ZONE_SENSE_TIME")
        bytes({5, 5, 5, 10});
    else if (name == "ZONE_DELAY_IN")
        bytes({30, 0, 0, 0});
    else if (name == "ZONE_DELAY_OUT")
        bytes({30, 30, 0, 0});
    else if (name == "ZONE_24H")
        bytes({0, 0, 0, 1});
    else if (name == "EVENT_CTID") {
        for (int e = 0; e < 11; ++e)
            std::copy(kEvents[e].ctid, kEvents[e].ctid + 3, image + data + e * 3);
    } else if (name == "EVENT_MATRIX") {
        for (int e = 0; e < 11; ++e) {
            // High byte first: 0x0011 is stored as 00 11.
            image[data + e * 2] = static_cast<std::uint8_t>(kEvents[e].matrix >> 8);
            image[data + e * 2 + 1] = static_cast<std::uint8_t>(kEvents[e].matrix & 0xFF);
        }
    } else if (name == "EVENT_SMS") {
        for (int e = 0; e < 11; ++e) {
            const std::string_view text(kEvents[e].sms);
            // Entries have a fixed size, so event e is found without reading the ones before it.
            // "Z1 riasztas" is stored as 11 and its 11 characters, and the rest of the entry stays
            // zero.
            const int entry = data + e * ParameterLayout::kSmsEntrySize;
            image[entry] = static_cast<std::uint8_t>(text.size());
            std::memcpy(image + entry + 1, text.data(), text.size());
        }
    } else if (name == "PHONE_NUMBERS") {
        // Entries 0, 4 and 5 get a number; entries 1 to 3 keep length 0.
        putPhone(image, data, "+36301234567");
        putPhone(image, data + 4 * ParameterLayout::kPhoneEntrySize, "+3612345678");
        putPhone(image, data + 5 * ParameterLayout::kPhoneEntrySize, "+3612345679");
    } else if (name == "CTID_ACCOUNT")
        bytes({1, 2, 3, 4});
    else if (name == "INCALL_CLIP")
        bytes({1, 0, 0, 0});
    else if (name == "REL1_ACT")
        bytes({0x00, 0x01}); // phone-call control
    else if (name == "REL1_TIME")
        bytes({10});
    else if (name == "REL2_ACT")
        bytes({0x00, 0x55}); // phone call and the restores of zones 1 to 3
    else if (name == "REL2_TIME")
        bytes({255});
    else if (name == "REL1_BEEP")
        bytes({1});
    else if (name == "ALARMTIME")
        bytes({5});
    else if (name == "TESTHOURS")
        bytes({24});
    else if (name == "TEST_TIME_H")
        bytes({12});
    else if (name == "ALARM_MAX")
        bytes({3});
    // Everything else keeps its zero default.
}

} // namespace

// Built the way the program's editor builds an image, so the offsets are the same.
ModuleImage buildDefaultModuleImage() {
    ParameterImage built;
    built.beginImage();
    // The catalogue's order fixes the offsets, so moving an entry there moves the records after
    // it.
    for (const RecordShape& shape : kRecordCatalogue) {
        const QString name = QString::fromLatin1(shape.name);
        fillRecord(built.data(), shape.name,
                   built.addBlock(name, shape.type, shape.count, shape.elementSize));
    }
    built.padImage();
    ModuleImage image{};
    std::copy_n(built.data(), image.size(), image.begin());
    return image;
}

int findRecordData(const ModuleImage& image, const char* name) {
    ParameterImage walked;
    walked.loadBytes(QByteArray(reinterpret_cast<const char*>(image.data()),
                                static_cast<qsizetype>(image.size())));
    return walked.findRecord(QString::fromLatin1(name));
}

// Valid blocks are 0 to 41 (2688 / 64 = 42); any other number gives a block of zeros, which looks
// the same as an empty one.
MemoryBlock imageBlock(const ModuleImage& image, int block) {
    MemoryBlock out{};
    if (block >= 0 && block < static_cast<int>(image.size()) / 64)
        std::copy_n(image.begin() + block * 64, 64, out.begin());
    return out;
}

// A block number outside 0 to 41 leaves the image unchanged, without telling the caller.
void setImageBlock(ModuleImage& image, int block, const MemoryBlock& data) {
    if (block >= 0 && block < static_cast<int>(image.size()) / 64)
        std::copy(data.begin(), data.end(), image.begin() + block * 64);
}

} // namespace zalvo::sim
