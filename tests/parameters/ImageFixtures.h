#pragma once

#include <ParameterImage.h>

namespace zalvo::test {

// The values of the editor at start-up: ALARMTIME 5, the default Contact ID codes, everything
// else 0 or empty.
ImageValues startUpValues();

// The start-up image built the way the editor builds one: BeginImage, AddBlock and filling in
// place (the one-element records through AddByteRecord, AddFlagRecord and AddWordRecord), the
// texts through PutRecordHeader and PutText, PadImage.
void buildLikeEditor(ParameterImage& image);

// The emulator's factory-fresh module image.
ParameterImage defaultImage();

} // namespace zalvo::test
