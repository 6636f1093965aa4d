// commission: identity, signal survey, configuration and a reporting test that proves the alarm
// reaches the monitoring stations, with a handover report to sign.

#include "BenchValues.h"
#include "BookRecording.h"
#include "CtlCommands.h"
#include "DiffReport.h"
#include "SessionTransferLink.h"

#include <CommissionBook.h>
#include <CommissionRun.h>
#include <ContactIdMeanings.h>
#include <HandoverReport.h>
#include <LinkCore.h>
#include <ModuleTransfer.h>
#include <ParameterFile.h>
#include <QuietTransferView.h>
#include <StatusRules.h>
#include <TerminationSignals.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace zalvo {
namespace {

using namespace commission;

// Counted from 1 and tied to --values: readCommissionOptions refuses one without the other, and
// prepare checks the upper bound once the file has been read.
const QCommandLineOption kRow(QStringLiteral("row"),
                              QStringLiteral("commission: the row of --values for this module "
                                             "(1 = the first module)."),
                              QStringLiteral("N"));
// The default is a text that goes through the same range check as a typed value, so it has to stay
// within 1 to 3600. The same holds for kWait.
const QCommandLineOption kSurvey(QStringLiteral("survey"),
                                 QStringLiteral("commission: how long the signal survey listens "
                                                "at each antenna position (default 60)."),
                                 QStringLiteral("SECONDS"), QStringLiteral("60"));
const QCommandLineOption kPosition(QStringLiteral("position"),
                                   QStringLiteral("commission: an antenna position to survey "
                                                  "(give it once for each; Enter confirms each)."),
                                   QStringLiteral("NAME"));
// The default stands only in the help text. The option itself has no default value; prepare puts
// in kWeakGsmLevel when no level was given.
const QCommandLineOption kMinLevel(QStringLiteral("min-level"),
                                   QStringLiteral("commission: the GSM level below which the "
                                                  "signal counts as weak (default %1).")
                                       .arg(kWeakGsmLevel),
                                   QStringLiteral("N"));
const QCommandLineOption kWait(QStringLiteral("wait"),
                               QStringLiteral("commission: how long to wait for the test report's "
                                              "outcome on every channel (default 180)."),
                               QStringLiteral("SECONDS"), QStringLiteral("180"));

// Prompts and progress on stderr; the outcome lines on stdout.
void say(const QString& text) {
    std::fprintf(stderr, "%s\n", escapeControls(text, Lines::Escaped).toLocal8Bit().constData());
    std::fflush(stderr);
}

QString stepName(CommissionStep step) {
    switch (step) {
    case CommissionStep::Identity:
        return QStringLiteral("identity");
    case CommissionStep::Survey:
        return QStringLiteral("survey");
    case CommissionStep::Configuration:
        return QStringLiteral("configuration");
    case CommissionStep::ReportingTest:
        return QStringLiteral("reporting test");
    }
    return {};
}

// The installer at the terminal: Enter confirms an antenna position. Standard input is watched
// through the event loop, so the link goes on (statuses, the relay's keep-alives) meanwhile; at
// its end (a script gave no more lines) the positions follow each other without a pause.
class TerminalHost final : public CommissionHost {
public:
    // Keeps a reference to the session, which therefore has to outlive the host.
    TerminalHost(CtlSession& session, const QString& language)
        : session_(session), language_(language) {}

    bool linkLost() const override { return session_.deviceLost(); }
    bool stopRequested() const override { return stop_; }
    // Only sets a flag, which the wait in confirmPosition checks. It is never cleared, so after
    // one request each later position is refused too.
    void requestStop() { stop_ = true; }

    // True means go on with this position, after Enter or at the end of the input; false means a
    // stop request or a lost link.
    bool confirmPosition(const QString& position) override {
        say(QStringLiteral("Put the antenna at position \"%1\", then press Enter.").arg(position));
        if (inputEnded_)
            return !stop_;
        bool confirmed = false;
        QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            char c = 0;
            // Reads one byte at a time and stops right after the newline, so lines typed or piped
            // ahead stay unread for the next positions. Two piped newlines confirm two positions,
            // one in each call; a buffered read could swallow both in the first.
            for (;;) {
                const ssize_t n = ::read(STDIN_FILENO, &c, 1);
                // End of input and a read error are treated alike: this position counts as
                // confirmed and later calls do not wait. The notifier is switched off because a
                // descriptor at its end stays readable and would keep firing.
                if (n <= 0) {
                    inputEnded_ = true;
                    confirmed = true;
                    notifier.setEnabled(false);
                    return;
                }
                if (c == '\n') {
                    confirmed = true;
                    return;
                }
            }
        });
        session_.scheduler().processUntil([&] { return confirmed || stop_ || linkLost(); });
        // Checked again because Enter and a stop request or a lost link can come in the same wait;
        // the stop and the lost link then win over the confirmation.
        return confirmed && !stop_ && !linkLost();
    }
    void stepStarted(CommissionStep step, const QString& detail) override {
        say(stepName(step) +
            (detail.isEmpty() ? QStringLiteral("...") : QStringLiteral(" (%1)...").arg(detail)));
    }
    void stepFinished(CommissionStep step, bool ok, const QString& summary) override {
        // The test's summary is the result of the command, so it is printed as an outcome whether
        // the test passed or not, and without a step name. The other steps print an outcome line
        // only on success and send a failure to stderr.
        if (step == CommissionStep::ReportingTest) {
            ctlPrint(escapeControls(summary));
            return;
        }
        const QString line = stepName(step) + QStringLiteral(": ") + summary;
        if (ok)
            ctlPrint(escapeControls(line, Lines::Escaped));
        else
            say(line);
    }
    std::vector<ParameterDifference>
    worded(const std::vector<ParameterDifference>& differences) override {
        // When no wording in the chosen language can be had, the differences are returned as they
        // came, so none is lost.
        auto inWords = inEditorLanguage(differences, language_);
        return inWords ? std::move(*inWords) : differences;
    }

private:
    CtlSession& session_;
    QString language_;
    bool stop_ = false;
    bool inputEnded_ = false;
};

// The template and the row of values, read before the module is asked.
std::variant<CommissionPlan, QString> prepare(const CtlContext& c) {
    // Called twice, by checkUsage and again by commissionCommand, so it has to stay free of
    // lasting effects. It works from the options and files alone and returns either the plan or
    // the text of the first problem.
    CommissionPlan plan;
    const CtlCommissionOptions& o = c.commission;
    plan.positions = o.positions;
    plan.survey = o.survey;
    // A negative level means that none was given; 0 is a level the user may ask for and is kept.
    plan.minLevel = o.minLevel < 0 ? kWeakGsmLevel : o.minLevel;
    plan.test.wait = o.wait;
    // Without a template the plan carries no configuration of its own, just the survey and test
    // settings. Values would have nothing to be set in, so they are refused.
    if (c.args.isEmpty()) {
        if (!o.values.isEmpty())
            return QStringLiteral("--values needs a TEMPLATE.GZD to set them in");
        return plan;
    }
    const QString path = c.args.first();
    const auto opened = ParameterFile::readImageFile(path, plan.templateImage, {});
    if (opened.outcome == ParameterFile::Outcome::Declined)
        return QStringLiteral("%1 is not a parameter file of this module type").arg(path);
    if (opened.outcome != ParameterFile::Outcome::Done)
        return opened.error.isEmpty() ? QStringLiteral("%1 cannot be read").arg(path)
                                      : opened.error;
    plan.configurationName = QFileInfo(path).fileName();
    // A copy, so that the row's bytes loaded below leave plan.templateImage as it was read; the
    // plan carries both.
    ParameterImage configuration = plan.templateImage;
    if (!o.values.isEmpty()) {
        auto read = readBenchValues(o.values, plan.templateImage);
        if (const QString* problem = std::get_if<QString>(&read))
            return *problem;
        const BenchValues values = std::get<BenchValues>(std::move(read));
        const int rows = static_cast<int>(values.rows.size());
        // The number of rows is known only now, so the upper bound is checked here. With 3 rows,
        // --row 3 takes index 2 and --row 4 is refused; a file without rows refuses any number.
        if (o.row < 1 || o.row > rows)
            return QStringLiteral("--row %1, but %2 has %3 rows")
                .arg(o.row)
                .arg(o.values)
                .arg(rows);
        const BenchRow& row = values.rows[static_cast<std::size_t>(o.row - 1)];
        configuration.loadBytes(row.image);
        // The name tells which row went in: by its label if it has one, else by file and number,
        // as in "base.GZD + list.csv row 2".
        if (!row.values.label.isEmpty())
            plan.configurationName += QStringLiteral(" + %1").arg(row.values.label);
        else
            plan.configurationName +=
                QStringLiteral(" + %1 row %2").arg(QFileInfo(o.values).fileName()).arg(o.row);
    }
    plan.configuration = configuration;
    return plan;
}

// Where the configuration that was written (or read) is kept beside the report: REPORT.GZD.
QString configurationFileOf(const QString& report) {
    // completeBaseName drops just the last extension, so "out/shop.1.pdf" gives "out/shop.1.GZD"
    // in the same directory.
    const QFileInfo info(report);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".GZD"));
}

// The site and the customer the book knows for the module (by its Contact ID account, the relay
// serial or --site); --site names the site of a module the book does not know yet. A book that
// cannot be read leaves them empty: the recording after the run says why.
void siteFromBook(const CtlContext& c, const QString& account, CommissionRecord& record) {
    if (c.book.disabled)
        return;
    // Set before the book is asked, so --site stays in the record when any of the returns below is
    // taken.
    record.site = c.book.site.trimmed();
    const ModuleFacts facts = ctlModuleFacts(c, account);
    if (facts.account.isEmpty() && facts.relaySerial().isEmpty())
        return;
    auto book = openCtlBook(c, true);
    if (!book)
        return;
    const auto found = book.value()->moduleFor(facts);
    if (!found || !found.value())
        return;
    // A site stored in the book replaces the one from --site, but an empty one does not wipe it
    // out. The customer needs a second query, by the id just found.
    if (!found.value()->site.isEmpty())
        record.site = found.value()->site;
    if (const auto details = book.value()->module(found.value()->id))
        record.customer = details.value().customer;
}

// Records the run as a visit with its version, its GSM levels and a note of its figures. Never
// changes the exit status: a book that cannot be written is one warning line.
void recordCommission(const CtlContext& c, const CommissionRecord& record,
                      const ParameterImage& held, int status, const QString& why,
                      const QString& report) {
    if (c.book.disabled)
        return;
    CtlVisit visit;
    visit.action = visit_action::Commission;
    // A test that did not pass and a run that broke off are both recorded as failed; the reason
    // text tells them apart.
    visit.outcome = status == kExitOk ? VisitOutcome::Verified : VisitOutcome::Failed;
    if (status != kExitOk)
        visit.why = why;
    // An empty hash means the run has no configuration to show for the module, so the held image
    // is not offered as a version.
    if (!record.configurationSha256.isEmpty()) {
        visit.image = held.image();
        visit.account = contactIdAccountOfImage(*visit.image);
    }
    // If the survey gave no samples, recordCtlVisit falls back to the levels the session gathered
    // from its statuses.
    const auto receipt = recordCtlVisit(c, visit, surveySamples(record));
    if (!receipt)
        return;
    const QString note = commissionNote(record, report);
    if (note.isEmpty())
        return;
    // recordCtlVisit closed its book on returning, so the note needs a new opening, and the visit
    // just stored means the book must exist. A failed opening is turned into a failed note, so one
    // warning covers both cases.
    auto book = openCtlBook(c, true);
    const auto added = book ? book.value()->addNote(receipt->moduleId, note)
                            : BookResult<qint64>::failure(book.error());
    if (!added)
        say(QStringLiteral("zalvo3ctl: warning: the run's figures are not noted in the book: ") +
            added.error());
}

// Runs the whole preparation just for its problem text and throws the plan away.
std::optional<QString> checkUsage(const CtlContext& c) {
    auto prepared = prepare(c);
    if (const QString* problem = std::get_if<QString>(&prepared))
        return *problem;
    return std::nullopt;
}

int commissionCommand(CtlContext& c) {
    // The files are read anew here and may have changed since checkUsage, so the problem is tested
    // again.
    auto prepared = prepare(c);
    if (const QString* problem = std::get_if<QString>(&prepared))
        return ctlFail(*problem);
    const CommissionPlan plan = std::get<CommissionPlan>(std::move(prepared));
    // Dereferenced without a test because readCommissionOptions refuses a code that
    // uiLanguageOfCode does not know.
    const UiLanguage language = *uiLanguageOfCode(c.commission.language);

    CtlSession& session = c.link();
    // The order of these declarations matters: what is handed to a later object comes before it
    // and so is destroyed after it. The termination object stands behind the host and the transfer
    // its handler uses, so it is gone before they are.
    ParameterImage image;
    HeldImageEditor editor;
    QuietTransferView view;
    SessionTransferLink linkStatus(session);
    ModuleTransfer transfer(session.link(), image, editor, view, linkStatus);
    TerminalHost host(session, c.commission.language);
    TerminationSignals termination;
    // Both need the request: the host's flag ends a wait for an antenna position, the other call
    // goes to the transfer.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&] {
        host.requestStop();
        transfer.requestStop();
    });

    CommissionRecord record;
    // The first variable that is not empty names the installer. If none is set, the last part of
    // the home directory is used, so "/home/service" gives "service".
    for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
        if (record.installer.isEmpty())
            record.installer = qEnvironmentVariable(name);
    }
    if (record.installer.isEmpty())
        record.installer = QDir::home().dirName();
    record.factoryPassword = c.factoryPassword;
    CommissionRun run(session.link(), session.scheduler(), transfer, editor, host);
    // What follows goes by the fields the run filled in rather than by the verdict, so a run that
    // failed late still leaves its configuration file and report.
    const CommissionRun::Verdict verdict = run.run(plan, record);

    if (record.factoryPassword)
        say(QStringLiteral("warning: the module still has its factory password"));
    // The held image gives an account only if the run got a configuration; otherwise the lookup
    // rests on the relay's facts.
    siteFromBook(c,
                 record.configurationSha256.isEmpty()
                     ? QString()
                     : contactIdAccountOfImage(editor.held.image()),
                 record);
    QString problem;
    // The configuration is saved before the report because the report is built from the record,
    // whose configuration name gets the kept file's name added here: "base.GZD" with a report
    // "shop.pdf" becomes "base.GZD, shop.GZD".
    if (!record.configurationSha256.isEmpty() && !c.commission.report.isEmpty()) {
        const QString kept = configurationFileOf(c.commission.report);
        const auto saved = ParameterFile::writeImageFile(kept, editor.held);
        if (!saved.ok())
            problem = saved.error;
        const QString keptName = QFileInfo(kept).fileName();
        record.configurationName = record.configurationName.isEmpty()
                                       ? keptName
                                       : record.configurationName + QStringLiteral(", ") + keptName;
    }
    // Skipped when the configuration file could not be saved, and when the run ended before the
    // module was identified, since the report would have no module to name.
    if (problem.isEmpty() && !c.commission.report.isEmpty() && !record.identity.isEmpty()) {
        const HandoverReport report(record, language);
        if (const auto failed = report.save(c.commission.report))
            problem = *failed;
        else
            say(QStringLiteral("report: %1").arg(c.commission.report));
    }
    // Error is the starting value, so a file that could not be saved fails the command even if the
    // reporting test passed. The verdict counts only when there is no such problem.
    int status = kExitError;
    QString why = problem;
    if (problem.isEmpty()) {
        switch (verdict) {
        case CommissionRun::Verdict::Passed:
            status = kExitOk;
            break;
        // A status of its own, so a script can tell an alarm that did not arrive from a run that
        // broke off. The reason goes to the book and not through ctlFail, as stepFinished prints
        // the test's summary.
        case CommissionRun::Verdict::NotPassed:
            status = kExitDifferent;
            why = testSummary(record);
            break;
        case CommissionRun::Verdict::Failed:
            why = run.problem();
            break;
        }
    }
    const bool reportWritten = problem.isEmpty() && !c.commission.report.isEmpty() &&
                               QFileInfo::exists(c.commission.report);
    // Done after the files and the status are settled, so that the visit carries the final
    // outcome, a failed save included.
    recordCommission(c, record, editor.held, status, why,
                     reportWritten ? c.commission.report : QString());
    return status == kExitError ? ctlFail(why) : status;
}

bool always(const QStringList&) {
    return true;
}

} // namespace

// The kind of application has to be chosen before the options are parsed, so the raw arguments are
// searched. An argument equal to "commission" counts at any place, even as the value of an option.
// argc is a reference because Qt keeps referring to it for as long as the application lives.
std::unique_ptr<QCoreApplication> makeCtlApplication(int& argc, char** argv) {
    bool commission = false;
    for (int i = 1; i < argc; ++i)
        commission = commission || qstrcmp(argv[i], "commission") == 0;
    if (!commission)
        return std::make_unique<QCoreApplication>(argc, argv);
    // The report is laid out and printed with QtGui; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this constructor, which reads it; a value already
    // in the environment is kept.
    return std::make_unique<QGuiApplication>(argc, argv);
}

QList<QCommandLineOption> commissionOptions() {
    return {kRow, kSurvey, kPosition, kMinLevel, kWait};
}

// Fills the options one by one and returns at the first problem, so after a message they may be
// only partly set.
std::optional<QString> readCommissionOptions(const QCommandLineParser& parser,
                                             CtlCommissionOptions& o) {
    // Shared by the two durations. Both bounds are allowed, and the seconds are stored as
    // milliseconds: "60" becomes 60000.
    const auto seconds = [&](const QCommandLineOption& option, Millis& out, int low,
                             int high) -> std::optional<QString> {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < low || value > high)
            return QStringLiteral("--%1 takes %2 to %3 seconds")
                .arg(option.names().first())
                .arg(low)
                .arg(high);
        out = Millis(value) * 1000;
        return std::nullopt;
    };
    if (auto problem = seconds(kSurvey, o.survey, 1, 3600))
        return problem;
    if (auto problem = seconds(kWait, o.wait, 1, 3600))
        return problem;
    o.positions = parser.values(kPosition);
    for (const QString& position : o.positions) {
        if (position.trimmed().isEmpty())
            return QStringLiteral("--position needs a name");
    }
    // The set drops repeated names, so "door", "roof", "door" counts 3 in the list but 2 in the
    // set and is refused. Names are compared exactly, case and spaces included.
    if (o.positions.size() != QSet<QString>(o.positions.begin(), o.positions.end()).size())
        return QStringLiteral("--position: each position once");
    // Without the option the field keeps its initial value, which lets prepare tell a level not
    // given from a given 0.
    if (parser.isSet(kMinLevel)) {
        bool ok = false;
        o.minLevel = parser.value(kMinLevel).toInt(&ok);
        if (!ok || o.minLevel < 0 || o.minLevel > 31)
            return QStringLiteral("--min-level takes a GSM level from 0 to 31");
    }
    o.values = parser.value(QStringLiteral("values"));
    if (parser.isSet(kRow)) {
        bool ok = false;
        o.row = parser.value(kRow).toInt(&ok);
        if (!ok || o.row < 1)
            return QStringLiteral("--row needs a row number from 1");
    }
    // Holds when exactly one of the two was given. With --row alone the left side is true and the
    // right side false, so they differ and the pair is refused; with both or neither the sides are
    // equal.
    if (o.values.isEmpty() != !parser.isSet(kRow))
        return QStringLiteral("--values and --row go together");
    o.report = parser.value(QStringLiteral("report"));
    // An empty name means that no report is wanted. The ending is compared without regard to case,
    // so "Shop.PDF" is accepted.
    if (!o.report.isEmpty() && !o.report.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) &&
        !o.report.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive))
        return QStringLiteral("commission: --report needs a FILE ending in .pdf or .html");
    o.language = parser.value(QStringLiteral("language"));
    if (!uiLanguageOfCode(o.language))
        return QStringLiteral("commission: --language takes hu, en, sk or ro");
    return std::nullopt;
}

// The function in the entry checks only the number of arguments; checkUsage goes on to read the
// template and the row they name.
std::vector<CtlCommand> commissionCommands() {
    return {{"commission",
             "commission [TEMPLATE.GZD]  survey the signal, write the configuration, prove that "
             "a test report reaches the monitoring stations",
             always,
             [](const QStringList& args) -> std::optional<QString> {
                 if (args.size() > 1)
                     return QStringLiteral("usage: commission [TEMPLATE.GZD] [--values FILE "
                                           "--row N]");
                 return std::nullopt;
             },
             commissionCommand, true, checkUsage}};
}

} // namespace zalvo
