#include "TFormGsmHistory.h"

#include <GsmHistory.h>
#include <TextCatalogue.h>

namespace zalvo {

TFormGsmHistory::TFormGsmHistory(const GsmHistory& history, const Texts& texts, QWidget* parent)
    : DesignedWindow(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      texts_(texts) {
    ui().plotGsm->setSource(&history, &texts);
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
    ui().plotGsm->update();
}

void TFormGsmHistory::showEvent(QShowEvent* event) {
    retranslate();
    DesignedWindow::showEvent(event);
}

} // namespace zalvo
