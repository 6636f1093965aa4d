// Secrets given on a command line are blanked in the process's own argument memory; secrets
// read from a descriptor come as one line.

#include <SecretArguments.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace zalvo {
namespace {

// The words live in storage and pointers holds their data() addresses, so what hideOptionValues
// writes lands in storage itself. Once built, neither the vector nor its strings may be resized,
// and a copy would still point into the original's strings.
struct Argv {
    explicit Argv(std::vector<std::string> words) : storage(std::move(words)) {
        for (std::string& word : storage)
            pointers.push_back(word.data());
    }
    int argc() const { return int(pointers.size()); }
    // Reads up to the first NUL, as a C program would, while storage keeps each word's full
    // length; the tests therefore look at both.
    std::string at(int i) const { return std::string(pointers[std::size_t(i)]); }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

TEST(SecretArguments, OptionValuesAreBlankedInBothFormsAndNothingElse) {
    Argv argv({"zalvo3ctl", "--password", "Secret1", "--server-password=0011", "--port",
               "/dev/ttyUSB0", "--", "--password", "kept"});
    hideOptionValues(argv.argc(), argv.pointers.data(),
                     {QStringLiteral("password"), QStringLiteral("server-password")});
    EXPECT_EQ(argv.at(1), "--password");
    EXPECT_EQ(argv.at(2), "*");
    // The string still has its old length, so the search also covers the bytes behind the "*",
    // where the tail of the secret could remain.
    EXPECT_EQ(argv.storage[2].find("Secret1"), std::string::npos);
    EXPECT_EQ(argv.at(3), "--server-password=*");
    EXPECT_EQ(argv.storage[3].find("0011"), std::string::npos);
    EXPECT_EQ(argv.at(5), "/dev/ttyUSB0");
    EXPECT_EQ(argv.at(8), "kept"); // after "--" nothing is an option
}

TEST(SecretArguments, AnOptionWithoutItsValueAtTheEndIsLeftAlone) {
    Argv argv({"zalvo3ctl", "--password"});
    hideOptionValues(argv.argc(), argv.pointers.data(), {QStringLiteral("password")});
    EXPECT_EQ(argv.at(1), "--password");
}

TEST(SecretArguments, ADescriptorGivesItsFirstLine) {
    struct Case {
        QByteArray written;
        std::optional<QByteArray> expected;
    };
    // An empty input gives a value, the empty line, which differs from no value; 300 bytes without
    // a line end give no value.
    const Case cases[] = {
        {"1234\nrest", QByteArray("1234")},         {"pass\r\n", QByteArray("pass")},
        {"no line end", QByteArray("no line end")}, {"", QByteArray()},
        {QByteArray(300, 'x'), std::nullopt},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // These few bytes fit in the pipe, so writing before anyone reads does not block; closing
        // the write end then gives the reader its end of file.
        ASSERT_EQ(::write(fds[1], c.written.constData(), std::size_t(c.written.size())),
                  c.written.size());
        ::close(fds[1]);
        QString problem;
        const auto line = readSecretLine(fds[0], &problem);
        ::close(fds[0]);
        EXPECT_EQ(line, c.expected) << c.written.left(20).toStdString();
        EXPECT_EQ(problem.isEmpty(), c.expected.has_value()) << problem.toStdString();
    }
    QString problem;
    EXPECT_FALSE(readSecretLine(987, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("987")));
    EXPECT_EQ(descriptorNumber(QStringLiteral("3")), 3);
    EXPECT_FALSE(descriptorNumber(QStringLiteral("-1")));
    EXPECT_FALSE(descriptorNumber(QStringLiteral("three")));
}

} // namespace
} // namespace zalvo
