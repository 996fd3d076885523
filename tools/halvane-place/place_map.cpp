/*
 * Converts a place map to and from its file bytes. Encoding appends the fields in file order and
 * ends with a hash of what came before; decoding walks the same order with a bounds-checked
 * cursor, tests lengths and counts before relying on them, and compares the hash last. Both
 * directions mirror z, so maps in memory stay in the engine's frame. The encoder checks nothing
 * itself, so the write path validates the map first, and a limit changed on one side has to change
 * on the other.
 */
#include "place_map.h"

#include "fileio/fileio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvane_place {

namespace {

constexpr std::string_view kMagic = "HVPLCMAP";
constexpr std::size_t kMaxText = 256;
constexpr float kMaxCoordinate = 1e5f;

// The xor comes before the multiply, and the order matters to the result. Bytes are taken as
// unsigned because a negative char would be sign-extended and disturb the upper bits of the hash.
// The multiply wraps modulo 2^64, which is defined for unsigned types.
std::uint64_t Fnv1a64(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The template argument fixes the field's width in the file, so callers spell it out instead of
// letting it follow from the variable. Changing a struct member's type then cannot shift the
// layout unnoticed.
template <class T>
void Put(std::string& out, T value) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));  // little-endian hosts only, as the rest of the engine
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}

// The length prefix holds 16 bits while the whole text is appended, so the caller must keep texts
// short: 65,537 bytes would be announced as 1. Invalid limits them to 256 before WritePlaceMap
// encodes.
void PutText(std::string& out, const std::string& text) {
    Put<std::uint16_t>(out, static_cast<std::uint16_t>(text.size()));
    out += text;
}

// Right-handed on disk: z mirrored.
void PutPosition(std::string& out, const engine::Vector3& p) {
    Put<float>(out, p.x);
    Put<float>(out, p.y);
    Put<float>(out, -p.z);
}

// Writes seven floats, 28 bytes, with w last. Cursor::GetPose reads the same order and mirrors
// again, which brings back the engine's pose.
void PutPose(std::string& out, const vistrel::Pose& engineFrame) {
    const vistrel::Pose p = vistrel::MirrorZ(engineFrame);
    Put<float>(out, p.position.x);
    Put<float>(out, p.position.y);
    Put<float>(out, p.position.z);
    Put<float>(out, p.rotation.x);
    Put<float>(out, p.rotation.y);
    Put<float>(out, p.rotation.z);
    Put<float>(out, p.rotation.w);
}

// The finite tests are not covered by the range test. Comparisons with NaN are false, so std::max
// can pass over one: for (1, NaN, 2) it yields 2, which is within range.
bool FinitePosition(const engine::Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
           std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}) <= kMaxCoordinate;
}

// The squares are summed in double, so large float components do not overflow on the way. The
// tolerance applies to the length, not its square: 1.0005 passes and 1.002 does not. A NaN
// component fails the finite test.
bool UnitRotation(const engine::Quaternion& q) {
    const double n = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    return std::isfinite(n) && std::fabs(n - 1) <= 1e-3;
}

// Reads forward through bytes it does not own, so the cursor and the views from Take last only as
// long as the caller's buffer. pos_ never exceeds the size, which keeps the unsigned subtraction
// from wrapping. The checks compare what is left with what is wanted, since adding a huge n to
// pos_ could overflow. A failed Get or Take leaves the position where it was.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    template <class T>
    bool Get(T& value) {
        if (bytes_.size() - pos_ < sizeof(T)) return false;
        std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool Take(std::size_t n, std::string_view& out) {
        if (bytes_.size() - pos_ < n) return false;
        out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    bool GetPosition(engine::Vector3& p) {
        float xyz[3];
        for (float& f : xyz)
            if (!Get(f)) return false;
        p = {xyz[0], xyz[1], -xyz[2]};
        return true;
    }
    // When the bytes run out partway, the floats already read stay consumed and engineFrame is
    // left unchanged. The decoder stops at the first false, so it does not need to rewind.
    bool GetPose(vistrel::Pose& engineFrame) {
        vistrel::Pose p;
        float v[7];
        for (float& f : v)
            if (!Get(f)) return false;
        p.position = {v[0], v[1], v[2]};
        // The constructor takes w first while the file stores it last, hence v[6] in front.
        p.rotation = engine::Quaternion(v[6], v[3], v[4], v[5]);
        engineFrame = vistrel::MirrorZ(p);
        return true;
    }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return bytes_.size() - pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// What the reader would refuse in a map held in memory; empty when it can be written.
std::string Invalid(const PlaceMap& map) {
    if (map.label.empty() || map.label.size() > kMaxText) return "the place label must have 1..256 bytes";
    if (map.blocks.empty() || map.blocks.size() > kMaxMapBlocks) return "a map has 1..256 blocks";
    for (const MapBlock& b : map.blocks) {
        if (b.id.empty() || b.id.size() > kMaxText || b.name.size() > kMaxText)
            return "block id must have 1..256 bytes and the name at most 256";
        if (!FinitePosition(b.mapFromBlock.position) || !UnitRotation(b.mapFromBlock.rotation))
            return "block " + b.id + " has a pose that is not finite, out of range or not a unit rotation";
    }
    if (map.points.size() > kMaxMapPoints) return "too many points for one map";
    for (std::size_t i = 0; i < map.points.size(); ++i) {
        const MapPoint& p = map.points[i];
        if (!FinitePosition(p.position)) return "point " + std::to_string(i) + " is not finite or out of range";
        if (p.descriptorCount < 1 || p.descriptorCount > kMaxDescriptors)
            return "point " + std::to_string(i) + " needs 1..3 descriptors";
    }
    if (map.views.size() > kMaxMapViews) return "too many views for one map";
    for (std::size_t v = 0; v < map.views.size(); ++v) {
        const MapView& view = map.views[v];
        if (!FinitePosition(view.mapFromCamera.position) || !UnitRotation(view.mapFromCamera.rotation))
            return "view " + std::to_string(v) + " has a pose that is not finite, out of range or not a unit rotation";
        // Strictly ascending means duplicates are refused as well: {2, 5, 5} fails at k = 2
        // because 5 <= 5. The k > 0 test spares the first entry, which has no predecessor.
        for (std::size_t k = 0; k < view.points.size(); ++k)
            if (view.points[k] >= map.points.size() || (k > 0 && view.points[k] <= view.points[k - 1]))
                return "view " + std::to_string(v) + " lists points that are not ascending indices of the map's points";
    }
    return {};
}

}  // namespace

std::string EncodePlaceMap(const PlaceMap& map) {
    std::string out(kMagic);
    Put<std::uint32_t>(out, kPlaceMapVersion);
    PutText(out, map.label);
    Put<std::uint16_t>(out, static_cast<std::uint16_t>(map.blocks.size()));
    for (const MapBlock& b : map.blocks) {
        PutText(out, b.id);
        PutText(out, b.name);
        PutPose(out, b.mapFromBlock);
    }
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(map.points.size()));
    for (const MapPoint& p : map.points) {
        PutPosition(out, p.position);
        Put<std::uint8_t>(out, p.descriptorCount);
        for (std::size_t d = 0; d < p.descriptorCount && d < kMaxDescriptors; ++d)
            out.append(reinterpret_cast<const char*>(p.descriptors[d].data()), kDescriptorBytes);
    }
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(map.views.size()));
    for (const MapView& v : map.views) {
        PutPose(out, v.mapFromCamera);
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(v.points.size()));
        for (const std::uint32_t i : v.points) Put<std::uint32_t>(out, i);
    }
    // The hash is computed as an argument, before Put appends to the same string, so it covers the
    // magic and the fields but not itself.
    Put<std::uint64_t>(out, Fnv1a64(out));
    return out;
}

// Decodes in one pass and returns at the first problem, so no half-filled map gets out. The
// checksum is compared only at the end, after the structure has been read. A damaged length or
// count may therefore be reported as out of range or cut off rather than as corrupt.
vistrel::Result<PlaceMap> DecodePlaceMap(std::string_view bytes, std::string_view name) {
    using R = vistrel::Result<PlaceMap>;
    const std::string who(name);
    const auto fail = [&](const std::string& why) { return R::Fail(who + ": " + why); };
    Cursor c(bytes);
    std::string_view magic;
    if (!c.Take(kMagic.size(), magic) || magic != kMagic) return fail("not a place map (wrong magic)");
    std::uint32_t version = 0;
    if (!c.Get(version)) return fail("cut off in the header");
    if (version == 1)
        return fail("place map version 1 (one file per block) is no longer read; this reader knows version " +
                    std::to_string(kPlaceMapVersion) + ": make the place's map again (halvane-place map or pack)");
    if (version != kPlaceMapVersion)
        return fail("place map version " + std::to_string(version) + " is not supported (this reader knows version " +
                    std::to_string(kPlaceMapVersion) + ")");
    PlaceMap map;
    std::uint16_t length = 0;
    std::string_view text;
    const auto cut = [&](const std::string& where) { return fail("cut off in " + where); };
    if (!c.Get(length)) return cut("the header");
    if (length == 0 || length > kMaxText) return fail("place label length " + std::to_string(length) + " out of range 1..256");
    if (!c.Take(length, text)) return cut("the place label");
    map.label = text;
    std::uint16_t blockCount = 0;
    if (!c.Get(blockCount)) return cut("the header");
    if (blockCount == 0 || blockCount > kMaxMapBlocks)
        return fail("block count " + std::to_string(blockCount) + " out of range 1..256");
    // The count is at most 256 here, so the blocks can be allocated before their bytes are seen.
    // Points and views may run to hundreds of thousands and are first compared with the bytes
    // left.
    map.blocks.resize(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        MapBlock& block = map.blocks[b];
        const std::string where = "block " + std::to_string(b);
        if (!c.Get(length)) return cut(where);
        if (length == 0 || length > kMaxText) return fail(where + ": id length " + std::to_string(length) + " out of range 1..256");
        if (!c.Take(length, text)) return cut(where);
        block.id = text;
        if (!c.Get(length)) return cut(where);
        if (length > kMaxText) return fail(where + ": name length " + std::to_string(length) + " out of range 0..256");
        if (!c.Take(length, text)) return cut(where);
        block.name = text;
        if (!c.GetPose(block.mapFromBlock)) return cut(where);
        if (!FinitePosition(block.mapFromBlock.position) || !UnitRotation(block.mapFromBlock.rotation))
            return fail(where + ": the pose is not finite, out of range or not a unit rotation");
    }
    std::uint32_t count = 0;
    if (!c.Get(count)) return cut("the header");
    if (count > kMaxMapPoints) return fail("point count " + std::to_string(count) + " over the limit of 500000");
    // Each point takes at least 12 + 1 + 32 bytes: a count the file cannot hold is refused
    // before anything is allocated for it.
    if (c.left() / (12 + 1 + kDescriptorBytes) < count)
        return fail("cut off: " + std::to_string(count) + " points need more bytes than the file has");
    map.points.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        MapPoint& p = map.points[i];
        const std::string where = "point " + std::to_string(i);
        if (!c.GetPosition(p.position) || !c.Get(p.descriptorCount)) return cut(where);
        if (!FinitePosition(p.position)) return fail(where + " has a coordinate that is not finite or out of range");
        if (p.descriptorCount < 1 || p.descriptorCount > kMaxDescriptors)
            return fail(where + " has " + std::to_string(p.descriptorCount) + " descriptors, not 1..3");
        // The range check above has to come first, since d indexes a fixed array of three. Slots
        // beyond the count keep the zeros they were initialised with.
        for (std::size_t d = 0; d < p.descriptorCount; ++d) {
            if (!c.Take(kDescriptorBytes, text)) return cut(where);
            std::memcpy(p.descriptors[d].data(), text.data(), kDescriptorBytes);
        }
    }
    std::uint32_t viewCount = 0;
    if (!c.Get(viewCount)) return cut("the view count");
    if (viewCount > kMaxMapViews) return fail("view count " + std::to_string(viewCount) + " over the limit of 100000");
    // A view takes at least 28 bytes of pose and 4 of seen count, even when it saw no points.
    if (c.left() / (28 + 4) < viewCount)
        return fail("cut off: " + std::to_string(viewCount) + " views need more bytes than the file has");
    map.views.resize(viewCount);
    for (std::uint32_t v = 0; v < viewCount; ++v) {
        MapView& view = map.views[v];
        const std::string where = "view " + std::to_string(v);
        std::uint32_t seen = 0;
        if (!c.GetPose(view.mapFromCamera) || !c.Get(seen)) return cut(where);
        if (!FinitePosition(view.mapFromCamera.position) || !UnitRotation(view.mapFromCamera.rotation))
            return fail(where + ": the pose is not finite, out of range or not a unit rotation");
        // Distinct indices below count cannot number more than count, so a larger value is wrong
        // before the list is read.
        if (seen > count) return fail(where + " sees " + std::to_string(seen) + " points of a map of " + std::to_string(count));
        // Checked before the list is allocated: 10 indices need 40 bytes, and with 39 left 39 / 4
        // gives 9, which is refused. It also guarantees that the Get calls in the loop below
        // succeed, which is why their result is not tested.
        if (c.left() / 4 < seen) return cut(where);
        view.points.resize(seen);
        for (std::uint32_t k = 0; k < seen; ++k) {
            c.Get(view.points[k]);
            if (view.points[k] >= count || (k > 0 && view.points[k] <= view.points[k - 1]))
                return fail(where + " lists points that are not ascending indices below " + std::to_string(count));
        }
    }
    if (c.left() < sizeof(std::uint64_t)) return cut("the checksum");
    if (c.left() > sizeof(std::uint64_t)) return fail(std::to_string(c.left() - sizeof(std::uint64_t)) + " bytes after the checksum");
    std::uint64_t stored = 0;
    // The position is taken before the stored hash is read, so the hashed range ends where the
    // checksum begins.
    const std::size_t checked = c.pos();
    c.Get(stored);
    if (stored != Fnv1a64(bytes.substr(0, checked))) return fail("corrupt (checksum mismatch)");
    return R::Ok(std::move(map));
}

vistrel::Result<PlaceMap> ReadPlaceMap(const std::filesystem::path& path) {
    std::string error;
    const auto bytes = fileio::ReadWholeFile(path, &error);
    if (!bytes) return vistrel::Result<PlaceMap>::Fail(path.string() + ": " + error);
    // The buffer lives until decoding returns, and the map copies its texts and descriptors out,
    // so nothing in the result points into the file's bytes.
    return DecodePlaceMap(*bytes, path.string());
}

vistrel::Result<bool> WritePlaceMap(const std::filesystem::path& path, const PlaceMap& map) {
    // Validation comes before the file is touched, so a refused map leaves whatever was at the
    // path as it was.
    if (const std::string why = Invalid(map); !why.empty()) return vistrel::Result<bool>::Fail(path.string() + ": " + why);
    if (auto err = fileio::WriteFileAtomic(path, EncodePlaceMap(map)); !err.empty())
        return vistrel::Result<bool>::Fail(path.string() + ": " + err);
    return vistrel::Result<bool>::Ok(true);
}

vistrel::Result<PlaceMap> ReadPlaceMapAt(const std::filesystem::path& path) {
    using R = vistrel::Result<PlaceMap>;
    std::error_code ec;
    // A path that does not exist or cannot be examined also lands here, and ReadPlaceMap's failure
    // then names it.
    if (!std::filesystem::is_directory(path, ec)) return ReadPlaceMap(path);
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(path, ec))
        if (e.path().extension() == ".hvmap") files.push_back(e.path());
    // A folder that cannot be opened yields an iterator already at its end. Without this test it
    // would be reported as a folder holding no map.
    if (ec) return R::Fail(path.string() + ": " + ec.message());
    // Directory order is unspecified. Sorting makes the same folder give the same list of names
    // and the same first file in the errors below.
    std::sort(files.begin(), files.end());
    if (files.empty()) return R::Fail(path.string() + ": no place map (*.hvmap) in the folder");
    if (files.size() > 1) {
        std::string names;
        for (const auto& f : files) names += (names.empty() ? "" : ", ") + f.filename().string();
        // Per-block files of the old format say so: the first one read tells its version.
        if (auto first = ReadPlaceMap(files.front()); !first) return R::Fail(first.Error());
        return R::Fail(path.string() + ": " + std::to_string(files.size()) + " place maps (" + names +
                       "); a place has one map, shared by its blocks");
    }
    return ReadPlaceMap(files.front());
}

}  // namespace halvane_place
