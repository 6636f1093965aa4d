#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace zalvo {

// A table draws what fits of a cell's text and ends it with "…" where the column is too narrow.
// This delegate shows such a cell's whole text as its tooltip (with the cell's own tooltip, if it
// has one, on the next line); a cell shown whole keeps its own tooltip or has none.
class WholeTextTips final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Whether the view draws the cell's text cut short.
    bool textCut(const QAbstractItemView& view, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace zalvo
