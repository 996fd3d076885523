/*
 * Turns UTF-8 text into positioned glyphs and keeps the pictures of those glyphs in a texture.
 * Load comes first, with a GL context current, since it opens the fonts and creates the atlas.
 * Layout then answers from its cache or has ShapeLine pick fonts, shape and wrap. The result holds
 * only glyph indices and positions; Glyph rasterises them into the atlas on request. Shaping and
 * rasterising share the same faces, so both set the pixel size before using one.
 */
#include "render/text.h"

#include "engine/log.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <filesystem>

namespace render {

// One font file, opened in FreeType and wrapped for HarfBuzz. The HarfBuzz font reads from the
// FreeType face, so it is destroyed first.
struct TextSystem::Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    int size = 0;
    std::string path;
    ~Face() {
        if (hb) hb_font_destroy(hb);
        if (ft) FT_Done_Face(ft);
    }
    // HarfBuzz keeps its own scale taken from the face, so it must be told of a new size, or
    // advances would still be those of the old one.
    void SetSize(int pixelSize) {
        if (size == pixelSize) return;
        FT_Set_Pixel_Sizes(ft, 0, pixelSize);
        hb_ft_font_changed(hb);
        size = pixelSize;
    }
    bool Has(std::uint32_t cp) const { return FT_Get_Char_Index(ft, cp) != 0; }
};

namespace {

const char* const kRegular[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
const char* const kBold[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
const char* const kChinese[] = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                "/usr/share/fonts/wqy-microhei/wqy-microhei.ttc"};

// Decodes one UTF-8 code point at i, advancing i; malformed bytes give U+FFFD.
std::uint32_t NextCodePoint(const std::string& s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of continuation bytes, -1 for a byte that cannot start a
    // character.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0)) {
        // Only one byte is skipped, so decoding picks up again at the next possible lead byte.
        ++i;
        return n == 0 ? c : 0xFFFD;
    }
    // Keeps the payload bits of the lead byte. For C3 A9, n is 1 and the mask 0x1F, leaving 3; the
    // loop then makes (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    i += n + 1;
    return cp;
}

// Characters in this range may start a line without a space before them.
bool IsWide(std::uint32_t cp) { return cp >= 0x2E80 && cp < 0xFFEF; }

}  // namespace

TextSystem::TextSystem() = default;
// Faces go before the library, because FT_Done_FreeType also frees the faces still open in it. The
// texture needs the GL context current.
TextSystem::~TextSystem() {
    faces_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
    if (atlasTexture_) glDeleteTextures(1, &atlasTexture_);
}

bool TextSystem::Load(std::string& error) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    library_ = lib;
    // Gives the first candidate that exists and opens, or null.
    auto open = [&](const auto& candidates) -> std::unique_ptr<Face> {
        for (const char* path : candidates) {
            std::error_code ec;
            if (!std::filesystem::exists(path, ec)) continue;
            auto face = std::make_unique<Face>();
            if (FT_New_Face(lib, path, 0, &face->ft) != 0) continue;
            face->path = path;
            // The size is set before the HarfBuzz font is made, which takes its scale from the
            // face.
            FT_Set_Pixel_Sizes(face->ft, 0, 16);
            face->size = 16;
            face->hb = hb_ft_font_create_referenced(face->ft);
            return face;
        }
        return nullptr;
    };
    auto regular = open(kRegular);
    if (!regular) {
        error = "the font DejaVu Sans is missing (install fonts-dejavu-core): text is not drawn";
        return false;
    }
    auto bold = open(kBold);
    auto chinese = open(kChinese);
    faces_.push_back(std::move(regular));
    // A missing font still takes its slot as null, so the indices 0, 1 and 2 stay fixed; users of
    // slots 1 and 2 must check them.
    faces_.push_back(bold ? std::move(bold) : nullptr);
    faces_.push_back(chinese ? std::move(chinese) : nullptr);
    if (!faces_[2]) error = "the font WenQuanYi Micro Hei is missing (install fonts-wqy-microhei): Chinese shows boxes";
    ResetAtlas();
    return true;
}

// Blanks the atlas and forgets its glyphs, keeping the same texture name. The zero fill matters
// because linear filtering also reads the gaps between glyphs.
void TextSystem::ResetAtlas() {
    if (!atlasTexture_) {
        glGenTextures(1, &atlasTexture_);
        glBindTexture(GL_TEXTURE_2D, atlasTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, atlasTexture_);
    std::vector<std::uint8_t> zero(size_t(atlasSize_) * atlasSize_, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlasSize_, atlasSize_, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
    glyphs_.clear();
    shelfX_ = shelfY_ = shelfH_ = 0;
    ++atlasGeneration_;
}

const AtlasGlyph* TextSystem::Glyph(std::uint16_t font, std::uint32_t glyph, int pixelSize) {
    // Font in the top 16 bits, size in the next 16, glyph index in the low 32: font 2, size 16,
    // glyph 5 gives 0x0002001000000005.
    const std::uint64_t key = (std::uint64_t(font) << 48) | (std::uint64_t(pixelSize & 0xFFFF) << 32) | glyph;
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second.width ? &it->second : nullptr;
    Face* face = faces_[font].get();
    face->SetSize(pixelSize);
    AtlasGlyph g;
    if (FT_Load_Glyph(face->ft, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
        const FT_Bitmap& bm = face->ft->glyph->bitmap;
        const int w = int(bm.width), h = int(bm.rows);
        if (w > 0 && h > 0 && w + 2 <= atlasSize_ && h + 2 <= atlasSize_) {
            // Glyphs fill a shelf from left to right, one pixel apart. With 2048 pixels, x at 2040
            // and a width of 10, the glyph moves to a new shelf, one pixel below the tallest glyph
            // of this one.
            if (shelfX_ + w + 1 > atlasSize_) {
                shelfX_ = 0;
                shelfY_ += shelfH_ + 1;
                shelfH_ = 0;
            }
            if (shelfY_ + h + 1 > atlasSize_) {
                ResetAtlas();  // full: start over, glyphs are fetched again as drawn
            }
            // Rows are copied without FreeType's padding, as the bitmap's pitch may differ from
            // its width.
            scratch_.resize(size_t(w) * h);
            for (int row = 0; row < h; ++row)
                std::copy_n(bm.buffer + row * bm.pitch, w, scratch_.data() + size_t(row) * w);
            glBindTexture(GL_TEXTURE_2D, atlasTexture_);
            // Rows are packed tightly; with GL's default alignment of 4, a glyph 7 pixels wide
            // would be read 8 bytes per row.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, shelfX_, shelfY_, w, h, GL_RED, GL_UNSIGNED_BYTE, scratch_.data());
            const float s = 1.f / atlasSize_;
            g = {shelfX_ * s, shelfY_ * s, (shelfX_ + w) * s, (shelfY_ + h) * s, w, h, face->ft->glyph->bitmap_left,
                 face->ft->glyph->bitmap_top};
            shelfX_ += w + 1;
            shelfH_ = std::max(shelfH_, h);
        }
    }
    // Stored after any reset, which would have cleared it. A glyph without a picture is kept too,
    // with width 0, so it is not loaded again at every call.
    auto& stored = glyphs_[key] = g;
    return stored.width ? &stored : nullptr;
}

const TextLayout& TextSystem::Layout(const std::string& text, int pixelSize, bool bold, float maxWidth) {
    pixelSize = std::clamp(pixelSize, 1, 512);
    key_.clear();
    key_.append(text);
    // The separator keeps text and size apart: without it "a1" at size 6 and "a" at size 16 would
    // begin with the same key.
    key_.push_back('\x1f');
    key_.append(std::to_string(pixelSize));
    key_.push_back(bold ? 'b' : 'r');
    key_.append(std::to_string(int(maxWidth)));
    if (auto it = layouts_.find(key_); it != layouts_.end()) {
        // Splicing moves the node without invalidating the iterator held in the map.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->layout;
    }
    if (lru_.size() >= kLayoutCacheSize) {
        // The map entry goes first, since its key views the string inside the list node.
        layouts_.erase(lru_.back().key);
        lru_.pop_back();
    }
    ++shapedCount_;
    lru_.push_front({key_, {}});
    // The view is of the node's copy, as key_ is overwritten by the next call.
    layouts_.emplace(lru_.front().key, lru_.begin());
    TextLayout& out = lru_.front().layout;
    out.pixelSize = pixelSize;
    if (!loaded()) return out;
    // Control characters have no glyph: a tab becomes four spaces, the others go.
    const std::string* shaped = &text;
    std::string cleaned;
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; })) {
        for (char c : text) {
            if (c == '\t') cleaned.append(4, ' ');
            else if (static_cast<unsigned char>(c) >= 0x20 || c == '\n') cleaned.push_back(c);
        }
        shaped = &cleaned;
    }
    size_t begin = 0;
    // With <=, empty text still gives one line, and "a\n" gives two, the second empty.
    while (begin <= shaped->size()) {
        size_t end = shaped->find('\n', begin);
        if (end == std::string::npos) end = shaped->size();
        ShapeLine(*shaped, begin, end, pixelSize, bold, maxWidth, out);
        begin = end + 1;
    }
    out.height = out.lines * LineHeight(pixelSize);
    return out;
}

// Shapes one newline-free stretch as a single long line, then cuts it to maxWidth, adding its
// lines below those already in out.
void TextSystem::ShapeLine(const std::string& text, size_t begin, size_t end, int pixelSize, bool bold,
                           float maxWidth, TextLayout& out) {
    const std::uint16_t primary = bold && faces_[1] ? 1 : 0;
    // Font runs: the primary font wherever it has the character, else the Chinese font.
    runs_.clear();
    for (size_t i = begin; i < end;) {
        const size_t at = i;
        const std::uint32_t cp = NextCodePoint(text, i);
        std::uint16_t font = primary;
        // A character that neither font has stays with the primary one, which draws its
        // missing-glyph box.
        if (!faces_[primary]->Has(cp) && faces_[2] && faces_[2]->Has(cp)) font = 2;
        // A space joins the run before it, so spaces do not split a stretch of Chinese text.
        if (cp == ' ' && !runs_.empty()) font = runs_.back().font;
        if (!runs_.empty() && runs_.back().font == font) runs_.back().end = i;
        else runs_.push_back({font, at, i});
    }
    shaped_.clear();
    float pen = 0;
    hb_buffer_t* buf = hb_buffer_create();
    for (const Run& run : runs_) {
        Face* face = faces_[run.font].get();
        face->SetSize(pixelSize);
        hb_buffer_clear_contents(buf);
        // The whole text is passed with a range, so HarfBuzz sees the context around the run and
        // its clusters are byte offsets into text, as the decoding below needs.
        hb_buffer_add_utf8(buf, text.data(), int(text.size()), unsigned(run.begin), int(run.end - run.begin));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(face->hb, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        for (unsigned k = 0; k < n; ++k) {
            size_t c = info[k].cluster;
            const std::uint32_t cp = NextCodePoint(text, c);
            const bool prevSpace = !shaped_.empty() && shaped_.back().space;
            const bool wide = IsWide(cp) || (!shaped_.empty() && run.font == 2 && shaped_.back().font == 2);
            // Positions are in 64ths of a pixel, so an advance of 640 is 10 pixels. HarfBuzz's y
            // points up and the layout's down, hence the minus.
            shaped_.push_back({run.font, info[k].codepoint, pen + pos[k].x_offset / 64.f, -pos[k].y_offset / 64.f,
                               pos[k].x_advance / 64.f, prevSpace || wide, cp == ' '});
            pen += pos[k].x_advance / 64.f;
        }
    }
    hb_buffer_destroy(buf);

    const float ascent = pixelSize * 0.95f;
    size_t lineStart = 0;
    while (true) {
        // The glyphs [lineStart, lineEnd) that fit.
        size_t lineEnd = shaped_.size();
        const float x0 = lineStart < shaped_.size() ? shaped_[lineStart].x : 0;
        if (maxWidth > 0) {
            size_t lastBreak = 0;
            for (size_t k = lineStart; k < shaped_.size(); ++k) {
                if (k > lineStart && shaped_[k].breakBefore) lastBreak = k;
                // Spaces may hang over the edge, and the first glyph is always taken so that each
                // pass moves on. With glyphs 10 wide and maxWidth 50, "aaa bbb" overflows at the
                // second b and breaks before the first; a word with no break is cut at the
                // overflowing glyph.
                if (shaped_[k].x + shaped_[k].advance - x0 > maxWidth && !shaped_[k].space && k > lineStart) {
                    lineEnd = lastBreak > lineStart ? lastBreak : k;
                    break;
                }
            }
        }
        // At size 16 lines are 20 apart and the ascent is 15.2, so the second baseline is at 35.2.
        const float baseline = out.lines * LineHeight(pixelSize) + ascent;
        float width = 0;
        for (size_t k = lineStart; k < lineEnd; ++k) {
            const Shaped& s = shaped_[k];
            out.glyphs.push_back({s.font, s.glyph, s.x - x0, baseline + s.y});
            // Trailing spaces do not widen the block.
            if (!s.space) width = std::max(width, s.x - x0 + s.advance);
        }
        out.width = std::max(out.width, width);
        ++out.lines;
        if (lineEnd >= shaped_.size()) break;
        // Spaces at a wrap are dropped, and if nothing else is left no further line is added.
        lineStart = lineEnd;
        while (lineStart < shaped_.size() && shaped_[lineStart].space) ++lineStart;
        if (lineStart >= shaped_.size()) break;
    }
}

}  // namespace render
