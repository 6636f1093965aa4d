/*
 * Runs a commissioning plan typed into the window and shows its progress. start() builds the plan,
 * then stays inside CommissionRun::run until there is a verdict, while the run calls back through
 * CommissionHost to report steps, wait for antenna positions and ask about a stop. The buttons
 * pressed meanwhile merely set flags that those callbacks read. The run fills record_, which
 * outlives it and feeds the handover report until the next start replaces it.
 */
#include "TFormCommission.h"

#include "FormLocalizer.h"

#include <CommissionBook.h>
#include <HandoverReport.h>
#include <LinkCore.h>
#include <ModuleTransfer.h>
#include <ParameterFile.h>
#include <QuietTransferView.h>
#include <StatusRules.h>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <tuple>

namespace zalvo {

using namespace commission;

namespace {

const QStringList kCaptionHint{QStringLiteral("Caption"), QStringLiteral("Hint")};

QString stepTitle(CommissionStep step) {
    switch (step) {
    case CommissionStep::Identity:
        return TFormCommission::tr("Identity");
    case CommissionStep::Survey:
        return TFormCommission::tr("Signal survey");
    case CommissionStep::Configuration:
        return TFormCommission::tr("Configuration");
    case CommissionStep::ReportingTest:
        return TFormCommission::tr("Reporting test");
    }
    // Reached for a value outside the four steps, which then gets an empty title.
    return {};
}

} // namespace

TFormCommission::TFormCommission(Links links, LanguageSource& languages, QWidget* parent)
    : DesignedWindow(parent, Qt::Window), links_(std::move(links)) {
    ui().seMinLevel->setValue(kWeakGsmLevel);
    connect(ui().btStart, &QPushButton::clicked, this, &TFormCommission::start);
    // Sets a flag and no more; confirmPosition is waiting for it further down the stack.
    connect(ui().btPositionReady, &QPushButton::clicked, this,
            [this] { positionConfirmed_ = true; });
    // Nothing is aborted here: the run learns of the stop through stopRequested(), and a wait in
    // confirmPosition ends on the same flag.
    connect(ui().btStop, &QPushButton::clicked, this, [this] { stop_ = true; });
    connect(ui().btTemplate, &QPushButton::clicked, this, &TFormCommission::chooseTemplate);
    connect(ui().btSaveReport, &QPushButton::clicked, this, &TFormCommission::saveReport);
    connect(ui().btClose, &QPushButton::clicked, this, &QWidget::close);
    // The window is its parent and deletes it, so no pointer is kept.
    new FormLocalizer(this, QStringLiteral("FormCommission"), kCaptionHint, languages);
}

TFormCommission::~TFormCommission() = default;

void TFormCommission::closeEvent(QCloseEvent* event) {
    // A run in progress is stopped first; the window closes once it has ended.
    if (running_) {
        stop_ = true;
        event->ignore();
        return;
    }
    DesignedWindow::closeEvent(event);
}

// A text with line breaks becomes one list item for each line, and the list scrolls so that the
// newest stays in view.
void TFormCommission::addLine(const QString& text) {
    for (const QString& line : text.split(u'\n'))
        ui().lstSteps->addItem(line);
    ui().lstSteps->scrollToBottom();
}

// With no linkUp function the link counts as present, so a wait then ends only by a click.
bool TFormCommission::linkLost() const {
    return links_.linkUp && !links_.linkUp();
}

// Blocks the run until the installer confirms, stops or the link drops. Only a confirmation
// without a stop gives true; a lost link leaves positionConfirmed_ false and so gives false.
bool TFormCommission::confirmPosition(const QString& position) {
    addLine(tr("Put the antenna at \"%1\" and press \"%2\".")
                .arg(position, ui().btPositionReady->text()));
    // Cleared before the wait, so that a click for the previous position cannot confirm this one.
    positionConfirmed_ = false;
    ui().btPositionReady->setEnabled(true);
    links_.scheduler.processUntil([this] { return positionConfirmed_ || stop_ || linkLost(); });
    ui().btPositionReady->setEnabled(false);
    return positionConfirmed_ && !stop_;
}

// With a detail of "hall" the survey step reads "Signal survey (hall)..."; without one it reads
// "Signal survey...".
void TFormCommission::stepStarted(CommissionStep step, const QString& detail) {
    addLine(stepTitle(step) +
            (detail.isEmpty() ? QStringLiteral("...") : QStringLiteral(" (%1)...").arg(detail)));
}

void TFormCommission::stepFinished(CommissionStep step, bool ok, const QString& summary) {
    addLine(stepTitle(step) + QStringLiteral(": ") + (ok ? QString() : tr("FAILED: ")) + summary);
}

// Keeps the order and the number of differences; without a wording function each passes through as
// it is.
std::vector<ParameterDifference>
TFormCommission::worded(const std::vector<ParameterDifference>& differences) {
    std::vector<ParameterDifference> out;
    for (const ParameterDifference& d : differences)
        out.push_back(links_.worded ? links_.worded(d) : d);
    return out;
}

void TFormCommission::chooseTemplate() {
    const QString file = chooseFile(links_.scheduler, this, QFileDialog::AcceptOpen,
                                    {QStringLiteral("GPRS Zalvo3 Data"), QStringLiteral("*.GZD"),
                                     QStringLiteral("GZD"), QString()},
                                    folder_);
    if (!file.isEmpty())
        ui().edTemplate->setText(file);
}

// The template is read before anything is reset, so a file that cannot be opened ends here with
// the last record, verdict and report still in place. The running_ test is needed because events
// are handled during a run and could lead back here.
void TFormCommission::start() {
    if (running_)
        return;
    CommissionPlan plan;
    const QString templatePath = ui().edTemplate->text().trimmed();
    if (!templatePath.isEmpty()) {
        const auto opened = ParameterFile::readImageFile(templatePath, plan.templateImage, {});
        if (!opened.ok()) {
            // An empty error from a failed read means that there is no message to show, so a
            // general one naming the path takes its place.
            addLine(opened.error.isEmpty()
                        ? tr("%1 is not a parameter file of this module").arg(templatePath)
                        : opened.error);
            return;
        }
        plan.configuration = plan.templateImage;
        plan.configurationName = QFileInfo(templatePath).fileName();
    }
    // Empty parts are dropped by the split and blank ones by the trim: "door, ,,attic" gives
    // "door" and "attic".
    for (const QString& position : ui().edPositions->text().split(u',', Qt::SkipEmptyParts)) {
        if (!position.trimmed().isEmpty())
            plan.positions << position.trimmed();
    }
    // The boxes hold seconds and the plan milliseconds, so 30 becomes 30000. The value is
    // converted to Millis before the multiplication, which is then done in that type.
    plan.survey = Millis(ui().seSurvey->value()) * 1000;
    plan.minLevel = ui().seMinLevel->value();
    plan.test.wait = Millis(ui().seWait->value()) * 1000;

    ui().lstSteps->clear();
    record_ = CommissionRecord{};
    // The installer's name comes from USER, else USERNAME, else the name of the home directory.
    record_.installer = qEnvironmentVariable("USER");
    if (record_.installer.isEmpty())
        record_.installer = qEnvironmentVariable("USERNAME");
    if (record_.installer.isEmpty())
        record_.installer = QDir::home().dirName();
    // Taken before the run; without the function it stays false and no warning follows.
    record_.factoryPassword = links_.factoryPassword && links_.factoryPassword();
    verdict_.reset();
    running_ = true;
    stop_ = false;
    ui().btStart->setEnabled(false);
    ui().btStop->setEnabled(true);
    ui().btSaveReport->setEnabled(false);

    // These objects live for one run. Each is declared before the one built on it, so destruction
    // in reverse order ends the run before the transfer, and the transfer before its image, editor
    // and view.
    ParameterImage image;
    HeldImageEditor editor;
    // The transfers of a run show nothing of their own: the step's line tells how they ended.
    QuietTransferView view;
    ModuleTransfer transfer(links_.link, image, editor, view, links_.linkStatus);
    CommissionRun run(links_.link, links_.scheduler, transfer, editor, *this);
    const CommissionRun::Verdict verdict = run.run(plan, record_);
    verdict_ = verdict;
    switch (verdict) {
    case CommissionRun::Verdict::Passed:
        addLine(tr("Passed: the test report reached every target."));
        break;
    case CommissionRun::Verdict::NotPassed:
        addLine(tr("NOT passed: the test report did not reach every target."));
        break;
    case CommissionRun::Verdict::Failed:
        addLine(tr("Stopped: %1").arg(run.problem()));
        break;
    }
    if (record_.factoryPassword)
        addLine(tr("Warning: the module still has its factory password."));
    // A failed run is recorded with its problem, any other with the summary of the test. The image
    // goes along only if the record has a configuration hash; otherwise an empty array is passed
    // instead of whatever the editor holds.
    if (links_.recordRun) {
        const QString why =
            verdict == CommissionRun::Verdict::Failed ? run.problem() : testSummary(record_);
        links_.recordRun(verdict == CommissionRun::Verdict::Passed, why,
                         record_.configurationSha256.isEmpty() ? QByteArray() : editor.held.image(),
                         commissionNote(record_, QString()));
    }
    // Asked after recordRun, so the report gets the site and customer as they stand once the visit
    // is recorded.
    if (links_.siteAndCustomer)
        std::tie(record_.site, record_.customer) = links_.siteAndCustomer();
    running_ = false;
    ui().btStart->setEnabled(true);
    ui().btStop->setEnabled(false);
    // A report needs an identity, not a pass: a failed run that got as far as reading the identity
    // can still be saved.
    ui().btSaveReport->setEnabled(!record_.identity.isEmpty());
}

void TFormCommission::saveReport() {
    const QString file = chooseFile(links_.scheduler, this, QFileDialog::AcceptSave,
                                    {QStringLiteral("PDF"), QStringLiteral("*.pdf"),
                                     QStringLiteral("pdf"), QStringLiteral("commissioning.pdf")},
                                    folder_);
    if (file.isEmpty())
        return;
    // The report is in Hungarian when no language function is set.
    const UiLanguage language = links_.language ? links_.language() : UiLanguage::Hungarian;
    if (const auto problem = HandoverReport(record_, language).save(file))
        QMessageBox::warning(this, windowTitle(), *problem);
    else {
        addLine(tr("Report saved: %1").arg(file));
        // Runs after a successful save, because the note carries the SHA-256 of the file as it was
        // written.
        if (links_.note)
            links_.note(QStringLiteral("commissioning report: %1 (SHA-256 %2)")
                            .arg(QFileInfo(file).absoluteFilePath(), fileSha256(file)));
    }
}

} // namespace zalvo
