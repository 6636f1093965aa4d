/*
 * Connects the password entry and change windows to the password session. Confirmed input goes
 * through entryOk and changeOk to the session, which answers through the view methods: they open
 * the entry, close the change window or pass texts to the callbacks. The change button follows its
 * fields on each edit, while entryClosed_ tells the event filter whether it may pull the entry
 * window back to the front.
 */
#include "PasswordWindows.h"

#include <algorithm>

#include "SecondaryWindows.h"

#include <PasswordCommands.h>
#include <TextCatalogue.h>

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace zalvo {
namespace {

// Letters typed into the old-password field become capitals.
class UpperCaseValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // QLineEdit takes the changed input back as its text; the answer is Acceptable whatever was
    // typed, so no character is turned away here.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// Whether `layout` holds `widget`, directly or in a nested layout.
bool holds(QLayout* layout, QWidget* widget) {
    // QLayout::indexOf sees only the layout's own items, so nested layouts are searched one by one
    // below.
    if (layout->indexOf(widget) >= 0)
        return true;
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* inner = layout->itemAt(i)->layout(); inner && holds(inner, widget))
            return true;
    }
    return false;
}

// A line of explanation under `anchor`, in the window's layout: right below the anchor in a
// box, across the bottom of a grid.
QLabel* explanationBelow(QWidget* anchor, const QString& name) {
    QWidget* window = anchor->window();
    auto* label = new QLabel(window);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    label->hide();
    if (auto* box = qobject_cast<QBoxLayout*>(window->layout())) {
        // Positions count the box's own items, so an anchor inside a nested row is placed by that
        // row: if the row is item 2, the label becomes item 3.
        for (int i = 0; i < box->count(); ++i) {
            QLayoutItem* item = box->itemAt(i);
            if (item->widget() == anchor || (item->layout() && holds(item->layout(), anchor))) {
                box->insertWidget(i + 1, label);
                return label;
            }
        }
        box->addWidget(label);
    } else if (auto* grid = qobject_cast<QGridLayout*>(window->layout())) {
        // rowCount() is one past the last row: in a grid of 4 rows and 2 columns the label opens
        // row 4 and spans both columns.
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (window->layout()) {
        window->layout()->addWidget(label);
    }
    return label;
}

} // namespace

PasswordWindows::PasswordWindows(TPWForm& entry, TNewPW& change, PasswordSession& session,
                                 const Texts& texts, Scheduler& scheduler, QObject* parent)
    : QObject(parent), entry_(entry), change_(change), session_(session), texts_(texts),
      scheduler_(scheduler) {
    session_.setView(this);
    entry_.ui().PasswordIN->setMaxLength(PasswordSession::kEntryMaxLength);
    connect(entry_.ui().Button1, &QPushButton::clicked, this, &PasswordWindows::entryOk);
    connect(entry_.ui().PasswordIN, &QLineEdit::returnPressed, this, &PasswordWindows::entryOk);
    entry_.installEventFilter(this);
    refusedLine_ = explanationBelow(entry_.ui().PasswordIN, QStringLiteral("lbPWRefused"));

    auto& c = change_.ui();
    for (QLineEdit* field : {c.edOldpw, c.edMasterCode})
        field->setMaxLength(PasswordSession::kChangeMaxLength);
    // One digit more than a password holds, so that "OK" can say it is too long.
    for (QLineEdit* field : {c.PasswordChange1, c.PasswordChange})
        field->setMaxLength(PasswordSession::kChangeMaxLength + 1);
    c.edOldpw->setValidator(new UpperCaseValidator(c.edOldpw));
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    c.PasswordChange1->setValidator(new QRegularExpressionValidator(digits, c.PasswordChange1));
    c.PasswordChange->setValidator(new QRegularExpressionValidator(digits, c.PasswordChange));
    // updateChangeButton writes to changeRefusal_, which is created last, so no field's text may
    // change between this connection and the end of the constructor.
    for (QLineEdit* field : {c.edOldpw, c.PasswordChange1, c.PasswordChange})
        connect(field, &QLineEdit::textChanged, this, &PasswordWindows::updateChangeButton);
    connect(c.btNewPW, &QPushButton::clicked, this, &PasswordWindows::changeOk);
    change_.installEventFilter(this);
    changeRefusal_ = explanationBelow(c.PasswordChange, QStringLiteral("lbNewPWRefusal"));
}

bool PasswordWindows::entryVisible() const {
    return entry_.isVisible();
}

void PasswordWindows::showPasswordEntry() {
    entryClosed_ = false;
    entry_.setWindowTitle(texts_.text("lbTXT_PASSWORD"));
    entry_.ui().lbPW->setText(texts_.text("lbTXT_PW_CAPTION1"));
    // Asked again after the user gave one: that one was refused. The field starts empty
    // rather than showing the refused password's stars as if it still stood.
    if (passwordGiven_) {
        refusedLine_->setText(texts_.text("lbTXT_PW_REFUSED"));
        refusedLine_->show();
        entry_.ui().PasswordIN->clear();
    } else {
        refusedLine_->hide();
    }
    entry_.show();
    entry_.raise();
    entry_.activateWindow();
    entry_.ui().PasswordIN->setFocus();
}

void PasswordWindows::showPasswordEntryModal() {
    // Qt applies a change of modality when a window is shown, so it is set before the entry opens.
    // It is set back afterwards so that a later plain showPasswordEntry does not block the other
    // windows.
    entry_.setWindowModality(Qt::ApplicationModal);
    showPasswordEntry();
    // Modal through the program's one wait: timers and received data go on meanwhile.
    scheduler_.processUntil([this] { return !entry_.isVisible(); });
    entry_.setWindowModality(Qt::NonModal);
}

void PasswordWindows::entryOk() {
    session_.entryConfirmed(modulePasswordBytes(entry_.ui().PasswordIN->text()));
    passwordGiven_ = true;
    // Set before close(), so that the deactivation which closing brings does not make the event
    // filter raise the window again.
    entryClosed_ = true;
    entry_.close();
}

void PasswordWindows::showPasswordChange() {
    auto& c = change_.ui();
    change_.setWindowTitle(texts_.text("lbTXT_NEW_PW_Form_CAPTION"));
    c.lbPWo->setText(texts_.text("lbTXT_PW_CAPTION2"));
    c.lbPWn1->setText(texts_.text("lbTXT_PW_CAPTION3"));
    c.lbPWn2->setText(texts_.text("lbTXT_PW_CAPTION4"));
    // The fields may still hold earlier text and changeOk may have left the button disabled, so
    // the state is worked out afresh for each showing.
    updateChangeButton();
    change_.show();
    change_.raise();
    change_.activateWindow();
}

void PasswordWindows::updateChangeButton() {
    auto& c = change_.ui();
    const char* refusal = PasswordSession::changeRefusal(
        c.edOldpw->text(), c.PasswordChange1->text(), c.PasswordChange->text());
    c.btNewPW->setEnabled(refusal == nullptr);
    // Said under the fields and on the button itself.
    const QString why = refusal ? texts_.text(refusal) : QString();
    changeRefusal_->setText(why);
    changeRefusal_->setVisible(refusal != nullptr);
    c.btNewPW->setToolTip(why);
}

void PasswordWindows::changeOk() {
    auto& c = change_.ui();
    // On false the window stays as it is for another try. After true the button stays disabled
    // until an edit or the next showing runs updateChangeButton, so a second click cannot confirm
    // the same change again.
    if (!session_.changeConfirmed(c.edOldpw->text(), c.PasswordChange->text()))
        return;
    c.btNewPW->setEnabled(false);
}

void PasswordWindows::hidePasswordChange() {
    // edMasterCode, hidden from the user, takes over the new password before the window closes.
    change_.ui().edMasterCode->setText(change_.ui().PasswordChange->text());
    change_.close();
}

void PasswordWindows::showSystemMessage(const char* textId) {
    if (systemMessage)
        systemMessage(texts_.text(textId));
}

void PasswordWindows::showChangeButton() {
    if (changeButtonShown)
        changeButtonShown();
}

void PasswordWindows::showMessageBox(const char* textId) {
    // show() returns at once, so the session's call is not held up; the box blocks the change
    // window until answered and deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("GPRS Zalvo3"),
                                texts_.text(textId), QMessageBox::Ok, &change_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

bool PasswordWindows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &entry_ && event->type() == QEvent::WindowDeactivate && !entryClosed_ &&
        entry_.isVisible()) {
        // The entry window keeps the focus until it has been answered.
        QTimer::singleShot(0, &entry_, [this] {
            // Raising waits until the deactivation has been handled, and the state is tested again
            // because the window may have been answered in between.
            if (entry_.isVisible() && !entryClosed_) {
                entry_.raise();
                entry_.activateWindow();
            }
        });
    }
    // Covers a close that did not come through entryOk, so a pending raise is dropped then too.
    // The event itself still reaches the window.
    if (watched == &entry_ && event->type() == QEvent::Close)
        entryClosed_ = true;
    return QObject::eventFilter(watched, event);
}

} // namespace zalvo
