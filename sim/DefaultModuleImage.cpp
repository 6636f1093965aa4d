#include "DefaultModuleImage.h"

#include <RecordCatalogue.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zalvo::sim {
namespace {

// Appends records the way the program's editor builds an image, so the result has the same
// offsets: header (name, type, count, size) and then the data in place.
class ImageWriter {
public:
    explicit ImageWriter(ModuleImage& image) : image_(image) {}

    // Appends the record's header and zeroed data; returns the data offset.
    int addRecord(const RecordShape& shape) {
        const std::string_view name(shape.name);
        for (int i = 0; i < ParameterLayout::kNameSize; ++i)
            put(i < static_cast<int>(name.size()) ? static_cast<std::uint8_t>(name[i]) : ' ');
        put(static_cast<std::uint8_t>(shape.type));
        put(shape.count);
        put(static_cast<std::uint8_t>(shape.elementSize >> 8));
        put(static_cast<std::uint8_t>(shape.elementSize & 0xFF));
        const int data = position_;
        for (int i = 0; i < shape.size(); ++i)
            put(0);
        return data;
    }
    int position() const { return position_; }

private:
    void put(std::uint8_t b) {
        if (position_ < static_cast<int>(image_.size()))
            image_[position_] = b;
        ++position_;
    }

    ModuleImage& image_;
    int position_ = ParameterLayout::kChainStart;
};

struct EventDefaults {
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

void putPhone(ModuleImage& image, int offset, std::string_view digits) {
    image[offset] = static_cast<std::uint8_t>(digits.size());
    std::memcpy(image.data() + offset + 1, digits.data(), digits.size());
}

void fillRecord(ModuleImage& image, std::string_view name, int data) {
    auto bytes = [&](std::initializer_list<std::uint8_t> values) {
        std::copy(values.begin(), values.end(), image.begin() + data);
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
            std::copy(kEvents[e].ctid, kEvents[e].ctid + 3, image.begin() + data + e * 3);
    } else if (name == "EVENT_MATRIX") {
        for (int e = 0; e < 11; ++e) {
            image[data + e * 2] = static_cast<std::uint8_t>(kEvents[e].matrix >> 8);
            image[data + e * 2 + 1] = static_cast<std::uint8_t>(kEvents[e].matrix & 0xFF);
        }
    } else if (name == "EVENT_SMS") {
        for (int e = 0; e < 11; ++e) {
            const std::string_view text(kEvents[e].sms);
            const int entry = data + e * ParameterLayout::kSmsEntrySize;
            image[entry] = static_cast<std::uint8_t>(text.size());
            std::memcpy(image.data() + entry + 1, text.data(), text.size());
        }
    } else if (name == "PHONE_NUMBERS") {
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

ModuleImage buildDefaultModuleImage() {
    ModuleImage image{};
    const std::string_view id(ParameterLayout::kDataStructId);
    std::memcpy(image.data(), id.data(), id.size());
    ImageWriter writer(image);
    for (const RecordShape& shape : kRecordCatalogue)
        fillRecord(image, shape.name, writer.addRecord(shape));
    return image;
}

int findRecordData(const ModuleImage& image, const char* name) {
    std::array<std::uint8_t, ParameterLayout::kNameSize> key;
    key.fill(' ');
    const std::string_view text(name);
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), key.size()), key.begin());
    const int end = static_cast<int>(image.size());
    int pos = ParameterLayout::kChainStart;
    while (pos + ParameterLayout::kHeaderSize <= end) {
        if (image[pos] == 0x00 || image[pos] == 0xFF)
            return -1;
        if (std::equal(key.begin(), key.end(), image.begin() + pos))
            return pos + ParameterLayout::kHeaderSize;
        const int size = image[pos + 16] * (image[pos + 17] * 256 + image[pos + 18]);
        if (size == 0)
            return -1;
        pos += ParameterLayout::kHeaderSize + size;
    }
    return -1;
}

MemoryBlock imageBlock(const ModuleImage& image, int block) {
    MemoryBlock out{};
    if (block >= 0 && block < static_cast<int>(image.size()) / 64)
        std::copy_n(image.begin() + block * 64, 64, out.begin());
    return out;
}

void setImageBlock(ModuleImage& image, int block, const MemoryBlock& data) {
    if (block >= 0 && block < static_cast<int>(image.size()) / 64)
        std::copy(data.begin(), data.end(), image.begin() + block * 64);
}

} // namespace zalvo::sim
