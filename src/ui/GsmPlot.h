#pragma once

#include <GsmHistory.h>

#include <QPolygonF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace zalvo {

class Texts;

// The GSM level over time: the levels of the history as lines, broken where the link was
// down or the statuses stopped, a level not known as a mark on the bottom line; time runs on
// the wall clock of the samples over the chosen span up to now, the levels 0 to 31 upwards.
class GsmPlot final : public QWidget {
    Q_OBJECT
public:
    explicit GsmPlot(QWidget* parent = nullptr);

    // The history drawn and the catalogue of the axis texts; both outlive the plot.
    void setSource(const GsmHistory* history, const Texts* texts);

    enum class Range { Everything, LastHour, LastTenMinutes };
    void setRange(Range range);
    Range range() const { return range_; }

    // Where the lines go in the widget, one polygon a run of levels between two gaps, for the
    // levels within the span shown.
    std::vector<QPolygonF> runsInPlot() const;
    // Where the marks of the levels not known go.
    std::vector<QPointF> unknownInPlot() const;
    // The time labels under the axis, left to right.
    QStringList timeLabels() const;
    // The area inside the axes.
    QRectF plotArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The time span drawn, on the wall clock; the span is never shorter than a minute.
    std::pair<qint64, qint64> span() const;
    double xOf(qint64 wallMs) const;
    QString text(const char* id) const;

    const GsmHistory* history_ = nullptr;
    const Texts* texts_ = nullptr;
    Range range_ = Range::Everything;
};

} // namespace zalvo
