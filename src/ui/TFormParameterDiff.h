#pragma once

#include "DesignedWindow.h"
#include "ui_TFormParameterDiff.h"

#include <ParameterDiff.h>

#include <vector>

namespace zalvo {

class Texts;

// The parameters the editor (or the opened file) and the module hold differently, listed after
// a compare that found a difference: one row a differing element with both values, in the
// words of the parameter listing. Its caption and column headers come from the text catalogue,
// read in the language of the moment.
class TFormParameterDiff final : public DesignedWindow<Ui::TFormParameterDiff> {
    Q_OBJECT
public:
    explicit TFormParameterDiff(const Texts& texts, QWidget* parent = nullptr);

    // Fills the table and shows the window (or brings it forward).
    void showDifferences(const std::vector<ParameterDifference>& differences);
    // The language changed: the caption and the headers follow.
    void retranslate();

    enum Column { Parameter, Element, EditorValue, ModuleValue };

private:
    const Texts& texts_;
};

} // namespace zalvo
