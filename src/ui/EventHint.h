#pragma once

#include <TextCatalogue.h>

#include <QPoint>
#include <QStringList>

#include <functional>

namespace zalvo {

class EventGrid;
class TEListInfoForm;

// ShowEventHint: the information window (TEListInfoForm) that spells out the report cell
// under the mouse, for both event grids.
class EventHint {
public:
    // The meaning of a row's Contact ID text in the language of the moment; empty for none.
    using ContactIdMeaning = std::function<QString(const QString& contactIdText)>;

    // With `meaning`, the line after "CTID: ..." tells what the event's Contact ID code means.
    EventHint(TEListInfoForm& info, const Texts& texts, ContactIdMeaning meaning = {});

    // A mouse move over `grid`, `pos` in grid coordinates (EventGrid::mouseMoved).
    void mouseMoved(const EventGrid& grid, QPoint pos, Qt::KeyboardModifiers modifiers,
                    Qt::MouseButtons buttons);
    // The mouse left the grid (or moved over its window outside the grid): the window goes,
    // unless only Ctrl is held so the user can move onto it.
    void mouseLeft(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    void hide();

    TEListInfoForm& window() { return info_; }
    // The lines shown last.
    const QStringList& lines() const { return lines_; }

    // With only Ctrl held (no other key, no button), the window stays as it is.
    static bool frozen(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    // Where the window goes: 20 pixels right of the mouse, level with it.
    static QPoint placement(QPoint gridScreenTopLeft, QPoint pos);

private:
    void fitToLines();

    TEListInfoForm& info_;
    const Texts& texts_;
    ContactIdMeaning meaning_;
    QStringList lines_;
};

} // namespace zalvo
