/*
 * Applies status drawings to the widgets of the status tab. A new status or a clear becomes a
 * StatusDrawing whose fields may be empty; apply merges the filled ones into shown_ and then
 * repaints just their widgets. shown_ holds text ids rather than finished texts, so a change of
 * language can replay it through the same path and look the words up again.
 */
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
    // Unchanged shares black here as a fallback, but the label's apply tests for it first and does
    // not ask for its colour.
    case LabelDrawing::Colour::Unchanged:
        break;
    }
    return QColor(0, 0, 0);
}

} // namespace

void StatusView::apply(QLabel* label, const LabelDrawing& drawing) {
    // A drawing with a text id follows the language; one without shows its Latin-1 literal as it
    // is.
    label->setText(drawing.textId ? texts_.text(drawing.textId)
                                  : QString::fromLatin1(drawing.literal));
    if (drawing.colour != LabelDrawing::Colour::Unchanged) {
        const QColor colour = colourOf(drawing.colour);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    if (drawing.bold) {
        QFont font = label->font();
        font.setBold(*drawing.bold);
        label->setFont(font);
    }
}

void StatusView::apply(const StatusDrawing& d) {
    // An empty field leaves the remembered one alone, so shown_ gathers the latest drawing of each
    // label over several partial ones. A drawing with relay1 alone replaces shown_.relay1 and
    // keeps the rest.
    const auto keep = [](auto& shown, const auto& drawn) {
        if (drawn)
            shown = drawn;
    };
    for (std::size_t z = 0; z < 4; ++z) {
        keep(shown_.inputs[z], d.inputs[z]);
        keep(shown_.zoneStates[z], d.zoneStates[z]);
    }
    keep(shown_.relay1, d.relay1);
    keep(shown_.relay2, d.relay2);
    keep(shown_.armed, d.armed);
    keep(shown_.gsmBar, d.gsmBar);
    keep(shown_.gsmValue, d.gsmValue);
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

void StatusView::retranslate() {
    // Copied first because apply writes to shown_ while it reads its argument.
    const StatusDrawing last = shown_;
    apply(last);
}

void StatusView::clearModuleStatus() {
    apply(clearedModuleStatus());
    // The clock has no field in what apply merges, so it is reset directly and a retranslate
    // leaves it alone.
    w_.clock->setText(QStringLiteral("00:00"));
}

} // namespace zalvo
