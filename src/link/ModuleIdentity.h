#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace zalvo {

// The identity text a module answers with in its identity block (0xFE), as the version check
// composes it: either "F1;F2;F3;F4..." between quotes from byte 18 with the data version in
// bytes 2-3, or plain text between quotes from byte 0. Nullopt when neither form is present.
std::optional<QString> composeModuleIdentity(const std::array<std::uint8_t, 64>& block);

// A module this program can serve.
bool isCompatibleModule(const QString& identity);

// The maker's name for the module type an identity text describes (for the message that the
// connected module is not one this program serves).
QString moduleTypeName(const QString& identity);

} // namespace zalvo
