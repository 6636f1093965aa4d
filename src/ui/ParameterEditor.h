#pragma once

#include <QObject>

#include <array>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace Ui {
class TMainForm;
}

namespace zalvo {

class CharGrid;
class ParameterImage;

// The parameter editor on the main window's "Paraméter beállítások" tab: its controls are the
// working copy of the module's parameters. It builds a ParameterImage from them and shows an
// image in them, keeps the input rules of the character grids, mirrors each alarm event code
// into its restore (and the arming code into the disarming) grid, and runs the test-time
// arrows. The controls belong to the main window's form; this object only holds pointers.
class ParameterEditor final : public QObject {
    Q_OBJECT
public:
    static constexpr int kEvents = 11;
    static constexpr int kZones = 4;
    static constexpr int kRelayEvents = 12;

    explicit ParameterEditor(Ui::TMainForm& form, QObject* parent = nullptr);

    // The default Contact ID codes of every event grid (main-window creation).
    void setDefaultEventCodes();
    // Rebuilds the whole image from the controls (save, write, compare).
    void buildImageFromEditor(ParameterImage& image);
    // Shows an image in the controls (open, read). Missing records leave controls as they
    // are where a record is optional for the editor, otherwise they read as 0.
    void fillEditorFromImage(const ParameterImage& image);
    // Re-reads each spin edit's text and keeps its value within the control's range.
    void normalizeSpinEdits();

    // Selected items of cmbCLIP1..4 and cbZoneUnit1..4 (language switch: the new item texts
    // drop the selection, so it is read before and handed back after).
    std::array<int, kZones> clipModes() const;
    std::array<int, kZones> zoneUnits() const;
    void restoreClipModes(int m1, int m2, int m3, int m4);
    void restoreZoneUnits(int u1, int u2, int u3, int u4);

    // The test report time shown in T_Time.
    int testHour() const { return testHour_; }
    int testMinute() const { return testMinute_; }
    // Sets T_ud as the program does: the time follows the (range-limited) position.
    void setTestTimePosition(int minutesOfDay);
    // Sets T_udh as the program does: T_ud moves to that hour with the current minute.
    void setTestHourPosition(int hour);

    // The arming method, also chosen in the arming-method window.
    int onOffMode() const;
    void setOnOffMode(int mode);

    // Fills the empty cells of an alarm event grid with "0" and copies its code to the grid its
    // Tag names (1 -> acgEvent2, 3 -> acgEvent4, ..., 9 -> acgEvent10; 11 has no partner).
    void mirrorEventCode(CharGrid& grid);

    CharGrid& eventGrid(int event) const;   // 1..13
    CharGrid& userPhoneGrid(int n) const;   // 1..4
    CharGrid& centrePhoneGrid(int n) const; // 1..2
    CharGrid& smsForwardGrid(int n) const;  // 1..2
    CharGrid& accountGrid() const;
    // The report check box of event 1..11, channel 0..3 = S1..S4, 4 = monitoring centre.
    QCheckBox& reportBox(int event, int channel) const;
    // The check box of relay 1 or 2 for relay event 0..11.
    QCheckBox& relayBox(int relay, int relayEvent) const;
    // The spin edits NormalizeSpinEdits walks through, in its order.
    const std::vector<QSpinBox*>& spinEdits() const { return spins_; }

signals:
    void testNowClicked();   // btTestNow
    void onOffModeClicked(); // btOnOffMode

private:
    template <class T> T* control(const QString& name) const;
    void onTestTimeChanging(int position);
    void onTestHourChanging(int hour);
    void showTestTime();

    Ui::TMainForm& form_;
    QWidget* root_;
    std::array<QGroupBox*, kZones> zoneCircuit_{};
    std::array<QSpinBox*, kZones> zoneSense_{}, zoneDelayIn_{}, zoneDelayOut_{};
    std::array<QCheckBox*, kZones> zone24h_{};
    std::array<QComboBox*, kZones> clip_{}, zoneUnit_{};
    std::array<CharGrid*, 13> eventGrids_{};
    std::array<QLineEdit*, kEvents> sms_{};
    std::array<std::array<QCheckBox*, 5>, kEvents> report_{};
    std::array<std::array<QCheckBox*, kRelayEvents>, 2> relay_{};
    std::array<CharGrid*, 4> userPhones_{};
    std::array<CharGrid*, 2> centrePhones_{}, smsForward_{};
    std::vector<QSpinBox*> spins_;
    int testHour_ = 0;
    int testMinute_ = 0;
};

} // namespace zalvo
