#pragma once
#include "ui/multilanguage/multi_language.h"

#include <memory>
#include <vector>

namespace engine {
class Sprite;
}

namespace KestFramework {

// The per-language values, copied with the component (see engine/assets/cloning.h).
struct SpriteLanguageFields {
    struct LanguageConfig {
        LanguageType language{};
        std::shared_ptr<engine::Sprite> sprite;
        friend bool operator==(const LanguageConfig&, const LanguageConfig&) = default;
    };
    std::vector<LanguageConfig> textLanguageConfig;
    friend bool operator==(const SpriteLanguageFields&, const SpriteLanguageFields&) = default;
};

// A component whose per-language value is a sprite.
class SpriteLanguageBase : public MultiLanguage, public SpriteLanguageFields {
public:
    using CopiedFields = MultiLanguage::CopiedFields::With<SpriteLanguageFields>;
};

}  // namespace KestFramework
