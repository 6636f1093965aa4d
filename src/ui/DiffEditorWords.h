#pragma once

#include <ParameterDiff.h>

class QWidget;

namespace zalvo {

class Texts;

// A difference as the editor shows it, in the language the editor is in: the parameter by the
// editor's own label, the element by its row or column label (the zone, the event, the phone
// number), and a value with a choice, a check box or a unit in the editor's words. `editor` is
// the window that holds the editor's controls; a label it lacks leaves the listing's word.
ParameterDifference inEditorWords(const ParameterDifference& difference, const QWidget& editor,
                                  const Texts& texts);

} // namespace zalvo
