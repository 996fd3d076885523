#pragma once
#include "ui/multilanguage/multi_language.h"

#include <memory>
#include <vector>

namespace engine {
class Texture2D;
}

namespace KestFramework {

// A component whose per-language value is a 2D texture.
class TextureLanguageBase : public MultiLanguage {
public:
    struct LanguageConfig {
        LanguageType language{};
        std::shared_ptr<engine::Texture2D> texture;
    };
    std::vector<LanguageConfig> textLanguageConfig;
};

}  // namespace KestFramework
