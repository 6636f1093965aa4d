/*
 * Builds the paths of the language and skin files, writes a given file whole, and deletes the
 * files by walking the one list that all() returns.
 */
#include "TemporaryFiles.h"

#include "ProgramSettings.h"

#include <WholeFile.h>

#include <QFile>

namespace zalvo {

QString TemporaryFiles::languageFile(int index) const {
    static const char* const kEndings[] = {"_EN_TMP.lng", "_SK_TMP.lng", "_RO_TMP.lng"};
    // The bounds match kEndings: index 2 is its last ending, while -1 or 3 gives an empty path
    // instead of reading outside the table.
    if (index < 0 || index > 2)
        return {};
    return folder_ + QStringLiteral("/GPRS_Zalvo_v") + QString::fromLatin1(kProgramVersion) +
           QString::fromLatin1(kEndings[index]);
}

QStringList TemporaryFiles::all() const {
    return {languageFile(0), languageFile(1), languageFile(2), skinFile()};
}

QString TemporaryFiles::write(const QString& path, const QByteArray& bytes) {
    return writeWholeFile(path, bytes).value_or(QString());
}

void TemporaryFiles::deleteAll() const {
    for (const QString& path : all())
        QFile::remove(path);
}

} // namespace zalvo
