#pragma once

#include <QString>
#include <QStringList>
#include <QTableWidget>

namespace zalvo {

// What a one-row character grid accepts: hexadecimal digits (Contact ID codes, the account)
// or dial digits (phone numbers).
enum class CharGridMode { Hexadecimal, DialDigits };

// The grid's cells and its current cell, as the key rules see them.
struct CharGridState {
    QStringList cells;
    int current = 0;
    bool operator==(const CharGridState&) const = default;
};

inline constexpr char16_t kGridBackspace = u'\b';

// What one typed character does to the grid: Backspace steps back and resets the rest of the
// row ("0" in a hexadecimal grid, empty in a dial grid); an accepted character fills the
// current cell and steps on; anything else changes nothing. Hexadecimal keys are upper-cased.
CharGridState applyGridKey(CharGridMode mode, const CharGridState& state, QChar key);
// The text a cell keeps after its in-place edit is committed: the first character when it is
// accepted (hexadecimal ones upper-cased), otherwise nothing.
QString validateGridCell(CharGridMode mode, const QString& text);
// A character key reaches the key rules and never the table itself; navigation and editing
// keys (arrows, Tab, Enter, F2, shortcuts) keep their usual meaning.
bool isGridCharacterKey(const QString& keyText, Qt::KeyboardModifiers modifiers);

// One row of single-character cells with a current cell. Typing goes through the key rules
// instead of starting an in-place edit; an edit opened with F2 or a double click is checked
// when committed. The `Tag` property is free for the owner (the event grids name their
// partner with it).
class CharGrid : public QTableWidget {
    Q_OBJECT
    Q_PROPERTY(bool dialDigits READ dialDigits WRITE setDialDigits)
public:
    explicit CharGrid(QWidget* parent = nullptr);

    CharGridMode mode() const { return mode_; }
    void setMode(CharGridMode mode) { mode_ = mode; }
    bool dialDigits() const { return mode_ == CharGridMode::DialDigits; }
    void setDialDigits(bool dial) {
        mode_ = dial ? CharGridMode::DialDigits : CharGridMode::Hexadecimal;
    }

    int cellCount() const { return columnCount(); }
    QString cellText(int cell) const;
    void setCellText(int cell, const QString& text);
    QStringList cells() const;
    void setCells(const QStringList& cells); // missing cells become empty
    void clearCells();
    int currentCell() const;
    void setCurrentCell(int cell);

    // An in-place edit of a cell is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    // Runs the key rules on the current state, as a typed character would.
    void typeCharacter(QChar key);
    // Runs the cell-validate rule, as a committed in-place edit of `cell` would.
    void commitCellEdit(int cell, const QString& text);

    // One row of cells, each as wide as a character of the face with a little room around it: a
    // layout may give the row more width, never less.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void keyReleased();
    // The keyboard focus went to a widget outside the grid (its own in-place editor does not
    // count).
    void focusLeft();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTableWidgetItem* cellItem(int cell);
    void fitCells();

    CharGridMode mode_ = CharGridMode::Hexadecimal;
};

} // namespace zalvo
