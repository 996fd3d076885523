#pragma once
// Text: FreeType faces (DejaVu Sans, its bold, WenQuanYi Micro Hei for Chinese), HarfBuzz
// shaping per font run, greedy line wrapping, and a glyph atlas in one GL texture.
#include <epoxy/gl.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace render {

struct PlacedGlyph {
    std::uint16_t font = 0;
    std::uint32_t glyph = 0;
    float x = 0, y = 0;  // pen position: x from the block's left, y the line's baseline from its top
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    float width = 0, height = 0;
    int lines = 0;
    int pixelSize = 0;
};

struct AtlasGlyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int width = 0, height = 0, left = 0, top = 0;
};

class TextSystem {
public:
    TextSystem();
    ~TextSystem();
    // Loads the fonts; false with `error` when the main font is missing. A missing Chinese
    // font is only a warning in `error` (Chinese then shows boxes).
    bool Load(std::string& error);
    bool loaded() const { return !faces_.empty(); }

    // The text laid out in lines no wider than maxWidth (0: no wrapping), at pixelSize
    // pixels. Cached: the same text, size and width give the same object while it is among
    // the kLayoutCacheSize most recently used (the reference stays valid until then).
    static constexpr std::size_t kLayoutCacheSize = 8192;
    const TextLayout& Layout(const std::string& text, int pixelSize, bool bold, float maxWidth);
    // How many layouts were shaped (cache misses) so far.
    std::size_t layoutsShaped() const { return shapedCount_; }
    // The glyph in the atlas, rasterised on first use; null for an empty glyph (a space).
    const AtlasGlyph* Glyph(std::uint16_t font, std::uint32_t glyph, int pixelSize);
    GLuint atlas() const { return atlasTexture_; }
    // Set when the atlas was emptied to make room: glyphs fetched before are stale.
    unsigned atlasGeneration() const { return atlasGeneration_; }
    static float LineHeight(int pixelSize) { return pixelSize * 1.25f; }

private:
    struct Face;
    void ShapeLine(const std::string& text, size_t begin, size_t end, int pixelSize, bool bold, float maxWidth,
                   TextLayout& out);
    void ResetAtlas();

    std::vector<std::unique_ptr<Face>> faces_;  // 0 regular, 1 bold, 2 Chinese (when found)
    void* library_ = nullptr;
    // Least recently used last; the map's keys view the list's own key strings (list nodes
    // never move). Texts that change every frame age out one by one instead of the whole
    // cache being dropped and every text shaped again at once.
    struct CachedLayout {
        std::string key;
        TextLayout layout;
    };
    std::list<CachedLayout> lru_;
    std::size_t shapedCount_ = 0;
    std::unordered_map<std::string_view, std::list<CachedLayout>::iterator> layouts_;
    std::string key_;
    struct GlyphKeyHash {
        size_t operator()(std::uint64_t k) const { return std::hash<std::uint64_t>()(k); }
    };
    std::unordered_map<std::uint64_t, AtlasGlyph, GlyphKeyHash> glyphs_;
    GLuint atlasTexture_ = 0;
    int atlasSize_ = 2048;
    int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
    unsigned atlasGeneration_ = 0;
    std::vector<std::uint8_t> scratch_;
    struct Run {
        std::uint16_t font;
        size_t begin, end;
    };
    std::vector<Run> runs_;
    struct Shaped {
        std::uint16_t font;
        std::uint32_t glyph;
        float x, y, advance;
        bool breakBefore;  // a line may start here
        bool space;
    };
    std::vector<Shaped> shaped_;
};

}  // namespace render
