#include "GsmPlot.h"

#include <TextCatalogue.h>

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zalvo {
namespace {

constexpr int kTopLevel = 31;
constexpr Millis kShortestSpan = 60 * 1000;
constexpr int kLevelTicks[] = {0, 8, 16, 24, 31};

} // namespace

GsmPlot::GsmPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(280, 150);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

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
    const qreal bottom = 2 * metrics.height() + 10;
    // Half a line above the top, where the top level's number is centred.
    const qreal top = metrics.height() / 2.0 + 4;
    return QRectF(left, top, std::max(10.0, width() - left - 12.0),
                  std::max(10.0, height() - bottom - top));
}

std::pair<Millis, Millis> GsmPlot::span() const {
    const Millis end = history_ ? history_->now() : 0;
    Millis start = end - kShortestSpan;
    if (history_ && !history_->entries().empty())
        start = std::min(start, history_->entries().front().at);
    return {start, end};
}

std::vector<QPolygonF> GsmPlot::runsInPlot() const {
    std::vector<QPolygonF> polygons;
    if (!history_)
        return polygons;
    const QRectF area = plotArea();
    const auto [start, end] = span();
    const double length = static_cast<double>(std::max<Millis>(1, end - start));
    for (const auto& run : history_->runs()) {
        QPolygonF polygon;
        for (const GsmHistory::Entry& e : run) {
            const double x =
                area.left() + area.width() * static_cast<double>(e.at - start) / length;
            const int level = std::clamp(e.level, 0, kTopLevel);
            const double y = area.bottom() - area.height() * level / kTopLevel;
            polygon << QPointF(x, y);
        }
        polygons.push_back(polygon);
    }
    return polygons;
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
        const QString number = QString::number(level);
        p.drawText(QPointF(area.left() - 4 - metrics.horizontalAdvance(number),
                           y + metrics.ascent() / 2.0 - 1),
                   number);
    }
    p.setPen(axis);
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawLine(area.bottomLeft(), area.topLeft());

    // Times at the start, middle and end, on the computer's clock.
    const auto [start, end] = span();
    const QDateTime wallNow = QDateTime::currentDateTime();
    const Millis nowOnClock = history_ ? history_->now() : end;
    const QString format = end - start > 24LL * 3600 * 1000 ? QStringLiteral("MM-dd HH:mm")
                                                            : QStringLiteral("HH:mm:ss");
    for (int i = 0; i <= 2; ++i) {
        const Millis at = start + (end - start) * i / 2;
        const QString label = wallNow.addMSecs(at - nowOnClock).toString(format);
        const double x = area.left() + area.width() * i / 2.0;
        const double w = metrics.horizontalAdvance(label);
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
    p.translate(2, area.center().y());
    p.rotate(-90);
    const QString levelCaption = text("lbTXT_GSM_HISTORY_LEVEL");
    p.drawText(QRectF(-area.height() / 2, 0, area.height(), metrics.height()),
               Qt::AlignHCenter | Qt::AlignTop, levelCaption);
    p.restore();

    const std::vector<QPolygonF> runs = runsInPlot();
    if (runs.empty()) {
        p.drawText(area, Qt::AlignCenter, text("lbTXT_GSM_HISTORY_EMPTY"));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line(0, 0, 128); // the navy of the status tab's labels
    p.setPen(QPen(line, 2));
    p.setClipRect(area.adjusted(-3, -3, 3, 3));
    for (const QPolygonF& polygon : runs) {
        if (polygon.size() == 1)
            p.drawEllipse(polygon.first(), 2, 2); // a lone level still shows
        else
            p.drawPolyline(polygon);
    }
}

} // namespace zalvo
