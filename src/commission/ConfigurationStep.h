#pragma once

#include <ModuleTransfer.h>
#include <ParameterImage.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace zalvo::commission {

// The "editor" of a commissioning run: the image it writes or the one it read.
class HeldImageEditor final : public ImageEditor {
public:
    void buildImage(ParameterImage& image) override { image = held; }
    void fillFromImage(const ParameterImage& image) override { held = image; }
    ParameterImage held;
};

// The 2688 bytes of a parameter file, as a GZD file holds them.
QByteArray parameterFileBytes(const ParameterImage& image);
// SHA-256 of those bytes, lower-case hexadecimal (what sha256sum prints for the file).
QString configurationSha256(const ParameterImage& image);

struct ConfigurationResult {
    bool ok = false;
    QString problem;      // why not, when !ok
    bool differs = false; // the compare after the write found a difference
};

// Writes `editor.held` and reads the module back to compare. `transfer` works on `editor`.
ConfigurationResult writeAndVerify(ModuleTransfer& transfer);
// Reads the module's configuration into the transfer's editor.
ConfigurationResult readAsItIs(ModuleTransfer& transfer);

} // namespace zalvo::commission
