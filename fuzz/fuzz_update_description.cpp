// libFuzzer harness for what the updater reads from outside: the update servers' "updates.ini"
// answers (the product's section, the announced server list), the local server list "data.dat",
// the [Updater] values of the configuration file, and the release signature check.
//
// The first input byte picks the list's scramble byte and the product's name; the rest is the
// text, read as every one of those inputs in turn. Checked besides the sanitizers:
// - the version order never calls two versions newer than each other, nor one newer than itself;
// - a download name keeps no path;
// - the server list never becomes empty, takes only http(s) addresses with a host, and a list
//   the program writes to "data.dat" reads back unchanged;
// - only the publisher's signature of the whole file is accepted.

#include "FuzzCheck.h"

#include <Configuration.h>
#include <ProgramSettings.h>
#include <ReleaseSignature.h>
#include <TUpdater.h>
#include <UpdateDescription.h>

#include <QUrl>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

using namespace zalvo;

namespace {

constexpr std::size_t kMaxText = 64 * 1024; // the description cap of the updater

const QString kDefaultServer = QStringLiteral("https://updates.kebo.example/download/updates/");

// A publisher made for the run, its private key kept in memory only.
class Publisher {
public:
    Publisher() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        if (!key_)
            fuzz::fail("an Ed25519 key can be made");
    }
    QByteArray publicKey() const {
        QByteArray raw(kPublicKeySize, '\0');
        std::size_t size = kPublicKeySize;
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &size);
        return raw;
    }
    QByteArray sign(const QByteArray& file) const {
        QByteArray signature(kSignatureSize, '\0');
        std::size_t size = kSignatureSize;
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(file.constData()),
                           static_cast<std::size_t>(file.size())) != 1)
            fuzz::fail("a file can be signed");
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

QStringList sortedIgnoringCase(QStringList list) {
    std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return list;
}

bool usableServer(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

void checkVersions(const QString& a, const QString& b) {
    FUZZ_CHECK(!isNewerVersion(a, a));
    FUZZ_CHECK(!(isNewerVersion(a, b) && isNewerVersion(b, a)));
}

void checkDescription(const QByteArray& text, const QString& product, unsigned char scramble) {
    const UpdateDescription description = UpdateDescription::parse(text);
    // What the check thread takes of the product's section.
    if (description.hasSection(product)) {
        const QString remote = description.value(product, QStringLiteral("Current_version"))
                                   .value_or(QStringLiteral("0"));
        checkVersions(QString::fromLatin1(kProgramVersion), remote);
        const QString name =
            description.value(product, QStringLiteral("Filename")).value_or(QString());
        const QString stripped = strippedDownloadName(name);
        FUZZ_CHECK(!stripped.contains(u'/'));
        FUZZ_CHECK(name.endsWith(stripped));
        // A statement is taken only whole: a positive length and a 32-byte digest.
        if (const auto statement = ReleaseStatement::read(description, product)) {
            FUZZ_CHECK(statement->length > 0 && statement->sha256.size() == 32);
            FUZZ_CHECK(statement->issued.isValid() && !statement->fileName.isEmpty());
            FUZZ_CHECK(!statement->platform.isEmpty());
        }
    }
    for (const QString& line : description.lines(QStringLiteral("IP_ADDRESS")))
        FUZZ_CHECK(!line.isEmpty() && line == line.trimmed());

    const QStringList announced = announcedServers(description);
    FUZZ_CHECK(announced.size() <= 64);
    for (const QString& server : announced)
        FUZZ_CHECK(usableServer(server));

    const QStringList before{kDefaultServer, QStringLiteral("http://mirror.example/u/")};
    QStringList servers = before;
    const bool changed = syncServerList(description, servers);
    FUZZ_CHECK(!servers.isEmpty());
    if (!description.hasSection(QStringLiteral("IP_ADDRESS"))) {
        FUZZ_CHECK(changed && servers == before);
    } else if (changed) {
        FUZZ_CHECK(servers == sortedIgnoringCase(announced));
    } else {
        FUZZ_CHECK(servers == sortedIgnoringCase(before));
    }

    // The new list goes to "data.dat" and comes back at the next start. The configuration's
    // scramble byte has its high bit set, so that no character turns into a line end.
    const QByteArray file = writeServerList(servers, scramble);
    FUZZ_CHECK(readServerList(file, scramble) == servers);
}

void checkServerListFile(const QByteArray& bytes, unsigned char scramble) {
    const QStringList servers = readServerList(bytes, scramble);
    for (const QString& server : servers)
        FUZZ_CHECK(!server.isEmpty());
    (void)writeServerList(servers, scramble);
}

void checkConfiguration(const QByteArray& text) {
    Configuration configuration = Configuration::defaults();
    configuration.mergeIni(text);
    const UpdaterSettings settings = UpdaterSettings::fromConfiguration(
        configuration, QStringLiteral("data.dat"), QStringLiteral("GPRS_Zalvo3_Velorin"));
    FUZZ_CHECK(settings.publicKeys.size() <= text.count(',') + 1);
    for (const QByteArray& key : settings.publicKeys)
        FUZZ_CHECK(key.size() == kPublicKeySize);
    FUZZ_CHECK(settings.defaultServer == settings.defaultServer.trimmed());
    FUZZ_CHECK(settings.checkDeadlineMs > 0 && settings.downloadDeadlineMs > 0);
    FUZZ_CHECK(settings.maxStatementAgeDays > 0);
}

void checkSignature(const QByteArray& bytes) {
    static const Publisher publisher;
    static const QByteArray key = publisher.publicKey();
    // A signature from the input: nothing short of a forgery passes the publisher's key. With
    // a key from the input too, only the check's robustness counts: a degenerate key accepts
    // made-up signatures, which is why the key comes from the configuration alone.
    FUZZ_CHECK(!verifyReleaseSignature(bytes, bytes.left(kSignatureSize), key));
    (void)verifyReleaseSignature(bytes.mid(kSignatureSize + kPublicKeySize),
                                 bytes.left(kSignatureSize),
                                 bytes.mid(kSignatureSize, kPublicKeySize));
    if (bytes.isEmpty())
        return;
    const QByteArray signature = publisher.sign(bytes);
    FUZZ_CHECK(verifyReleaseSignature(bytes, signature, key));
    FUZZ_CHECK(!verifyReleaseSignature(bytes.chopped(1), signature, key));
    FUZZ_CHECK(!verifyReleaseSignature(bytes + '\0', signature, key));
    QByteArray changed = bytes;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
    FUZZ_CHECK(!verifyReleaseSignature(changed, signature, key));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxText + 1)
        return -1;
    const std::uint8_t pick = data[0];
    const QByteArray text(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    const unsigned char scramble = static_cast<unsigned char>(0x80 | pick);
    const QString product =
        pick & 0x80 ? QStringLiteral("gprs_zalvo") : QString::fromLatin1(kProductId);

    checkDescription(text, product, scramble);
    checkServerListFile(text, pick);
    checkConfiguration(text);
    checkSignature(text);
    // Two versions from the text's first two lines.
    const QList<QByteArray> lines = text.split('\n');
    checkVersions(QString::fromUtf8(lines.value(0)), QString::fromUtf8(lines.value(1)));
    return 0;
}
