#pragma once

#include <LanguageFile.h>

#include <QHash>
#include <QObject>
#include <QStringList>

#include <optional>

namespace zalvo {

// The language entries ("ENG=<path>", ...) and the active language index: -1 is the
// Hungarian base the windows are built with. Bound form localizers re-text their windows
// whenever the active language changes.
class LanguageSource : public QObject {
    Q_OBJECT
public:
    explicit LanguageSource(QObject* parent = nullptr);

    void setEntry(int index, const QString& entry); // "ENG=/path/to/file.lng"
    QString entry(int index) const { return entries_.value(index); }
    QString path(int index) const;

    int activeLanguage() const { return active_; }
    void setActiveLanguage(int index);

    // The parsed file of a language, read once per path; nullopt when it cannot be read.
    const LanguageFile* file(int index);

signals:
    void activeLanguageChanged(int index);

private:
    QStringList entries_;
    int active_ = -1;
    QHash<QString, std::optional<LanguageFile>> cache_;
};

} // namespace zalvo
