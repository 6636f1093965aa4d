#pragma once

#include <ParameterDiff.h>

#include <QString>

#include <optional>
#include <vector>

namespace zalvo {

// The differences of two images for the terminal: which side is which, one line a differing
// element in show's layout ("ZONE_DELAY_IN    zone 2: A 10 s | B 30 s (entry delay)") and a
// count. Values from files and modules have their control characters escaped.
QString differenceReport(const std::vector<ParameterDifference>& differences, const QString& nameA,
                         const QString& nameB);

// A dry run's lines for one module: "NAME (TEMPLATE, line N):" then, indented, every parameter
// it gets otherwise than the template, in the words of differenceReport ("A" the template, "B"
// the module), or "nothing differs from the template".
QString dryRunListing(const QString& module, const ParameterImage& templateImage,
                      const ParameterImage& moduleImage);

// The differences named and valued as the parameter editor shows them in the language of the
// code (hu, en, sk or ro); nullopt for another code.
std::optional<std::vector<ParameterDifference>>
inEditorLanguage(const std::vector<ParameterDifference>& differences, const QString& code);

struct CtlContext;

// What `diff` prints for two images and its exit status: "A and B are equal" (0), or the
// differences in the listing's words or, with --language, the editor's (1); an error (2).
int printImageDifferences(const CtlContext& c, const ParameterImage& a, const ParameterImage& b,
                          const QString& nameA, const QString& nameB);

} // namespace zalvo
