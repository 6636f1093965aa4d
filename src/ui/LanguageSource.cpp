/*
 * Leads from a language index through its entry and path to the parsed file, and announces a new
 * active language. Entries belong in place before setActiveLanguage, since listeners may ask for
 * the file during the signal.
 */
#include "LanguageSource.h"

namespace zalvo {

LanguageSource::LanguageSource(QObject* parent) : QObject(parent) {}

void LanguageSource::setEntry(int index, const QString& entry) {
    // Gaps are filled with empty entries, for which file gives null.
    while (entries_.size() <= index)
        entries_ << QString();
    entries_[index] = entry;
    cache_.remove(path(index));
}

QString LanguageSource::path(int index) const {
    const QString e = entry(index);
    const qsizetype eq = e.indexOf(u'=');
    return eq < 0 ? QString() : e.mid(eq + 1);
}

// The pointer leads into the cache, so it should not be kept across later calls.
const LanguageFile* LanguageSource::file(int index) {
    const QString p = path(index);
    if (p.isEmpty())
        return nullptr;
    auto it = cache_.find(p);
    if (it == cache_.end()) {
        std::optional<LanguageFile> loaded = LanguageFile::load(p);
        // The Romanian file holds the cedilla letters; the program's other Romanian texts
        // (event meanings, Qt's dialogs) the comma-below ones.
        if (loaded && entry(index).startsWith(QStringLiteral("RO=")))
            loaded->useCommaBelowLetters();
        // A failed load is stored too and not retried until setEntry names the path again.
        it = cache_.insert(p, std::move(loaded));
    }
    return it->has_value() ? &**it : nullptr;
}

void LanguageSource::setActiveLanguage(int index) {
    active_ = index;
    emit activeLanguageChanged(index);
}

} // namespace zalvo
