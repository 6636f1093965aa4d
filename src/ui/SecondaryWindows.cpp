#include "SecondaryWindows.h"

#include <QCloseEvent>

namespace zalvo {

TFormDialog::TFormDialog(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    ui().Label1->setAlignment(Qt::AlignCenter);
    connect(ui().btnYes, &QPushButton::clicked, this, [this] {
        yes_ = true;
        answered_ = true;
        hide();
    });
    connect(ui().btnNo, &QPushButton::clicked, this, [this] {
        yes_ = false;
        answered_ = true;
        hide();
    });
}

bool TFormDialog::ask(Scheduler& scheduler, const QPoint& topLeft) {
    answered_ = false;
    yes_ = false;
    setWindowModality(Qt::ApplicationModal);
    move(topLeft);
    show();
    raise();
    activateWindow();
    scheduler.processUntil([this] { return answered_ || !isVisible(); });
    hide();
    return yes_;
}

void TFormDialog::closeEvent(QCloseEvent* event) {
    answered_ = true;
    QWidget::closeEvent(event);
}

TFormDetails::TFormDetails(QWidget* parent) : DesignedWindow(parent, Qt::Window) {}

TPWForm::TPWForm(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}

TNewPW::TNewPW(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    ui().edMasterCode->hide();
}

TFormOnOffMode::TFormOnOffMode(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

TEListInfoForm::TEListInfoForm(QWidget* parent)
    : DesignedWindow(parent, Qt::ToolTip | Qt::FramelessWindowHint) {}

TFormUpdate::TFormUpdate(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

TGPRS::TGPRS(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TGPRS"));
}

} // namespace zalvo
