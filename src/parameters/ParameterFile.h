#pragma once

#include "ModuleTransfer.h"
#include "ParameterImage.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace zalvo {

// What saving and opening a parameter file show and ask.
class ParameterFileView {
public:
    virtual ~ParameterFileView() = default;
    // The save and open dialogs (filter, start name and default suffix below); an empty
    // result means the user cancelled.
    virtual QString chooseSaveFile() = 0;
    virtual QString chooseOpenFile() = 0;
    virtual void showSystemMessage(const char* textId) = 0;
    // Modal warning with an OK button: file errors and the read-error text.
    virtual void showWarning(const QString& text) = 0;
    // Modal question with a warning icon, buttons Yes and No; true only for Yes.
    virtual bool askYesNo(const QString& text) = 0;
    virtual QString catalogueText(const char* textId) const = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void setProgressColor(ProgressColor color) = 0;
};

// Parameter files (*.GZD): the image's 2688 bytes as they are, nothing added.
class ParameterFile {
public:
    static constexpr const char* kDescription = "GPRS Zalvo3 Data";
    static constexpr const char* kPattern = "*.GZD";
    // The dialogs' filter in Qt's notation, their start name and default suffix.
    static constexpr const char* kDialogFilter = "GPRS Zalvo3 Data (*.GZD)";
    static constexpr const char* kInitialName = "*.GZD";
    static constexpr const char* kDefaultSuffix = "GZD";
    static constexpr int kOpenProgressMaximum = 41;
    static constexpr int kIdentityBytes = 64;

    enum class Outcome {
        Done,         // saved, or read into the image
        Cancelled,    // the dialog was cancelled
        InvalidImage, // save: the editor gave no valid image
        FileError,    // the file could not be created, written or opened
        Declined,     // open: the user would not read a file with another DataStructId
        ReadError,    // open: shorter than the identity header, or a read failed
    };
    struct Result {
        Result(Outcome o = Outcome::Done, QString e = {}) : outcome(o), error(std::move(e)) {}
        Outcome outcome;
        QString error;   // FileError, ReadError: file name and reason
        QByteArray text; // open: the file's identity text (non-zero bytes of its first 64)
        qint64 bytesRead = 0;
        bool ok() const { return outcome == Outcome::Done; }
    };

    ParameterFile(ParameterImage& image, ImageEditor& editor, ParameterFileView& view);

    // spbSave and spbOpen.
    Result saveToFile();
    Result openFromFile();

    // The file work without dialogs (also for the command line).
    // Writes bytes 0..2687 whole or not at all: an existing file stays as it was on failure.
    static Result writeImageFile(const QString& path, const ParameterImage& image);
    // Reads the file into `image` from offset 0 (at most 4096 bytes; a shorter file leaves the
    // rest as it was). `acceptForeign` decides for a file with another DataStructId; without
    // it such a file is declined.
    static Result readImageFile(const QString& path, ParameterImage& image,
                                const std::function<bool(const QByteArray& text)>& acceptForeign);

    // "<incompatible text> :  <expected>  <-->  <found>   <question>"
    static QString foreignFileQuestion(const QString& incompatibleText, const QByteArray& found,
                                       const QString& question);

private:
    ParameterImage& image_;
    ImageEditor& editor_;
    ParameterFileView& view_;
};

} // namespace zalvo
