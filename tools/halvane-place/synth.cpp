#include "synth.h"

#include "arengine/frame_upload.h"
#include "arengine/recording.h"
#include "fileio/fileio.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace halvane_place {

namespace {

using engine::Vector3;
using json = nlohmann::json;

// Its own draws from the generator, so the bytes do not depend on a library's distributions.
struct Rng {
    std::mt19937 gen;
    explicit Rng(std::uint32_t seed) : gen(seed) {}
    double Uniform() { return gen() / 4294967296.0; }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    double Gauss() {
        const double u = std::max(Uniform(), 1e-12), v = Uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

Vector3 Vec(const json& j, const char* key) {
    const auto& a = j.at(key);
    if (!a.is_array() || a.size() != 3) throw std::runtime_error(std::string(key) + " must be [x, y, z]");
    // Right-handed in the file, the engine's left-handed frame here: z mirrored.
    return {a[0].get<float>(), a[1].get<float>(), -a[2].get<float>()};
}

struct Texture {
    int width = 1, height = 1;
    std::vector<float> pixels;  // 0..255
    std::vector<std::uint8_t> mask;  // empty: opaque
    float At(double u, double v) const {  // u, v in 0..1, bilinear
        const double x = std::clamp(u * width - 0.5, 0.0, width - 1.0), y = std::clamp(v * height - 0.5, 0.0, height - 1.0);
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
        const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
        const auto p = [&](int xx, int yy) { return pixels[static_cast<std::size_t>(yy) * width + xx]; };
        return (p(x0, y0) * (1 - fx) + p(x1, y0) * fx) * (1 - fy) + (p(x0, y1) * (1 - fx) + p(x1, y1) * fx) * fy;
    }
    bool Opaque(double u, double v) const {
        if (mask.empty()) return true;
        const int x = std::clamp(static_cast<int>(u * width), 0, width - 1), y = std::clamp(static_cast<int>(v * height), 0, height - 1);
        return mask[static_cast<std::size_t>(y) * width + x] != 0;
    }
};

// Overlapping rectangles and ellipses of every size and grey on smooth noise: corners and
// blobs at every scale, none repeating, so that each part of a wall looks like no other.
Texture ShapesTexture(int w, int h, double ppm, std::uint32_t seed, double contrast) {
    Texture t;
    t.width = w;
    t.height = h;
    t.pixels.assign(static_cast<std::size_t>(w) * h, 128.f);
    Rng rng(seed);
    // Smooth background from a coarse random grid, bilinearly interpolated.
    const int gw = w / 40 + 2, gh = h / 40 + 2;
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
    const double area = (w / ppm) * (h / ppm);
    const int shapes = static_cast<int>(area * 90);
    for (int s = 0; s < shapes; ++s) {
        // Sizes spread evenly in log scale from 2 cm to 50 cm.
        const double sizeM = 0.02 * std::pow(25.0, rng.Uniform());
        const double rw = sizeM * ppm * rng.Uniform(0.5, 1.5), rh = sizeM * ppm * rng.Uniform(0.5, 1.5);
        const double cx = rng.Uniform(0, w), cy = rng.Uniform(0, h);
        const float grey = static_cast<float>(rng.Uniform(0, 255));
        const bool ellipse = rng.Uniform() < 0.4;
        const int x0 = std::max(0, static_cast<int>(cx - rw)), x1 = std::min(w - 1, static_cast<int>(cx + rw));
        const int y0 = std::max(0, static_cast<int>(cy - rh)), y1 = std::min(h - 1, static_cast<int>(cy + rh));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = (x + 0.5 - cx) / rw, dy = (y + 0.5 - cy) / rh;
                if (ellipse ? dx * dx + dy * dy > 1 : (std::fabs(dx) > 1 || std::fabs(dy) > 1)) continue;
                t.pixels[static_cast<std::size_t>(y) * w + x] = grey;
            }
    }
    for (float& p : t.pixels) p = static_cast<float>(128 + (p - 128) * contrast);
    return t;
}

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

struct Plane {
    Vector3 center, right, up, normal;
    double width = 1, height = 1;
    Texture texture;
};

struct Key {
    double t;
    Vector3 position, lookAt;
};

struct Disturbances {
    double motionBlurPx = 0, noise = 0;
    double exposureLo = 1, exposureHi = 1;
    std::optional<Plane> occluder;
    Vector3 occluderVelocity{0, 0, 0};
};

Plane MakePlane(const json& j, std::uint32_t sceneSeed) {
    Plane p;
    p.center = Vec(j, "center");
    p.right = glm::normalize(Vec(j, "right"));
    p.up = glm::normalize(Vec(j, "up"));
    p.normal = glm::normalize(glm::cross(p.right, p.up));
    const auto& size = j.at("size");
    p.width = size.at(0).get<double>();
    p.height = size.at(1).get<double>();
    if (!(p.width > 0 && p.height > 0 && p.width < 1000 && p.height < 1000)) throw std::runtime_error("plane size out of range");
    const json tex = j.value("texture", json::object());
    const std::string kind = tex.value("kind", "shapes");
    if (kind == "shapes") {
        const double ppm = tex.value("pixelsPerMetre", 160.0);
        const int w = std::clamp(static_cast<int>(p.width * ppm), 8, 4096), h = std::clamp(static_cast<int>(p.height * ppm), 8, 4096);
        p.texture = ShapesTexture(w, h, w / p.width, sceneSeed * 7919u + tex.value("seed", 1u), tex.value("contrast", 1.0));
    } else if (kind == "blank") {
        p.texture = FlatTexture(tex.value("grey", 128.f), false);
    } else {
        throw std::runtime_error("unknown texture kind \"" + kind + "\"");
    }
    return p;
}

vistrel::Pose LookAt(const Vector3& position, const Vector3& target) {
    // The engine's camera looks along +z with y up.
    const Vector3 forward = glm::normalize(target - position);
    const Vector3 right = glm::normalize(glm::cross(Vector3(0, 1, 0), forward));
    const Vector3 up = glm::cross(forward, right);
    vistrel::Pose p;
    p.position = position;
    p.rotation = glm::normalize(glm::quat_cast(glm::mat3(right, up, forward)));
    return p;
}

// Nearest opaque hit along the ray; the sky's grey when nothing is hit.
float Trace(const std::vector<const Plane*>& planes, const Vector3& origin, const Vector3& dir, float sky) {
    double best = 1e30;
    float value = sky;
    for (const Plane* p : planes) {
        const double denom = glm::dot(dir, p->normal);
        if (std::fabs(denom) < 1e-9) continue;
        const double s = glm::dot(p->center - origin, p->normal) / denom;
        if (s <= 0.01 || s >= best) continue;
        const Vector3 hit = origin + static_cast<float>(s) * dir;
        const double a = glm::dot(hit - p->center, p->right) / p->width + 0.5;
        const double b = 0.5 - glm::dot(hit - p->center, p->up) / p->height;
        if (a < 0 || a > 1 || b < 0 || b > 1 || !p->texture.Opaque(a, b)) continue;
        best = s;
        value = p->texture.At(a, b);
    }
    return value;
}

}  // namespace

vistrel::Result<bool> SynthesizeRecording(const std::filesystem::path& scenePath, const std::string& pathName,
                                          const std::filesystem::path& out) {
    using R = vistrel::Result<bool>;
    std::string error;
    const auto text = fileio::ReadWholeFile(scenePath, &error);
    if (!text) return R::Fail(scenePath.string() + ": " + error);
    try {
        const json scene = json::parse(*text);
        const std::uint32_t seed = scene.value("seed", 1u);
        const auto& cam = scene.at("camera");
        vistrel::RecordingHeader header;
        header.pixelFormat = vistrel::PixelFormat::Jpeg;
        header.width = cam.at("width").get<int>();
        header.height = cam.at("height").get<int>();
        header.intrinsics = {cam.at("fx").get<double>(), cam.at("fy").get<double>(), cam.at("cx").get<double>(),
                             cam.at("cy").get<double>()};
        header.hasGroundTruth = true;
        header.label = scene.value("label", "");
        if (header.width < 16 || header.height < 16 || header.width > 4096 || header.height > 4096)
            return R::Fail("camera size out of range 16..4096");
        const float sky = scene.value("sky", 190.f);

        std::vector<Plane> planes;
        for (const auto& p : scene.at("planes")) planes.push_back(MakePlane(p, seed));
        std::vector<vistrel::RecordedBlockPose> blocks;
        for (const auto& b : scene.value("blocks", json::array())) {
            vistrel::RecordedBlockPose bp;
            bp.id = b.at("id").get<std::string>();
            bp.name = b.value("name", "");
            vistrel::Pose right;  // right-handed as written
            const auto& pos = b.at("position");
            const auto& rot = b.value("rotation", json::array({0, 0, 0, 1}));
            right.position = {pos.at(0).get<float>(), pos.at(1).get<float>(), pos.at(2).get<float>()};
            right.rotation = glm::normalize(engine::Quaternion(rot.at(3).get<float>(), rot.at(0).get<float>(),
                                                               rot.at(1).get<float>(), rot.at(2).get<float>()));
            bp.pose = vistrel::MirrorZ(right);
            blocks.push_back(std::move(bp));
        }
        const auto paths = scene.at("paths");
        if (!paths.contains(pathName)) return R::Fail(scenePath.string() + ": no path \"" + pathName + "\"");
        const auto& path = paths.at(pathName);
        const double fps = path.value("fps", 4.0);
        if (!(fps > 0 && fps <= 120)) return R::Fail("fps out of range");
        std::vector<Key> keys;
        for (const auto& k : path.at("keys")) keys.push_back({k.at("t").get<double>(), Vec(k, "position"), Vec(k, "lookAt")});
        if (keys.empty()) return R::Fail("a path needs keys");
        Disturbances d;
        if (path.contains("disturbances")) {
            const auto& dj = path.at("disturbances");
            d.motionBlurPx = dj.value("motionBlurPx", 0.0);
            d.noise = dj.value("noise", 0.0);
            if (dj.contains("exposure")) {
                d.exposureLo = dj.at("exposure").at(0).get<double>();
                d.exposureHi = dj.at("exposure").at(1).get<double>();
            }
            if (dj.contains("occluder")) {
                const auto& oj = dj.at("occluder");
                Plane o;
                o.center = Vec(oj, "center");
                o.right = Vector3(1, 0, 0);
                o.up = Vector3(0, 1, 0);
                o.normal = glm::cross(o.right, o.up);
                o.width = oj.at("size").at(0).get<double>();
                o.height = oj.at("size").at(1).get<double>();
                o.texture = FlatTexture(45.f, true);
                d.occluder = std::move(o);
                if (oj.contains("velocity")) d.occluderVelocity = Vec(oj, "velocity");
            }
        }

        auto writer = vistrel::RecordingWriter::Create(out, header);
        if (!writer) return R::Fail(writer.Error());
        vistrel::JpegEncoder encoder(scene.value("jpegQuality", 88));
        std::uint32_t pathSeed = 2166136261u;
        for (const unsigned char c : pathName) pathSeed = (pathSeed ^ c) * 16777619u;
        Rng rng(seed * 104729u + pathSeed);
        const double start = path.value("start", 1.0);
        const double duration = keys.back().t - keys.front().t;
        const int frames = std::max(1, static_cast<int>(std::floor(duration * fps + 1e-9)) + 1);
        const int W = header.width, H = header.height;
        const auto& in = header.intrinsics;
        std::vector<float> image(static_cast<std::size_t>(W) * H);
        std::vector<std::uint8_t> pixels(image.size());
        std::string jpeg;
        for (int f = 0; f < frames; ++f) {
            const double t = keys.front().t + f / fps;
            std::size_t k = 0;
            while (k + 1 < keys.size() && keys[k + 1].t <= t) ++k;
            Vector3 pos = keys[k].position, target = keys[k].lookAt;
            if (k + 1 < keys.size()) {
                const float u = static_cast<float>((t - keys[k].t) / (keys[k + 1].t - keys[k].t));
                pos = glm::mix(keys[k].position, keys[k + 1].position, u);
                target = glm::mix(keys[k].lookAt, keys[k + 1].lookAt, u);
            }
            const vistrel::Pose camera = LookAt(pos, target);
            std::vector<const Plane*> visible;
            for (const Plane& p : planes) visible.push_back(&p);
            Plane occluder;
            if (d.occluder) {
                occluder = *d.occluder;
                occluder.center += static_cast<float>(t - keys.front().t) * d.occluderVelocity;
                visible.push_back(&occluder);
            }
            const glm::mat3 rot = glm::mat3_cast(camera.rotation);
            // 3x3 samples per pixel: enough to keep fine texture from aliasing at a distance.
            for (int v = 0; v < H; ++v)
                for (int u = 0; u < W; ++u) {
                    float sum = 0;
                    for (int sy = 0; sy < 3; ++sy)
                        for (int sx = 0; sx < 3; ++sx) {
                            const double px = u + (sx + 0.5) / 3, py = v + (sy + 0.5) / 3;
                            const Vector3 dirCam(static_cast<float>((px - in.cx) / in.fx), static_cast<float>(-(py - in.cy) / in.fy), 1.f);
                            sum += Trace(visible, camera.position, glm::normalize(rot * dirCam), sky);
                        }
                    image[static_cast<std::size_t>(v) * W + u] = sum / 9;
                }
            if (d.motionBlurPx >= 1) {
                const int len = 1 + static_cast<int>(std::lround(rng.Uniform(0.5, 1.0) * d.motionBlurPx));
                std::vector<float> row(static_cast<std::size_t>(W));
                for (int v = 0; v < H; ++v) {
                    float* line = &image[static_cast<std::size_t>(v) * W];
                    for (int u = 0; u < W; ++u) {
                        float s = 0;
                        for (int i = 0; i < len; ++i) s += line[std::clamp(u + i - len / 2, 0, W - 1)];
                        row[static_cast<std::size_t>(u)] = s / len;
                    }
                    std::copy(row.begin(), row.end(), line);
                }
            }
            const double gain = rng.Uniform(d.exposureLo, d.exposureHi);
            for (std::size_t i = 0; i < image.size(); ++i) {
                double value = image[i] * gain;
                if (d.noise > 0) value += rng.Gauss() * d.noise;
                pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0l, 255l));
            }
            if (!encoder.EncodeGrey(pixels.data(), W, H, jpeg)) return R::Fail(encoder.error());
            vistrel::RecordedFrameInfo info;
            info.timestampNs = static_cast<std::uint64_t>(std::llround((start + f / fps) * 1e9));
            info.devicePose = camera;
            info.groundTruth = blocks;
            if (auto r = writer.Value()->Append(info, jpeg); !r) return R::Fail(r.Error());
        }
        if (auto r = writer.Value()->Finish(); !r) return R::Fail(r.Error());
    } catch (const std::exception& e) {
        return R::Fail(scenePath.string() + ": " + e.what());
    }
    return R::Ok(true);
}

}  // namespace halvane_place
