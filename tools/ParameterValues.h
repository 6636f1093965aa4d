#pragma once

#include <ParameterImage.h>

#include <QString>

#include <optional>

namespace zalvo {

// Sets one parameter of `image` from a text, the parameter named as `export --json` names its
// record, with the element counted from 1 where the record has several ("CTID_ACCOUNT",
// "PHONE_NUMBERS.1", "ZONE_DELAY_IN.3"). Numbers are whole numbers, the other values texts,
// each checked as an imported JSON file is. On failure `image` is untouched and the reason is
// returned ("no parameter of that name", "300 is outside 0..254 s", ...). A number may also be
// given by the words `show` prints for it ("yes", "no", a choice's text). When the module keeps
// a text otherwise than given (it folds accented letters to plain ones), `changed` receives a
// note with the text as stored; it stays empty otherwise.
std::optional<QString> setParameterValue(ParameterImage& image, const QString& name,
                                         const QString& value, QString* changed = nullptr);

// Only whether `image` has a parameter `name` (and the index is in range): the reason if not.
std::optional<QString> checkParameterName(const ParameterImage& image, const QString& name);

} // namespace zalvo
