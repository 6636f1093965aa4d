/*
 * Shows a text in a window sized around it. A message goes from showMessage to layOut, directly
 * when the window is already visible and through showEvent otherwise. layOut measures the text,
 * has MessageLayout compute the geometry from it and the main window's frame, and applies the
 * result. Closing restores the design geometry, since layOut feeds the current width and button
 * position into its next computation.
 */
#include "TMessageForm.h"

#include "FocusKeeper.h"

#include "ui_TMessageForm.h"

#include <MessageLayout.h>

#include <QCloseEvent>
#include <QTimer>

namespace zalvo {

TMessageForm::TMessageForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TMessageForm>()) {
    ui_->setupUi(this);
    setOuterSize(MessageLayout::kDesignWidth, 120);
    connect(ui_->btnOK, &QPushButton::clicked, this, &QWidget::close);
    FocusKeepers::watch(this);
}

// Defined here, where Ui::TMessageForm is complete, because unique_ptr needs that to delete it.
TMessageForm::~TMessageForm() = default;

QString TMessageForm::messageText() const {
    return ui_->lbMessageText->text();
}

void TMessageForm::showMessage(const QString& text) {
    // The catalogue's texts break lines with CR, LF or both.
    QString shown = text;
    // CR LF goes first; otherwise each pair would become two line feeds and layOut would count an
    // extra line.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    ui_->lbMessageText->setText(shown);
    if (isVisible())
        layOut();
    show();
    raise();
    activateWindow();
}

void TMessageForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layOut();
}

void TMessageForm::layOut() {
    closeInProgress_ = false;
    QLabel* label = ui_->lbMessageText;
    const int lines = static_cast<int>(label->text().count(u'\n')) + 1;
    const int textWidth =
        label->fontMetrics().boundingRect(QRect(0, 0, 4000, 4000), 0, label->text()).width();
    const int lineHeight = std::max(MessageLayout::kLineHeight, label->fontMetrics().height());
    const QRect main = mainWindow_ ? mainWindow_->frameGeometry() : QRect(0, 0, width(), height());
    const int outerWidth = width() + kDesignFrame.left() + kDesignFrame.right();
    // The computation gets the text height in design line heights; a taller font's surplus is
    // added afterwards. With 3 lines and a surplus of 4, the window grows by 12 and the button
    // moves down by 8.
    const MessageLayout layout =
        MessageLayout::compute(outerWidth, textWidth, lines * MessageLayout::kLineHeight,
                               ui_->btnOK->width(), main, ui_->btnOK->x());
    label->setGeometry(layout.labelLeft, label->y(), textWidth, lines * lineHeight);
    setOuterSize(layout.windowWidth,
                 layout.windowHeight + (lines * (lineHeight - MessageLayout::kLineHeight)));
    ui_->btnOK->move(layout.buttonLeft,
                     layout.buttonTop + (lines - 1) * (lineHeight - MessageLayout::kLineHeight));
    move(layout.windowLeft, layout.windowTop);
}

void TMessageForm::setOuterSize(int width, int height) {
    const QMargins frame = kDesignFrame;
    setFixedSize(width - frame.left() - frame.right(), height - frame.top() - frame.bottom());
}

void TMessageForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    takeFocusBack(this, event, closeInProgress_);
}

void TMessageForm::closeEvent(QCloseEvent* event) {
    setOuterSize(MessageLayout::kDesignWidth, 120);
    ui_->btnOK->move(MessageLayout::kDesignButtonLeft, 45);
    ui_->lbMessageText->move(MessageLayout::kDesignLabelLeft, ui_->lbMessageText->y());
    // Set before the base handler, so that a change event during closing reaches takeFocusBack
    // with the flag already true; layOut clears it.
    closeInProgress_ = true;
    QWidget::closeEvent(event);
}

} // namespace zalvo
