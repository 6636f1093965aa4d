/*
 * Shows the GSM history plot with a box for choosing the span. The plot reads the history
 * directly; this window passes it the chosen range and asks for a repaint when the history
 * changes. The texts are fetched again on each show, so a language changed while the window was
 * hidden is picked up.
 */
#include "TFormGsmHistory.h"

#include <GsmHistory.h>
#include <TextCatalogue.h>

namespace zalvo {

TFormGsmHistory::TFormGsmHistory(const GsmHistory& history, const Texts& texts, QWidget* parent)
    : DesignedWindow(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      texts_(texts) {
    ui().plotGsm->setSource(&history, &texts);
    cmbGsmRange_ = new QComboBox(this);
    cmbGsmRange_->setObjectName(QStringLiteral("cmbGsmRange"));
    cmbGsmRange_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The three items must exist before retranslate, which sets texts by index and adds none. They
    // are added before the connection below, so the first selection does not reach the plot.
    cmbGsmRange_->addItems({QString(), QString(), QString()}); // texts by retranslate
    ui().layGsmHistory->insertWidget(0, cmbGsmRange_, 0, Qt::AlignLeft);
    connect(cmbGsmRange_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when nothing is selected, which is no range.
        if (index >= 0)
            ui().plotGsm->setRange(static_cast<GsmPlot::Range>(index));
    });
    // Redrawn only while shown; a hidden window catches up when it is shown again.
    connect(&history, &GsmHistory::changed, this, [this] {
        if (isVisible())
            ui().plotGsm->update();
    });
    retranslate();
}

void TFormGsmHistory::showHistory() {
    show();
    raise();
    activateWindow();
}

void TFormGsmHistory::retranslate() {
    setWindowTitle(texts_.text("lbTXT_GSM_HISTORY_CAPTION"));
    // In the order of GsmPlot::Range.
    const char* const ranges[] = {"lbTXT_GSM_HISTORY_RANGE_ALL", "lbTXT_GSM_HISTORY_RANGE_HOUR",
                                  "lbTXT_GSM_HISTORY_RANGE_10MIN"};
    // The index is both the item's place and the range value cast above, so the two orders must
    // match.
    for (int i = 0; i < 3; ++i)
        cmbGsmRange_->setItemText(i, texts_.text(ranges[i]));
    ui().plotGsm->update();
}

void TFormGsmHistory::showEvent(QShowEvent* event) {
    retranslate();
    DesignedWindow::showEvent(event);
}

} // namespace zalvo
