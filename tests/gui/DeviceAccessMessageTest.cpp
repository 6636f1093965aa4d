// The program's message when the module's adapter is plugged in but this user may not open it.

#include "GuiTestSupport.h"

#include <ModalErrorBox.h>

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace zalvo;
using namespace zalvo::test;

namespace {

// The catalogue of one language file, as the program reads it once that language is chosen.
class FileTexts final : public Texts {
public:
    explicit FileTexts(LanguageFile file) : file_(std::move(file)) {}
    QString text(const char* id) const override {
        return file_.value(QStringLiteral("TextContainer"), QString::fromLatin1(id) + ".Caption")
            .value_or(QString());
    }

private:
    LanguageFile file_;
};

// Shows the message and reads the box the user sees, closing it as the user's OK would.
QString shownBox(DeviceErrorReporter& reporter, VirtualScheduler& scheduler,
                 QMessageBox::Icon* icon = nullptr) {
    QString text;
    auto close = scheduler.createTimer(10, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            text = box->text();
            if (icon)
                *icon = box->icon();
            box->close();
        }
    });
    close->start();
    reporter.showAccessDenied(QStringLiteral("/dev/ttyUSB7"));
    return text;
}

TEST(DeviceAccessMessageTest, BoxSaysWhatToDoInTheBuiltInHungarian) {
    VirtualScheduler scheduler;
    TTextContainer texts;
    ModalErrorBox box(scheduler, texts);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const QString text = shownBox(box, scheduler, &icon);
    for (const char* part : {"/dev/ttyUSB7", "KEBO USB DEVICE", "dialout", "70-zalvo3.rules",
                             "sudo udevadm control --reload", "gprs-zalvo3"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " in " << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("hozzáférés megtagadva")));
    EXPECT_FALSE(text.contains(QStringLiteral("%1")));
    EXPECT_EQ(icon, QMessageBox::Warning) << "a setup step, not a device failure";
}

TEST(DeviceAccessMessageTest, EveryLanguageNamesTheNodeTheGroupAndTheRule) {
    struct Row {
        int language;
        const char* words; // a phrase of the language itself
    } const rows[] = {
        {0, "permission denied"},
        {1, "prístup zamietnutý"},
        {2, "acces refuzat"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words);
        const FileTexts texts(builtInLanguage(row.language));
        VirtualScheduler scheduler;
        ModalErrorBox box(scheduler, texts);
        const QString text = shownBox(box, scheduler);
        for (const QString& part :
             {QStringLiteral("/dev/ttyUSB7"), QStringLiteral("dialout"),
              QStringLiteral("70-zalvo3.rules"), QStringLiteral("/etc/udev/rules.d/"),
              QStringLiteral("udevadm trigger"), QString::fromUtf8(row.words)})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    }
}

} // namespace
