#pragma once
#include "ui/multilanguage/multi_language.h"

#include <memory>
#include <vector>

namespace engine {
class Sprite;
}

namespace KestFramework {

// A component whose per-language value is a sprite.
class SpriteLanguageBase : public MultiLanguage {
public:
    struct LanguageConfig {
        LanguageType language{};
        std::shared_ptr<engine::Sprite> sprite;
    };
    std::vector<LanguageConfig> textLanguageConfig;
};

}  // namespace KestFramework
