/*
 * Checks the default module image against an acceptance routine written separately in this test
 * and against the record catalogue. The tests share no state: each builds its own images, and the
 * broken ones come from overwriting single bytes or from an all-zero image. An image holds 42
 * blocks of 64 bytes, with the identity text in block 0 and a chain of records after it. A record
 * is a 19-byte header followed by its data, and a 0x00 or 0xFF where the next name would start
 * ends the chain.
 */
#include <DefaultModuleImage.h>
#include <RecordCatalogue.h>

#include <gtest/gtest.h>

#include <string>

namespace zalvo::sim {
namespace {

// The program's acceptance test of an image, written out independently: the identity text up
// to the first 0x00/0xFF, then a chain walk that must end inside block 40.
bool programAcceptsImage(const ModuleImage& image, int* chainEnd = nullptr) {
    std::string text;
    for (int i = 0; i < 64 && image[i] != 0x00 && image[i] != 0xFF; ++i)
        text.push_back(static_cast<char>(image[i]));
    if (text != ParameterLayout::kDataStructId)
        return false;
    int pos = 64;
    while (pos < static_cast<int>(image.size())) {
        if (image[pos] == 0x00 || image[pos] == 0xFF)
            break;
        // Count times big-endian element size: count 2 with size bytes 1 and 4 gives 2 * 260 = 520
        // data bytes. A zero product rejects the image instead of ending the chain.
        const int size = image[pos + 16] * (image[pos + 17] * 256 + image[pos + 18]);
        if (size == 0)
            return false;
        pos += 19 + size;
    }
    if (chainEnd)
        *chainEnd = pos;
    // Rounds the end up to whole blocks: (2623 + 63) / 64 is 41, so the last chain byte lies in
    // block 40. Ends from 2561 to 2624 pass.
    return pos < static_cast<int>(image.size()) && (pos + 63) / 64 == 41;
}

// Names are padded with spaces to 15 bytes. For a blank name the search gives npos, and npos + 1
// wraps to 0, so the result is empty.
std::string nameAt(const ModuleImage& image, int pos) {
    std::string name(reinterpret_cast<const char*>(image.data() + pos), 15);
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

TEST(DefaultModuleImage, IsAValidImageWithTheCatalogueChainEndingAt2623) {
    const ModuleImage image = buildDefaultModuleImage();
    int end = 0;
    EXPECT_TRUE(programAcceptsImage(image, &end));
    EXPECT_EQ(end, 2623);
    for (int i = 42; i < 64; ++i)
        EXPECT_EQ(image[i], 0) << i;
    for (int i = 2623; i < 2688; ++i)
        ASSERT_EQ(image[i], 0) << i;

    int pos = 64;
    for (const RecordShape& shape : kRecordCatalogue) {
        EXPECT_EQ(nameAt(image, pos), shape.name);
        EXPECT_EQ(image[pos + 15], static_cast<int>(shape.type)) << shape.name;
        EXPECT_EQ(image[pos + 16], shape.count) << shape.name;
        EXPECT_EQ(image[pos + 17] * 256 + image[pos + 18], shape.elementSize) << shape.name;
        EXPECT_EQ(findRecordData(image, shape.name), pos + 19) << shape.name;
        pos += 19 + shape.size();
    }
}

TEST(DefaultModuleImage, HoldsPlausibleSettingsAtTheProgramsOffsets) {
    const ModuleImage image = buildDefaultModuleImage();
    // Offsets the program's editor produces for the same catalogue.
    EXPECT_EQ(findRecordData(image, "EVENT_CTID"), 198);
    EXPECT_EQ(findRecordData(image, "PHONE_NUMBERS"), 2081);
    EXPECT_EQ(findRecordData(image, "REL2_GSMERR"), 2622);

    const int ctid = findRecordData(image, "EVENT_CTID");
    EXPECT_EQ(image[ctid + 0], 1); // zone 1 alarm: 130
    EXPECT_EQ(image[ctid + 1], 3);
    EXPECT_EQ(image[ctid + 2], 0);
    // A code takes three bytes, one per digit, so offset 30 starts entry 10.
    EXPECT_EQ(image[ctid + 30], 6); // test report: 602
    const int sms = findRecordData(image, "EVENT_SMS");
    EXPECT_GT(image[sms], 0);
    EXPECT_LE(image[sms], 160);
    const int phones = findRecordData(image, "PHONE_NUMBERS");
    const int digits = image[phones];
    ASSERT_GT(digits, 0);
    for (int i = 1; i <= digits; ++i)
        EXPECT_TRUE(image[phones + i] == '+' ||
                    (image[phones + i] >= '0' && image[phones + i] <= '9'));
    const int alarmTime = findRecordData(image, "ALARMTIME");
    EXPECT_GE(image[alarmTime], 5);
    EXPECT_LE(image[alarmTime], 25);
}

TEST(DefaultModuleImage, BrokenImagesAreRecognisedAsSuch) {
    ModuleImage wrongId = buildDefaultModuleImage();
    wrongId[41] = '1';
    ModuleImage cleared{};
    ModuleImage shortChain = buildDefaultModuleImage();
    // The last record's data is at 2622, so its header starts at 2603. Zeroing that byte drops the
    // record, and (2603 + 63) / 64 is still 41.
    shortChain[2603] = 0; // chain now ends in block 40 still: still valid
    ModuleImage endsEarly = buildDefaultModuleImage();
    endsEarly[findRecordData(endsEarly, "REL1_ACT") - 19] = 0; // chain ends in block 36
    EXPECT_FALSE(programAcceptsImage(wrongId));
    EXPECT_FALSE(programAcceptsImage(cleared));
    EXPECT_TRUE(programAcceptsImage(shortChain));
    EXPECT_FALSE(programAcceptsImage(endsEarly));
    EXPECT_EQ(findRecordData(cleared, "ZONE_CIRCUIT"), -1);
    // The lookup is case-sensitive.
    EXPECT_EQ(findRecordData(buildDefaultModuleImage(), "zone_circuit"), -1);
}

TEST(DefaultModuleImage, BlockAccessCoversExactlyTheImage) {
    ModuleImage image = buildDefaultModuleImage();
    MemoryBlock block;
    block.fill(0xA5);
    setImageBlock(image, 41, block);
    EXPECT_EQ(imageBlock(image, 41), block);
    EXPECT_EQ(image[2624], 0xA5);
    const ModuleImage before = image;
    // Only blocks 0 to 41 exist. Writes outside that range change nothing, and a read there gives
    // a zeroed block.
    setImageBlock(image, 42, block);
    setImageBlock(image, -1, block);
    EXPECT_EQ(image, before);
    EXPECT_EQ(imageBlock(image, 42), MemoryBlock{});
}

} // namespace
} // namespace zalvo::sim
