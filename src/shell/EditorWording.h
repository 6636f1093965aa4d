#pragma once

#include <ParameterDiff.h>
#include <TextCatalogue.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace zalvo {

class LanguageFile;

// The words of the parameter editor's controls, found by the controls' object names.
class EditorCaptions {
public:
    virtual ~EditorCaptions() = default;
    // The text a label, button or check box shows, or a group box's title; nullopt when the
    // editor has no such control.
    virtual std::optional<QString> caption(const QString& name) const = 0;
    // A combo box's item texts; empty when the editor has no such combo box.
    virtual QStringList items(const QString& name) const = 0;
};

// A difference as the editor shows it: the parameter by the editor's own label, the element by
// its row or column label (the zone, the event, the phone number), and a value in the editor's
// words: a choice by its item's text (the arming method by its window's), a check box or a row of
// them by their labels, a number with its unit. What the editor shows by a control's state alone
// (nothing checked, an empty text, no selection, a parameter one side lacks) reads as the text
// catalogue says it. A label the editor lacks leaves the listing's word.
ParameterDifference inEditorWords(const ParameterDifference& difference,
                                  const EditorCaptions& editor, const Texts& texts);

// The editor's words without a window: the built-in texts of the main window's design, each
// replaced by the language file's text where one is given.
class DesignCaptions final : public EditorCaptions {
public:
    // `design` is the main window's .ui XML; `language` may be null (the built-in texts).
    DesignCaptions(const QByteArray& design, const LanguageFile* language);
    // Adds the words of another window the editor opens (the arming method window), from its
    // design and its section of the language file.
    void addWindow(const QByteArray& design, const QString& section, const LanguageFile* language);

    std::optional<QString> caption(const QString& name) const override;
    QStringList items(const QString& name) const override;

private:
    QHash<QString, QString> captions_;
    QHash<QString, QStringList> items_;
};

// The catalogue's messages from a language file's TextContainer section, the built-in Hungarian
// text where the file gives none. `language` may be null and must outlive this object.
class CatalogueTexts final : public Texts {
public:
    explicit CatalogueTexts(const LanguageFile* language) : language_(language) {}
    QString text(const char* id) const override;

private:
    const LanguageFile* language_;
};

} // namespace zalvo
