#pragma once

#include <QString>

#include <array>

namespace zalvo {

// One message of the text catalogue: its identifier (the label name) and the built-in
// Hungarian text. Translations come from the TextContainer section of the language files,
// keyed "<id>.Caption".
struct CatalogueEntry {
    const char* id;
    const char* hungarian; // UTF-8
};

inline constexpr int kCatalogueSize = 207;
// All entries, in catalogue order.
extern const std::array<CatalogueEntry, kCatalogueSize> kTextCatalogue;

// Messages in the language active at the moment of the call.
class Texts {
public:
    virtual ~Texts() = default;
    virtual QString text(const char* id) const = 0;
};

// The Hungarian base texts only (logic tests, command line).
class HungarianTexts final : public Texts {
public:
    QString text(const char* id) const override;
};

} // namespace zalvo
