/*
 * Decides by measuring, with the view's style and the cell's font, whether a cell's text fits, and
 * builds the tooltip from the answer. helpEvent passes on whatever is not a tooltip request for a
 * valid cell; otherwise it asks textCut and shows, or hides, the tip itself.
 */
#include "WholeTextTips.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace zalvo {

bool WholeTextTips::textCut(const QAbstractItemView& view, const QModelIndex& index) const {
    if (!index.isValid())
        return false;
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.font = view.font();
    option.rect = view.visualRect(index);
    // Must follow the defaults above: a font the model gives for the cell overrides the view's,
    // and the width below is measured in it.
    initStyleOption(&option, index);
    if (option.text.isEmpty())
        return false;
    // The style draws the text inside the item's text rectangle, less a margin on each side.
    const QStyle* style = view.style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    // With a 100-pixel rectangle and a frame margin of 2, margin is 3 and 94 pixels remain: a
    // 94-pixel text fits, a longer one is cut.
    return QFontMetricsF(option.font).horizontalAdvance(option.text) > text.width() - 2 * margin;
}

bool WholeTextTips::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                              const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString own = index.data(Qt::ToolTipRole).toString();
    const QString text = index.data(Qt::DisplayRole).toString();
    QString tip = own;
    if (textCut(*view, index) && own != text)
        tip = own.isEmpty() ? text : text + u'\n' + own;
    // Takes down a tip still showing from another cell.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view->viewport(), view->visualRect(index));
    return true;
}

} // namespace zalvo
