#include "arengine/synthetic_place.h"

#include "fileio/fileio.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vistrel::synthetic {

namespace {

using engine::Vector3;
using json = nlohmann::json;

Vector3 Vec(const json& j, const char* key) {
    const auto& a = j.at(key);
    if (!a.is_array() || a.size() != 3) throw std::runtime_error(std::string(key) + " must be [x, y, z]");
    // Right-handed in the file, the engine's left-handed frame here: z mirrored.
    return {a[0].get<float>(), a[1].get<float>(), -a[2].get<float>()};
}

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

// Bilinear read of one level (x, y in texels of that level, centres at +0.5).
inline float Bilinear(const float* pixels, int width, int height, double u, double v) {
    const double x = std::clamp(u * width - 0.5, 0.0, width - 1.0), y = std::clamp(v * height - 0.5, 0.0, height - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const auto p = [&](int xx, int yy) { return pixels[static_cast<std::size_t>(yy) * width + xx]; };
    return (p(x0, y0) * (1 - fx) + p(x1, y0) * fx) * (1 - fy) + (p(x0, y1) * (1 - fx) + p(x1, y1) * fx) * fy;
}

}  // namespace

double Rng::Gauss() {
    const double u = std::max(Uniform(), 1e-12), v = Uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
}

float Texture::At(double u, double v) const { return Bilinear(pixels.data(), width, height, u, v); }

bool Texture::Opaque(double u, double v) const {
    if (mask.empty()) return true;
    const int x = std::clamp(static_cast<int>(u * width), 0, width - 1), y = std::clamp(static_cast<int>(v * height), 0, height - 1);
    return mask[static_cast<std::size_t>(y) * width + x] != 0;
}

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
                const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                const auto p = [&](int xx, int yy) { return src[static_cast<std::size_t>(yy) * w + xx]; };
                next.pixels[static_cast<std::size_t>(y) * next.width + x] = (p(x0, y0) + p(x1, y0) + p(x0, y1) + p(x1, y1)) * 0.25f;
            }
        levels.push_back(std::move(next));
        src = levels.back().pixels.data();
        w = levels.back().width;
        h = levels.back().height;
    }
}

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
    // Corners and blobs at every scale, none repeating, so that each part of a wall looks
    // like no other.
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

Result<Scene> ParseScene(const std::string& text, const std::string& name) {
    using R = Result<Scene>;
    try {
        const json j = json::parse(text);
        Scene scene;
        scene.seed = j.value("seed", 1u);
        const auto& cam = j.at("camera");
        scene.width = cam.at("width").get<int>();
        scene.height = cam.at("height").get<int>();
        scene.intrinsics = {cam.at("fx").get<double>(), cam.at("fy").get<double>(), cam.at("cx").get<double>(),
                            cam.at("cy").get<double>()};
        scene.label = j.value("label", "");
        if (scene.width < 16 || scene.height < 16 || scene.width > 4096 || scene.height > 4096)
            return R::Fail("camera size out of range 16..4096");
        const auto& in = scene.intrinsics;
        if (!(in.fx > 0 && in.fy > 0 && std::isfinite(in.fx) && std::isfinite(in.fy) && std::isfinite(in.cx) &&
              std::isfinite(in.cy)))
            return R::Fail(name + ": the camera's focal lengths must be positive and finite");
        scene.jpegQuality = j.value("jpegQuality", 88);
        scene.sky = j.value("sky", 190.f);
        for (const auto& p : j.at("planes")) scene.planes.push_back(MakePlane(p, scene.seed));
        for (const auto& b : j.value("blocks", json::array())) {
            RecordedBlockPose bp;
            bp.id = b.at("id").get<std::string>();
            bp.name = b.value("name", "");
            Pose right;  // right-handed as written
            const auto& pos = b.at("position");
            const auto& rot = b.value("rotation", json::array({0, 0, 0, 1}));
            right.position = {pos.at(0).get<float>(), pos.at(1).get<float>(), pos.at(2).get<float>()};
            right.rotation = glm::normalize(engine::Quaternion(rot.at(3).get<float>(), rot.at(0).get<float>(),
                                                               rot.at(1).get<float>(), rot.at(2).get<float>()));
            bp.pose = MirrorZ(right);
            scene.blocks.push_back(std::move(bp));
        }
        const json paths = j.value("paths", json::object());
        for (const auto& [pathName, pj] : paths.items()) {
            Path path;
            path.fps = pj.value("fps", 4.0);
            path.start = pj.value("start", 1.0);
            for (const auto& k : pj.at("keys")) path.keys.push_back({k.at("t").get<double>(), Vec(k, "position"), Vec(k, "lookAt")});
            if (pj.contains("disturbances")) {
                const auto& dj = pj.at("disturbances");
                Disturbances& d = path.disturbances;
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
            scene.paths.emplace(pathName, std::move(path));
        }
        return R::Ok(std::move(scene));
    } catch (const std::exception& e) {
        return R::Fail(name + ": " + e.what());
    }
}

Result<Scene> LoadScene(const std::filesystem::path& file) {
    std::string error;
    const auto text = fileio::ReadWholeFile(file, &error);
    if (!text) return Result<Scene>::Fail(file.string() + ": " + error);
    return ParseScene(*text, file.string());
}

Pose LookAt(const Vector3& position, const Vector3& target) {
    // The engine's camera looks along +z with y up.
    const Vector3 forward = glm::normalize(target - position);
    const Vector3 right = glm::normalize(glm::cross(Vector3(0, 1, 0), forward));
    const Vector3 up = glm::cross(forward, right);
    Pose p;
    p.position = position;
    p.rotation = glm::normalize(glm::quat_cast(glm::mat3(right, up, forward)));
    return p;
}

void PathAt(const Path& path, double t, Vector3& position, Vector3& target) {
    const auto& keys = path.keys;
    std::size_t k = 0;
    while (k + 1 < keys.size() && keys[k + 1].t <= t) ++k;
    position = keys[k].position;
    target = keys[k].lookAt;
    if (k + 1 < keys.size()) {
        const float u = static_cast<float>((t - keys[k].t) / (keys[k + 1].t - keys[k].t));
        position = glm::mix(keys[k].position, keys[k + 1].position, u);
        target = glm::mix(keys[k].lookAt, keys[k + 1].lookAt, u);
    }
}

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

void RayCast(const std::vector<const Plane*>& planes, const Pose& camera, const Intrinsics& in, int W, int H, float sky,
             std::vector<float>& image) {
    image.resize(static_cast<std::size_t>(W) * H);
    const glm::mat3 rot = glm::mat3_cast(camera.rotation);
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) {
            float sum = 0;
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    const double px = u + (sx + 0.5) / 3, py = v + (sy + 0.5) / 3;
                    const Vector3 dirCam(static_cast<float>((px - in.cx) / in.fx), static_cast<float>(-(py - in.cy) / in.fy), 1.f);
                    sum += Trace(planes, camera.position, glm::normalize(rot * dirCam), sky);
                }
            image[static_cast<std::size_t>(v) * W + u] = sum / 9;
        }
}

void Draw(Scene& scene, const Pose& camera, std::uint8_t* grey) {
    const int W = scene.width, H = scene.height;
    const Intrinsics& in = scene.intrinsics;
    const std::size_t n = static_cast<std::size_t>(W) * H;
    // Depth along the camera's z per pixel: the nearest plane in front wins.
    thread_local std::vector<float> depth, value;
    depth.assign(n, std::numeric_limits<float>::infinity());
    value.assign(n, scene.sky);
    const glm::mat3 toCamera = glm::transpose(glm::mat3_cast(camera.rotation));
    for (Plane& plane : scene.planes) {
        plane.texture.BuildLevels();
        const Texture& tex = plane.texture;
        // A pixel's ray is d = R * (x, y, 1) with x = (px - cx) / fx, y = -(py - cy) / fy. The hit
        // lies at depth s = K / (n . d) and at a = (Or + s (r . d)) / w + 0.5 across the plane,
        // b = 0.5 - (Ou + s (u . d)) / h down it: three dot products linear in the pixel.
        const Vector3 nc = toCamera * plane.normal, rc = toCamera * plane.right, uc = toCamera * plane.up;
        const double K = glm::dot(plane.center - camera.position, plane.normal);
        const double Or = glm::dot(camera.position - plane.center, plane.right);
        const double Ou = glm::dot(camera.position - plane.center, plane.up);
        const double invW = 1 / plane.width, invH = 1 / plane.height;
        // Per-pixel steps of the three dot products along x and y.
        const double ndx = nc.x / in.fx, ndy = -nc.y / in.fy, rdx = rc.x / in.fx, rdy = -rc.y / in.fy;
        const double udx = uc.x / in.fx, udy = -uc.y / in.fy;
        for (int v = 0; v < H; ++v) {
            const double y = -(v + 0.5 - in.cy) / in.fy, x0 = (0.5 - in.cx) / in.fx;
            double dn = nc.x * x0 + nc.y * y + nc.z, dr = rc.x * x0 + rc.y * y + rc.z, du = uc.x * x0 + uc.y * y + uc.z;
            float* drow = &depth[static_cast<std::size_t>(v) * W];
            float* vrow = &value[static_cast<std::size_t>(v) * W];
            for (int u = 0; u < W; ++u, dn += ndx, dr += rdx, du += udx) {
                if (std::fabs(dn) < 1e-12) continue;
                const double inv = 1 / dn, s = K * inv;
                if (s <= 0.01 || s >= drow[u]) continue;
                const double a = (Or + s * dr) * invW + 0.5, b = 0.5 - (Ou + s * du) * invH;
                if (a < 0 || a > 1 || b < 0 || b > 1 || !tex.Opaque(a, b)) continue;
                // The pixel's footprint in texels of the full level: the larger side of the
                // (a, b) change per pixel step along x and along y.
                const double k = K * inv * inv;
                const double dax = k * (rdx * dn - dr * ndx) * invW * tex.width, dbx = k * (udx * dn - du * ndx) * invH * tex.height;
                const double day = k * (rdy * dn - dr * ndy) * invW * tex.width, dby = k * (udy * dn - du * ndy) * invH * tex.height;
                const double footprint = std::max(std::max(std::fabs(dax), std::fabs(dbx)), std::max(std::fabs(day), std::fabs(dby)));
                int level = 0;
                if (footprint > 1.41421356) {
                    int e = 0;
                    std::frexp(footprint * 0.70710678, &e);  // round(log2(footprint)), from 2^0.5 up
                    level = std::min<int>(e, static_cast<int>(tex.levels.size()));
                }
                drow[u] = static_cast<float>(s);
                vrow[u] = level == 0 ? Bilinear(tex.pixels.data(), tex.width, tex.height, a, b)
                                     : Bilinear(tex.levels[level - 1].pixels.data(), tex.levels[level - 1].width,
                                                tex.levels[level - 1].height, a, b);
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) grey[i] = static_cast<std::uint8_t>(std::clamp(std::lround(value[i]), 0l, 255l));
}

}  // namespace vistrel::synthetic
