#pragma once

#include <DecoderSinks.h>
#include <StatusRules.h>

class QLabel;
class QProgressBar;

namespace zalvo {

class Texts;

// The status tab: draws each complete status the module pushes, in the language of the moment.
class StatusView final : public StatusSink {
public:
    struct Widgets {
        QLabel* inputs[4];
        QLabel* zoneStates[4];
        QLabel* relay1;
        QLabel* relay2;
        QLabel* armed;
        QLabel* gsmValue;
        QLabel* clock;
        QProgressBar* gsmBar;
    };
    StatusView(Widgets widgets, const Texts& texts) : w_(widgets), texts_(texts) {}

    void showModuleStatus(const ModuleStatus& status) override;
    void clearModuleStatus();
    // Draws the last known state again, in the texts of the language now active: a switch of
    // language puts the design's texts back in the labels.
    void retranslate();

private:
    void apply(const StatusDrawing& drawing);
    void apply(QLabel* label, const LabelDrawing& drawing);
    Widgets w_;
    const Texts& texts_;
    StatusDrawing shown_; // each label's last drawing
};

} // namespace zalvo
