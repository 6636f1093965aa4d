#pragma once

#include "DesignedWindow.h"
#include "ui_TFormParameterDiff.h"

#include <ParameterDiff.h>

#include <QLabel>

#include <functional>

#include <vector>

namespace zalvo {

class Texts;

// The parameters the editor (or the opened file) and the module hold differently, listed after
// a compare that found a difference: one row a differing element with both values, in the
// editor's words. Each column is as wide as its texts (the window grows to show them where the
// screen has the room); a cell still too narrow ends in "…" and shows its whole text as tip. Its
// caption and column headers come from the text catalogue, read in the language of the moment.
class TFormParameterDiff final : public DesignedWindow<Ui::TFormParameterDiff> {
    Q_OBJECT
public:
    explicit TFormParameterDiff(const Texts& texts, QWidget* parent = nullptr);

    // How a row reads: the differences as the editor names them, in its language of the
    // moment. Without one, the rows read as the parameter listing does.
    using Wording = std::function<ParameterDifference(const ParameterDifference&)>;
    void setWording(Wording wording);

    // Fills the table and shows the window (or brings it forward).
    void showDifferences(const std::vector<ParameterDifference>& differences);
    // A later compare that listed nothing: the rows go, and the line under them says why (a
    // catalogue text), so the window never shows a list that no longer holds.
    void showNoList(const char* reasonId);
    // The line under the table: how many parameters differ, or why nothing is listed.
    QLabel* stateLine() const { return lbDiffState_; }
    // The language changed: the caption and the headers follow.
    void retranslate();

    enum Column { Parameter, Element, EditorValue, ModuleValue };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showWindow();
    void fillRows();
    void fitColumns();
    void fillLastColumn();

    const Texts& texts_;
    QLabel* lbDiffState_ = nullptr;
    // What the line says, kept so that it follows the language: a reason, or the count.
    const char* reasonId_ = nullptr;
    int count_ = 0;
    std::vector<ParameterDifference> differences_;
    Wording wording_;
    // What each column's texts need, as last measured.
    std::vector<int> contentWidths_;
};

} // namespace zalvo
