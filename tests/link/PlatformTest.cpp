/*
 * Exercises configuration files, the serial-port drivers and the choice of a network adapter, with
 * temporary folders, a made-up sysfs tree and pseudo-terminals in place of real hardware. The
 * configuration tests go from parsing text, through layering files where later ones win, to
 * refusing files by their permissions and reading the link key. The driver tests build the device
 * list first, then read it or open a port by location. Some tests change file modes or the process
 * environment, so the order of their steps matters.
 */
#include <AdapterAddress.h>
#include <Configuration.h>
#include <LinkCipher.h>
#include <LinkCore.h>
#include <NamedPortFtdiDriver.h>
#include <ProgramPaths.h>
#include <SerialPortFtdiDriver.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zalvo;

namespace {

// --- configuration ----------------------------------------------------------------------------

TEST(ConfigurationTest, ParsesSectionsCommentsAndWhitespace) {
    Configuration config;
    // Section and key are joined with a slash, while a key before the first header keeps its bare
    // name. Spaces around headers, keys and values are dropped, and so is the carriage return.
    config.mergeIni("top=level\r\n"
                    "; a comment = not a value\n"
                    "# another = comment\n"
                    "  [ Link ]  \r\n"
                    "  LinkKey  =  00ff  \n"
                    "Equation=a=b\n"
                    "no equals sign here\n"
                    "=orphan value\n"
                    "Empty=\n"
                    "\n"
                    "[Other]\n"
                    "LinkKey=1234\n"
                    "[broken\n"
                    "After=broken header\n");
    EXPECT_EQ(config.value("top"), QStringLiteral("level"));
    EXPECT_EQ(config.value("Link/LinkKey"), QStringLiteral("00ff"));
    // The split is at the first equals sign; later ones stay in the value.
    EXPECT_EQ(config.value("Link/Equation"), QStringLiteral("a=b"));
    // A key with nothing after the sign is set to an empty text, which differs from an absent key.
    EXPECT_EQ(config.value("Link/Empty"), QString());
    EXPECT_EQ(config.value("Other/LinkKey"), QStringLiteral("1234"));
    // A header without its closing bracket is dropped, and the section before it stays in force.
    EXPECT_EQ(config.value("Other/After"), QStringLiteral("broken header"));
    EXPECT_FALSE(config.value("Link/; a comment"));
    EXPECT_FALSE(config.value("# another"));
    EXPECT_FALSE(config.value("Link/no equals sign here"));
    // A line with no name before the sign would otherwise be stored under this bare section key.
    EXPECT_FALSE(config.value("Link/"));
    EXPECT_FALSE(config.value("LinkKey")) << "keys carry their section";
    EXPECT_FALSE(config.value("link/LinkKey")) << "keys are case-sensitive";
}

TEST(ConfigurationTest, LaterValuesOverrideEarlierOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file closes when the lambda returns, so its text is written out before load() reads it.
    // EXPECT_TRUE is used because ASSERT_TRUE cannot appear in a function that returns a value.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    const QString program =
        write("program.conf", "[Link]\nLinkKey=11111111111111111111111111111111\n"
                              "[Test]\nA=program\nB=program\n");
    const QString user = write("user.conf", "[Test]\nB=user\n");
    const QString missing = dir.filePath("missing.conf");

    // Both files set B and the later one wins, while A survives from the first. The missing file
    // between them is passed over and does not stop the loading.
    const Configuration config = Configuration::load({program, missing, user});
    EXPECT_EQ(config.value("Link/LinkKey"), QStringLiteral("11111111111111111111111111111111"));
    EXPECT_EQ(config.value("Test/A"), QStringLiteral("program"));
    EXPECT_EQ(config.value("Test/B"), QStringLiteral("user"));

    // Keys not overridden keep the shipped value.
    const Configuration userOnly = Configuration::load({user});
    EXPECT_EQ(userOnly.value("Link/LinkKey"), Configuration::defaults().value("Link/LinkKey"));

    Configuration set = Configuration::defaults();
    set.setValue("Test/B", "set");
    EXPECT_EQ(set.value("Test/B"), QStringLiteral("set"));
}

// The system-wide file is in /etc/zalvo3 wherever the program is: a folder found relative to
// the program could be one anybody can create.
TEST(ConfigurationTest, TheSystemFileIsInEtcWhereverTheProgramIs) {
    EXPECT_EQ(ProgramPaths::systemConfigurationFolder(), QStringLiteral("/etc/zalvo3"));
    const QStringList trusted = ProgramPaths::trustedConfigurationOverrides();
    // The order counts: load() lets later files win, so the file beside the program overrides the
    // one in /etc.
    ASSERT_EQ(trusted.size(), 2);
    EXPECT_EQ(trusted.front(), QStringLiteral("/etc/zalvo3/zalvo3.conf"));
    EXPECT_EQ(trusted.back(), ProgramPaths::programFolder() + QStringLiteral("/zalvo3.conf"));
}

// A configuration file counts only when no other user can have written it: the file and its
// folder belong to root or to this user and are writable by nobody else (a sticky folder, like
// /tmp, keeps others from replacing a file that is not theirs).
TEST(ConfigurationTest, FilesOthersCouldHaveWrittenAreIgnored) {
    const struct {
        const char* what;
        QFile::Permissions folder;
        // QFile::Permissions has no sticky bit, so it is carried apart and set with chmod.
        bool sticky;
        QFile::Permissions file;
        // Whether load() is expected to take in the file's values.
        bool read;
    } cases[] = {
        {"private", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, false,
         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther, true},
        {"file writable by all", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, false,
         QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther | QFile::ReadOther, false},
        {"file writable by the group", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner,
         false, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup, false},
        {"folder writable by all",
         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther |
             QFile::ExeOther | QFile::ReadOther,
         false, QFile::ReadOwner | QFile::WriteOwner, false},
        {"sticky folder writable by all",
         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther |
             QFile::ExeOther | QFile::ReadOther,
         true, QFile::ReadOwner | QFile::WriteOwner, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The tested mode goes on a subfolder, so the temporary directory above it keeps its own.
        const QString folder = dir.filePath("etc");
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString path = folder + "/zalvo3.conf";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Updater]\nDefaultServer=http://elsewhere.example/u/\n");
        file.close();
        // The modes are set after the text is written and the file closed, so the content is the
        // same in each case and the permissions decide.
        ASSERT_TRUE(file.setPermissions(c.file));
        ASSERT_TRUE(QFile::setPermissions(folder, c.folder));
        if (c.sticky) {
            // 01777 is the sticky bit plus full access for everyone. It replaces the whole mode
            // set just above, so the group gains access too.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        }
        // The verdict and the loader must agree: when the file is refused, its server must not
        // turn up in the loaded values.
        EXPECT_EQ(ProgramPaths::trustworthyFile(path), c.read);
        EXPECT_EQ(Configuration::load({path}).value("Updater/DefaultServer") ==
                      QStringLiteral("http://elsewhere.example/u/"),
                  c.read);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A link in the folder is judged as a link, not as the file it points to.
    QTemporaryDir dir;
    const QString target = dir.filePath("real.conf");
    QFile real(target);
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.close();
    // Link and target lie in the same private temporary folder, so the folder's mode is not what
    // decides.
    ASSERT_TRUE(QFile::link(target, dir.filePath("zalvo3.conf")));
    EXPECT_FALSE(ProgramPaths::trustworthyFile(dir.filePath("zalvo3.conf")));
}

// The user's own configuration file may change the user's settings, never whom the updater
// trusts: the publisher's key and the default server come from the installed files only.
TEST(ConfigurationTest, TheUsersFileIsNotATrustAnchor) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Null means the variable was unset; it is then removed again below instead of being left set
    // to an empty value.
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Stops before anything is written if the redirection did not take hold, since the folder
    // could then be the real one of whoever runs the test.
    ASSERT_TRUE(folder.startsWith(home.path()));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile user(folder + u'/' + Configuration::shippedFileName());
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("[Updater]\nDefaultServer=http://attacker.example/\nPublicKey=" +
               QByteArray(64, '7') + "\n");
    user.close();
    // Both loads run while the variable still points to the temporary home. If it were restored
    // first, configurationOverrides() would look elsewhere and miss the file.
    const Configuration everything = Configuration::load(ProgramPaths::configurationOverrides());
    const Configuration trusted =
        Configuration::load(ProgramPaths::trustedConfigurationOverrides());
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
    // Proves that the file was found and read, without which the two checks after it would pass
    // for the wrong reason.
    EXPECT_EQ(everything.value("Updater/DefaultServer"), "http://attacker.example/");
    EXPECT_NE(trusted.value("Updater/DefaultServer"), "http://attacker.example/");
    EXPECT_NE(trusted.value("Updater/PublicKey"), QString(64, u'7'));
}

TEST(ConfigurationTest, HexValueChecksLengthAndDigits) {
    struct Row {
        const char* text;
        int bytes;
        const char* expected; // hex of the result, nullptr: nullopt
    };
    // 16 bytes need exactly 32 digits, in either case. Five rows have 32 characters and fail on a
    // single one: g, a space, x, a minus sign and a non-ASCII digit. QByteArray::fromHex() alone
    // would skip such characters and return a shorter key without complaint. One literal is split
    // in two so that its f is not read as part of the \xa3 escape.
    const Row rows[] = {
        {"00112233445566778899aabbccddeeff", 16, "00112233445566778899aabbccddeeff"},
        {"00112233445566778899AABBCCDDEEFF", 16, "00112233445566778899aabbccddeeff"},
        {"0a", 1, "0a"},
        {"", 0, ""},
        {"00112233445566778899aabbccddeef", 16, nullptr},   // 31 digits
        {"00112233445566778899aabbccddeeff0", 16, nullptr}, // 33 digits
        {"00112233445566778899aabbccddeefg", 16, nullptr},
        {"0011223344556677 899aabbccddeeff", 16, nullptr},
        {"0x112233445566778899aabbccddeeff", 16, nullptr},
        {"00112233445566778899aabbccddee-f", 16, nullptr},
        {"00112233445566778899aabbccddee\xd9\xa3"
         "f",
         16, nullptr}, // Arabic-Indic three
        {"0011", 16, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Configuration config;
        // fromUtf8() turns the bytes d9 a3 into one character, so that row counts 30 + 1 + 1 = 32
        // and passes a check of the length alone.
        config.setValue("K/V", QString::fromUtf8(row.text));
        const auto value = config.hexValue("K/V", row.bytes);
        if (!row.expected) {
            EXPECT_FALSE(value.has_value());
            continue;
        }
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->toHex(), QByteArray(row.expected));
        EXPECT_EQ(value->size(), row.bytes);
    }
    // A missing key gives nullopt just as a malformed one does, so the result does not tell them
    // apart.
    EXPECT_FALSE(Configuration().hexValue("K/missing", 16).has_value());
}

TEST(ConfigurationTest, ShippedConfigurationHasAUsableLinkKey) {
    const auto key = linkKeyFrom(Configuration::defaults());
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), LinkCipher::kKeySize);
    EXPECT_NO_THROW(LinkCipher(*key, LinkCipher::Direction::Encrypt));

    Configuration broken = Configuration::defaults();
    // An unusable key gives no key at all; linkKeyFrom() does not fall back to the shipped one.
    broken.setValue("Link/LinkKey", "too short");
    EXPECT_FALSE(linkKeyFrom(broken).has_value());
}

// --- the sysfs-backed driver
// ------------------------------------------------------------------------

TEST(SerialPortFtdiDriverTest, LocationFromUsbPath) {
    struct Row {
        const char* name;
        std::uint32_t location;
    };
    // The top byte is the bus, and the six hex digits below it are the ports on the way to the
    // device, filled from the left: 1-2.3 gives 01, then 2, 3 and four zeros. Port 10 becomes the
    // digit A. The interface after the colon is ignored, and one bad part makes the whole result
    // 0.
    const Row rows[] = {
        {"1-2.3:1.0", 0x01230000},
        {"1-2.3", 0x01230000},
        {"1-2", 0x01200000},
        {"3-1.4.2:1.0", 0x03142000},
        {"2-1.2.3.4.5.6", 0x02123456},
        {"2-1.2.3.4.5.6.7", 0x02123456}, // only six levels fit
        {"1-10", 0x01A00000},
        {"127-1", 0x7F100000},
        {"", 0},
        {"usb1", 0},
        {"1-", 0},
        {"-1", 0},
        {"a-1", 0},
        {"1-2.x:1.0", 0},
        {"ttyUSB0", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SerialPortFtdiDriver::locationFromUsbPath(QString::fromLatin1(row.name)),
                  row.location)
            << row.name;
}

// A USB serial adapter in a fake sysfs tree: class/tty/<tty> links into the device path.
void addAdapter(const QDir& root, const QString& port, const QString& tty, const QByteArray& vendor,
                const QByteArray& product, const QByteArray& serial = {}) {
    // Port 1-2.3 gives a path ending in 1-2.3/1-2.3:1.0/ttyUSB0/tty/ttyUSB0. The vendor, product
    // and serial files sit in the 1-2.3 folder, four levels above the tty folder that the class
    // link leads to.
    const QString usbDevice = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/") + port;
    const QString ttyDir =
        usbDevice + u'/' + port + QStringLiteral(":1.0/") + tty + QStringLiteral("/tty/") + tty;
    // A failed ASSERT ends this helper alone; the calling test is marked as failed but goes on.
    ASSERT_TRUE(root.mkpath(ttyDir));
    ASSERT_TRUE(root.mkpath(QStringLiteral("class/tty")));
    for (const auto& [name, content] : {std::pair{QStringLiteral("idVendor"), vendor},
                                        std::pair{QStringLiteral("product"), product}}) {
        QFile file(root.filePath(usbDevice + u'/' + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Attributes in sysfs end in a newline, and the scan test expects descriptions and serial
        // numbers without it.
        file.write(content + '\n');
    }
    // Without a serial number the file is absent, not empty.
    if (!serial.isEmpty()) {
        QFile file(root.filePath(usbDevice + QStringLiteral("/serial")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(serial + '\n');
    }
    // The target is relative to class/tty, so ../../ leads back to the root of the tree.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../") + ttyDir,
                            root.filePath(QStringLiteral("class/tty/") + tty)));
}

TEST(SerialPortFtdiDriverTest, ScansFtdiAdaptersInSysfs) {
    QTemporaryDir sysfs;
    ASSERT_TRUE(sysfs.isValid());
    const QDir root(sysfs.path());
    addAdapter(root, "1-2.3", "ttyUSB0", "0403", "KEBO USB DEVICE", "KB3A0F17");
    addAdapter(root, "1-4", "ttyUSB1", "067b", "USB-Serial Controller"); // not FTDI
    addAdapter(root, "2-1", "ttyUSB2", "0403", "FT232R USB UART");
    // This port has no USB device above it and so no vendor file; the scan must pass over it.
    ASSERT_TRUE(root.mkpath("devices/virtual/tty/ttyS0"));
    ASSERT_TRUE(QFile::link("../../devices/virtual/tty/ttyS0", root.filePath("class/tty/ttyS0")));

    SerialPortFtdiDriver driver(sysfs.path());
    // Starts at a value this tree cannot give, so a count left unwritten would be noticed.
    std::uint32_t count = 99;
    ASSERT_EQ(driver.createDeviceInfoList(count), ft::Ok);
    ASSERT_EQ(count, 2u);
    std::vector<FtdiDeviceInfo> list;
    ASSERT_EQ(driver.getDeviceInfoList(list, count), ft::Ok);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].locationId, 0x01230000u);
    EXPECT_EQ(list[0].description, QByteArray("KEBO USB DEVICE"));
    EXPECT_EQ(list[0].handle, 0);
    // The chip's serial number names the module at the bench; a chip without one has none.
    EXPECT_EQ(list[0].serialNumber, QByteArray("KB3A0F17"));
    EXPECT_EQ(list[1].serialNumber, QByteArray());
    EXPECT_EQ(list[1].locationId, 0x02100000u);
    EXPECT_EQ(list[1].description, QByteArray("FT232R USB UART"));

    // A location that is not in the list cannot be opened.
    FtHandle handle = 7;
    EXPECT_EQ(driver.openByLocation(0x05500000, handle), ft::DeviceNotFound);
    std::uint32_t got = 1;
    std::uint8_t buffer[4];
    // 42 is not a handle this driver gave out. The byte count must drop from 1 to 0, or a caller
    // could take stale buffer contents for received data.
    EXPECT_EQ(driver.read(42, buffer, 4, got), ft::InvalidHandle);
    EXPECT_EQ(got, 0u);
}

TEST(SerialPortFtdiDriverTest, EmptyOrMissingSysfsHasNoDevices) {
    QTemporaryDir sysfs;
    ASSERT_TRUE(sysfs.isValid());
    SerialPortFtdiDriver driver(sysfs.path() + QStringLiteral("/nothing-here"));
    // A missing tree counts as no devices, not as an error. The count and the list both start
    // non-empty to show that old contents are cleared.
    std::uint32_t count = 5;
    EXPECT_EQ(driver.createDeviceInfoList(count), ft::Ok);
    EXPECT_EQ(count, 0u);
    std::vector<FtdiDeviceInfo> list(3);
    EXPECT_EQ(driver.getDeviceInfoList(list, count), ft::Ok);
    EXPECT_TRUE(list.empty());
}

// --- serial ports this user may not open ---------------------------------------------------

// The slave side of a fresh pseudo-terminal, as the named-port driver opens /dev/ttyUSB*.
class PseudoTerminalNode {
public:
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. The slave
    // can be opened only after grantpt() and unlockpt(); if a step fails, path_ stays empty, which
    // the test checks before going on.
    PseudoTerminalNode() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    // Closing the master ends the pair, so this object must outlive the drivers that open its
    // path.
    ~PseudoTerminalNode() {
        if (master_ >= 0)
            ::close(master_);
    }
    // A copy would close the same descriptor a second time.
    PseudoTerminalNode(const PseudoTerminalNode&) = delete;
    PseudoTerminalNode& operator=(const PseudoTerminalNode&) = delete;
    const QString& path() const { return path_; }

private:
    int master_;
    QString path_;
};

FtStatus openNamed(NamedPortFtdiDriver& driver, FtHandle& handle) {
    std::uint32_t count = 0;
    // The status of the scan is ignored because the tests judge the open. No location has to be
    // looked up: kLocationId stands for the node the driver was built with.
    driver.createDeviceInfoList(count);
    return driver.openByLocation(NamedPortFtdiDriver::kLocationId, handle);
}

TEST(SerialPortDriverTest, OnlyAPermissionRefusalNamesTheNode) {
    PseudoTerminalNode pty;
    ASSERT_FALSE(pty.path().isEmpty());
    {
        NamedPortFtdiDriver driver(pty.path());
        FtHandle handle = 0;
        ASSERT_EQ(openNamed(driver, handle), ft::Ok);
        EXPECT_TRUE(driver.deniedDevicePath().isEmpty()) << "opened";
        driver.close(handle);
    }
    {
        // A node that is no serial port fails for another reason.
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("not-a-tty"));
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        NamedPortFtdiDriver driver(plain);
        FtHandle handle = 0;
        EXPECT_NE(openNamed(driver, handle), ft::Ok);
        EXPECT_TRUE(driver.deniedDevicePath().isEmpty());
    }
    // Root bypasses mode bits, so the refusal below could not be provoked. The two cases above
    // have already run by then.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens a node whatever its mode";
    // Mode 0 shuts out the owner as well, which is the user running the test.
    ASSERT_EQ(::chmod(QFile::encodeName(pty.path()).constData(), 0), 0);
    NamedPortFtdiDriver driver(pty.path());
    FtHandle handle = 0;
    EXPECT_EQ(openNamed(driver, handle), ft::DeviceNotOpened);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(driver.deniedDevicePath(), pty.path());
    // The mode put right (the udev rule applied), the next open succeeds and names nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(pty.path()).constData(), 0600), 0);
    // The same driver object is used again, so this also shows that a successful open clears the
    // path kept from the refused one.
    ASSERT_EQ(openNamed(driver, handle), ft::Ok);
    EXPECT_TRUE(driver.deniedDevicePath().isEmpty());
    driver.close(handle);
}

} // namespace

TEST(AdapterAddressTest, ChoiceDoesNotDependOnTheSystemsOrder) {
    struct Case {
        const char* what;
        QList<AdapterInfo> interfaces;
        QString expected;
    };
    // Of these adapters, lo alone sets the first flag. The second is unset for lo and br0, and
    // neither of them is ever chosen.
    const AdapterInfo lo{"lo", "00:00:00:00:00:00", true, false};
    const AdapterInfo eth1{"eth1", "00:1B:21:3A:4F:02", false, true};
    const AdapterInfo eth0{"eth0", "00:1B:21:3A:4F:01", false, true};
    // Two bits of the first byte matter: bit 0 marks a multicast address, as in 01, and bit 1 a
    // locally administered one, as in DA and 02. Both are clear in 3C and 00.
    const AdapterInfo wifiRandom{"wlan0", "DA:A1:19:00:11:22", false, true};
    const AdapterInfo wifi{"wlan0", "3C:22:FB:00:11:22", false, true};
    const AdapterInfo bridge{"br0", "00:1B:21:3A:4F:00", false, false};
    const AdapterInfo vmOnly{"ens3", "02:FC:00:00:00:01", false, true};
    const AdapterInfo multicast{"eth9", "01:00:5E:00:00:01", false, true};
    const AdapterInfo malformed{"eth8", "00:1B:21", false, true};
    // Adapters with a universal address come first, and among them the name decides, so eth0 beats
    // eth1 in either listing order. A locally administered address is taken when nothing better is
    // left, as with ens3. The bridge has the lowest address of its group and still loses, so the
    // filter comes before the ordering. The result is in lower case with dashes, or empty when no
    // adapter qualifies.
    const Case cases[] = {
        {"name order, listed backwards", {lo, eth1, eth0}, "00-1b-21-3a-4f-01"},
        {"name order, listed forwards", {eth0, eth1, lo}, "00-1b-21-3a-4f-01"},
        {"a randomised Wi-Fi address loses to a wired one",
         {wifiRandom, eth1},
         "00-1b-21-3a-4f-02"},
        {"a universal Wi-Fi address counts", {wifi, lo}, "3c-22-fb-00-11-22"},
        {"virtual interfaces never count", {bridge, eth1}, "00-1b-21-3a-4f-02"},
        {"only a locally administered one: still stable",
         {vmOnly, bridge, lo},
         "02-fc-00-00-00-01"},
        {"multicast and malformed addresses are skipped", {multicast, malformed}, ""},
        {"nothing", {lo, bridge}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseAdapterAddress(c.interfaces), c.expected) << c.what;
}
