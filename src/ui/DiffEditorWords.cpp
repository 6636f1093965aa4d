/*
 * Looks up the words a live editor window shows, so that a parameter difference can be told in
 * them. The one public function wraps the window in a caption source and hands it to the overload
 * that does the rewording; that source reads the widgets anew at each call, so a changed caption
 * shows at once.
 */
#include "DiffEditorWords.h"

#include <EditorWording.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace zalvo {
namespace {

// The words the live editor shows, in the language it is in at the moment.
class WidgetCaptions final : public EditorCaptions {
public:
    explicit WidgetCaptions(const QWidget& editor) : editor_(editor) {}

    std::optional<QString> caption(const QString& name) const override {
        const QWidget* w = editor_.findChild<QWidget*>(name);
        if (!w) {
            // The arming method's choices are words of the window the editor opens for them.
            for (const QWidget* window : QApplication::topLevelWidgets()) {
                // Tried only when the editor itself has no widget of that name.
                if (window->objectName() == QLatin1String("TFormOnOffMode"))
                    w = window->findChild<QWidget*>(name);
                if (w)
                    break;
            }
        }
        // These casts give null for a null widget too, so a name not found falls through to the
        // empty result.
        if (const auto* label = qobject_cast<const QLabel*>(w))
            return label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            return button->text();
        if (const auto* group = qobject_cast<const QGroupBox*>(w))
            return group->title();
        return std::nullopt;
    }

    QStringList items(const QString& name) const override {
        QStringList texts;
        if (const auto* combo = editor_.findChild<QComboBox*>(name)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
        // A combo box that is not found gives an empty list, the same as one without entries.
        return texts;
    }

private:
    const QWidget& editor_;
};

} // namespace

ParameterDifference inEditorWords(const ParameterDifference& difference, const QWidget& editor,
                                  const Texts& texts) {
    // The temporary holds only a reference to the editor and lives until this call returns.
    return inEditorWords(difference, WidgetCaptions(editor), texts);
}

} // namespace zalvo
