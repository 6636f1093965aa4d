/*
 * Plots the recorded levels against time, taking all geometry from plotArea and span, which are
 * worked out anew on each call. The functions runsInPlot and unknownInPlot turn history entries
 * into widget points through xOf, and paintEvent draws the axes first and the data over them. The
 * widget does not watch the history: new entries appear with the next repaint, which only
 * setSource and setRange request here.
 */
#include "GsmPlot.h"

#include <TextCatalogue.h>

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zalvo {
namespace {

constexpr int kTopLevel = GsmHistory::kTopLevel;
// In milliseconds. It gives a history that has just begun a usable width: with a first entry 5
// seconds old, the axis still starts 60 seconds before now.
constexpr qint64 kShortestSpan = 60 * 1000;
constexpr int kLevelTicks[] = {0, 8, 16, 24, 31};

} // namespace

GsmPlot::GsmPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(280, 150);
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Either pointer may be null: without a history the plot shows its empty state, and without a
// catalogue the captions are empty.
void GsmPlot::setSource(const GsmHistory* history, const Texts* texts) {
    history_ = history;
    texts_ = texts;
    update();
}

QString GsmPlot::text(const char* id) const {
    return texts_ ? texts_->text(id) : QString();
}

QRectF GsmPlot::plotArea() const {
    const QFontMetrics metrics(font());
    // Room on the left for the level numbers and the turned axis caption, below for the times
    // and the time caption.
    const qreal left = metrics.horizontalAdvance(QStringLiteral("31")) + metrics.height() + 12;
    // Two lines of text, the times and their caption, and 10 pixels for tick marks and gaps.
    const qreal bottom = 2 * metrics.height() + 10;
    // Half a line above the top, where the top level's number is centred.
    const qreal top = metrics.height() / 2.0 + 4;
    // The lower limit of 10 pixels keeps the area's width and height positive when the widget is
    // smaller than its margins.
    return QRectF(left, top, std::max(10.0, width() - left - 12.0),
                  std::max(10.0, height() - bottom - top));
}

void GsmPlot::setRange(Range range) {
    range_ = range;
    update();
}

std::pair<qint64, qint64> GsmPlot::span() const {
    const qint64 end = history_ ? history_->wallNow() : 0;
    switch (range_) {
    case Range::LastHour:
        return {end - 3600 * 1000, end};
    case Range::LastTenMinutes:
        return {end - 10 * 60 * 1000, end};
    case Range::Everything:
        break;
    }
    // Starts a minute before now and moves back to the earliest entry, whatever order the entries
    // are in. An oldest entry of 150 seconds gives a span of 150 seconds, one of 20 seconds gives
    // 60.
    qint64 start = end - kShortestSpan;
    if (history_) {
        for (const GsmHistory::Entry& e : history_->entries())
            start = std::min(start, e.wallMs);
    }
    return {start, end};
}

double GsmPlot::xOf(qint64 wallMs) const {
    const QRectF area = plotArea();
    const auto [start, end] = span();
    // The lower limit of 1 rules out a division by zero. In a span of one hour, a sample 15
    // minutes old lands at three quarters of the width.
    const double length = static_cast<double>(std::max<qint64>(1, end - start));
    return area.left() + area.width() * static_cast<double>(wallMs - start) / length;
}

std::vector<QPolygonF> GsmPlot::runsInPlot() const {
    std::vector<QPolygonF> polygons;
    if (!history_)
        return polygons;
    const QRectF area = plotArea();
    const qint64 start = span().first;
    for (const auto& run : history_->runs()) {
        QPolygonF polygon;
        for (const GsmHistory::Entry& e : run) {
            // Older entries are left out, not cut at the border, so a line begins at its first
            // sample inside the span and not at the left axis.
            if (e.wallMs < start)
                continue;
            // The clamp keeps a level outside the scale within the axes.
            const int level = std::clamp(e.level, 0, kTopLevel);
            // Widget coordinates grow downwards, so the height is subtracted from the bottom. With
            // a top level of 31 and an area 155 pixels high, level 8 lies 40 pixels above the
            // bottom line.
            const double y = area.bottom() - area.height() * level / kTopLevel;
            polygon << QPointF(xOf(e.wallMs), y);
        }
        // A run that lies wholly before the span leaves no polygon, so an empty result means there
        // is no line to draw.
        if (!polygon.isEmpty())
            polygons.push_back(polygon);
    }
    return polygons;
}

std::vector<QPointF> GsmPlot::unknownInPlot() const {
    std::vector<QPointF> points;
    if (!history_)
        return points;
    const qint64 start = span().first;
    for (const GsmHistory::Entry& e : history_->unknownLevels()) {
        if (e.wallMs >= start)
            points.emplace_back(xOf(e.wallMs), plotArea().bottom());
    }
    return points;
}

QStringList GsmPlot::timeLabels() const {
    // Beyond 24 hours the same time of day can occur twice, so the labels carry the date instead
    // of the seconds.
    const auto [start, end] = span();
    const QString format = end - start > 24LL * 3600 * 1000 ? QStringLiteral("MM-dd HH:mm")
                                                            : QStringLiteral("HH:mm:ss");
    QStringList labels;
    // Multiplying before halving gives exactly the start, the middle and the end for 0, 1 and 2.
    for (int i = 0; i <= 2; ++i)
        labels << QDateTime::fromMSecsSinceEpoch(start + (end - start) * i / 2).toString(format);
    return labels;
}

void GsmPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QRectF area = plotArea();
    const QFontMetrics metrics(font());
    const QColor axis = palette().color(QPalette::Text);
    const QColor grid = palette().color(QPalette::Mid);

    // Levels: a light line and the number at each tick.
    for (const int level : kLevelTicks) {
        const double y = area.bottom() - area.height() * level / kTopLevel;
        p.setPen(QPen(grid, 1, Qt::DotLine));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(axis);
        // The number ends 4 pixels left of the axis, and its baseline lies about half the ascent
        // below the grid line, which centres the digits on it.
        const QString number = QString::number(level);
        p.drawText(QPointF(area.left() - 4 - metrics.horizontalAdvance(number),
                           y + metrics.ascent() / 2.0 - 1),
                   number);
    }
    p.setPen(axis);
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawLine(area.bottomLeft(), area.topLeft());

    // Times at the start, middle and end, the wall clock of the moment each stands for.
    const QStringList labels = timeLabels();
    for (int i = 0; i <= 2; ++i) {
        const QString& label = labels[i];
        const double x = area.left() + area.width() * i / 2.0;
        const double w = metrics.horizontalAdvance(label);
        // The first label starts at its tick and the last one ends there, so neither runs past the
        // ends of the axis; the middle one is centred.
        const double left = i == 0 ? x : i == 2 ? x - w : x - w / 2;
        p.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 3));
        p.drawText(QPointF(left, area.bottom() + 4 + metrics.ascent()), label);
    }
    const QString timeCaption = text("lbTXT_GSM_HISTORY_TIME");
    p.drawText(
        QRectF(area.left(), area.bottom() + 4 + metrics.height(), area.width(), metrics.height()),
        Qt::AlignHCenter | Qt::AlignTop, timeCaption);
    // The level caption runs up the left edge.
    p.save();
    // After the turn the painter's x axis runs up the widget. That is why the caption's rectangle
    // is as wide as the plot is high and is centred on the moved origin.
    p.translate(2, area.center().y());
    p.rotate(-90);
    const QString levelCaption = text("lbTXT_GSM_HISTORY_LEVEL");
    p.drawText(QRectF(-area.height() / 2, 0, area.height(), metrics.height()),
               Qt::AlignHCenter | Qt::AlignTop, levelCaption);
    // All drawing below uses unturned coordinates again.
    p.restore();

    const std::vector<QPolygonF> runs = runsInPlot();
    const std::vector<QPointF> unknown = unknownInPlot();
    // Reached without a history, with an empty one, and also when all entries are older than the
    // chosen span.
    if (runs.empty() && unknown.empty()) {
        p.drawText(area, Qt::AlignCenter, text("lbTXT_GSM_HISTORY_EMPTY"));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    if (!unknown.empty()) {
        // A level the modem could not measure: a red cross on the bottom line, explained in
        // the corner; drawing it as a level would show a signal that was not there.
        const QColor red(200, 0, 0);
        p.setPen(QPen(red, 2));
        for (const QPointF& point : unknown) {
            p.drawLine(point + QPointF(-4, -4), point + QPointF(4, 4));
            p.drawLine(point + QPointF(-4, 4), point + QPointF(4, -4));
        }
        p.drawText(area.adjusted(4, 2, -4, -2), Qt::AlignRight | Qt::AlignTop,
                   text("lbTXT_GSM_HISTORY_NOT_KNOWN"));
    }
    const QColor line(0, 0, 128); // the navy of the status tab's labels
    p.setPen(QPen(line, 2));
    // The margin of 3 pixels leaves room for the thick pen and the dots at the border. The crosses
    // reach 4 pixels out and are drawn before the clip is set, so they stay whole.
    p.setClipRect(area.adjusted(-3, -3, 3, 3));
    for (const QPolygonF& polygon : runs) {
        if (polygon.size() == 1)
            p.drawEllipse(polygon.first(), 2, 2); // a lone level still shows
        else
            p.drawPolyline(polygon);
    }
}

} // namespace zalvo
