#pragma once

#include "DesignedWindow.h"
#include "FileChooser.h"
#include "ui_TFormCommission.h"

#include <CommissionRun.h>
#include <ContactIdMeanings.h>

#include <functional>
#include <optional>
#include <utility>

namespace zalvo {

class LanguageSource;
class LinkCore;
class TransferLinkStatus;

// The "Commissioning" window: the plan (template, antenna positions, survey and wait times, the
// weak level), a line for each step of the run as it starts and ends, a button to confirm each
// antenna position, Stop, and the handover report saved as PDF or HTML. The run itself is the
// commissioning logic's; the window only forwards the installer's clicks and shows what it says.
class TFormCommission final : public DesignedWindow<Ui::TFormCommission>,
                              private commission::CommissionHost {
    Q_OBJECT
public:
    struct Links {
        LinkCore& link;
        Scheduler& scheduler;
        const TransferLinkStatus& linkStatus;
        // True while the selected link is up.
        std::function<bool()> linkUp;
        // A difference in the words of the difference window.
        std::function<ParameterDifference(const ParameterDifference&)> worded;
        // The user interface's language, for the report.
        std::function<UiLanguage()> language;
        // The factory password is the one the module accepted.
        std::function<bool()> factoryPassword;
        // The site book: the run's visit (passed, why, the module's image, the run's figures as
        // a note), a note on the module, and the module's site and customer for the report.
        // Unset: the run is recorded nowhere.
        std::function<void(bool, const QString&, const QByteArray&, const QString&)> recordRun;
        std::function<void(const QString&)> note;
        std::function<std::pair<QString, QString>()> siteAndCustomer;
    };
    TFormCommission(Links links, LanguageSource& languages, QWidget* parent = nullptr);
    ~TFormCommission() override;

    bool running() const { return running_; }
    const commission::CommissionRecord& record() const { return record_; }
    std::optional<commission::CommissionRun::Verdict> verdict() const { return verdict_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void start();
    void chooseTemplate();
    void saveReport();
    void addLine(const QString& text);

    // CommissionHost
    bool linkLost() const override;
    bool stopRequested() const override { return stop_; }
    bool confirmPosition(const QString& position) override;
    void stepStarted(commission::CommissionStep step, const QString& detail) override;
    void stepFinished(commission::CommissionStep step, bool ok, const QString& summary) override;
    std::vector<ParameterDifference>
    worded(const std::vector<ParameterDifference>& differences) override;

    Links links_;
    RecentFolder folder_;
    commission::CommissionRecord record_;
    std::optional<commission::CommissionRun::Verdict> verdict_;
    bool running_ = false;
    bool stop_ = false;
    bool positionConfirmed_ = false;
};

} // namespace zalvo
