#pragma once

#include "DesignedWindow.h"

#include "ui_TEListInfoForm.h"
#include "ui_TFormDetails.h"
#include "ui_TFormDialog.h"
#include "ui_TFormOnOffMode.h"
#include "ui_TFormUpdate.h"
#include "ui_TNewPW.h"
#include "ui_TPWForm.h"

#include <CommunicationLog.h>
#include <Scheduler.h>
#include <TUpdater.h>

#include <QPointer>

#include <functional>

namespace zalvo {

// The yes/no warning window. Asked modally through the program's one wait, so timers and
// received data go on while it is open.
class TFormDialog final : public DesignedWindow<Ui::TFormDialog> {
    Q_OBJECT
public:
    explicit TFormDialog(QWidget* parent = nullptr);
    // True for "Igen"; false for "Nem" or when the window is closed otherwise.
    bool ask(Scheduler& scheduler, const QPoint& topLeft);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool answered_ = false;
    bool yes_ = false;
};

// The communication details window: four memos of module traffic, kept only while the window
// is shown and not paused. Saving the log is the main window's (it knows the module).
class TFormDetails final : public DesignedWindow<Ui::TFormDetails> {
    Q_OBJECT
public:
    static constexpr int kShownWidth = 600;

    explicit TFormDetails(QWidget* parent = nullptr);
    // The window belongs to `owner` (the main window): no taskbar entry of its own, kept above
    // it and minimised with it. The window is not a child, so its owner does not delete it.
    void setOwner(QWidget* owner);
    bool acceptsText() const { return isVisible() && !paused_; }
    bool paused() const { return paused_; }
    // btStartClick: "Start" in bold green while paused, "Stop" in regular red while running.
    void setPaused(bool paused);
    CommunicationMemos memos() const;

signals:
    void saveRequested();
    // A real hide (the close button, the close box, the program's own hide); not a minimise.
    void hidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool paused_ = false;
    QPointer<QWidget> owner_;
};

// Module password entry.
class TPWForm final : public DesignedWindow<Ui::TPWForm> {
    Q_OBJECT
public:
    explicit TPWForm(QWidget* parent = nullptr);
};

// Module password change.
class TNewPW final : public DesignedWindow<Ui::TNewPW> {
    Q_OBJECT
public:
    explicit TNewPW(QWidget* parent = nullptr);

protected:
    // Enter presses "OK" as in a dialog, though this is a plain window.
    void keyPressEvent(QKeyEvent* event) override;
};

// Password fields of `window` echo '*' whatever the style would draw.
void echoPasswordsAsStars(QWidget* window);

// Arming and disarming method chooser. Not modal, but it keeps the focus until it is closed;
// only "Bezárás" hands the choice back.
class TFormOnOffMode final : public DesignedWindow<Ui::TFormOnOffMode> {
    Q_OBJECT
public:
    explicit TFormOnOffMode(QWidget* parent = nullptr);
    // btOnOffModeClick: shows the window with the method `current` selected.
    void choose(int current);
    int selected() const;
    bool closedMark() const { return closed_; }

signals:
    void methodChosen(int method);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool closed_ = true;
};

// The small window that spells out an event log cell.
class TEListInfoForm final : public DesignedWindow<Ui::TEListInfoForm> {
    Q_OBJECT
public:
    explicit TEListInfoForm(QWidget* parent = nullptr);
};

// Program update window: the offer of a newer version with the download's progress, or the
// report that none is needed. It keeps the focus while it is open.
class TFormUpdate final : public DesignedWindow<Ui::TFormUpdate>, public UpdateWindow {
    Q_OBJECT
public:
    struct Surroundings {
        QWidget* mainWindow = nullptr;            // the window it is centred on
        std::function<bool()> englishActive;      // the layout differs for English
        std::function<void()> redraw;             // the skin pack's redraw of this window
        std::function<QString(const char*)> text; // catalogue texts in the active language
    };

    explicit TFormUpdate(QWidget* parent = nullptr);
    ~TFormUpdate() override;
    void attach(TUpdater* updater, Surroundings surroundings);

    void offerNewerVersion(const QString& current, const QString& remote) override;
    void reportUpToDate(const QString& current, const QString& remote) override;
    void reportOutOfDate(const QString& current, StatementDoubt why) override;
    void reportNoAnswer(const QString& current) override;
    void reportManagedBySystem(const QString& current, const QString& remote) override;
    void reportRefusal(UpdateRefusal why) override;
    void closeForRestart() override;

    bool closeInProgress() const { return closeInProgress_; }
    QTimer* timerPercentage() const { return timerPercentage_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void btnStartDownloadClick();
    void btnDontDownloadClick();
    void btnOKClick();
    void timerPercentageTimer();
    void fillVersions(const QString& current, const QString& remote);
    void report(const QString& current, const QString& remote, const QString& message);
    QString catalogueText(const char* id) const;
    void restoreDesign();
    void indentCheckBox();
    void fitToContents(int designHeight);
    void showCentred(int designHeight);

    // The window's size in the design, at the standard face: with the download offer, and with
    // a report only.
    static constexpr int kDesignWidth = 479;
    static constexpr int kOfferHeight = 205;
    static constexpr int kReportHeight = 180;

    QPointer<TUpdater> updater_;
    Surroundings surroundings_;
    QTimer* timerPercentage_;
    bool closeInProgress_ = true;
    QString okText_; // the OK button's own text while it reads "Close"
};

} // namespace zalvo
