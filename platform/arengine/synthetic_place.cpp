/*
 * Turns a JSON scene description into textured planes, block poses and camera paths, and draws
 * grey pictures of the planes from a given pose. ParseScene reads values through Reader; helpers
 * throw SceneError on bad input, and ParseScene turns that into a failed Result. For a picture,
 * PathPose interpolates a path's keys and hands the point to LookAt, whose Pose goes to Draw. Draw
 * keeps the nearest plane per pixel and builds a texture's smaller levels when it first needs
 * them, so it takes the planes as mutable. RayCast reaches the same geometry ray by ray, with nine
 * rays a pixel and full-size textures.
 */
#include "arengine/synthetic_place.h"

#include "engine/assets/texture.h"
#include "fileio/fileio.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

namespace vistrel::synthetic {

namespace {

using engine::Vector3;
using json = nlohmann::json;

// Bilinear read of one level (x, y in texels of that level, centres at +0.5). Whatever the
// coordinates (a NaN included), the read stays inside the texture.
inline float Bilinear(const float* pixels, int width, int height, double u, double v) {
    // Texel centres lie at half coordinates, hence the -0.5: with u = 0.5 and width 4, x is 1.5,
    // halfway between texels 1 and 2.
    double x = u * width - 0.5, y = v * height - 0.5;
    // A NaN fails `x > 0` and becomes 0, which a clamp with std::max could let through. The upper
    // bound keeps the conversion to int in range.
    x = x > 0 ? std::min(x, width - 1.0) : 0.0;
    y = y > 0 ? std::min(y, height - 1.0) : 0.0;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // At the last texel the right and lower neighbours fall back on the texel itself, so the read
    // does not run past the row or the picture.
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const auto p = [&](int xx, int yy) { return pixels[static_cast<std::size_t>(yy) * width + xx]; };
    return (p(x0, y0) * (1 - fx) + p(x1, y0) * fx) * (1 - fy) + (p(x0, y1) * (1 - fx) + p(x1, y1) * fx) * fy;
}

// Where `a` (0..1 over the plane) falls within its tile of `n`.
inline double InTile(double a, int n) {
    // An unrepeated plane keeps `a` exactly, without a multiplication and floor that could only
    // add rounding.
    if (n == 1) return a;
    const double x = a * n;
    // With n = 4, a = 0.3 gives x = 1.2 and so 0.2 in the second tile. The far edge a = 1 gives x
    // = 4, which must read as the end of the last tile (1.0); the fraction alone would jump back
    // to a tile's start.
    return x >= n ? 1.0 : x - std::floor(x);
}

// The default limit of Reader::Vec, applied to each component on both sides of zero, and of the
// block positions.
constexpr double kMaxCoordinate = 10000;
constexpr std::size_t kMaxPlanes = 256, kMaxPaths = 64, kMaxKeys = 10000;
constexpr double kMaxFramesPerPath = 20000;
constexpr std::uintmax_t kMaxImageFileBytes = std::uintmax_t{64} << 20;

// A refusal: the key's place in the file and what is wrong with it.
struct SceneError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whole numbers are written in full, because `{:g}` would turn 1000000 into 1e+06 in a message.
// Fractions and numbers from 1e15 up use the short form.
std::string Shown(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{:.0f}", v);
    return fmt::format("{:g}", v);
}

// Adds a texture's texels to the scene's, refused before the texture is made when the sum
// would pass the budget.
void CountTexels(std::size_t& texels, std::size_t w, std::size_t h, const std::string& key) {
    // `texels` is the caller's running sum, carried by reference from plane to plane, so the
    // budget covers the scene and not one texture.
    texels += w * h;
    if (texels > kMaxSceneTexels)
        throw SceneError(fmt::format("{}: the scene's textures come to more than {} Mi texels together", key, kMaxSceneTexels >> 20));
}

// Reads the values of one JSON object, each checked finite and within its range before it
// is converted, so that no value from the file reaches a conversion it would overflow.
class Reader {
public:
    // Only a reference to `j` is kept: the JSON value must outlive the Reader, so a temporary must
    // not be passed. `where` is the value's place in the document, used to open messages.
    Reader(const json& j, std::string where) : j_(j), where_(std::move(where)) {
        if (!j_.is_object()) throw SceneError(where_ + ": must be an object");
    }
    const std::string& where() const { return where_; }
    // Builds the full place of a key, such as planes[2].texture.kind. At the root `where_` is
    // empty, and no leading dot is written.
    std::string Key(const std::string& key) const { return where_.empty() ? key : where_ + "." + key; }
    bool Has(const char* key) const { return j_.contains(key); }
    // Required values come through here, so an absent key is refused with its full place instead
    // of the JSON library's own message.
    const json& At(const char* key) const {
        if (!j_.contains(key)) throw SceneError(Key(key) + ": missing");
        return j_.at(key);
    }
    Reader Object(const char* key) const { return Reader(At(key), Key(key)); }

    // `openLo` leaves the lower bound itself out: with lo = 0 and hi = 120, 0 is refused and the
    // message shows the range as (0..120. Infinite values and NaN are refused before the result is
    // used anywhere.
    static double NumberOf(const json& v, const std::string& key, double lo, double hi, bool openLo = false) {
        if (!v.is_number()) throw SceneError(key + ": must be a number");
        const double d = v.get<double>();
        if (!std::isfinite(d) || d < lo || d > hi || (openLo && d <= lo))
            throw SceneError(fmt::format("{}: {} is outside {}{}..{}", key, Shown(d), openLo ? "(" : "", Shown(lo), Shown(hi)));
        return d;
    }
    // The range is checked in double before the cast, so the conversion to long long cannot
    // overflow. The bounds pass through double too and must be exact there; 4294967295 is, as is
    // each whole number up to 2^53.
    static long long IntegerOf(const json& v, const std::string& key, long long lo, long long hi) {
        const double d = NumberOf(v, key, static_cast<double>(lo), static_cast<double>(hi));
        // 4.0 is accepted as a whole number, 4.5 is not.
        if (d != std::floor(d)) throw SceneError(key + ": " + Shown(d) + " is not a whole number");
        return static_cast<long long>(d);
    }
    // The fallback is used when the key is absent and is not checked against lo..hi. A key that is
    // present with null does not count as absent: it fails as not being a number.
    double Number(const char* key, double lo, double hi, double fallback, bool openLo = false) const {
        return Has(key) ? NumberOf(j_.at(key), Key(key), lo, hi, openLo) : fallback;
    }
    double Number(const char* key, double lo, double hi) const { return NumberOf(At(key), Key(key), lo, hi); }
    long long Integer(const char* key, long long lo, long long hi, long long fallback) const {
        return Has(key) ? IntegerOf(j_.at(key), Key(key), lo, hi) : fallback;
    }
    long long Integer(const char* key, long long lo, long long hi) const { return IntegerOf(At(key), Key(key), lo, hi); }
    std::string String(const char* key, const std::string& fallback) const {
        if (!Has(key)) return fallback;
        if (!j_.at(key).is_string()) throw SceneError(Key(key) + ": must be a string");
        return j_.at(key).get<std::string>();
    }
    // [a, b, ...] of `n` numbers, each within lo..hi.
    std::vector<double> Numbers(const char* key, std::size_t n, double lo, double hi, bool openLo = false) const {
        // The length must match exactly, so callers may index the result up to n - 1 without a
        // check. A bad element is named by its index, as in center[1].
        const json& a = At(key);
        if (!a.is_array() || a.size() != n) throw SceneError(Key(key) + ": must be an array of " + std::to_string(n) + " numbers");
        std::vector<double> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(NumberOf(a[i], Key(key) + "[" + std::to_string(i) + "]", lo, hi, openLo));
        return out;
    }
    // A point or a direction, right-handed in the file, the engine's left-handed frame
    // here: z mirrored.
    Vector3 Vec(const char* key, double limit = kMaxCoordinate) const {
        // The range is symmetric, so negating z afterwards cannot take a component out of it.
        // Values that are mirrored later, such as block poses, must be read with Numbers instead,
        // or z would be flipped twice.
        const auto v = Numbers(key, 3, -limit, limit);
        return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(-v[2])};
    }
    // A direction: as Vec, not zero, and unit length.
    Vector3 Direction(const char* key) const {
        // The length is tested before normalising, since dividing by a zero length would give NaN
        // axes that spread into each later dot product.
        const Vector3 v = Vec(key);
        const double length = glm::length(glm::dvec3(v));
        if (!(length > 1e-6)) throw SceneError(Key(key) + ": a direction must not be zero");
        return glm::normalize(v);
    }

private:
    // A reference, not a copy: see the constructor for what this asks of the caller.
    const json& j_;
    std::string where_;
};

// Whether `relative` names a file inside `folder`: relative, no "..", a regular file.
std::filesystem::path InsideFolder(const std::filesystem::path& folder, const std::string& relative, const std::string& key) {
    // Works on the text of the path alone and does not touch the disk; ImageTexture checks that
    // the file exists and is a regular one.
    const std::filesystem::path rel(relative);
    // The root name is tested apart from is_absolute because on Windows a path such as C:x has a
    // drive and yet is not absolute. An empty name, which is also what a missing "file" key gives,
    // is refused here.
    if (relative.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
        throw SceneError(key + ": \"" + relative + "\" must be a path relative to the scene's folder");
    // Whole components are compared: "a..b/wall.png" passes, while "a/../wall.png" is refused
    // although it would end up inside the folder.
    for (const auto& part : rel)
        if (part == "..") throw SceneError(key + ": \"" + relative + "\" must stay inside the scene's folder (no \"..\")");
    return folder / rel;
}

// A photograph as greys (and a mask where a PNG is transparent), resampled to w x h
// texels: box-averaged when it shrinks, bilinear when it grows.
Texture ImageTexture(const std::filesystem::path& file, const std::string& key, std::optional<double> ppm, double tileW,
                     double tileH) {
    // The texture's size at the asked resolution is known before the file is opened.
    int w = 0, h = 0;
    // With a resolution the tile's size in metres decides the texture's size; without one, w and h
    // stay 0 until the decoded picture supplies them.
    if (ppm) {
        // The sides are compared as doubles, before the conversion to int. A tile of 0.02 m at 10
        // texels a metre rounds to 0 and is raised to one texel below.
        const double tw = std::round(tileW * *ppm), th = std::round(tileH * *ppm);
        if (tw > kMaxTextureSide || th > kMaxTextureSide)
            throw SceneError(fmt::format("{}: {} x {} texels at {} a metre, more than {} a side", key, Shown(tw), Shown(th),
                                         Shown(*ppm), kMaxTextureSide));
        w = std::max(1, static_cast<int>(tw));
        h = std::max(1, static_cast<int>(th));
    }
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) throw SceneError(key + ": " + file.string() + ": no such file");
    if (!std::filesystem::is_regular_file(status)) throw SceneError(key + ": " + file.string() + ": not a regular file");
    const auto bytes = std::filesystem::file_size(file, ec);
    if (ec) throw SceneError(key + ": " + file.string() + ": " + ec.message());
    // Checked before ReadWholeFile, so that an oversized file is not first loaded into memory.
    if (bytes > kMaxImageFileBytes)
        throw SceneError(fmt::format("{}: {}: {} bytes, more than the {} MiB an image may have", key, file.string(), bytes,
                                     kMaxImageFileBytes >> 20));
    std::string error;
    const auto data = fileio::ReadWholeFile(file, &error);
    if (!data) throw SceneError(key + ": " + file.string() + ": " + error);
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
    // The picture's dimensions are asked for and checked before DecodeImage is called, because a
    // small compressed file can stand for a very large picture.
    const auto size = engine::ReadImageSize(span);
    if (!size) throw SceneError(key + ": " + file.string() + ": not a readable PNG or JPEG image");
    if (size->width > kMaxTextureSide || size->height > kMaxTextureSide || size->width < 1 || size->height < 1)
        throw SceneError(fmt::format("{}: {}: a {}x{} image, more than {} pixels a side", key, file.string(), size->width,
                                     size->height, kMaxTextureSide));
    const auto decoded = engine::DecodeImage(span, file.string());
    if (!decoded) throw SceneError(key + ": " + file.string() + ": " + decoded.error);
    const engine::Texture2D& img = *decoded.texture;
    const int sw = img.width(), sh = img.height();
    // The limits above were checked against the announced size, while the loops below use the
    // decoded one; the two must agree for that check to hold.
    if (sw != size->width || sh != size->height) throw SceneError(key + ": " + file.string() + ": its size changed while decoding");
    if (!ppm) {
        w = sw;
        h = sh;
    }
    // Grey and alpha are unpacked once into flat arrays of sw x sh, which both ways of resampling
    // then read.
    std::vector<float> grey(static_cast<std::size_t>(sw) * sh);
    std::vector<std::uint8_t> alpha(grey.size());
    bool cut = false;
    const auto& rgba = img.pixels();
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        // The usual luma weights for red, green and blue. They add up to 1, so white stays 255.
        grey[i] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        alpha[i] = p[3];
        // One pixel with alpha below 128 is enough to give the texture a mask. Without one the
        // mask stays empty, which Texture::Opaque takes as opaque everywhere.
        cut = cut || p[3] < 128;
    }
    Texture t;
    t.width = w;
    t.height = h;
    t.pixels.resize(static_cast<std::size_t>(w) * h);
    if (cut) t.mask.resize(t.pixels.size());
    // Source texels per output texel along each axis; above 1 the picture shrinks on that axis.
    const double sx = static_cast<double>(sw) / w, sy = static_cast<double>(sh) / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float value = 0, opaque = 0;
            if (sx > 1 || sy > 1) {
                // The box takes whole source texels, each with equal weight. Going from 10 to 4
                // texels, sx is 2.5: output 0 averages source 0..2 and output 1 averages 2..4, so
                // neighbours may share a texel. The max keeps at least one texel in the box, which
                // avoids a division by zero in `n` when the other axis grows.
                const int x0 = static_cast<int>(x * sx), x1 = std::max(x0 + 1, std::min(sw, static_cast<int>(std::ceil((x + 1) * sx))));
                const int y0 = static_cast<int>(y * sy), y1 = std::max(y0 + 1, std::min(sh, static_cast<int>(std::ceil((y + 1) * sy))));
                double sum = 0, a = 0;
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx) {
                        sum += grey[static_cast<std::size_t>(yy) * sw + xx];
                        a += alpha[static_cast<std::size_t>(yy) * sw + xx];
                    }
                const double n = static_cast<double>(x1 - x0) * (y1 - y0);
                value = static_cast<float>(sum / n);
                opaque = static_cast<float>(a / n);
            } else {
                // Sampling at the output texel's centre makes an unchanged size a plain copy: with
                // w == sw, Bilinear lands on texel x itself.
                const double u = (x + 0.5) / w, v = (y + 0.5) / h;
                value = Bilinear(grey.data(), sw, sh, u, v);
                // Alpha comes from the nearest source texel rather than a blend. The min guards
                // against rounding up to the picture's edge.
                const int ax = std::min(sw - 1, static_cast<int>(u * sw)), ay = std::min(sh - 1, static_cast<int>(v * sh));
                opaque = alpha[static_cast<std::size_t>(ay) * sw + ax];
            }
            t.pixels[static_cast<std::size_t>(y) * w + x] = value;
            // The threshold matches the one that set `cut`, so a texture that is not resized gets
            // a mask with at least one hole.
            if (cut) t.mask[static_cast<std::size_t>(y) * w + x] = opaque >= 128;
        }
    return t;
}

// Builds one plane in the order geometry, repeat, texture; the texture needs the size of a tile,
// which the first two give. `texels` is the scene's running sum.
Plane MakePlane(const json& j, std::size_t index, std::uint32_t sceneSeed, const std::filesystem::path& folder,
                std::size_t& texels) {
    const Reader r(j, "planes[" + std::to_string(index) + "]");
    Plane p;
    p.name = r.String("name", "");
    p.center = r.Vec("center");
    p.right = r.Direction("right");
    p.up = r.Direction("up");
    // For two unit vectors the length of the cross product is the sine of the angle between them,
    // and sin(0.5 degrees) is about 0.0087. This also keeps the normalisation below from dividing
    // by almost zero.
    const Vector3 normal = glm::cross(p.right, p.up);
    // Parallel axes span no plane: 0.5 degrees apart at least.
    if (!(glm::length(normal) > 0.0087f)) throw SceneError(r.Key("right") + ": must not be parallel to up");
    p.normal = glm::normalize(normal);
    const auto size = r.Numbers("size", 2, 0.01, 1000);
    p.width = size[0];
    p.height = size[1];
    p.gain = static_cast<float>(r.Number("gain", 0, 10, 1));
    if (r.Has("repeat")) {
        const json& a = r.At("repeat");
        if (!a.is_array() || a.size() != 2) throw SceneError(r.Key("repeat") + ": must be [nx, ny]");
        p.repeatX = static_cast<int>(Reader::IntegerOf(a[0], r.Key("repeat") + "[0]", 1, 256));
        p.repeatY = static_cast<int>(Reader::IntegerOf(a[1], r.Key("repeat") + "[1]", 1, 256));
    }
    // The texture covers one tile, not the plane: 2 m repeated 4 times gives tiles of 0.5 m, which
    // at 160 texels a metre take 80 texels.
    const double tileW = p.width / p.repeatX, tileH = p.height / p.repeatY;
    // A named object, because Reader keeps a reference to it for as long as `tex` is in use. With
    // no "texture" key the plane gets shapes with the default settings.
    const json empty = json::object();
    const Reader tex(r.Has("texture") ? r.At("texture") : empty, r.Key("texture"));
    const std::string kind = tex.String("kind", "shapes");
    if (kind == "shapes") {
        const double ppm = tex.Number("pixelsPerMetre", 10, 1000, 160);
        // Floor, where an image's size is rounded. Changing it would change the size of existing
        // textures, and with it each shape drawn in them.
        const double tw = std::floor(tileW * ppm), th = std::floor(tileH * ppm);
        if (tw > kMaxTextureSide || th > kMaxTextureSide)
            throw SceneError(fmt::format("{}: {} x {} texels at {} a metre, more than {} a side", tex.Key("pixelsPerMetre"),
                                         Shown(tw), Shown(th), Shown(ppm), kMaxTextureSide));
        // At least 8 texels a side. A tile 0.01 m wide at 160 a metre would get 1 texel and gets
        // 8; w / tileW then passes on the real density, 800 a metre, so shapes keep their size in
        // metres across the tile.
        const int w = std::max(8, static_cast<int>(tw)), h = std::max(8, static_cast<int>(th));
        CountTexels(texels, w, h, r.Key("texture"));
        const auto seed = static_cast<std::uint32_t>(tex.Integer("seed", 0, 4294967295LL, 1));
        // The seeds mix in unsigned arithmetic, which wraps modulo 2^32: scene seed 1 and plane
        // seed 1 give 7920. Planes with equal seed, tile size, resolution and contrast get
        // identical textures, and the plane seed defaults to 1, so walls that must look different
        // need seeds of their own.
        p.texture = ShapesTexture(w, h, w / tileW, sceneSeed * 7919u + seed, tex.Number("contrast", 0, 10, 1.0));
    } else if (kind == "blank") {
        p.texture = FlatTexture(static_cast<float>(tex.Number("grey", 0, 255, 128)), false);
        CountTexels(texels, p.texture.width, p.texture.height, r.Key("texture"));
    } else if (kind == "image") {
        const std::string file = tex.String("file", "");
        const auto path = InsideFolder(folder, file, tex.Key("file"));
        std::optional<double> ppm;
        // Left empty without the key, which tells ImageTexture to keep the picture's own size.
        // There is no default resolution for images.
        if (tex.Has("pixelsPerMetre")) ppm = tex.Number("pixelsPerMetre", 10, 1000);
        p.texture = ImageTexture(path, tex.Key("file"), ppm, tileW, tileH);
        CountTexels(texels, p.texture.width, p.texture.height, r.Key("texture"));
    } else {
        throw SceneError(tex.Key("kind") + ": unknown texture kind \"" + kind + "\" (shapes, blank or image)");
    }
    return p;
}

}  // namespace

// Box-Muller: two uniform draws give one normal value of mean 0 and deviation 1. The floor of
// 1e-12 keeps the logarithm finite and bounds the result to about 7.4. Each call takes two draws,
// so adding a call shifts what later draws return.
double Rng::Gauss() {
    const double u = std::max(Uniform(), 1e-12), v = Uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
}

// Reads the full-size level whatever the distance; the choice of a smaller level is made in
// PlaneDraw::Pixel.
float Texture::At(double u, double v) const { return Bilinear(pixels.data(), width, height, u, v); }

// Takes the nearest texel, with no blending, so a mask has hard edges.
bool Texture::Opaque(double u, double v) const {
    if (mask.empty()) return true;
    const double fx = u * width, fy = v * height;
    // The bound of 1e9 comes before the cast because converting a double beyond int's range is
    // undefined. A NaN fails `fx > 0` and reads texel 0.
    const int x = fx > 0 ? std::min(static_cast<int>(std::min(fx, 1e9)), width - 1) : 0;
    const int y = fy > 0 ? std::min(static_cast<int>(std::min(fy, 1e9)), height - 1) : 0;
    return mask[static_cast<std::size_t>(y) * width + x] != 0;
}

// The gain is applied after the read and the result is not clamped here: a grey of 200 with gain 2
// gives 400, which Draw limits when it writes bytes.
float Plane::At(double a, double b) const { return gain * texture.At(InTile(a, repeatX), InTile(b, repeatY)); }

bool Plane::Opaque(double a, double b) const { return texture.Opaque(InTile(a, repeatX), InTile(b, repeatY)); }

// The inputs are taken by value, so a caller may pass the same variables as input and output, as
// RayCast does.
void Distortion::Undistort(double xd, double yd, double& x, double& y) const {
    x = xd;
    y = yd;
    if (None()) return;
    // Newton on the radius: rd = r (1 + k1 r^2 + k2 r^4), rising on the image (checked when
    // the scene is read), so it converges from r = rd.
    const double rd = std::sqrt(xd * xd + yd * yd);
    // At the centre of the lens the point maps to itself, and the scaling at the end would divide
    // by zero.
    if (rd < 1e-12) return;
    double r = rd;
    for (int i = 0; i < 20; ++i) {
        const double r2 = r * r;
        // With k1 = 0.1, k2 = 0 and rd = 0.5, the first step has f = 0.0125 and df = 1.075, so r
        // goes to about 0.4884, which already distorts back to 0.5000.
        const double f = r * (1 + k1 * r2 + k2 * r2 * r2) - rd, df = 1 + 3 * k1 * r2 + 5 * k2 * r2 * r2;
        // A slope near zero or below would throw the next step far away, so the search ends with
        // the radius it has.
        if (!(df > 1e-6)) break;
        const double step = f / df;
        r -= step;
        if (std::fabs(step) < 1e-12) break;
    }
    // Falls back on the distorted radius, that is on no correction, when the search ended at an
    // unusable value.
    if (!(r > 0 && std::isfinite(r))) r = rd;
    // The distortion is radial: both coordinates scale by r / rd and the direction from the centre
    // stays the same.
    x = xd * r / rd;
    y = yd * r / rd;
}

// Builds the chain of halved pictures down to 1 x 1, leaving out the full size: levels[0] is half
// size. 64 x 16 gives 32 x 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1. A second call returns at
// once, so pixels changed after the first call do not reach the levels unless they are cleared.
void Texture::BuildLevels() {
    if (!levels.empty()) return;
    const float* src = pixels.data();
    int w = width, h = height;
    while (w > 1 || h > 1) {
        TextureLevel next;
        next.width = std::max(1, w / 2);
        next.height = std::max(1, h / 2);
        next.pixels.resize(static_cast<std::size_t>(next.width) * next.height);
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x) {
                // The min matters once a side is down to 1: both samples then read the same texel.
                // With an odd side above 1 the last column is left out, as 5 texels give 2, made
                // from texels 0..3.
                const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                const auto p = [&](int xx, int yy) { return src[static_cast<std::size_t>(yy) * w + xx]; };
                next.pixels[static_cast<std::size_t>(y) * next.width + x] = (p(x0, y0) + p(x1, y0) + p(x0, y1) + p(x1, y1)) * 0.25f;
            }
        levels.push_back(std::move(next));
        // The source moves on to the level just stored; `next` has been moved from and must not be
        // read any more.
        src = levels.back().pixels.data();
        w = levels.back().width;
        h = levels.back().height;
    }
}

// The picture follows entirely from the arguments: the order and number of the random draws are
// part of the result, so moving, adding or dropping one changes each texture made from a seed.
Texture ShapesTexture(int w, int h, double ppm, std::uint32_t seed, double contrast) {
    Texture t;
    t.width = w;
    t.height = h;
    t.pixels.assign(static_cast<std::size_t>(w) * h, 128.f);
    Rng rng(seed);
    // Smooth background from a coarse random grid, bilinearly interpolated.
    const int gw = w / 40 + 2, gh = h / 40 + 2;
    // One grid point per 40 texels, plus two so that x0 + 1 exists at the far edge: w = 100 gives
    // 4 points, and x = 99 reads points 2 and 3.
    std::vector<float> grid(static_cast<std::size_t>(gw) * gh);
    for (float& g : grid) g = static_cast<float>(rng.Uniform(70, 190));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double gx = x / 40.0, gy = y / 40.0;
            const int x0 = static_cast<int>(gx), y0 = static_cast<int>(gy);
            const double fx = gx - x0, fy = gy - y0;
            const auto g = [&](int a, int b) { return grid[static_cast<std::size_t>(b) * gw + a]; };
            t.pixels[static_cast<std::size_t>(y) * w + x] =
                static_cast<float>((g(x0, y0) * (1 - fx) + g(x0 + 1, y0) * fx) * (1 - fy) +
                                   (g(x0, y0 + 1) * (1 - fx) + g(x0 + 1, y0 + 1) * fx) * fy);
        }
    // Corners and blobs at every scale, none repeating, so that each part of a wall looks
    // like no other.
    const double area = (w / ppm) * (h / ppm);
    // About 90 a square metre; at coarse resolutions (below about 27 texels a metre, where a
    // 2 cm shape is a fraction of a texel) at most one per 8 texels, so the work stays in
    // proportion to the texture.
    const int shapes = static_cast<int>(std::min(area * 90, static_cast<double>(w) * h / 8));
    // A tile of 4 x 2.5 m gets 900 shapes at 160 texels a metre. At 10 a metre it has 40 x 25
    // texels and the cap brings that down to 125. Later shapes cover earlier ones.
    for (int s = 0; s < shapes; ++s) {
        // Sizes spread evenly in log scale from 2 cm to 50 cm.
        const double sizeM = 0.02 * std::pow(25.0, rng.Uniform());
        // These are half extents in texels, since the test below accepts offsets up to 1 after
        // dividing by them. Width and height vary separately, so shapes are rarely square or
        // round.
        const double rw = sizeM * ppm * rng.Uniform(0.5, 1.5), rh = sizeM * ppm * rng.Uniform(0.5, 1.5);
        const double cx = rng.Uniform(0, w), cy = rng.Uniform(0, h);
        const float grey = static_cast<float>(rng.Uniform(0, 255));
        const bool ellipse = rng.Uniform() < 0.4;
        // The loop covers just the shape's bounding box, clipped to the texture, as a centre near
        // the edge puts part of the shape outside.
        const int x0 = std::max(0, static_cast<int>(cx - rw)), x1 = std::min(w - 1, static_cast<int>(cx + rw));
        const int y0 = std::max(0, static_cast<int>(cy - rh)), y1 = std::min(h - 1, static_cast<int>(cy + rh));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = (x + 0.5 - cx) / rw, dy = (y + 0.5 - cy) / rh;
                if (ellipse ? dx * dx + dy * dy > 1 : (std::fabs(dx) > 1 || std::fabs(dy) > 1)) continue;
                t.pixels[static_cast<std::size_t>(y) * w + x] = grey;
            }
    }
    // Contrast stretches about the middle grey: 200 becomes 164 at 0.5, and 0 makes the texture
    // flat. High values leave 0..255, and nothing is clamped until a picture is written.
    for (float& p : t.pixels) p = static_cast<float>(128 + (p - 128) * contrast);
    return t;
}

// The size is fixed, as a flat grey needs no detail. The mask is a circle inscribed in the square
// texture, which becomes an ellipse when the plane is wider than it is high.
Texture FlatTexture(float grey, bool ellipseMask) {
    Texture t;
    t.width = t.height = 64;
    t.pixels.assign(64 * 64, grey);
    if (ellipseMask) {
        t.mask.resize(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const double dx = (x + 0.5 - 32) / 32, dy = (y + 0.5 - 32) / 32;
                t.mask[static_cast<std::size_t>(y) * 64 + x] = dx * dx + dy * dy <= 1;
            }
    }
    return t;
}

namespace {

// The camera of the scene or of a path.
PathCamera ReadCamera(const Reader& cam) {
    PathCamera c;
    c.width = static_cast<int>(cam.Integer("width", 16, 4096));
    c.height = static_cast<int>(cam.Integer("height", 16, 4096));
    // Tested ahead of the range check below, so that a zero, negative or non-numeric focal length
    // gets a message of its own.
    for (const char* key : {"fx", "fy"})
        if (!(cam.At(key).is_number() && cam.At(key).get<double>() > 0))
            throw SceneError(cam.Key(key) + ": the camera's focal lengths must be positive (1..100000)");
    // The principal point must lie within the picture, which the corner distances below rely on.
    c.intrinsics = {cam.Number("fx", 1, 1e5), cam.Number("fy", 1, 1e5), cam.Number("cx", 0, c.width),
                    cam.Number("cy", 0, c.height)};
    c.k1 = cam.Number("k1", -1, 1, 0);
    c.k2 = cam.Number("k2", -1, 1, 0);
    // The lens must draw every ray of the picture once: the distorted radius rising out to
    // the farthest corner (with a margin).
    const auto& in = c.intrinsics;
    // Distances in units of the focal length. For 640 x 480 with fx = fy = 500 and a centred
    // principal point, the corner lies at (0.64, 0.48), a radius of 0.8, and the check runs out to
    // 1.2.
    const double cornerX = std::max(in.cx, c.width - in.cx) / in.fx, cornerY = std::max(in.cy, c.height - in.cy) / in.fy;
    const double rMax = 1.5 * std::sqrt(cornerX * cornerX + cornerY * cornerY);
    for (int i = 0; i <= 256; ++i) {
        const double r2 = std::pow(rMax * i / 256, 2);
        // This is the slope of the distorted radius, the same expression as `df` in Undistort,
        // whose search needs it positive. At r = 1.2, k1 = -0.2 gives 0.136 and passes; k1 = -0.3
        // gives -0.296 and is refused.
        if (!(1 + 3 * c.k1 * r2 + 5 * c.k2 * r2 * r2 > 0.05))
            throw SceneError(cam.Key("k1") + ": with k2 the lens folds the picture back on itself within the frame");
    }
    return c;
}

double MinSeparation(const Vector3& d0, const Vector3& d1) {
    // The least length of d0 + u (d1 - d0) for u in 0..1.
    const glm::dvec3 a(d0), b(glm::dvec3(d1) - glm::dvec3(d0));
    const double bb = glm::dot(b, b);
    // Projects the origin onto the segment and clamps to its ends. From (1, 0, 0) to (-1, 0, 0), u
    // is 2 / 4 = 0.5 and the length there is 0. Equal end points make bb zero, and the length of
    // d0 is returned.
    const double u = bb > 0 ? std::clamp(-glm::dot(a, b) / bb, 0.0, 1.0) : 0.0;
    return glm::length(a + u * b);
}

// The scene's planes must have been read already, because lighting given by plane name is checked
// against them.
Path ReadPath(const Reader& pr, const Scene& scene) {
    Path path;
    // The lower bound is open: 0 frames a second is refused.
    path.fps = pr.Number("fps", 0, 120, 4.0, true);
    path.start = pr.Number("start", 0, 1e6, 1.0);
    const json& keys = pr.At("keys");
    if (!keys.is_array() || keys.empty()) throw SceneError(pr.Key("keys") + ": must be a non-empty array");
    if (keys.size() > kMaxKeys) throw SceneError(pr.Key("keys") + ": more than " + std::to_string(kMaxKeys) + " keys");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Reader k(keys[i], pr.Key("keys") + "[" + std::to_string(i) + "]");
        PathKey key{k.Number("t", 0, 86400), k.Vec("position"), k.Vec("lookAt"), k.Number("roll", -180, 180, 0)};
        if (!(glm::length(glm::dvec3(key.lookAt) - glm::dvec3(key.position)) >= 1e-3))
            throw SceneError(k.Key("lookAt") + ": must be at least 1 mm from the key's position");
        if (!path.keys.empty()) {
            // Position and target both move linearly, so the offset between them does too, and
            // testing the segment between the two offsets covers the whole way. A half turn in one
            // step, from 2 m ahead to 2 m behind, passes through zero and is refused; a key
            // between them avoids it.
            const PathKey& prev = path.keys.back();
            // Strictly rising times let PathAt and PathPose divide by the difference between
            // neighbouring keys.
            if (!(key.t > prev.t)) throw SceneError(k.Key("t") + ": " + Shown(key.t) + " must come after the key before (" + Shown(prev.t) + ")");
            // Between the keys the camera and its target move linearly: they must not meet.
            if (!(MinSeparation(prev.lookAt - prev.position, key.lookAt - key.position) >= 1e-3))
                throw SceneError(k.Key("lookAt") + ": on the way from the key before, the camera reaches the point it looks at");
        }
        path.keys.push_back(key);
    }
    // This counts the steps between frames, and the message adds one for the first frame: 10 s at
    // 4 a second is 40 steps and 41 frames.
    const double frames = (path.keys.back().t - path.keys.front().t) * path.fps;
    if (frames > kMaxFramesPerPath)
        throw SceneError(fmt::format("{}: {} frames at {} a second, more than {}", pr.Key("keys"), Shown(std::floor(frames) + 1),
                                     Shown(path.fps), Shown(kMaxFramesPerPath)));
    if (pr.Has("camera")) path.camera = ReadCamera(pr.Object("camera"));
    if (pr.Has("lighting")) {
        const Reader l = pr.Object("lighting");
        // This gain applies to the whole path; the gains by plane name below multiply it further,
        // see LitPlanes.
        path.lightingGain = l.Number("gain", 0, 10, 1);
        if (l.Has("planes")) {
            const json& planes = l.At("planes");
            if (!planes.is_object()) throw SceneError(l.Key("planes") + ": must be an object of plane names and gains");
            for (const auto& item : planes.items()) {
                // Named copies: clang 14 cannot capture a structured binding in a lambda.
                const std::string name = item.key();
                const json& gain = item.value();
                const std::string key = l.Key("planes") + "." + name;
                // A name that no plane has is an error, so that a misspelt one does not quietly
                // leave the lighting unchanged.
                if (std::none_of(scene.planes.begin(), scene.planes.end(), [&](const Plane& p) { return p.name == name; }))
                    throw SceneError(key + ": the scene has no plane of that name");
                path.planeLighting[name] = Reader::NumberOf(gain, key, 0, 10);
            }
        }
    }
    if (pr.Has("disturbances")) {
        const Reader dj = pr.Object("disturbances");
        Disturbances& d = path.disturbances;
        d.motionBlurPx = dj.Number("motionBlurPx", 0, 64, 0.0);
        d.noise = dj.Number("noise", 0, 64, 0.0);
        if (dj.Has("exposure")) {
            const auto e = dj.Numbers("exposure", 2, 0.05, 10);
            // Equal values are allowed and fix the exposure to one gain.
            if (e[0] > e[1]) throw SceneError(dj.Key("exposure") + ": the low gain " + Shown(e[0]) + " is above the high " + Shown(e[1]));
            d.exposureLo = e[0];
            d.exposureHi = e[1];
        }
        if (dj.Has("occluder")) {
            const Reader oj = dj.Object("occluder");
            // The occluder is an ordinary Plane with fixed axes, upright and square to the z axis.
            // Its texture is a dark flat grey with the elliptical mask, so whatever lies behind
            // shows at the corners.
            Plane o;
            o.name = "occluder";
            o.center = oj.Vec("center");
            o.right = Vector3(1, 0, 0);
            o.up = Vector3(0, 1, 0);
            o.normal = glm::cross(o.right, o.up);
            const auto size = oj.Numbers("size", 2, 0.01, 100);
            o.width = size[0];
            o.height = size[1];
            o.texture = FlatTexture(45.f, true);
            d.occluder = std::move(o);
            // Read with Vec so that z is mirrored just as for the centre, with each component
            // limited to 100.
            if (oj.Has("velocity")) d.occluderVelocity = oj.Vec("velocity", 100);
        }
    }
    return path;
}

}  // namespace

// `name` opens the error messages, and `folder` is where image textures are looked up. Planes are
// read before paths, as ReadPath looks plane names up in the scene. Nothing of a partly read scene
// is returned.
Result<Scene> ParseScene(const std::string& text, const std::string& name, const std::filesystem::path& folder) {
    using R = Result<Scene>;
    try {
        const json j = json::parse(text);
        // The root has an empty place, so keys are reported as "camera" rather than ".camera".
        const Reader r(j, "");
        Scene scene;
        scene.seed = static_cast<std::uint32_t>(r.Integer("seed", 0, 4294967295LL, 1));
        const PathCamera cam = ReadCamera(r.Object("camera"));
        scene.width = cam.width;
        scene.height = cam.height;
        scene.intrinsics = cam.intrinsics;
        // The scene keeps size and intrinsics but no lens values, so a lens given here would
        // otherwise be dropped without a word.
        if (cam.k1 != 0 || cam.k2 != 0) throw SceneError("camera.k1: the scene's camera is a pinhole; a path's camera may have a lens");
        scene.label = r.String("label", "");
        scene.jpegQuality = static_cast<int>(r.Integer("jpegQuality", 1, 100, 88));
        scene.sky = static_cast<float>(r.Number("sky", 0, 255, 190));
        const json& planes = r.At("planes");
        if (!planes.is_array()) throw SceneError("planes: must be an array");
        if (planes.size() > kMaxPlanes) throw SceneError("planes: more than " + std::to_string(kMaxPlanes) + " planes");
        std::size_t texels = 0;
        for (std::size_t i = 0; i < planes.size(); ++i) scene.planes.push_back(MakePlane(planes[i], i, scene.seed, folder, texels));
        // Named for the same reason as in MakePlane: `blocks` is a reference and must not bind to
        // a temporary.
        const json noBlocks = json::array();
        const json& blocks = r.Has("blocks") ? r.At("blocks") : noBlocks;
        if (!blocks.is_array()) throw SceneError("blocks: must be an array");
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Reader b(blocks[i], "blocks[" + std::to_string(i) + "]");
            RecordedBlockPose bp;
            bp.id = b.String("id", "");
            // An empty id counts as missing, while an empty name is allowed.
            if (bp.id.empty()) throw SceneError(b.Key("id") + ": missing");
            bp.name = b.String("name", "");
            Pose right;  // right-handed as written
            // Read unmirrored, unlike Vec, because position and rotation have to be mirrored
            // together by MirrorZ below.
            const auto pos = b.Numbers("position", 3, -kMaxCoordinate, kMaxCoordinate);
            // Written as x y z w and defaulting to no rotation. It need not have unit length: 0 0
            // 0 2 is normalised to the same rotation as 0 0 0 1.
            const auto rot = b.Has("rotation") ? b.Numbers("rotation", 4, -1e3, 1e3) : std::vector<double>{0, 0, 0, 1};
            const double length = std::sqrt(rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2] + rot[3] * rot[3]);
            if (!(length > 1e-6)) throw SceneError(b.Key("rotation") + ": a rotation must not be zero");
            right.position = {static_cast<float>(pos[0]), static_cast<float>(pos[1]), static_cast<float>(pos[2])};
            // Normalised in single precision as ever: the same file gives the same poses, bit for bit.
            right.rotation = glm::normalize(engine::Quaternion(static_cast<float>(rot[3]), static_cast<float>(rot[0]),
                                                               static_cast<float>(rot[1]), static_cast<float>(rot[2])));
            bp.pose = MirrorZ(right);
            scene.blocks.push_back(std::move(bp));
        }
        if (r.Has("paths")) {
            const json& paths = r.At("paths");
            if (!paths.is_object()) throw SceneError("paths: must be an object of named paths");
            if (paths.size() > kMaxPaths) throw SceneError("paths: more than " + std::to_string(kMaxPaths) + " paths");
            for (const auto& [pathName, pj] : paths.items())
                scene.paths.emplace(pathName, ReadPath(Reader(pj, "paths." + pathName), scene));
        }
        return R::Ok(std::move(scene));
    } catch (const std::exception& e) {
        return R::Fail(name + ": " + e.what());
    }
}

// Image paths in the scene are taken relative to the scene file's own folder, not to the working
// directory.
Result<Scene> LoadScene(const std::filesystem::path& file) {
    std::string error;
    const auto text = fileio::ReadWholeFile(file, &error);
    if (!text) return Result<Scene>::Fail(file.string() + ": " + error);
    return ParseScene(*text, file.string(), file.parent_path());
}

// Does not fail on bad input: a position that is not finite gives a default Pose, and an unusable
// target or roll gives the position with the default rotation.
Pose LookAt(const Vector3& position, const Vector3& target, double rollDeg) {
    Pose p;
    const auto finite = [](const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    if (!finite(position)) return p;
    p.position = position;
    const Vector3 d = target - position;  // inf when the two are finite but far apart
    if (!finite(d) || !finite(target) || !(glm::length(glm::dvec3(d)) > 1e-9) || !std::isfinite(rollDeg)) return p;
    // The engine's camera looks along +z with y up. Looking (nearly) straight up or down,
    // world up gives no right: the camera's up is then the horizontal direction it would
    // have had leaning toward +z. (Single precision as ever, so that the same path draws
    // the same bytes.)
    const Vector3 forward = glm::normalize(d);
    Vector3 reference(0, 1, 0);
    // The length of the cross product is the sine of the angle to the vertical, so this applies
    // within about 0.06 degrees of it. Looking straight down, the reference is +z, which makes
    // right +x and up +z.
    if (!(glm::length(glm::cross(reference, forward)) >= 1e-3f)) reference = Vector3(0, 0, forward.y < 0 ? 1 : -1);
    // The order of the factors sets the handedness: looking along +z with reference +y it gives
    // right = +x and then up = +y. Swapping them would mirror the picture.
    Vector3 right = glm::normalize(glm::cross(reference, forward));
    Vector3 up = glm::cross(forward, right);
    // Turns right and up about the viewing direction: at 90 degrees right becomes the old up, and
    // up the opposite of the old right. A roll of 0 skips the arithmetic.
    if (rollDeg != 0) {
        const double a = rollDeg * 3.14159265358979323846 / 180;
        const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
        const Vector3 r2 = c * right + s * up, u2 = c * up - s * right;
        right = r2;
        up = u2;
    }
    // The columns are the camera's axes in the world, so the rotation takes camera directions to
    // world directions; ViewOf uses the inverse.
    p.rotation = glm::normalize(glm::quat_cast(glm::mat3(right, up, forward)));
    return p;
}

// Finds the last key at or before `t` and blends linearly toward the next: keys at 0 and 10 with t
// = 2.5 give u = 0.25. Before the first key the clamp holds the first key's values, and after the
// last there is no next key, so the last one holds. An empty path gives the origin for both.
void PathAt(const Path& path, double t, Vector3& position, Vector3& target) {
    const auto& keys = path.keys;
    position = target = Vector3(0, 0, 0);
    if (keys.empty()) return;
    std::size_t k = 0;
    while (k + 1 < keys.size() && keys[k + 1].t <= t) ++k;
    position = keys[k].position;
    target = keys[k].lookAt;
    // The time comparison guards the division for paths that were filled in without ReadPath.
    if (k + 1 < keys.size() && keys[k + 1].t > keys[k].t) {
        const float u = static_cast<float>(std::clamp((t - keys[k].t) / (keys[k + 1].t - keys[k].t), 0.0, 1.0));
        position = glm::mix(keys[k].position, keys[k + 1].position, u);
        target = glm::mix(keys[k].lookAt, keys[k + 1].lookAt, u);
    }
}

// The roll uses the same choice of keys as PathAt, and the two must stay in step. It is blended as
// a plain number of degrees: from 170 to -170 it passes through 0 and does not take the short way
// over 180.
Pose PathPose(const Path& path, double t) {
    Vector3 position, target;
    PathAt(path, t, position, target);
    const auto& keys = path.keys;
    double roll = 0;
    if (!keys.empty()) {
        std::size_t k = 0;
        while (k + 1 < keys.size() && keys[k + 1].t <= t) ++k;
        roll = keys[k].roll;
        if (k + 1 < keys.size() && keys[k + 1].t > keys[k].t) {
            const double u = std::clamp((t - keys[k].t) / (keys[k + 1].t - keys[k].t), 0.0, 1.0);
            roll = keys[k].roll + u * (keys[k + 1].roll - keys[k].roll);
        }
    }
    return LookAt(position, target, roll);
}

// Returns copies, textures included, so a path's lighting does not touch the scene. Levels already
// built are copied along; otherwise Draw builds them in the copies.
std::vector<Plane> LitPlanes(const Scene& scene, const Path& path) {
    std::vector<Plane> planes = scene.planes;
    for (Plane& p : planes) {
        double gain = p.gain * path.lightingGain;
        // The factors multiply: plane gain 2, path gain 0.5 and a named gain of 1.5 give 1.5.
        // Planes that share a name share the named gain.
        if (const auto found = path.planeLighting.find(p.name); found != path.planeLighting.end()) gain *= found->second;
        p.gain = static_cast<float>(gain);
    }
    return planes;
}

// Returns the grey of the nearest opaque plane along the ray, or `sky`. With a unit `dir`, as
// RayCast passes, `s` is the distance from the origin.
float Trace(const std::vector<const Plane*>& planes, const Vector3& origin, const Vector3& dir, float sky) {
    double best = 1e30;
    float value = sky;
    for (const Plane* p : planes) {
        const double denom = glm::dot(dir, p->normal);
        // The ray runs along the plane and would divide by almost zero. The sign of `denom` is not
        // tested, so planes are seen from both sides.
        if (std::fabs(denom) < 1e-9) continue;
        const double s = glm::dot(p->center - origin, p->normal) / denom;
        // Drops hits behind the camera or closer than 0.01. At equal distance the plane earlier in
        // the list stays.
        if (s <= 0.01 || s >= best) continue;
        const Vector3 hit = origin + static_cast<float>(s) * dir;
        // Position across the plane from 0 to 1: a hit 0.5 m right of the centre of a 2 m wide
        // plane gives 0.75. `b` is measured downward from the top edge, as texture rows are.
        const double a = glm::dot(hit - p->center, p->right) / p->width + 0.5;
        const double b = 0.5 - glm::dot(hit - p->center, p->up) / p->height;
        // A hit on a transparent part leaves `best` as it was, so planes behind it can still be
        // seen.
        if (!(a >= 0 && a <= 1 && b >= 0 && b <= 1) || !p->Opaque(a, b)) continue;
        best = s;
        value = p->At(a, b);
    }
    return value;
}

// Averages a 3 x 3 grid of rays per pixel. The result stays in floats, neither rounded nor
// clamped, unlike the bytes Draw writes.
void RayCast(const std::vector<const Plane*>& planes, const Pose& camera, const Intrinsics& in, int W, int H, float sky,
             std::vector<float>& image, const Distortion& distortion) {
    image.resize(static_cast<std::size_t>(W) * H);
    const glm::mat3 rot = glm::mat3_cast(camera.rotation);
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) {
            float sum = 0;
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    // The samples sit at 1/6, 1/2 and 5/6 of the pixel along each axis, evenly
                    // about its centre.
                    const double px = u + (sx + 0.5) / 3, py = v + (sy + 0.5) / 3;
                    double x = (px - in.cx) / in.fx, y = (py - in.cy) / in.fy;
                    distortion.Undistort(x, y, x, y);
                    // Picture rows run downward while the camera's y points up, hence the minus.
                    const Vector3 dirCam(static_cast<float>(x), static_cast<float>(-y), 1.f);
                    sum += Trace(planes, camera.position, glm::normalize(rot * dirCam), sky);
                }
            image[static_cast<std::size_t>(v) * W + u] = sum / 9;
        }
}

// Each call gives a different number, from any thread, starting at 1. Relaxed order is enough
// because the number does not publish other data.
std::uint64_t NewTextureId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Brings a plane into the camera's axes so that a pixel needs dot products with its camera ray
// alone. K is the camera's signed distance to the plane along the normal; Or and Ou are the
// camera's offset from the plane's centre along right and up. For a ray d the hit lies at s = K /
// dot(d, normal), and Or + s * dot(d, right) is its offset from the centre.
PlaneView ViewOf(const Plane& plane, const Pose& camera) {
    // For a rotation matrix the transpose is the inverse, so this takes world directions to camera
    // directions.
    const glm::mat3 toCamera = glm::transpose(glm::mat3_cast(camera.rotation));
    PlaneView v;
    v.normal = toCamera * plane.normal;
    v.right = toCamera * plane.right;
    v.up = toCamera * plane.up;
    v.K = glm::dot(plane.center - camera.position, plane.normal);
    v.Or = glm::dot(camera.position - plane.center, plane.right);
    v.Ou = glm::dot(camera.position - plane.center, plane.up);
    return v;
}

// The length test turns away a zero quaternion, which is finite but describes no rotation.
bool Drawable(const Pose& camera) {
    const auto finite = [](float f) { return std::isfinite(f); };
    return finite(camera.position.x) && finite(camera.position.y) && finite(camera.position.z) && finite(camera.rotation.x) &&
           finite(camera.rotation.y) && finite(camera.rotation.z) && finite(camera.rotation.w) &&
           glm::length(camera.rotation) > 0.5f;
}

int LevelFor(double footprint, int levels) {
    // Written as a negated comparison so that a NaN footprint gets level 0 as well.
    if (!(footprint > 1.41421356)) return 0;
    int e = 0;
    // frexp gives e such that the value lies in 2^(e-1) up to 2^e. A footprint of 2 becomes 1.41
    // and gives 1; 2.8 becomes 1.98 and still gives 1; 3 becomes 2.12 and gives 2. The min stops
    // at the coarsest level there is.
    std::frexp(footprint * 0.70710678, &e);  // round(log2(footprint)), from 2^0.5 up
    return std::min(e, levels);
}

namespace {

// What every pixel of one plane needs.
struct PlaneDraw {
    // Plane and texture are held by reference: the vector of planes must not grow or move while a
    // PlaneDraw is in use.
    const Plane& plane;
    const Texture& tex;
    double K, Or, Ou, invW, invH;
    double texW, texH;  // texels across the whole plane: a repeated texture's tiles side by side

    // One pixel: its ray's three dot products (dn, dr, du) and their changes per pixel step
    // along x (ndx, rdx, udx) and y (ndy, rdy, udy). The nearest plane in front wins.
    void Pixel(double dn, double dr, double du, double ndx, double rdx, double udx, double ndy, double rdy, double udy,
               float& depth, float& value) const {
        if (std::fabs(dn) < 1e-12) return;
        // The ray has z = 1 in the camera's axes, so `s` is depth along the viewing direction and
        // not distance, and can be compared between planes pixel by pixel.
        const double inv = 1 / dn, s = K * inv;
        if (s <= 0.01 || s >= depth) return;
        const double a = (Or + s * dr) * invW + 0.5, b = 0.5 - (Ou + s * du) * invH;
        if (!(a >= 0 && a <= 1 && b >= 0 && b <= 1) || !plane.Opaque(a, b)) return;
        // The pixel's footprint in texels of the full level: the larger side of the (a, b)
        // change per pixel step along x and along y.
        const double k = K * inv * inv;
        // The quotient rule on a = (Or + K * dr / dn) / width, scaled to texels. Seen head-on at 8
        // m with fx = 500, a step is 0.016 m; at 160 texels a metre that is 2.56 texels, so level
        // 1 is read.
        const double dax = k * (rdx * dn - dr * ndx) * invW * texW, dbx = k * (udx * dn - du * ndx) * invH * texH;
        const double day = k * (rdy * dn - dr * ndy) * invW * texW, dby = k * (udy * dn - du * ndy) * invH * texH;
        const double footprint = std::max(std::max(std::fabs(dax), std::fabs(dbx)), std::max(std::fabs(day), std::fabs(dby)));
        const int level = LevelFor(footprint, static_cast<int>(tex.levels.size()));
        // Depth is stored after the opacity test, so a transparent spot does not hide a plane
        // behind it that is drawn later.
        depth = static_cast<float>(s);
        const double ta = InTile(a, plane.repeatX), tb = InTile(b, plane.repeatY);
        // Level 0 is the texture itself and level n is levels[n - 1]. The coordinates run from 0
        // to 1 and so fit each level unchanged.
        value = plane.gain * (level == 0 ? Bilinear(tex.pixels.data(), tex.width, tex.height, ta, tb)
                                         : Bilinear(tex.levels[level - 1].pixels.data(), tex.levels[level - 1].width,
                                                    tex.levels[level - 1].height, ta, tb));
    }
};

// Writes to the plane's texture the first time, which is why the plane is not const. Threads that
// draw the same planes at once need the levels built beforehand.
PlaneDraw PlaneDrawOf(Plane& plane, const PlaneView& v) {
    plane.texture.BuildLevels();
    const Texture& tex = plane.texture;
    return PlaneDraw{plane,
                     tex,
                     v.K,
                     v.Or,
                     v.Ou,
                     1 / plane.width,
                     1 / plane.height,
                     static_cast<double>(tex.width) * plane.repeatX,
                     static_cast<double>(tex.height) * plane.repeatY};
}

// The ray of each pixel of one row through a lens, in the camera's axes with y down (x, y)
// as the lens maps it, and how it changes per pixel step: the inverse of the distortion's
// Jacobian at the undistorted point, over the focal lengths.
struct LensRay {
    // x and y are the undistorted ray. In the others the last letter is the direction of the pixel
    // step: ydx is the change of y for one pixel along the picture's x.
    double x, y, xdx, ydx, xdy, ydy;
};

void LensRow(const DrawCamera& view, int v, std::vector<LensRay>& row) {
    const Intrinsics& in = view.intrinsics;
    const Distortion& lens = view.distortion;
    row.resize(static_cast<std::size_t>(view.width));
    const double yd = (v + 0.5 - in.cy) / in.fy;
    for (int u = 0; u < view.width; ++u) {
        const double xd = (u + 0.5 - in.cx) / in.fx;
        double x = xd, y = yd;
        lens.Undistort(xd, yd, x, y);
        // `f` is the factor by which the lens scales a point, and `g` its derivative by r2. So xd
        // = x * f has the derivative f + 2 * x * x * g by x and 2 * x * y * g by y.
        const double r2 = x * x + y * y, f = 1 + lens.k1 * r2 + lens.k2 * r2 * r2, g = lens.k1 + 2 * lens.k2 * r2;
        // d(xd, yd) / d(x, y), inverted.
        const double a = f + 2 * x * x * g, b = 2 * x * y * g, d = f + 2 * y * y * g;
        const double det = a * d - b * b;
        LensRay& r = row[static_cast<std::size_t>(u)];
        r.x = x;
        r.y = y;
        if (std::fabs(det) > 1e-12 && std::isfinite(det)) {
            // The inverse of a symmetric 2 x 2 matrix: the diagonal swapped, the other terms
            // negated, all over the determinant. One pixel moves xd by 1 / fx, hence the division
            // by the focal length. With k1 = k2 = 0 this comes to 1 / fx and 0.
            r.xdx = d / det / in.fx;
            r.ydx = -b / det / in.fx;
            r.xdy = -b / det / in.fy;
            r.ydy = a / det / in.fy;
        } else {  // a folded lens (refused in scene files): the pinhole's steps
            r.xdx = 1 / in.fx;
            r.ydx = r.xdy = 0;
            r.ydy = 1 / in.fy;
        }
    }
}

}  // namespace

// `grey` must have room for width * height bytes, written row by row. A pixel is drawn with one
// ray through its centre; smoothing comes from the texture levels instead of extra rays.
void Draw(std::vector<Plane>& planes, float sky, const DrawCamera& view, const Pose& camera, std::uint8_t* grey) {
    const int W = view.width, H = view.height;
    const Intrinsics& in = view.intrinsics;
    const std::size_t n = static_cast<std::size_t>(W) * H;
    // Depth along the camera's z per pixel: the nearest plane in front wins.
    thread_local std::vector<float> depth, value;
    // The buffers belong to the thread and keep their memory between calls, so both must be filled
    // afresh. Infinite depth lets the first hit win, and a pixel that no plane covers keeps the
    // sky.
    depth.assign(n, std::numeric_limits<float>::infinity());
    value.assign(n, sky);
    // A pose that is not finite sees nothing but sky (it never reaches a texture read).
    if (!Drawable(camera)) {
        for (std::size_t i = 0; i < n; ++i) grey[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sky), 0l, 255l));
        return;
    }
    std::vector<PlaneView> views;
    views.reserve(planes.size());
    // views[i] belongs to planes[i]; both branches below rely on the shared index.
    for (const Plane& plane : planes) views.push_back(ViewOf(plane, camera));
    if (view.distortion.None()) {
        for (std::size_t i = 0; i < planes.size(); ++i) {
            const PlaneDraw draw = PlaneDrawOf(planes[i], views[i]);
            const Vector3 nc = views[i].normal, rc = views[i].right, uc = views[i].up;
            // Through a pinhole the ray is d = (x, y, 1) with x = (px - cx) / fx and
            // y = -(py - cy) / fy: the dot products step by the same amounts every pixel.
            const double ndx = nc.x / in.fx, ndy = -nc.y / in.fy, rdx = rc.x / in.fx, rdy = -rc.y / in.fy;
            const double udx = uc.x / in.fx, udy = -uc.y / in.fy;
            for (int v = 0; v < H; ++v) {
                const double y = -(v + 0.5 - in.cy) / in.fy, x0 = (0.5 - in.cx) / in.fx;
                // The products are computed anew at the start of each row, so rounding from the
                // repeated additions can build up over one row at most.
                double dn = nc.x * x0 + nc.y * y + nc.z, dr = rc.x * x0 + rc.y * y + rc.z, du = uc.x * x0 + uc.y * y + uc.z;
                float* drow = &depth[static_cast<std::size_t>(v) * W];
                float* vrow = &value[static_cast<std::size_t>(v) * W];
                for (int u = 0; u < W; ++u, dn += ndx, dr += rdx, du += udx)
                    draw.Pixel(dn, dr, du, ndx, rdx, udx, ndy, rdy, udy, drow[u], vrow[u]);
            }
        }
    } else {
        // Through a lens each pixel has a ray of its own: rows outside (one row of rays at a
        // time), planes inside.
        std::vector<PlaneDraw> draws;
        // Preparing the planes once here keeps the work inside the row loop down to the pixels.
        draws.reserve(planes.size());
        for (std::size_t i = 0; i < planes.size(); ++i) draws.push_back(PlaneDrawOf(planes[i], views[i]));
        std::vector<LensRay> row;
        for (int v = 0; v < H; ++v) {
            // One row of rays serves all the planes, so the search in Undistort runs once per
            // pixel and not once per plane and pixel.
            LensRow(view, v, row);
            float* drow = &depth[static_cast<std::size_t>(v) * W];
            float* vrow = &value[static_cast<std::size_t>(v) * W];
            for (std::size_t i = 0; i < draws.size(); ++i) {
                const Vector3 nc = views[i].normal, rc = views[i].right, uc = views[i].up;
                for (int u = 0; u < W; ++u) {
                    const LensRay& r = row[static_cast<std::size_t>(u)];
                    // The ray (x, -y, 1) in the camera's axes (y up there).
                    const double dn = nc.x * r.x - nc.y * r.y + nc.z, dr = rc.x * r.x - rc.y * r.y + rc.z;
                    const double du = uc.x * r.x - uc.y * r.y + uc.z;
                    // The steps follow the same pattern as the products: the y parts are
                    // subtracted because LensRay has y pointing down.
                    draws[i].Pixel(dn, dr, du, nc.x * r.xdx - nc.y * r.ydx, rc.x * r.xdx - rc.y * r.ydx,
                                   uc.x * r.xdx - uc.y * r.ydx, nc.x * r.xdy - nc.y * r.ydy, rc.x * r.xdy - rc.y * r.ydy,
                                   uc.x * r.xdy - uc.y * r.ydy, drow[u], vrow[u]);
                }
            }
        }
    }
    // Gains and contrast can take values outside 0..255, and a plain cast would wrap them or be
    // undefined; rounding comes first, then the clamp.
    for (std::size_t i = 0; i < n; ++i) grey[i] = static_cast<std::uint8_t>(std::clamp(std::lround(value[i]), 0l, 255l));
}

// Draws through the scene's own pinhole with the planes' own gains. For a path's lighting, pass
// the planes from LitPlanes to the other overload.
void Draw(Scene& scene, const Pose& camera, std::uint8_t* grey) {
    Draw(scene.planes, scene.sky, DrawCamera{scene.width, scene.height, scene.intrinsics, {}}, camera, grey);
}

}  // namespace vistrel::synthetic
