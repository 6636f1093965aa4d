#pragma once

#include <QString>
#include <QStringList>

namespace zalvo {

// The language files and the skin the program writes next to itself at every start and
// deletes at exit ("my.lng", the user's own English file, is neither written nor deleted).
class TemporaryFiles {
public:
    explicit TemporaryFiles(QString folder) : folder_(std::move(folder)) {}

    // index 0 English, 1 Slovak, 2 Romanian
    QString languageFile(int index) const;
    QString skinFile() const { return folder_ + QStringLiteral("/Zalvo3Skin.qss"); }
    QString userEnglishFile() const { return folder_ + QStringLiteral("/my.lng"); }

    // Writes a file whole or not at all; an error text, empty on success.
    static QString write(const QString& path, const QByteArray& bytes);
    // Deletes the four files; a missing one is no error.
    void deleteAll() const;
    QStringList all() const;

private:
    QString folder_;
};

} // namespace zalvo
