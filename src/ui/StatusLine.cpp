/*
 * Chooses the message for a transfer's outcome or the link's state and shows it in a label. The
 * free functions build StatusMessages from catalogue identifiers, and StatusLine keeps the last
 * one and renders it in draw(), so a language switch needs only another draw(). The finished text
 * is held whole in line_, while fit() puts as much of it on the panel as there is room for. The
 * panel must outlive any call that draws.
 */
#include "StatusLine.h"

#include <ConnectionManager.h>
#include <TextCatalogue.h>

#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <cstring>
#include <functional>

namespace zalvo {
namespace {

// Compares the characters, since equal literals may lie at different addresses; null equals only
// null.
bool sameId(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

const char* actionText(TransferKind kind) {
    switch (kind) {
    case TransferKind::Read:
        return "lbTXT_ACTION_READ";
    case TransferKind::Write:
        return "lbTXT_ACTION_WRITE";
    case TransferKind::Compare:
        return "lbTXT_ACTION_COMPARE";
    }
    return "lbTXT_ACTION_READ";
}

// The reason is a catalogue identifier too, so it changes language along with the rest of the
// line.
StatusMessage failed(TransferKind kind, const char* reason) {
    return {"lbTXT_STATUS_FAILED",
            {StatusArgument::text(actionText(kind)), StatusArgument::text(reason)}};
}

} // namespace

bool StatusArgument::operator==(const StatusArgument& other) const {
    return sameId(id, other.id) && literal == other.literal;
}

bool StatusMessage::operator==(const StatusMessage& other) const {
    return sameId(id, other.id) && arguments == other.arguments;
}

// Arguments beyond the second are ignored.
QString StatusMessage::render(const Texts& texts) const {
    if (isEmpty())
        return {};
    QStringList values;
    for (const StatusArgument& a : arguments)
        values << (a.id ? texts.text(a.id) : a.literal);
    const QString format = texts.text(id);
    // All places at once: a file name holding "%2" stays as it is.
    switch (values.size()) {
    case 0:
        return format;
    case 1:
        return format.arg(values[0]);
    default:
        return format.arg(values[0], values[1]);
    }
}

const char* noAnswerReason(const LinkFacts& link) {
    if (link.ipMode)
        return link.sessionConnected ? "lbTXT_REASON_NO_ANSWER" : "lbTXT_REASON_SESSION_LOST";
    return link.usbConnected ? "lbTXT_REASON_NO_ANSWER" : "lbTXT_REASON_MODULE_REMOVED";
}

StatusMessage transferStatus(TransferKind kind, ModuleTransfer::Outcome outcome,
                             const LinkFacts& link, Millis duration) {
    using Outcome = ModuleTransfer::Outcome;
    const StatusArgument action = StatusArgument::text(actionText(kind));
    // Rounds to whole seconds: 1499 ms gives 1 and 1500 ms gives 2. A negative duration counts as
    // 0.
    const StatusArgument seconds =
        StatusArgument::value(QString::number((std::max<Millis>(duration, 0) + 500) / 1000));
    switch (outcome) {
    case Outcome::Done:
        if (kind == TransferKind::Write)
            return {"lbTXT_STATUS_WRITE_DONE", {action, seconds}};
        if (kind == TransferKind::Compare)
            return {"lbTXT_STATUS_COMPARE_SAME", {action, seconds}};
        return {"lbTXT_STATUS_DONE", {action, seconds}};
    case Outcome::Stopped:
    case Outcome::Declined:
        return {"lbTXT_STATUS_STOPPED", {action}};
    case Outcome::NoData:
        return failed(kind, "lbTXT_REASON_NO_DATA");
    case Outcome::NoLink:
        return failed(kind, "lbTXT_REASON_NO_LINK");
    case Outcome::Mismatch:
        return failed(kind, "lbTXT_REASON_MISMATCH");
    case Outcome::NoConnection:
    case Outcome::Failed:
        return failed(kind, noAnswerReason(link));
    // The number of differences is not known here, so the message gives the link's state as the
    // reason for having no list.
    case Outcome::Different:
        return {"lbTXT_STATUS_COMPARE_DIFFERENT_NO_LIST",
                {action, StatusArgument::text(noAnswerReason(link))}};
    }
    return {};
}

StatusMessage differingCompare(int differences) {
    return {"lbTXT_STATUS_COMPARE_DIFFERENT",
            {StatusArgument::text(actionText(TransferKind::Compare)),
             StatusArgument::value(QString::number(differences))}};
}

// Tells a stop by the user apart from a link that gave no answer, as noAnswerReason() knows
// nothing of stops.
StatusMessage differingCompareWithoutList(ModuleTransfer::Outcome restOutcome,
                                          const LinkFacts& link) {
    const char* reason =
        restOutcome == ModuleTransfer::Outcome::Stopped ? "lbTXT_USER_BREAK" : noAnswerReason(link);
    return {
        "lbTXT_STATUS_COMPARE_DIFFERENT_NO_LIST",
        {StatusArgument::text(actionText(TransferKind::Compare)), StatusArgument::text(reason)}};
}

StatusMessage linkStatus(int usbIcon, const LinkFacts& link, const QString& moduleText) {
    switch (usbIcon) {
    case ConnectionView::IconOk:
        // The link can be up before the module's text is known; until then the line still tells of
        // identification.
        if (moduleText.isEmpty())
            return {"lbTXT_IDENTIFICATION", {}};
        return {"lbTXT_STATUS_MODULE_CONNECTED", {StatusArgument::value(moduleText)}};
    case ConnectionView::IconSearching:
        if (link.ipMode && !link.sessionConnected)
            return {"lbTXT_CONNECTING_TO_SERVER", {}};
        return {"lbTXT_IDENTIFICATION", {}};
    default:
        if (!link.ipMode)
            return {"lbTXT_STATUS_NO_MODULE", {}};
        return {link.sessionConnected ? "lbTXT_NOT_RESPONDING_ONLY" : "lbTXT_STATUS_NO_SERVER", {}};
    }
}

namespace {

// Calls back when the panel changes size or face, to fit the line again.
class ResizeWatch : public QObject {
public:
    // Being the panel's child, the watch is deleted with it, which is why StatusLine holds it in a
    // QPointer.
    ResizeWatch(QWidget* watched, std::function<void()> changed)
        : QObject(watched), changed_(std::move(changed)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            changed_();
        // The event is only observed; returning true would keep it from the label.
        return false;
    }

private:
    std::function<void()> changed_;
};

} // namespace

StatusLine::StatusLine(QLabel* panel, const Texts& texts)
    : panel_(panel), texts_(texts), resizeWatch_(new ResizeWatch(panel, [this] { fit(); })) {
    line_ = panel->text();
}

// The watch calls fit() on this object, so it must not outlive it. If the panel went first, the
// pointer is null and the delete does nothing.
StatusLine::~StatusLine() {
    delete resizeWatch_.data();
}

void StatusLine::showResult(StatusMessage message) {
    shown_ = std::move(message);
    shownIsResult_ = true;
    shownAt_ = QTime::currentTime();
    draw();
}

void StatusLine::showLinkState(StatusMessage message) {
    // Compared with the last link state, not with the message shown: after "connected" and then a
    // read's result, another "connected" returns here and the result stays.
    if (message == linkState_)
        return;
    // A copy, because the next line moves the message away.
    linkState_ = message;
    shown_ = std::move(message);
    shownIsResult_ = false;
    draw();
}

void StatusLine::retranslate() {
    draw();
}

QString StatusLine::text() const {
    return line_;
}

void StatusLine::draw() {
    if (shown_.isEmpty()) {
        line_ = QStringLiteral("   -   ");
        fit();
        return;
    }
    QString line = shown_.render(texts_);
    // The line keeps one line: the module's texts and file errors may hold line ends.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // Pairs were replaced first, so "\r\n" leaves one space and not two.
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    // Uses the time kept by showResult(), so a redraw in another language does not change the
    // stamp.
    if (shownIsResult_)
        line = shownAt_.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + line;
    line_ = line;
    fit();
}

// Shortens line_ and not the panel's present text, so a panel that grows again gets the lost words
// back. With a contents width of 200, margin 2 and indent 4 the room is 192.
void StatusLine::fit() {
    const int room = panel_->contentsRect().width() - 2 * panel_->margin() - panel_->indent();
    const QString shown = panel_->fontMetrics().elidedText(line_, Qt::ElideRight, room);
    panel_->setText(shown);
    // The tip appears only when something was cut off, and is cleared once the line fits.
    panel_->setToolTip(shown == line_ ? QString() : line_);
}

} // namespace zalvo
