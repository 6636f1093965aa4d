/*
 * Moves the parameter image between a file and the editor, with dialogs and messages going through
 * the view. Saving pulls the editor's values into the image, checks it and then asks for a path;
 * opening goes the other way, from file to image to editor. The static functions do the file work
 * without dialogs and report through Result, so the member functions decide what the user sees.
 * The image is held by reference, so a save that is cancelled still leaves it rebuilt from the
 * editor.
 */
#include "ParameterFile.h"

#include <WholeFile.h>

#include <QDir>
#include <QFile>

#include <algorithm>

namespace zalvo {

namespace {

QString fileProblem(const QString& path, const QString& reason) {
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

ParameterFile::ParameterFile(ParameterImage& image, ImageEditor& editor, ParameterFileView& view)
    : image_(image), editor_(editor), view_(view) {}

QString ParameterFile::foreignFileQuestion(const QString& incompatibleText, const QByteArray& found,
                                           const QString& question) {
    return incompatibleText + QStringLiteral(" :  ") +
           QString::fromLatin1(ParameterImage::dataStructId()) + QStringLiteral("  <-->  ") +
           QString::fromLatin1(found) + QStringLiteral("   ") + question;
}

ParameterFile::Result ParameterFile::writeImageFile(const QString& path,
                                                    const ParameterImage& image) {
    // The image() copy ends at byte 2687, so a tail that a longer file left in the buffer is not
    // written out.
    if (const auto error = writeWholeFile(path, image.image()))
        return {Outcome::FileError, *error};
    return {};
}

ParameterFile::Result
ParameterFile::readImageFile(const QString& path, ParameterImage& image,
                             const std::function<bool(const QByteArray& text)>& acceptForeign) {
    if (const auto error = notARegularFile(path))
        return {Outcome::FileError, *error};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Outcome::FileError, fileProblem(path, file.errorString())};
    Result result;
    const QByteArray head = file.read(kIdentityBytes);
    // Zero bytes are dropped wherever they stand, so text after a gap is joined on, whereas
    // validateImage stops at the first zero.
    for (const char c : head) {
        if (c != 0)
            result.text.append(c);
    }
    if (head.size() < kIdentityBytes) {
        result.outcome = Outcome::ReadError;
        result.error = fileProblem(
            path, head.size() < 0 ? file.errorString()
                                  : QStringLiteral("shorter than %1 bytes").arg(kIdentityBytes));
        return result;
    }
    // Asked before the image is touched, so Declined leaves it unchanged.
    if (result.text != ParameterImage::dataStructId() &&
        !(acceptForeign && acceptForeign(result.text))) {
        result.outcome = Outcome::Declined;
        return result;
    }
    // The identity header is part of the image too, so the copy starts again at offset 0.
    if (!file.seek(0)) {
        result.outcome = Outcome::ReadError;
        result.error = fileProblem(path, file.errorString());
        return result;
    }
    // A 5000-byte file is cut to 4096 bytes; a 100-byte file replaces just the first 100 bytes of
    // the image.
    const qint64 size = std::min<qint64>(file.size(), ParameterImage::kBuffer);
    const QByteArray bytes = file.read(size);
    // What did arrive stays in the image, also when the read fell short.
    if (bytes.size() > 0)
        std::copy(bytes.begin(), bytes.end(), image.data());
    result.bytesRead = std::max<qint64>(bytes.size(), 0);
    if (bytes.size() != size) {
        result.outcome = Outcome::ReadError;
        result.error = fileProblem(path, file.errorString());
    }
    return result;
}

ParameterFile::Result ParameterFile::saveToFile() {
    editor_.buildImage(image_);
    // Checked before the dialog, so the user is not asked for a path when there is nothing valid
    // to save.
    if (!image_.validateImage()) {
        view_.showSystemMessage("lbTXT_CANNOT_SAVE_DATA");
        return {Outcome::InvalidImage};
    }
    const QString path = view_.chooseSaveFile();
    if (path.isEmpty())
        return {Outcome::Cancelled};
    Result result = writeImageFile(path, image_);
    if (!result.ok())
        view_.showWarning(result.error);
    return result;
}

ParameterFile::Result ParameterFile::openFromFile() {
    view_.setProgressColor(ProgressColor::Green);
    view_.setProgressMaximum(kOpenProgressMaximum);
    view_.setProgressPosition(0);
    const QString path = view_.chooseOpenFile();
    if (path.isEmpty())
        return {Outcome::Cancelled};
    // The callback runs in the middle of the read, once the identity text is known and before the
    // image changes.
    const Result result = readImageFile(path, image_, [this](const QByteArray& text) {
        return view_.askYesNo(foreignFileQuestion(view_.catalogueText("lbTXT_INCOMPATIBLE_FILE"),
                                                  text,
                                                  view_.catalogueText("lbTXT_READ_DATA_ANYHOW")));
    });
    if (result.outcome == Outcome::FileError) {
        // Nothing was read: the image and the editor stay as they are.
        view_.showWarning(result.error);
        return result;
    }
    if (result.outcome == Outcome::ReadError)
        view_.showWarning(view_.catalogueText("lbTXT_FAILED_TO_READ_FILE"));
    // Also after No and after a read error: the editor shows the image as it now is.
    editor_.fillFromImage(image_);
    view_.setProgressPosition(kOpenProgressMaximum);
    return result;
}

} // namespace zalvo
