#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace zalvo {

class LanguageFile;
class LanguageSource;

// Re-texts one window from the active language: for each key "component.Property" (or a bare
// "Property" for the window) of the window's section it finds the widget by object name and
// sets the property, as far as the property is in this localizer's list. Switching back to
// the base language restores exactly the texts it replaced.
class FormLocalizer : public QObject {
    Q_OBJECT
public:
    FormLocalizer(QWidget* window, QString section, QStringList properties, LanguageSource& source);

    void apply(int language);
    const QString& section() const { return section_; }
    const QStringList& properties() const { return properties_; }

    // What a widget shows for a property ("Caption", "Hint", "Items", "Columns.Header",
    // "ColumnHeaders"); nullopt when the widget has no such property.
    static std::optional<QVariant> read(QWidget* widget, const QString& property);
    static bool write(QWidget* widget, const QString& property, const QString& value);
    // Every widget the window's keys can address: the window itself and its named children.
    static QWidget* resolve(QWidget* window, const QString& component);

private:
    void restoreBase();
    void applyFile(const LanguageFile& file);

    QPointer<QWidget> window_;
    QString section_;
    QStringList properties_;
    LanguageSource& source_;
    // Texts as they were before the localizer first changed them: (widget, property) -> value.
    QHash<QPair<QWidget*, QString>, QVariant> base_;
};

} // namespace zalvo
