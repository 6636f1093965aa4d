#pragma once

#include "DesignedWindow.h"
#include "ui_TFormSiteName.h"

namespace zalvo {

// Asks once for the site name of a module the site book does not know yet. Not modal: the
// transfer that met the module has ended and is recorded already; a name given later joins
// the record, and Cancel (or closing the window) leaves the module under its account alone.
class TFormSiteName final : public DesignedWindow<Ui::TFormSiteName> {
    Q_OBJECT
public:
    explicit TFormSiteName(QWidget* parent = nullptr);

    // Shows the question for the module of `account`; `moduleLine` says which module it is.
    void ask(const QString& account, const QString& moduleLine);
    const QString& account() const { return account_; }

signals:
    // OK with a name (white space around it dropped).
    void named(const QString& account, const QString& siteName);
    // Cancel, Escape, the close box, or OK without a name.
    void declined(const QString& account);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void answer(bool ok);

    QString account_;
    bool answered_ = true;
};

} // namespace zalvo
