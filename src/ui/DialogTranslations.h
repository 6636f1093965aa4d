#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTranslator>

#include <memory>
#include <vector>

namespace zalvo {

// Qt's own texts (file dialogs, message box buttons) in the program's language. Qt's
// translation of the language is loaded from Qt's translations folder; what Qt does not ship
// (Romanian at all, the Slovak button texts) comes from small tables of our own. A missing
// translation leaves Qt's English texts.
class DialogTranslations final : public QObject {
    Q_OBJECT
public:
    // Starts in Hungarian, the language the windows are built in.
    explicit DialogTranslations(QObject* parent = nullptr);
    ~DialogTranslations() override;

    // The language index of the language source: -1 Hungarian, 0 English, 1 Slovak,
    // 2 Romanian.
    void setLanguage(int index);
    // The language whose texts are installed: "hu", "sk", "ro", or empty for Qt's English.
    QString installed() const { return installed_; }

    // Where Qt's translations are looked for.
    static QString translationsFolder();

private:
    void removeAll();

    std::vector<std::unique_ptr<QTranslator>> translators_;
    QString installed_;
};

// Texts of the dialogs the program shows (open and save, the message boxes) from a table of
// our own: context, English source, translation.
class DialogTextTable final : public QTranslator {
    Q_OBJECT
public:
    struct Entry {
        const char* context;
        const char* source;
        const char* translation; // UTF-8
    };
    template <std::size_t N>
    explicit DialogTextTable(const Entry (&entries)[N], QObject* parent = nullptr)
        : DialogTextTable(entries, N, parent) {}
    DialogTextTable(const Entry* entries, std::size_t count, QObject* parent = nullptr);

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return texts_.isEmpty(); }

private:
    QHash<QByteArray, QString> texts_;
};

} // namespace zalvo
