/*
 * Holds the parts a transfer test needs: image helpers, recording doubles for the transfer's
 * interfaces, and a fixture that wires them to a ModuleTransfer on an emulated bench. The transfer
 * calls the doubles through their interfaces; they keep the last value, count calls or append to
 * lists, and a test reads those fields afterwards. Answers the transfer asks for, such as
 * answerYes, confirm or relayLink, are plain fields to be set before the step that asks. What the
 * program sends is kept only once recordSent() has been called.
 */
#pragma once

// The program's transfers on a virtual clock against the emulated module: LinkCore, emulated
// line and firmware (as the link tests wire them), with a view, an editor and a link status
// that record what the transfer did to them.

#include <SimBench.h>

#include <ModuleTransfer.h>
#include <ParameterImage.h>

#include <QStringList>

#include <cstring>
#include <vector>

namespace zalvo::test {

using sim::test::SimBench;

// Copies bytes.size() bytes over the start of a fresh image, so the ParameterImage must be at
// least as large as the module's.
inline ParameterImage imageFrom(const sim::ModuleImage& bytes) {
    ParameterImage image;
    std::memcpy(image.data(), bytes.data(), bytes.size());
    return image;
}

// Compares only the first count bytes, so a test can leave the tail out. count must not be
// negative or exceed either image.
inline bool sameImage(const ParameterImage& image, const sim::ModuleImage& bytes, int count) {
    return std::memcmp(image.data(), bytes.data(), static_cast<std::size_t>(count)) == 0;
}

struct RecordingView final : TransferView {
    void setProgressMaximum(int m) override { maximum = m; }
    void setProgressPosition(int p) override { position = p; }
    int progressPosition() const override { return position; }
    void setProgressColor(ProgressColor c) override { color = c; }
    void enableModuleButtons() override {
        buttonsEnabled = true;
        ++enables;
    }
    void disableModuleButtons() override {
        buttonsEnabled = false;
        ++disables;
    }
    void showSystemMessage(const char* textId) override { messages << QString::fromLatin1(textId); }
    void showComposedMessage(const QString& text) override { composed << text; }
    // The question is recorded before the answer is given, and a test that does not set answerYes
    // declines it.
    bool askYesCancel(const QString& text) override {
        questions << text;
        return answerYes;
    }
    // The id comes back in angle brackets, X as <X>, so a composed message shows which catalogue
    // texts went into it.
    QString catalogueText(const char* textId) const override {
        return QStringLiteral("<%1>").arg(QString::fromLatin1(textId));
    }

    int maximum = 0;
    int position = 0;
    ProgressColor color = ProgressColor::Green;
    bool buttonsEnabled = true;
    int enables = 0, disables = 0;
    QStringList messages, composed, questions;
    bool answerYes = false;
};

struct RecordingEditor final : ImageEditor {
    void buildImage(ParameterImage& image) override {
        image = values;
        ++builds;
    }
    void fillFromImage(const ParameterImage& image) override {
        values = image;
        ++fills;
    }
    ParameterImage values;
    int builds = 0, fills = 0;
};

struct FakeRelay final : RelayTransferLink {
    bool sessionConnected() const override { return connected; }
    bool announceViewMode(int mode) override {
        announced.push_back(mode);
        return confirm;
    }
    int currentViewMode() const override { return 1; }
    void probeRelay() override { ++probes; }
    bool connected = true;
    bool confirm = true;
    std::vector<int> announced;
    int probes = 0;
};

struct FakeLinkStatus final : TransferLinkStatus {
    bool ipMode() const override { return ip; }
    bool usbConnected() const override { return usb; }
    RelayTransferLink* relay() const override { return relayLink; }
    bool ip = false;
    bool usb = true;
    RelayTransferLink* relayLink = nullptr;
};

// A logged-in emulated module with the factory image and a transfer wired to it.
struct TransferFixture {
    // Logs in before the test body runs, so frames of the login are not in sent even if
    // recordSent() is the first call.
    explicit TransferFixture(sim::LineOptions line = sim::LineOptions::instant())
        : bench(line), transfer(bench.link, image, editor, view, linkStatus) {
        bench.login();
    }
    // The decrypted command blocks the program sent, from now on.
    void recordSent() {
        // The observer keeps this, so the fixture must stay where it is afterwards. The block is
        // decrypted from the second byte of the frame on.
        bench.link.sender.setFrameObserver([this](const LinkFrame& frame) {
            CommandBlock block;
            decrypt.transform(frame.data() + 1, block.bytes.data());
            sent.push_back(block);
        });
    }

    SimBench bench;
    ParameterImage image;
    RecordingEditor editor;
    RecordingView view;
    FakeLinkStatus linkStatus;
    // Declared after the members its constructor is given, so they are built before it and
    // destroyed after it.
    ModuleTransfer transfer;
    LinkCipher decrypt{sim::test::testLinkKey(), LinkCipher::Direction::Decrypt};
    std::vector<CommandBlock> sent;
};

} // namespace zalvo::test
