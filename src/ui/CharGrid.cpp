/*
 * Turns a one-row table into an entry field with one character a cell, for hexadecimal or dialling
 * digits. Typed keys go from keyPressEvent to typeCharacter, which takes the cells and cursor as a
 * plain state, has applyGridKey work out the next one and writes back what changed. An in-place
 * edit goes through the delegate to commitCellEdit instead. Both paths use the same digit tests,
 * so they accept the same characters.
 */
#include "CharGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <algorithm>

namespace zalvo {
namespace {

// Accepts upper case only, so callers fold the character first.
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

bool isDialDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || c == u'+';
}

// Commits an in-place edit through the grid's validate rule instead of storing the raw text.
class CellValidateDelegate final : public QStyledItemDelegate {
public:
    explicit CellValidateDelegate(CharGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Leaves the model argument unused because the grid writes the cell itself. An editor that
    // isn't a line edit counts as empty text, which clears the cell.
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        const auto* line = qobject_cast<QLineEdit*>(editor);
        grid_->commitCellEdit(index.column(), line ? line->text() : QString());
    }

private:
    CharGrid* grid_;
};

} // namespace

// Works on a copy and touches no widget. Backspace steps back one cell and resets everything from
// there on: in hexadecimal, 1 2 3 4 with the cursor on cell 2 becomes 1 0 0 0 with the cursor on
// cell 1. On cell 0 it resets the whole row.
CharGridState applyGridKey(CharGridMode mode, const CharGridState& state, QChar key) {
    CharGridState next = state;
    const int last = static_cast<int>(next.cells.size()) - 1;
    if (last < 0)
        return next;
    next.current = std::clamp(next.current, 0, last);
    const bool hex = mode == CharGridMode::Hexadecimal;
    if (key == QChar(kGridBackspace)) {
        if (next.current > 0)
            --next.current;
        for (int c = next.current; c <= last; ++c)
            next.cells[c] = hex ? QStringLiteral("0") : QString();
        return next;
    }
    const QChar typed = hex ? key.toUpper() : key;
    // A refused character changes neither cells nor cursor. On the last cell the cursor stays put,
    // so the next digit overwrites that cell.
    if (hex ? isHexDigit(typed) : isDialDigit(typed)) {
        next.cells[next.current] = QString(typed);
        if (next.current < last)
            ++next.current;
    }
    return next;
}

// Only the first character counts: in hexadecimal "a7" gives "A", while " 7" gives an empty
// string.
QString validateGridCell(CharGridMode mode, const QString& text) {
    if (mode == CharGridMode::Hexadecimal) {
        const QChar first = text.isEmpty() ? QChar(u' ') : text.front().toUpper();
        return isHexDigit(first) ? QString(first) : QString();
    }
    const QChar first = text.isEmpty() ? QChar(u' ') : text.front();
    return isDialDigit(first) ? QString(first) : QString();
}

// Also true for characters the mode will refuse, such as G in hexadecimal, so the table never sees
// them. Tab, Enter and Escape lie below the space and stay with the table.
bool isGridCharacterKey(const QString& keyText, Qt::KeyboardModifiers modifiers) {
    if (keyText.isEmpty() || (modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    const QChar c = keyText.front();
    return c == QChar(kGridBackspace) || (c >= u' ' && c != QChar(0x7F));
}

CharGrid::CharGrid(QWidget* parent) : QTableWidget(1, 1, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Without this the style's minimum section size could keep fitCells from making narrow cells.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(false);
    // The view doesn't take ownership of a delegate; this one is deleted as the grid's child.
    setItemDelegate(new CellValidateDelegate(this));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// With 4 columns, a widest character of 9 pixels and a frame of 1, the width is 4 * 19 + 2 = 78.
QSize CharGrid::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QChar c : QStringLiteral("0123456789ABCDEF*#"))
        widest = std::max(widest, metrics.horizontalAdvance(c));
    const int frame = 2 * frameWidth();
    return {std::max(1, columnCount()) * (widest + 10) + frame, metrics.height() + 6 + frame};
}

QSize CharGrid::minimumSizeHint() const {
    return sizeHint();
}

// Creates the row and item on first use, so callers need only check for null, which means a cell
// outside the columns. The table owns the item once it is set.
QTableWidgetItem* CharGrid::cellItem(int cell) {
    if (cell < 0 || cell >= columnCount())
        return nullptr;
    if (rowCount() < 1)
        setRowCount(1);
    QTableWidgetItem* it = item(0, cell);
    if (!it) {
        it = new QTableWidgetItem(QString());
        it->setTextAlignment(Qt::AlignCenter);
        setItem(0, cell, it);
    }
    return it;
}

QString CharGrid::cellText(int cell) const {
    const QTableWidgetItem* it = (cell >= 0 && cell < columnCount()) ? item(0, cell) : nullptr;
    return it ? it->text() : QString();
}

void CharGrid::setCellText(int cell, const QString& text) {
    if (QTableWidgetItem* it = cellItem(cell))
        it->setText(text);
}

QStringList CharGrid::cells() const {
    QStringList list;
    for (int c = 0; c < columnCount(); ++c)
        list << cellText(c);
    return list;
}

// The column count decides: missing entries blank their cells and surplus ones are ignored.
void CharGrid::setCells(const QStringList& cells) {
    for (int c = 0; c < columnCount(); ++c)
        setCellText(c, c < cells.size() ? cells[c] : QString());
}

void CharGrid::clearCells() {
    setCells({});
}

// Qt reports -1 when no cell is current; that reads as cell 0 here.
int CharGrid::currentCell() const {
    return std::max(0, currentColumn());
}

void CharGrid::setCurrentCell(int cell) {
    if (cell >= 0 && cell < columnCount())
        QTableWidget::setCurrentCell(0, cell);
}

void CharGrid::typeCharacter(QChar key) {
    const CharGridState before{cells(), currentCell()};
    const CharGridState after = applyGridKey(mode_, before, key);
    if (after.cells != before.cells)
        setCells(after.cells);
    // The second test matters when no cell was current: the state already said 0, yet the table
    // still needs a real current cell.
    if (after.current != before.current || currentColumn() < 0)
        setCurrentCell(after.current);
}

void CharGrid::commitCellEdit(int cell, const QString& text) {
    setCellText(cell, validateGridCell(mode_, text));
}

void CharGrid::keyPressEvent(QKeyEvent* event) {
    if (isGridCharacterKey(event->text(), event->modifiers())) {
        typeCharacter(event->text().front());
        event->accept();
        return;
    }
    // Catches Backspace with Ctrl held, which the character test above turns down.
    if (event->key() == Qt::Key_Backspace) {
        typeCharacter(QChar(kGridBackspace));
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CharGrid::keyReleaseEvent(QKeyEvent* event) {
    QTableWidget::keyReleaseEvent(event);
    emit keyReleased();
}

// Opening a cell editor moves the focus to a child of the grid, which must not count as leaving
// it.
void CharGrid::focusOutEvent(QFocusEvent* event) {
    QTableWidget::focusOutEvent(event);
    QWidget* now = QApplication::focusWidget();
    if (!now || (now != this && !isAncestorOf(now)))
        emit focusLeft();
}

// Each width is the space left divided by the cells left, so 100 pixels over 3 cells gives 33, 33
// and 34.
void CharGrid::fitCells() {
    const int n = columnCount();
    if (n <= 0)
        return;
    const int width = viewport()->width();
    int used = 0;
    for (int c = 0; c < n; ++c) {
        // Spread the remainder so the row fills the viewport exactly.
        const int w = (width - used) / (n - c);
        setColumnWidth(c, w);
        used += w;
    }
    if (rowCount() > 0)
        setRowHeight(0, viewport()->height());
}

void CharGrid::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    fitCells();
}

void CharGrid::showEvent(QShowEvent* event) {
    QTableWidget::showEvent(event);
    fitCells();
}

} // namespace zalvo
