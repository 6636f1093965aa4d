// libFuzzer harness for the language files (the packed GPRS_Zalvo_<lang>.lng, Windows-1250 INI
// with quoted values) and for what the program does with one when the language is chosen: the
// language source reads the file and the form localizers re-text their windows from it, the
// text catalogue's hidden window among them.
//
// The input is the file's bytes. Checked besides the sanitizers:
// - every key the reader lists has a value;
// - a file written back from what was read (quoted values, the code page permitting) reads
//   back the same, and quoting and list joining are the inverses of their readers;
// - switching back to the base language restores every text the file replaced.

#include "FuzzCheck.h"

#include <FormLocalizer.h>
#include <LanguageFile.h>
#include <LanguageSource.h>
#include <TTextContainer.h>
#include <Windows1250.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace zalvo;

namespace {

constexpr std::size_t kMaxFile = 256 * 1024;

const QStringList kProperties{QStringLiteral("Caption"), QStringLiteral("Hint"),
                              QStringLiteral("Items"), QStringLiteral("Columns.Header"),
                              QStringLiteral("ColumnHeaders")};

// A main window in miniature: one control of each kind the localizer can address, named as
// the shipped files name them.
std::unique_ptr<QWidget> makeMainForm() {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("MainForm"));
    window->setWindowTitle(QStringLiteral("GPRS Zalvo3"));
    auto* layout = new QVBoxLayout(window.get());
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("pcMain"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsKapcsolat"));
    tabs->addTab(page, QStringLiteral("Kapcsolat"));
    layout->addWidget(tabs);

    auto* server = new QGroupBox(QStringLiteral(" Szerver kapcsolat "), page);
    server->setObjectName(QStringLiteral("gbServer"));
    auto* serverLayout = new QVBoxLayout(server);
    auto* label = new QLabel(QStringLiteral("Szerver IP címe:"));
    label->setObjectName(QStringLiteral("lbServerIP"));
    serverLayout->addWidget(label);
    auto* button = new QPushButton(QStringLiteral("Csatlakozás"));
    button->setObjectName(QStringLiteral("btGPRS_Connect"));
    button->setToolTip(QStringLiteral("Kapcsolódás a szerverhez"));
    serverLayout->addWidget(button);
    auto* save = new QToolButton;
    save->setObjectName(QStringLiteral("spbSave"));
    save->setToolTip(QStringLiteral("Adatok mentése fájlba"));
    serverLayout->addWidget(save);

    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("cbZoneUnit1"));
    combo->addItems({QStringLiteral("mp/10"), QStringLiteral("mp"), QStringLiteral("perc")});
    layout->addWidget(combo);

    auto* radios = new QGroupBox(QStringLiteral("Élesítés módja"));
    radios->setObjectName(QStringLiteral("rgOnOffMode"));
    auto* radioLayout = new QVBoxLayout(radios);
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QStringLiteral("%1 - mód").arg(i));
        radio->setObjectName(QStringLiteral("rgOnOffMode_%1").arg(i));
        radioLayout->addWidget(radio);
    }
    layout->addWidget(radios);

    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("lbPorts"));
    list->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    layout->addWidget(list);

    auto* grid = new QTableWidget(2, 17);
    grid->setObjectName(QStringLiteral("cgEvents"));
    grid->setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral(" Dátum / Idő")));
    layout->addWidget(grid);
    return window;
}

// Every (widget, property) the localizer can read, with what it reads now.
QList<QVariant> snapshot(QWidget* window) {
    QList<QVariant> all;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        for (const QString& property : kProperties)
            all << FormLocalizer::read(widget, property).value_or(QVariant());
    }
    return all;
}

void checkRestored(QWidget* window, const QList<QVariant>& before) {
    const QList<QVariant> after = snapshot(window);
    if (after == before)
        return;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (qsizetype i = 0; i < after.size() && i < before.size(); ++i) {
        if (after[i] != before[i])
            std::fprintf(stderr, "%s %s: %s -> %s\n",
                         qPrintable(widgets[i / kProperties.size()]->objectName()),
                         qPrintable(kProperties[i % kProperties.size()]),
                         qPrintable(before[i].toStringList().join(u'|')),
                         qPrintable(after[i].toStringList().join(u'|')));
    }
    fuzz::fail("the base language restores every text");
}

struct Program {
    Program() : mainForm(makeMainForm()) {
        path = dir.filePath(QStringLiteral("GPRS_Zalvo_ENG.lng"));
        // Owned by their windows, as in the program.
        new FormLocalizer(mainForm.get(), QStringLiteral("MainForm"), kProperties, languages);
        new FormLocalizer(&texts, QStringLiteral("TextContainer"),
                          {QStringLiteral("Caption"), QStringLiteral("Hint")}, languages);
    }

    QTemporaryDir dir;
    QString path;
    LanguageSource languages;
    std::unique_ptr<QWidget> mainForm;
    TTextContainer texts;
};

QString quotedLine(const QString& key, const QString& value) {
    return key + u'=' + LanguageFile::quote(value);
}

void checkReadBack(const LanguageFile& file) {
    QStringList lines;
    for (const QString& section : file.sections()) {
        lines << u'[' + section + u']';
        for (const QString& key : file.keys(section)) {
            const auto value = file.value(section, key);
            FUZZ_CHECK(value.has_value());
            lines << quotedLine(key, *value);
        }
    }
    const QString text = lines.join(QStringLiteral("\r\n"));
    if (!Windows1250::canEncode(text))
        return; // the code page cannot hold it: no such file can be written
    const LanguageFile again = LanguageFile::parse(Windows1250::encode(text));
    for (const QString& section : file.sections()) {
        if (section.isEmpty())
            continue;
        if (again.keys(section) != file.keys(section)) {
            std::fprintf(stderr, "[%s]\nread:    %s\nwritten: %s\n", qPrintable(section),
                         qPrintable(file.keys(section).join(u'|')),
                         qPrintable(again.keys(section).join(u'|')));
            fuzz::fail("the keys of a section read back");
        }
        for (const QString& key : file.keys(section))
            FUZZ_CHECK(again.value(section, key) == file.value(section, key));
    }
}

void checkValueForms(const LanguageFile& file) {
    for (const QString& section : file.sections()) {
        for (const QString& key : file.keys(section)) {
            const QString value = *file.value(section, key);
            FUZZ_CHECK(LanguageFile::unquote(LanguageFile::quote(value)) == value);
            const QStringList items = LanguageFile::splitList(value);
            FUZZ_CHECK(LanguageFile::splitList(LanguageFile::joinList(items)) == items);
        }
    }
}

} // namespace

// fontconfig keeps a pattern of its own for the life of the process; it is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the fuzzer ends the process from anywhere, and Qt's font caches, torn
    // down after their application, would read as leaks.
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxFile)
        return -1;
    static Program& program = *new Program;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const LanguageFile file = LanguageFile::parse(bytes);
    checkReadBack(file);
    checkValueForms(file);

    // The language as the program switches to it: from a file on disk, read afresh.
    {
        QFile out(program.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(bytes) != bytes.size())
            fuzz::fail("the language file can be written");
    }
    program.languages.setEntry(0, QStringLiteral("ENG=") + program.path);
    // The base texts, as the windows were built; every input must leave them so.
    static const QList<QVariant> mainBefore = snapshot(program.mainForm.get());
    static const QList<QVariant> textsBefore = snapshot(&program.texts);
    program.languages.setActiveLanguage(0);
    FUZZ_CHECK(program.languages.file(0) != nullptr);
    (void)program.texts.text("lbTXT_EVENT_PROPS");
    program.languages.setActiveLanguage(-1);
    checkRestored(program.mainForm.get(), mainBefore);
    checkRestored(&program.texts, textsBefore);
    return 0;
}
