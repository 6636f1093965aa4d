/*
 * Grows a window's placed controls to fit their texts and pushes their neighbours along, from the
 * innermost boxes outward. flowBox collects a box's placed children and asks growthOf for each
 * one's shortfall; growthOf goes down through innerGrowth into nested boxes, so these are laid out
 * before their parent. shiftAlong turns growth into moves, first across, then down, and the box's
 * own shortfall goes back to the caller. Between runs the state sits in dynamic properties on the
 * widgets, which undoFlow reads and clears.
 */
#include "DesignFlow.h"

#include "DesignScale.h"
#include "TextRoom.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

namespace zalvo {
namespace {

// On a control the base and set properties hold rectangles, on the window they hold sizes. A valid
// base is the sign that there is something to undo.
constexpr const char* kFlowBase = "zalvoFlowBase";
constexpr const char* kFlowSet = "zalvoFlowSet";
constexpr const char* kFlowMaximum = "zalvoFlowMaximum";
constexpr const char* kRootBase = "zalvoFlowRootBase";
constexpr const char* kRoot = "zalvoDesignRoot";

// Space kept between neighbours when one grows into the space between them.
constexpr int kGap = 6;

struct Item {
    QWidget* control;
    QRect design; // where it is before this run
    QSize grow;
    QPoint shift;
};

QSize flowBox(QWidget* box);

// What a control's own placed children, or those of the pages it shows, need beyond its size.
QSize innerGrowth(QWidget* control) {
    QSize grow(0, 0);
    bool hasPlaced = false;
    for (QObject* child : control->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        // Placed children push each other, so flowBox lays them out together. The others, such as
        // pages, count by the largest need and not the sum: 10 and 25 give 25.
        if (placedByDesign(w))
            hasPlaced = true;
        else
            grow = grow.expandedTo(innerGrowth(w));
    }
    if (hasPlaced)
        grow = grow.expandedTo(flowBox(control));
    return grow;
}

QSize growthOf(QWidget* control) {
    const QSize room = textRoom(control);
    // A surplus counts as zero, so no control shrinks: one 80 wide with room for 95 grows by 15,
    // with room for 60 by 0.
    const QSize own(std::max(0, room.width() - control->width()),
                    std::max(0, room.height() - control->height()));
    return own.expandedTo(innerGrowth(control));
}

bool overlap(int a, int aLength, int b, int bLength) {
    return a < b + bLength && b < a + aLength;
}

// Shifts along one axis: an item moves by what every item before it in its band grew and
// moved, less the space between them beyond the gap; items that start at the same place
// share the largest shift.
template <class Start, class Length, class Across, class AcrossLength, class Grow, class Shift>
void shiftAlong(std::vector<Item>& items, Start start, Length length, Across across,
                AcrossLength acrossLength, Grow grow, Shift shift) {
    // The map visits the starts in ascending order, so the shift of an item that starts earlier is
    // final when a later line reads it.
    std::map<int, std::vector<Item*>> lines;
    for (Item& item : items)
        lines[start(item.design)].push_back(&item);
    for (auto& [at, members] : lines) {
        int moved = 0;
        for (const Item* member : members) {
            for (Item& before : items) {
                const QRect& b = before.design;
                const QRect& m = member->design;
                if (start(b) >= at || start(b) + length(b) > at + 1 ||
                    !overlap(across(b), acrossLength(b), across(m), acrossLength(m)))
                    continue;
                const int space = at - (start(b) + length(b));
                // A control at 0, 50 wide, grows by 10 and the next one starts at 60. Of the space
                // of 10 only 4 may be used, so the next moves by 6 and the two end up 6 apart.
                moved = std::max(moved, shift(before) + grow(before) - std::max(0, space - kGap));
            }
        }
        for (Item* member : members)
            shift(*member) = moved;
    }
}

void placeByFlow(QWidget* control, const QRect& rect) {
    if (!control->property(kFlowBase).isValid()) {
        control->setProperty(kFlowBase, control->geometry());
        control->setProperty(kFlowMaximum, control->maximumSize());
    }
    // Qt cuts setGeometry to the maximum size, so the maximum is raised first.
    control->setMaximumSize(control->maximumSize().expandedTo(rect.size()));
    control->setGeometry(rect);
    control->setProperty(kFlowSet, control->geometry());
}

// Lays out a box's placed children and says how much larger the box must be for them.
QSize flowBox(QWidget* box) {
    std::vector<Item> items;
    bool grows = false;
    for (QObject* child : box->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A control of no size is there to be unseen (a focus keeper).
        if (!w || w->isWindow() || w->isHidden() || !placedByDesign(w) || w->size().isEmpty())
            continue;
        items.push_back({w, w->geometry(), growthOf(w), {}});
        grows = grows || !items.back().grow.isNull();
    }
    if (!grows)
        return {0, 0};

    shiftAlong(
        items, [](const QRect& r) { return r.x(); }, [](const QRect& r) { return r.width(); },
        [](const QRect& r) { return r.y(); }, [](const QRect& r) { return r.height(); },
        [](const Item& i) { return i.grow.width(); },
        [](auto& i) -> auto& { return i.shift.rx(); });
    // This pass reads the same design rectangles, so the sideways shifts do not change which
    // controls count as one above the other.
    shiftAlong(
        items, [](const QRect& r) { return r.y(); }, [](const QRect& r) { return r.height(); },
        [](const QRect& r) { return r.x(); }, [](const QRect& r) { return r.width(); },
        [](const Item& i) { return i.grow.height(); },
        [](auto& i) -> auto& { return i.shift.ry(); });

    QSize need(0, 0);
    for (const Item& item : items) {
        const QRect& d = item.design;
        const QRect placed(d.topLeft() + item.shift, d.size() + item.grow);
        if (placed != d)
            placeByFlow(item.control, placed);
        // Room to the box's edge as in the design, less what a grown control may take of it.
        const int right = box->width() - (d.x() + d.width());
        const int bottom = box->height() - (d.y() + d.height());
        // In a box 200 wide, a control that ended at 180 and now ends at 210 keeps 6 of its 20
        // free pixels, so the box has to grow by 16.
        need = need.expandedTo({placed.x() + placed.width() + std::min(right, kGap),
                                placed.y() + placed.height() + std::min(bottom, kGap)});
    }
    return {std::max(0, need.width() - box->width()), std::max(0, need.height() - box->height())};
}

QWidget* rootOf(QWidget* window) {
    auto* root = qobject_cast<QWidget*>(window->property(kRoot).value<QObject*>());
    return root ? root : window;
}

void undoFlow(QWidget* window, QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->property(kFlowBase).isValid())
            continue;
        if (w->geometry() == w->property(kFlowSet).toRect()) {
            w->setGeometry(w->property(kFlowBase).toRect());
            w->setMaximumSize(w->property(kFlowMaximum).toSize());
        }
        w->setProperty(kFlowBase, QVariant());
        w->setProperty(kFlowSet, QVariant());
        w->setProperty(kFlowMaximum, QVariant());
    }
    if (!window->property(kFlowBase).isValid())
        return;
    if (root != window && window->property(kRootBase).isValid())
        root->setFixedSize(window->property(kRootBase).toSize());
    window->setMaximumSize(window->property(kFlowMaximum).toSize());
    if (window->size() == window->property(kFlowSet).toSize())
        window->resize(window->property(kFlowBase).toSize());
    for (const char* name : {kFlowBase, kFlowSet, kFlowMaximum, kRootBase})
        window->setProperty(name, QVariant());
}

QSize grown(QSize size, QSize by) {
    // QWIDGETSIZE_MAX means no limit in Qt, so it stays as it is and nothing is added to it.
    const auto one = [](int v, int more) { return v >= QWIDGETSIZE_MAX ? v : v + more; };
    return {one(size.width(), by.width()), one(size.height(), by.height())};
}

} // namespace

void fitDesignToTexts(QWidget* window) {
    if (!isDesigned(window))
        return;
    QWidget* root = rootOf(window);
    // flowBox takes the current geometry as the design, so without this step the last run's growth
    // would be built upon again.
    undoFlow(window, root);
    const QSize grow = flowBox(root);
    if (grow.isNull())
        return;
    window->setProperty(kFlowBase, window->size());
    window->setProperty(kFlowMaximum, window->maximumSize());
    if (root != window) {
        window->setProperty(kRootBase, root->size());
        root->setFixedSize(root->size() + grow);
    }
    window->setMaximumSize(grown(window->maximumSize(), grow));
    window->resize(window->size() + grow);
    if (window->isVisible())
        clampToScreen(window);
    // Read after clampToScreen, which may have made the window smaller; undoFlow resizes the
    // window back only while its size still equals this value.
    window->setProperty(kFlowSet, window->size());
}

void undoTextFit(QWidget* window) {
    undoFlow(window, rootOf(window));
}

void setDesignRoot(QWidget* window, QWidget* root) {
    // The property holds a plain pointer, so the root has to stay alive as long as the window is
    // fitted or undone through it.
    window->setProperty(kRoot, QVariant::fromValue<QObject*>(root));
}

} // namespace zalvo
