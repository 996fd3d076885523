#pragma once
#include "ui/multilanguage/multi_language.h"

#include <string>
#include <vector>

namespace KestFramework {

// The per-language values, copied with the component (see engine/assets/cloning.h).
struct TextLanguageFields {
    struct LanguageConfig {
        LanguageType language{};
        std::string text;
        friend bool operator==(const LanguageConfig&, const LanguageConfig&) = default;
    };
    std::vector<LanguageConfig> textLanguageConfig;
    friend bool operator==(const TextLanguageFields&, const TextLanguageFields&) = default;
};

// A component whose per-language value is a text.
class TextLanguageBase : public MultiLanguage, public TextLanguageFields {
public:
    using CopiedFields = MultiLanguage::CopiedFields::With<TextLanguageFields>;
};

}  // namespace KestFramework
