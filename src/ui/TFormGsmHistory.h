#pragma once

#include "DesignedWindow.h"
#include "ui_TFormGsmHistory.h"

#include <QComboBox>

namespace zalvo {

class GsmHistory;
class Texts;

// The GSM level history window: opened with a click on the status tab's GSM bar, it plots the
// session's levels and follows each new status while it is open; the span shown is everything,
// the last hour or the last ten minutes (placing an antenna takes minutes). Its caption, span
// choices and axis texts come from the text catalogue, read in the language of the moment.
class TFormGsmHistory final : public DesignedWindow<Ui::TFormGsmHistory> {
    Q_OBJECT
public:
    TFormGsmHistory(const GsmHistory& history, const Texts& texts, QWidget* parent = nullptr);

    // Shows the window (or brings it forward) with the newest levels.
    void showHistory();
    // The language changed: the caption and the axes follow.
    void retranslate();
    QComboBox* rangeBox() const { return cmbGsmRange_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const Texts& texts_;
    QComboBox* cmbGsmRange_ = nullptr;
};

} // namespace zalvo
