// The site book on each engine: recording visits, versions, finding modules.

#include "BookFixtures.h"

#include <SiteBook.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zalvo;
using zalvo::test::moduleImage;

namespace {

class SiteBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        location_.path = dir_.filePath(QStringLiteral("books/sitebook.sqlite"));
    }
    std::unique_ptr<SiteBook> openBook() {
        auto opened = SiteBook::open(location_);
        EXPECT_TRUE(opened.ok()) << opened.error().toStdString();
        return opened.ok() ? std::move(opened.value()) : nullptr;
    }
    static VisitRecord visit(const QString& action, VisitOutcome outcome,
                             std::optional<QByteArray> image = std::nullopt) {
        VisitRecord v;
        v.program = QStringLiteral("zalvo3ctl test");
        v.action = action;
        v.outcome = outcome;
        v.image = std::move(image);
        return v;
    }
    static ModuleFacts facts(const QString& account, const QString& site = {}) {
        ModuleFacts f;
        f.account = account;
        f.siteName = site;
        f.type = QStringLiteral("ZALVO3");
        f.firmware = QStringLiteral("1.07");
        return f;
    }

    QTemporaryDir dir_;
    BookLocation location_;
};

TEST_F(SiteBookTest, ANewBookIsAnOwnerOnlyFileAndListsWhatWasRecorded) {
    auto book = openBook();
    ASSERT_TRUE(book);
    EXPECT_EQ(QFileInfo(location_.path).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    const auto first = book->recordVisit(
        facts(QStringLiteral("1234"), QStringLiteral("Bakery")),
        visit(visit_action::Read, VisitOutcome::Done, moduleImage(QStringLiteral("1234"))));
    ASSERT_TRUE(first.ok()) << first.error().toStdString();
    EXPECT_TRUE(first->newModule);
    EXPECT_EQ(first->site, QStringLiteral("Bakery"));
    EXPECT_EQ(first->versionNumber, 1);
    EXPECT_TRUE(first->versionAdded);

    const auto list = book->listModules();
    ASSERT_TRUE(list.ok()) << list.error().toStdString();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().account, QStringLiteral("1234"));
    EXPECT_EQ(list->front().site, QStringLiteral("Bakery"));
    EXPECT_EQ(list->front().lastAction, QStringLiteral("read"));
    EXPECT_EQ(list->front().lastOutcome, QStringLiteral("done"));
    EXPECT_EQ(list->front().versions, 1);
}

TEST_F(SiteBookTest, AVersionIsAddedOnlyWhenTheContentChanged) {
    auto book = openBook();
    ASSERT_TRUE(book);
    const ModuleFacts module = facts(QStringLiteral("4321"));
    struct Step {
        std::uint8_t variant;
        int version;
        bool added;
    } steps[] = {{0, 1, true}, {0, 1, false}, {1, 2, true}, {1, 2, false}, {0, 1, false}};
    for (const Step& step : steps) {
        const auto receipt =
            book->recordVisit(module, visit(visit_action::Read, VisitOutcome::Done,
                                            moduleImage(QStringLiteral("4321"), step.variant)));
        ASSERT_TRUE(receipt.ok()) << receipt.error().toStdString();
        EXPECT_EQ(receipt->versionNumber, step.version);
        EXPECT_EQ(receipt->versionAdded, step.added);
    }
    const auto versions = book->versions(book->resolveModule(QStringLiteral("4321"))->id, true);
    ASSERT_TRUE(versions.ok());
    ASSERT_EQ(versions->size(), 2u);
    EXPECT_EQ(versions->at(1).image, moduleImage(QStringLiteral("4321"), 1));
    EXPECT_EQ(versions->at(0).sha256, imageSha256(moduleImage(QStringLiteral("4321"))));
    const auto visits =
        book->visits(versions.ok() ? book->resolveModule(QStringLiteral("4321"))->id : 0);
    ASSERT_TRUE(visits.ok());
    EXPECT_EQ(visits->size(), 5u);
}

} // namespace
