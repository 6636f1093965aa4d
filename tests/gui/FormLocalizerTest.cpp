/*
 * Checks that switching languages back to the base restores a table's header labels when language
 * files set them under two different property names. The fixture builds a widget with a
 * three-column grid and attaches a localizer; each test writes small language files, registers
 * them by index and switches the active language. Index -1 selects the base language, and the
 * headers are read back after the switches.
 */
#include "QtPrinters.h"

#include <FormLocalizer.h>
#include <LanguageSource.h>

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace zalvo;

namespace {

// One window with an event grid, translated from language files written for the test.
class FormLocalizerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LanguageSource languages;
    // Declared after the languages, so it is destroyed before them; the grid is its child and goes
    // with it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QTableWidget* grid = new QTableWidget(1, 3, window.get());
    const QStringList base{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

    void SetUp() override {
        window->setObjectName(QStringLiteral("EventList"));
        grid->setObjectName(QStringLiteral("cgEvents"));
        grid->setHorizontalHeaderLabels(base);
        new FormLocalizer(window.get(), QStringLiteral("EventList"),
                          {QStringLiteral("Caption"), QStringLiteral("Columns.Header"),
                           QStringLiteral("ColumnHeaders")},
                          languages);
    }

    // The section name must match the one given to the localizer. A failed open leaves only this
    // helper, not the calling test.
    void addLanguage(int index, const QByteArray& lines) {
        const QString path = dir.filePath(QStringLiteral("lang%1.lng").arg(index));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[EventList]\r\n" + lines);
        file.close();
        languages.setEntry(index, QStringLiteral("L=") + path);
    }

    QStringList headers() const {
        // A property that cannot be read gives an empty list, which matches no expected headers.
        return FormLocalizer::read(grid, QStringLiteral("ColumnHeaders"))
            .value_or(QVariant())
            .toStringList();
    }
};

TEST_F(FormLocalizerTest, BothNamesOfTheHeadersRestoreTheBase) {
    // The shipped files name the grid's headers both ways; whichever comes first, the base
    // language brings back the headers the window was built with.
    const QByteArray orders[] = {
        "cgEvents.Columns.Header=\"x,y,z\"\r\ncgEvents.ColumnHeaders=\"p,q,r\"\r\n",
        "cgEvents.ColumnHeaders=\"p,q,r\"\r\ncgEvents.Columns.Header=\"x,y,z\"\r\n",
    };
    for (const QByteArray& lines : orders) {
        SCOPED_TRACE(lines.toStdString());
        addLanguage(0, lines);
        languages.setActiveLanguage(0);
        // Without this check the test would also pass if no translation were applied.
        EXPECT_NE(headers(), base);
        languages.setActiveLanguage(-1);
        EXPECT_EQ(headers(), base);
    }
}

TEST_F(FormLocalizerTest, OneNameInEachLanguageRestoresTheBase) {
    addLanguage(0, "cgEvents.Columns.Header=\"x,y,z\"\r\n");
    addLanguage(1, "cgEvents.ColumnHeaders=\"p,q,r\"\r\n");
    for (const int first : {0, 1}) {
        languages.setActiveLanguage(first);
        // With first = 0 the headers go from x,y,z to p,q,r, and the base must then give A,B,C,
        // not x,y,z.
        languages.setActiveLanguage(1 - first);
        EXPECT_EQ(headers(),
                  (first == 0 ? QStringList{"p", "q", "r"} : QStringList{"x", "y", "z"}));
        languages.setActiveLanguage(-1);
        EXPECT_EQ(headers(), base);
    }
}

} // namespace
