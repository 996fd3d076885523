#pragma once
#include "ui/multilanguage/multi_language.h"

#include <memory>
#include <vector>

namespace engine {
class Texture2D;
}

namespace KestFramework {

// The per-language values, copied with the component (see engine/assets/cloning.h).
struct TextureLanguageFields {
    struct LanguageConfig {
        LanguageType language{};
        std::shared_ptr<engine::Texture2D> texture;
        friend bool operator==(const LanguageConfig&, const LanguageConfig&) = default;
    };
    std::vector<LanguageConfig> textLanguageConfig;
    friend bool operator==(const TextureLanguageFields&, const TextureLanguageFields&) = default;
};

// A component whose per-language value is a 2D texture.
class TextureLanguageBase : public MultiLanguage, public TextureLanguageFields {
public:
    using CopiedFields = MultiLanguage::CopiedFields::With<TextureLanguageFields>;
};

}  // namespace KestFramework
