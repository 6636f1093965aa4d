/*
 * A change of the active language reaches apply, which either puts the recorded base texts back or
 * walks the file's keys through resolve, read and write. The functions read and write are two
 * halves of one mapping from a property name to a widget's text; they must test the same widget
 * types in the same order, because what read returns is what restoreBase later hands to write.
 * Lists pass through write as one string, joined and split by LanguageFile.
 */
#include "FormLocalizer.h"

#include "DesignScale.h"
#include "LanguageSource.h"

#include <LanguageFile.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

namespace zalvo {
namespace {

// A page of a tab widget sits in the tab widget's internal stack.
QTabWidget* tabOwner(QWidget* page, int& index) {
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    // The index is -1 both without a tab widget and for a widget that is not one of its pages, so
    // one test covers both.
    index = tabs ? tabs->indexOf(page) : -1;
    return index >= 0 ? tabs : nullptr;
}

// A radio group is a group box whose radio buttons are named <group>_0, <group>_1, ...
QList<QRadioButton*> radioItems(QGroupBox* group) {
    QList<QRadioButton*> items;
    // Counting stops at the first missing number: with _0, _1 and _3 present, only two buttons are
    // returned. Position i in the list is therefore the button with number i, which read and write
    // rely on to pair buttons with texts.
    for (int i = 0;; ++i) {
        auto* button =
            group->findChild<QRadioButton*>(group->objectName() + u'_' + QString::number(i));
        if (!button)
            break;
        items << button;
    }
    return items;
}

QStringList headers(QTableWidget* table) {
    QStringList list;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(c);
        // A column without a header item gives an empty text instead of being skipped, so that
        // entry c still belongs to column c when the list is written back.
        list << (item ? item->text() : QString());
    }
    return list;
}

} // namespace

// The window is also the QObject parent, so the localizer is destroyed with it and needs no other
// owner.
FormLocalizer::FormLocalizer(QWidget* window, QString section, QStringList properties,
                             LanguageSource& source)
    : QObject(window), window_(window), section_(std::move(section)),
      properties_(std::move(properties)), source_(source) {
    // Nothing is re-texted here; a window built while another language is active keeps its base
    // texts until apply is called or the language changes.
    connect(&source_, &LanguageSource::activeLanguageChanged, this, &FormLocalizer::apply);
}

QWidget* FormLocalizer::resolve(QWidget* window, const QString& component) {
    if (component.isEmpty() || component == window->objectName())
        return window;
    // The search goes through all levels of children and gives null for an unknown name, which
    // applyFile skips.
    return window->findChild<QWidget*>(component);
}

std::optional<QVariant> FormLocalizer::read(QWidget* widget, const QString& property) {
    if (property == QStringLiteral("Caption")) {
        // The tab test comes first because a page may be any kind of widget, and its caption is
        // the text on the tab, not a text of its own.
        int index = -1;
        if (QTabWidget* tabs = tabOwner(widget, index))
            return tabs->tabText(index);
        if (widget->isWindow())
            return widget->windowTitle();
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        // This one cast covers push buttons, check boxes and radio buttons alike.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            return group->title();
        return std::nullopt;
    }
    if (property == QStringLiteral("Hint"))
        return widget->toolTip();
    if (property == QStringLiteral("Items")) {
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            return items;
        }
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
            return items;
        }
        if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            const auto buttons = radioItems(group);
            // A group box without numbered radio buttons has no items at all; write refuses it in
            // the same way.
            if (buttons.isEmpty())
                return std::nullopt;
            QStringList items;
            for (QRadioButton* b : buttons)
                items << b->text();
            return items;
        }
        return std::nullopt;
    }
    if (property == QStringLiteral("Columns.Header") ||
        property == QStringLiteral("ColumnHeaders")) {
        if (auto* table = qobject_cast<QTableWidget*>(widget))
            return headers(table);
        return std::nullopt;
    }
    return std::nullopt;
}

bool FormLocalizer::write(QWidget* widget, const QString& property, const QString& value) {
    if (property == QStringLiteral("Caption")) {
        int index = -1;
        if (QTabWidget* tabs = tabOwner(widget, index)) {
            tabs->setTabText(index, value);
        } else if (widget->isWindow()) {
            widget->setWindowTitle(value);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(value);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(value);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            group->setTitle(value);
        } else {
            return false;
        }
        return true;
    }
    if (property == QStringLiteral("Hint")) {
        widget->setToolTip(value);
        return true;
    }
    // Only the list properties below use the split form; captions and hints have returned by now
    // with their text whole.
    const QStringList items = LanguageFile::splitList(value);
    if (property == QStringLiteral("Items")) {
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // Like the original component, new items leave nothing selected; the caller
            // restores the selections it cares about.
            const QSignalBlocker block(combo);
            // The blocker keeps these three steps from reaching handlers as changes of selection.
            // Filling an empty combo box can make its first item current, hence the explicit -1 at
            // the end.
            combo->clear();
            combo->addItems(items);
            combo->setCurrentIndex(-1);
            return true;
        }
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            list->clear();
            list->addItems(items);
            return true;
        }
        if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            const auto buttons = radioItems(group);
            // The shorter side decides: with three buttons and two texts the third button keeps
            // its text, and surplus texts are dropped.
            for (int i = 0; i < buttons.size() && i < items.size(); ++i)
                buttons[i]->setText(items[i]);
            return !buttons.isEmpty();
        }
        return false;
    }
    if (property == QStringLiteral("Columns.Header") ||
        property == QStringLiteral("ColumnHeaders")) {
        auto* table = qobject_cast<QTableWidget*>(widget);
        if (!table)
            return false;
        // Columns beyond the end of the list keep their headers. A column that has no header item
        // yet gets a new one, which the table then owns.
        for (int c = 0; c < table->columnCount() && c < items.size(); ++c) {
            if (QTableWidgetItem* item = table->horizontalHeaderItem(c))
                item->setText(items[c]);
            else
                table->setHorizontalHeaderItem(c, new QTableWidgetItem(items[c]));
        }
        return true;
    }
    return false;
}

void FormLocalizer::restoreBase() {
    for (auto it = base_.cbegin(); it != base_.cend(); ++it) {
        QWidget* widget = it.key().first;
        const QString& property = it.key().second;
        const QVariant& value = it.value();
        // Items and column headers were recorded as string lists, captions and hints as plain
        // strings. As write takes a single string, a list is joined here and split again there.
        if (value.typeId() == QMetaType::QStringList)
            write(widget, property, LanguageFile::joinList(value.toStringList()));
        else
            write(widget, property, value.toString());
    }
    // With the record empty, the next foreign language records afresh and picks up texts the
    // program has set in the meantime.
    base_.clear();
}

void FormLocalizer::apply(int language) {
    if (!window_)
        return;
    // A negative index stands for the base language, which has no file; its texts exist only in
    // base_.
    if (language < 0) {
        restoreBase();
        growToContents(window_);
        return;
    }
    const LanguageFile* file = source_.file(language);
    // When the file cannot be read, the window keeps the texts it shows now.
    if (!file)
        return;
    applyFile(*file);
    // Texts of another language take other room.
    growToContents(window_);
}

void FormLocalizer::applyFile(const LanguageFile& file) {
    for (const QString& key : file.keys(section_)) {
        // The first dot separates the two parts, so "grid.Columns.Header" gives the component
        // "grid" and the property "Columns.Header". A key without a dot, such as "Caption",
        // addresses the window itself.
        const qsizetype dot = key.indexOf(u'.');
        const QString component = dot < 0 ? QString() : key.left(dot);
        const QString property = dot < 0 ? key : key.mid(dot + 1);
        if (!properties_.contains(property))
            continue;
        QWidget* widget = resolve(window_, component);
        if (!widget || (dot < 0 && widget != window_.data()))
            continue;
        // Reading comes before writing for two reasons: it yields the base text, and an empty
        // result shows that this widget has no such property.
        const auto before = read(widget, property);
        if (!before)
            continue;
        // The two names of the column headers are one text: one base for both, or the second
        // name would keep the first one's translation as its base.
        const QPair<QWidget*, QString> slot{widget, property == QStringLiteral("Columns.Header")
                                                        ? QStringLiteral("ColumnHeaders")
                                                        : property};
        // Only the first text is kept. When language 1 follows language 0 directly, the text read
        // here is already language 0's, and storing it would lose the base.
        if (!base_.contains(slot))
            base_.insert(slot, *before);
        write(widget, property, *file.value(section_, key));
    }
}

} // namespace zalvo
