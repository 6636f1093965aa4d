#include "TemporaryFiles.h"

#include "ProgramSettings.h"

#include <QFile>
#include <QSaveFile>

namespace zalvo {

QString TemporaryFiles::languageFile(int index) const {
    static const char* const kEndings[] = {"_EN_TMP.lng", "_SK_TMP.lng", "_RO_TMP.lng"};
    if (index < 0 || index > 2)
        return {};
    return folder_ + QStringLiteral("/GPRS_Zalvo_v") + QString::fromLatin1(kProgramVersion) +
           QString::fromLatin1(kEndings[index]);
}

QStringList TemporaryFiles::all() const {
    return {languageFile(0), languageFile(1), languageFile(2), skinFile()};
}

QString TemporaryFiles::write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return path + QStringLiteral(": ") + file.errorString();
    file.write(bytes);
    if (!file.commit())
        return path + QStringLiteral(": ") + file.errorString();
    return {};
}

void TemporaryFiles::deleteAll() const {
    for (const QString& path : all())
        QFile::remove(path);
}

} // namespace zalvo
