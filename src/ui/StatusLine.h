#pragma once

#include <QPointer>

#include <ModuleTransfer.h>
#include <Scheduler.h>

#include <QList>
#include <QString>
#include <QTime>

class QLabel;

namespace zalvo {

class Texts;

// One argument of a status message: a catalogue text (read in the language of the moment) or
// a literal (a number, a file name, the module's type).
struct StatusArgument {
    const char* id = nullptr;
    QString literal;
    static StatusArgument text(const char* catalogueId) { return {catalogueId, {}}; }
    static StatusArgument value(QString literal) { return {nullptr, std::move(literal)}; }
    bool operator==(const StatusArgument& other) const;
};

// What the status line says: a catalogue text with up to two arguments, kept as identifiers so
// that a language switch shows the same message in the new language. No id: nothing to say.
struct StatusMessage {
    const char* id = nullptr;
    QList<StatusArgument> arguments;
    bool isEmpty() const { return id == nullptr; }
    QString render(const Texts& texts) const;
    bool operator==(const StatusMessage& other) const;
};

// Where the link stands, for telling why a transfer ended without an answer.
struct LinkFacts {
    bool ipMode = false;
    bool usbConnected = false;
    bool sessionConnected = false;
};

enum class TransferKind { Read, Write, Compare };

// The reason a module did not answer: unplugged (USB), the relay session gone (IP), or silence.
const char* noAnswerReason(const LinkFacts& link);

// The status line after a transfer that took `duration`. A differing compare is told with
// the number of differing parameters (differingCompare) once the list is made.
StatusMessage transferStatus(TransferKind kind, ModuleTransfer::Outcome outcome,
                             const LinkFacts& link, Millis duration);
StatusMessage differingCompare(int differences);
// A differing compare whose remaining blocks could not be read for the list.
StatusMessage differingCompareWithoutList(ModuleTransfer::Outcome restOutcome,
                                          const LinkFacts& link);

// The link's state as the link picture shows it (ConnectionView's icon numbers): nothing found,
// connecting, identifying, or the identified module.
StatusMessage linkStatus(int usbIcon, const LinkFacts& link, const QString& moduleText);

// The status line at the bottom of the main window. It tells the outcome of the user's last
// action, stamped with the time it ended, and changes of the link's state; whichever came last
// is shown.
class StatusLine {
public:
    StatusLine(QLabel* panel, const Texts& texts);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void showResult(StatusMessage message);
    // Shown only when the state differs from the last one told, so that the link's periodic
    // checks do not wipe out an action's outcome.
    void showLinkState(StatusMessage message);
    // The message shown, in the active language.
    void retranslate();
    // A line longer than the panel ends in an ellipsis; the whole line is the panel's tip.

    const StatusMessage& shown() const { return shown_; }
    QString text() const;

private:
    void draw();

    void fit();

    QLabel* panel_;
    const Texts& texts_;
    QString line_;
    QPointer<QObject> resizeWatch_;
    StatusMessage shown_;
    bool shownIsResult_ = false;
    QTime shownAt_;
    StatusMessage linkState_;
};

} // namespace zalvo
