#include "LanguageSource.h"

namespace zalvo {

LanguageSource::LanguageSource(QObject* parent) : QObject(parent) {}

void LanguageSource::setEntry(int index, const QString& entry) {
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

const LanguageFile* LanguageSource::file(int index) {
    const QString p = path(index);
    if (p.isEmpty())
        return nullptr;
    auto it = cache_.find(p);
    if (it == cache_.end())
        it = cache_.insert(p, LanguageFile::load(p));
    return it->has_value() ? &**it : nullptr;
}

void LanguageSource::setActiveLanguage(int index) {
    active_ = index;
    emit activeLanguageChanged(index);
}

} // namespace zalvo
