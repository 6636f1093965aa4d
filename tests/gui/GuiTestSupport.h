/*
 * Builds the program's windows on virtual time with no module attached, and turns the texts they
 * show into data that tests can compare. A test makes a ProgramHarness, calls create(), and hands
 * the main window and the harness's windows to translatedWindows(). addressableWidgets() then
 * walks one window, keyOf() forms the key a language file would use for a widget's property, and
 * snapshot() reads the values through FormLocalizer. The language files come from the program's
 * resources, so the same index picks a path, a name and a parsed file.
 */
#pragma once

#include "QtPrinters.h"

#include <Configuration.h>
#include <FormLocalizer.h>
#include <FtdiDriver.h>
#include <LanguageFile.h>
#include <LinkCore.h>
#include <ProgramContext.h>
#include <SecondaryWindows.h>
#include <TMainForm.h>
#include <TMessageForm.h>
#include <TTextContainer.h>
#include <VirtualScheduler.h>

#include <QFile>
#include <QMap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zalvo::test {

// A PC without the module: the device list stays empty.
class NoDeviceDriver final : public FtdiDriver {
public:
    // Reports success with a count of zero, so a search ends as "nothing connected" and not as a
    // driver error.
    FtStatus createDeviceInfoList(std::uint32_t& count) override {
        count = 0;
        return ft::Ok;
    }
    FtStatus getDeviceInfoList(std::vector<FtdiDeviceInfo>& list, std::uint32_t& count) override {
        list.clear();
        count = 0;
        return ft::Ok;
    }
    FtStatus openByLocation(std::uint32_t, FtHandle& handle) override {
        handle = 0;
        return ft::DeviceNotFound;
    }
    // openByLocation() never hands out a usable handle, so the calls that take one answer
    // InvalidHandle.
    FtStatus setTimeouts(FtHandle, std::uint32_t, std::uint32_t) override {
        return ft::InvalidHandle;
    }
    FtStatus setBaudRate(FtHandle, std::uint32_t) override { return ft::InvalidHandle; }
    FtStatus setDataCharacteristics(FtHandle, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return ft::InvalidHandle;
    }
    FtStatus setFlowControl(FtHandle, std::uint16_t, std::uint8_t, std::uint8_t) override {
        return ft::InvalidHandle;
    }
    FtStatus read(FtHandle, std::uint8_t*, std::uint32_t, std::uint32_t& got) override {
        // The count is set even though the call fails, so a caller that reads it sees zero bytes
        // and not a stale number.
        got = 0;
        return ft::InvalidHandle;
    }
    FtStatus write(FtHandle, const std::uint8_t*, std::uint32_t, std::uint32_t& written) override {
        written = 0;
        return ft::InvalidHandle;
    }
    FtStatus close(FtHandle) override { return ft::InvalidHandle; }
    void setReadyReadHandler(FtHandle, std::function<void()>) override {}
    void setLostHandler(FtHandle, std::function<void()>) override {}
};

// The program's pieces around a main window, on virtual time, with its files in `folder`.
struct ProgramHarness {
    explicit ProgramHarness(const QString& folder)
        : context{Configuration::defaults(),
                  scheduler,
                  driver,
                  folder,
                  folder + QStringLiteral("/GPRS_Zalvo3_Velorin.INI"),
                  {},
                  linkKeyFrom(Configuration::defaults()).value_or(QByteArray(16, '\0'))} {}

    // The harness keeps ownership. A second call builds the new window before the old one is
    // destroyed, and references from the first call dangle afterwards.
    TMainForm& create(TWelcomeForm* splash = nullptr) {
        main = std::make_unique<TMainForm>(context, windows, splash);
        return *main;
    }

    // Declaration order matters: scheduler and driver must exist before context is initialised
    // with them, and they are destroyed after main, windows and context.
    VirtualScheduler scheduler;
    NoDeviceDriver driver;
    ProgramContext context;
    ProgramWindows windows;
    std::unique_ptr<TMainForm> main; // destroyed before the windows it uses
};

// The index is also the language number given to spbLangClick(). Hungarian is -1 there and has no
// entry, so it must not be used as an index here.
inline const char* const kLanguageResources[] = {
    ":/lang/GPRS_Zalvo_EN.lng", ":/lang/GPRS_Zalvo_SK.lng", ":/lang/GPRS_Zalvo_RO.lng"};
inline const char* const kLanguageNames[] = {"English", "Slovak", "Romanian"};

// A resource that cannot be opened gives the same empty array as an empty file, so callers that
// care must check for emptiness.
inline QByteArray resourceBytes(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The built-in language file of index 0 (English), 1 (Slovak) or 2 (Romanian).
inline LanguageFile builtInLanguage(int index) {
    return LanguageFile::parse(resourceBytes(kLanguageResources[index]));
}

// A translated window with its section and the properties its localizer translates.
struct TranslatedWindow {
    // Not owned: the pointer is valid only while the harness keeps that window.
    QWidget* window;
    QString section;
    QStringList properties;
};

inline std::vector<TranslatedWindow> translatedWindows(TMainForm& main, ProgramWindows& w) {
    const QStringList captionHint{QStringLiteral("Caption"), QStringLiteral("Hint")};
    return {
        {&main,
         QStringLiteral("MainForm"),
         {QStringLiteral("Caption"), QStringLiteral("Hint"), QStringLiteral("Items"),
          QStringLiteral("Columns.Header")}},
        {w.texts.get(), QStringLiteral("TextContainer"), captionHint},
        {w.details.get(), QStringLiteral("FormDetails"), captionHint},
        {w.onOffMode.get(),
         QStringLiteral("FormOnOffMode"),
         {QStringLiteral("Caption"), QStringLiteral("Hint"), QStringLiteral("Items")}},
        {w.dialog.get(), QStringLiteral("FormDialog"), captionHint},
        {w.update.get(), QStringLiteral("FormUpdate"), captionHint},
        {w.message.get(), QStringLiteral("MessageForm"), captionHint},
        {w.passwordEntry.get(), QStringLiteral("PWForm"), captionHint},
    };
}

// The widgets a language file can address, each with the component part of its keys (empty
// for the window itself). Radio buttons of a group travel as the group's Items; Qt's own
// inner widgets have no keys.
inline std::vector<std::pair<QString, QWidget*>> addressableWidgets(QWidget* window) {
    std::vector<std::pair<QString, QWidget*>> widgets{{QString(), window}};
    // For a radio button named "group_2" the capture is "group"; it is left out only if its parent
    // has exactly that name, otherwise it is listed like any other widget.
    static const QRegularExpression radioItem(QStringLiteral("^(.+)_\\d+$"));
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        // An unnamed child would get the empty component, which stands for the window itself.
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")))
            continue;
        const auto match = radioItem.match(name);
        if (qobject_cast<QRadioButton*>(child) && match.hasMatch() && child->parentWidget() &&
            child->parentWidget()->objectName() == match.captured(1))
            continue;
        widgets.emplace_back(name, child);
    }
    return widgets;
}

// "tsKapcsolat" and "Caption" give "tsKapcsolat.Caption"; an empty component gives just "Caption".
inline QString keyOf(const QString& component, const QString& property) {
    return component.isEmpty() ? property : component + u'.' + property;
}

inline QString textOf(const QVariant& value) {
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u'\n')
                                                    : value.toString();
}

// Every translatable value a window shows: "section/key" -> value.
inline QMap<QString, QVariant> snapshot(const TranslatedWindow& t) {
    QMap<QString, QVariant> values;
    for (const auto& [component, widget] : addressableWidgets(t.window)) {
        for (const QString& property : t.properties) {
            // A property the widget does not have reads as no value and gets no entry, so one
            // property list can serve widgets of different kinds.
            if (const auto value = FormLocalizer::read(widget, property))
                values.insert(t.section + u'/' + keyOf(component, property), *value);
        }
    }
    return values;
}

} // namespace zalvo::test
