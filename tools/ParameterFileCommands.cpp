/*
 * Provides the show, export, import and diff commands for parameter files, as a list that joins
 * each usage text and argument check to the function doing the work. show, export and diff read
 * their files through loadParameterFile, while import goes the other way, from JSON to a written
 * image. Errors are passed back as optional texts and turned into an exit code by ctlFail. The
 * argument checks have to pass before a command function runs, because the functions take their
 * entries from c.args without testing its size.
 */
#include "CtlCommands.h"
#include "DiffReport.h"

#include <ParameterFile.h>
#include <ParameterImage.h>
#include <ParameterText.h>
#include <WholeFile.h>

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace zalvo {
namespace {

// What every data version's identity starts with.
const QByteArray kModuleFamily = QByteArrayLiteral("KEBO,64,31,Zalvo3 GPRS,DataStruct");

// A parameter JSON is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxJsonBytes = 1 << 20;

bool never(const QStringList&) {
    return false;
}

// The returned check copies the two pointers and not their text, so name and what must outlive it;
// the string literals passed below do.
std::function<std::optional<QString>(const QStringList&)> oneFile(const char* name,
                                                                  const char* what) {
    return [name, what](const QStringList& args) -> std::optional<QString> {
        if (args.size() != 1)
            return QStringLiteral("%1 needs exactly one %2")
                .arg(QString::fromLatin1(name), QString::fromLatin1(what));
        return std::nullopt;
    };
}

// A parameter file read the way the configurator opens one, a file of another data version
// included: at least the identity header, at most the 4096-byte buffer, a shorter file leaving
// the rest of the image zero.
struct LoadedFile {
    // The size on disk, which can differ from the number of bytes the image took in; show compares
    // it with the image size.
    qint64 size = 0;
    QByteArray identity; // the non-zero bytes of the first 64
};

// The callback accepts whatever identity it is shown, so a foreign data version is no error here;
// the caller finds the identity in loaded and judges it. An empty optional means success, and
// loaded is filled only then.
std::optional<QString> loadParameterFile(const QString& path, ParameterImage& image,
                                         LoadedFile& loaded) {
    const auto result =
        ParameterFile::readImageFile(path, image, [](const QByteArray&) { return true; });
    switch (result.outcome) {
    case ParameterFile::Outcome::Done:
        break;
    case ParameterFile::Outcome::ReadError:
        return QStringLiteral("file read error: %1").arg(result.error);
    default:
        return result.error.isEmpty() ? QStringLiteral("%1: cannot be read").arg(path)
                                      : result.error;
    }
    loaded.size = QFileInfo(path).size();
    loaded.identity = result.text;
    return std::nullopt;
}

int show(CtlContext& c) {
    const QString path = c.args.first();
    ParameterImage image;
    LoadedFile loaded;
    if (const auto error = loadParameterFile(path, image, loaded))
        return ctlFail(*error);
    QStringList notes{QStringLiteral("File: %1, %2 bytes").arg(path).arg(loaded.size)};
    // A file of exactly kSize bytes gets neither note. The notes are remarks only and do not
    // affect the exit code.
    if (loaded.size < ParameterImage::kSize)
        notes << QStringLiteral("Note: shorter than the %1-byte image; the rest reads as zero")
                     .arg(ParameterImage::kSize);
    else if (loaded.size > ParameterImage::kSize)
        notes << QStringLiteral("Note: longer than the %1-byte image; bytes up to %2 were read "
                                "into the buffer and only the first %1 are saved or sent")
                     .arg(ParameterImage::kSize)
                     .arg(ParameterImage::kBuffer);
    if (loaded.identity != ParameterImage::dataStructId())
        notes << QStringLiteral("Note: data version mismatch: \"%1\" <--> \"%2\"")
                     .arg(QString::fromLatin1(ParameterImage::dataStructId()),
                          QString::fromLatin1(loaded.identity));
    ctlPrint(notes.join(u'\n') + u'\n' + describeImage(image));
    // The listing helps to see what is wrong; a script must still learn that the file is no
    // parameter file the module could be given. A file of another data version is one (the
    // configurator opens it after a question) as long as it carries a module's identity.
    if (loaded.identity == ParameterImage::dataStructId() && !image.validateImage())
        return ctlFail(QStringLiteral("%1 is not a valid parameter file (its record chain is "
                                      "broken or cut short)")
                           .arg(path));
    if (!loaded.identity.startsWith(kModuleFamily))
        return ctlFail(QStringLiteral("%1 is not a parameter file (it starts with no module "
                                      "identity)")
                           .arg(path));
    return kExitOk;
}

int exportJson(CtlContext& c) {
    if (!c.json)
        return ctlFail(QStringLiteral("export needs --json (the one export format)"));
    const QString path = c.args.first();
    ParameterImage image;
    LoadedFile loaded;
    if (const auto error = loadParameterFile(path, image, loaded))
        return ctlFail(*error);
    const QByteArray json = imageToJson(image).toJson(QJsonDocument::Indented);
    if (c.output.isEmpty()) {
        // The UTF-8 bytes go out with an explicit length and without a detour through QString, so
        // stdout receives the same JSON that -o would write to a file.
        std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
        std::fflush(stdout);
        return kExitOk;
    }
    if (const auto error = writeWholeFile(c.output, json))
        return ctlFail(*error);
    return kExitOk;
}

int importJson(CtlContext& c) {
    if (c.output.isEmpty())
        return ctlFail(QStringLiteral("import needs -o FILE.GZD for the parameter file"));
    const QString path = c.args.first();
    // Asked before the open, since opening a named pipe for reading can block until a writer
    // appears.
    if (const auto problem = notARegularFile(path))
        return ctlFail(*problem);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ctlFail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // One byte more than the limit is requested so that excess shows: a file of 1048576 bytes
    // passes, while one of 1048577 or more fills the extra byte and is refused without being read
    // to its end.
    const QByteArray json = file.read(kMaxJsonBytes + 1);
    if (json.size() > kMaxJsonBytes)
        return ctlFail(QStringLiteral("%1: too large for parameter JSON").arg(path));
    ParameterImage image;
    QString error;
    if (!imageFromJson(json, image, error))
        return ctlFail(QStringLiteral("%1: %2").arg(path, error));
    // The output is first touched here, after the whole JSON has been accepted, so a rejected
    // import leaves an existing file at that path as it was.
    if (const auto writeError = writeWholeFile(c.output, image.image()))
        return ctlFail(*writeError);
    return kExitOk;
}

int diff(CtlContext& c) {
    ParameterImage images[2];
    // Both reads share this, and the second overwrites the first. That does no harm because diff
    // uses neither size nor identity: files of different data versions are compared without a
    // remark from this function.
    LoadedFile loaded;
    for (int i = 0; i < 2; ++i) {
        if (const auto error = loadParameterFile(c.args[i], images[i], loaded))
            return ctlFail(*error);
    }
    return printImageDifferences(c, images[0], images[1], c.args[0], c.args[1]);
}

} // namespace

// Commands for show, export and import of parameter files.
std::vector<CtlCommand> parameterFileCommands() {
    std::vector<CtlCommand> list;
    // oneFile guarantees the single argument that show, export and import fetch with
    // c.args.first(), which must not be called on an empty list.
    list.push_back({"show", "show FILE.GZD           print every parameter of a parameter file",
                    never, oneFile("show", "parameter file"), show, false});
    list.push_back({"export",
                    "export FILE.GZD --json [-o OUT]\n"
                    "                          a parameter file as JSON, to stdout or to OUT",
                    never, oneFile("export", "parameter file"), exportJson, false});
    list.push_back({"import",
                    "import FILE.json -o FILE.GZD\n"
                    "                          a parameter file from JSON (written whole or not "
                    "at all)",
                    never, oneFile("import", "JSON file"), importJson, false});
    list.push_back({"diff",
                    "diff A.GZD B.GZD [--language CODE]\n"
                    "                          every parameter two parameter files hold "
                    "differently\n"
                    "                          (exit 0 equal, 1 different, 2 error); "
                    "--language hu|en|sk|ro:\n"
                    "                          named and valued as the editor shows them",
                    never,
                    [](const QStringList& args) -> std::optional<QString> {
                        // Exactly two, because diff reads c.args[0] and c.args[1] directly.
                        if (args.size() != 2)
                            return QStringLiteral("usage: diff A.GZD B.GZD");
                        return std::nullopt;
                    },
                    diff, false});
    return list;
}

} // namespace zalvo
