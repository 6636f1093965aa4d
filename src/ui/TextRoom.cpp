/*
 * Estimates how much room a control needs to show its whole text, without changing the control.
 * textRoom finds the control's type and passes it to the matching helper, which measures with the
 * control's own font or size hint and adds what surrounds the text, such as margins, bevel or
 * check mark. A dimension of 0 asks for nothing in that direction; a default-constructed QSize,
 * which is invalid (-1, -1), means no estimate is made.
 */
#include "TextRoom.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace zalvo {
namespace {

constexpr int kBreathingSpace = 2;

QString shownText(QString text) {
    // A mnemonic marker takes no room; a doubled one shows as one.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // With the doubled markers parked as \x01, each ampersand left is a marker: "A && &B" ends as
    // "A & B".
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

int widestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QSize labelRoom(const QLabel* label) {
    const QString text = label->text();
    if (text.isEmpty() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return {};
    // Frame and margins: whatever the label keeps between its edges and its text.
    const QSize around =
        label->size() - label->contentsRect().size() + QSize(2, 2) * label->margin();
    const QFontMetrics metrics = label->fontMetrics();
    // Wrapped text can trade width for height, so only a height is asked for, at the label's
    // present width; the very tall rectangle leaves the text room to wrap.
    if (label->wordWrap()) {
        const int width = std::max(1, label->width() - around.width());
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
        return {0, needed.height() + around.height()};
    }
    const auto lines = static_cast<int>(text.count(u'\n')) + 1;
    // Qt's default indent is -1, which must not reduce the width. The height asked is 2 less than
    // the font's: one line of 16 without frame or margin gives 14.
    return {widestLine(metrics, text) + std::max(0, label->indent()) + around.width(),
            lines * metrics.height() + around.height() - 2};
}

QSize pushButtonRoom(const QPushButton* button) {
    const QString text = shownText(button->text());
    if (text.isEmpty())
        return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style computes the contents area from this option and may reserve extra room around a
    // default button, so both default flags follow the real button.
    option.features =
        button->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // A button 80 wide with contents 70 wide and a text of 50 needs 50 + 4 + 10 = 64; an icon 16
    // wide makes it 84.
    int width = widestLine(button->fontMetrics(), text) + 2 * kBreathingSpace +
                (button->width() - contents.width());
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    return {width, 0};
}

QSize indicatorRoom(const QAbstractButton* button, QStyle::SubElement contents) {
    const QString text = shownText(button->text());
    if (text.isEmpty())
        return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect r = button->style()->subElementRect(contents, &option, button);
    // The contents' left edge is the room taken by the indicator and its gap: contents from 20
    // with a text of 50 give 20 + 50 + 2 = 72.
    const int before = r.left();
    return {before + widestLine(button->fontMetrics(), text) + kBreathingSpace,
            button->fontMetrics().height()};
}

QSize toolButtonRoom(const QToolButton* button) {
    const QString text = shownText(button->text());
    // With an icon present or an icon-only style, no room is claimed for the text.
    if (text.isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly ||
        !button->icon().isNull())
        return {};
    return {button->fontMetrics().horizontalAdvance(text) + 2 * kBreathingSpace +
                (button->width() - button->contentsRect().width()),
            0};
}

QSize groupBoxRoom(const QGroupBox* group) {
    if (group->title().isEmpty())
        return {};
    // The title sits in the frame, a little way in from the left.
    return {group->fontMetrics().horizontalAdvance(shownText(group->title())) + 16, 0};
}

QSize tabsRoom(const QTabWidget* tabs) {
    // Every tab in view, none behind the scroll arrows.
    return {tabs->tabBar()->sizeHint().width() + 2, 0};
}

} // namespace

QSize textRoom(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->pixmap().isNull() ? labelRoom(label) : QSize();
    if (auto* button = qobject_cast<const QPushButton*>(control))
        return pushButtonRoom(button);
    if (auto* box = qobject_cast<const QCheckBox*>(control))
        return indicatorRoom(box, QStyle::SE_CheckBoxContents);
    if (auto* radio = qobject_cast<const QRadioButton*>(control))
        return indicatorRoom(radio, QStyle::SE_RadioButtonContents);
    if (auto* tool = qobject_cast<const QToolButton*>(control))
        return toolButtonRoom(tool);
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return groupBoxRoom(group);
    if (auto* tabs = qobject_cast<const QTabWidget*>(control))
        return tabsRoom(tabs);
    return {};
}

} // namespace zalvo
