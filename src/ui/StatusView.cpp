#include "StatusView.h"

#include <TextCatalogue.h>

#include <QLabel>
#include <QProgressBar>

namespace zalvo {
namespace {

QColor colourOf(LabelDrawing::Colour colour) {
    switch (colour) {
    case LabelDrawing::Colour::Red:
        return QColor(255, 0, 0);
    case LabelDrawing::Colour::Green:
        return QColor(0, 128, 0);
    case LabelDrawing::Colour::Blue:
        return QColor(0, 0, 255);
    case LabelDrawing::Colour::Black:
    case LabelDrawing::Colour::Unchanged:
        break;
    }
    return QColor(0, 0, 0);
}

} // namespace

StatusView::StatusView(Widgets widgets, const Texts& texts) : w_(widgets), texts_(texts) {
    std::vector<QLabel*> labels{w_.relay1, w_.relay2, w_.armed, w_.gsmValue};
    labels.insert(labels.end(), std::begin(w_.inputs), std::end(w_.inputs));
    labels.insert(labels.end(), std::begin(w_.zoneStates), std::end(w_.zoneStates));
    for (QLabel* label : labels)
        label->setStyleSheet(QStringLiteral("color: #000080;"));
}

void StatusView::apply(QLabel* label, const LabelDrawing& drawing) {
    label->setText(drawing.textId ? texts_.text(drawing.textId)
                                  : QString::fromLatin1(drawing.literal));
    if (drawing.colour != LabelDrawing::Colour::Unchanged) {
        const QColor colour = colourOf(drawing.colour);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        // The skin's style sheet would otherwise paint every label in its own text colour.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    }
    if (drawing.bold) {
        QFont font = label->font();
        font.setBold(*drawing.bold);
        label->setFont(font);
    }
}

void StatusView::apply(const StatusDrawing& d) {
    for (int z = 0; z < 4; ++z) {
        if (d.inputs[static_cast<std::size_t>(z)])
            apply(w_.inputs[z], *d.inputs[static_cast<std::size_t>(z)]);
        if (d.zoneStates[static_cast<std::size_t>(z)])
            apply(w_.zoneStates[z], *d.zoneStates[static_cast<std::size_t>(z)]);
    }
    if (d.relay1)
        apply(w_.relay1, *d.relay1);
    if (d.relay2)
        apply(w_.relay2, *d.relay2);
    if (d.armed)
        apply(w_.armed, *d.armed);
    if (d.gsmBar)
        w_.gsmBar->setValue(*d.gsmBar);
    if (d.gsmValue)
        w_.gsmValue->setText(QString::number(*d.gsmValue));
}

void StatusView::showModuleStatus(const ModuleStatus& status) {
    apply(drawModuleStatus(status));
}

void StatusView::clearModuleStatus() {
    apply(clearedModuleStatus());
    w_.clock->setText(QStringLiteral("00:00"));
}

} // namespace zalvo
