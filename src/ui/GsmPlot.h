#pragma once

#include <GsmHistory.h>

#include <QPolygonF>
#include <QWidget>

#include <functional>
#include <vector>

namespace zalvo {

class Texts;

// The GSM level over time: the levels of the history as lines, broken where the link was
// down; time runs from the oldest level kept to now, the levels 0 to 31 upwards.
class GsmPlot final : public QWidget {
    Q_OBJECT
public:
    explicit GsmPlot(QWidget* parent = nullptr);

    // The history drawn and the catalogue of the axis texts; both outlive the plot.
    void setSource(const GsmHistory* history, const Texts* texts);

    // Where the lines go in the widget, one polygon a run of levels between two gaps.
    std::vector<QPolygonF> runsInPlot() const;
    // The area inside the axes.
    QRectF plotArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The time span drawn, on the history's clock; the span is never shorter than a minute.
    std::pair<Millis, Millis> span() const;
    QString text(const char* id) const;

    const GsmHistory* history_ = nullptr;
    const Texts* texts_ = nullptr;
};

} // namespace zalvo
