#include "place_map.h"

#include "fileio/fileio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvane_place {

namespace {

constexpr std::string_view kMagic = "HVPLCMAP";
constexpr std::size_t kMaxText = 256;
constexpr std::size_t kPointBytes = 12 + kDescriptorBytes;

std::uint64_t Fnv1a64(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

template <class T>
void Put(std::string& out, T value) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));  // little-endian hosts only, as the rest of the engine
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}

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
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return bytes_.size() - pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string EncodePlaceMap(const PlaceMap& map) {
    std::string out(kMagic);
    Put<std::uint32_t>(out, kPlaceMapVersion);
    Put<std::uint16_t>(out, static_cast<std::uint16_t>(map.blockId.size()));
    out += map.blockId;
    Put<std::uint16_t>(out, static_cast<std::uint16_t>(map.blockName.size()));
    out += map.blockName;
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(map.points.size()));
    for (const MapPoint& p : map.points) {
        // Right-handed on disk: z mirrored.
        Put<float>(out, p.position.x);
        Put<float>(out, p.position.y);
        Put<float>(out, -p.position.z);
        out.append(reinterpret_cast<const char*>(p.descriptor.data()), kDescriptorBytes);
    }
    Put<std::uint64_t>(out, Fnv1a64(out));
    return out;
}

vistrel::Result<PlaceMap> DecodePlaceMap(std::string_view bytes, std::string_view name) {
    using R = vistrel::Result<PlaceMap>;
    const std::string who(name);
    const auto fail = [&](const std::string& why) { return R::Fail(who + ": " + why); };
    Cursor c(bytes);
    std::string_view magic;
    if (!c.Take(kMagic.size(), magic) || magic != kMagic) return fail("not a place map (wrong magic)");
    std::uint32_t version = 0;
    if (!c.Get(version)) return fail("cut off in the header");
    if (version != kPlaceMapVersion)
        return fail("place map version " + std::to_string(version) + " is not supported (this reader knows version " +
                    std::to_string(kPlaceMapVersion) + ")");
    PlaceMap map;
    std::uint16_t idLength = 0, nameLength = 0;
    std::string_view text;
    if (!c.Get(idLength)) return fail("cut off in the header");
    if (idLength == 0 || idLength > kMaxText) return fail("block id length " + std::to_string(idLength) + " out of range 1..256");
    if (!c.Take(idLength, text)) return fail("cut off in the block id");
    map.blockId = text;
    if (!c.Get(nameLength)) return fail("cut off in the header");
    if (nameLength > kMaxText) return fail("block name length " + std::to_string(nameLength) + " out of range 0..256");
    if (!c.Take(nameLength, text)) return fail("cut off in the block name");
    map.blockName = text;
    std::uint32_t count = 0;
    if (!c.Get(count)) return fail("cut off in the header");
    if (count > kMaxMapPoints) return fail("point count " + std::to_string(count) + " over the limit of 500000");
    const std::uint64_t need = static_cast<std::uint64_t>(count) * kPointBytes + sizeof(std::uint64_t);
    if (c.left() < need)
        return fail("cut off: " + std::to_string(count) + " points need " + std::to_string(need) + " more bytes, the file has " +
                    std::to_string(c.left()));
    if (c.left() > need) return fail(std::to_string(c.left() - need) + " bytes after the checksum");
    const std::size_t checked = c.pos() + static_cast<std::size_t>(count) * kPointBytes;
    std::uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + checked, sizeof stored);
    if (stored != Fnv1a64(bytes.substr(0, checked))) return fail("corrupt (checksum mismatch)");
    map.points.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        float xyz[3];
        for (float& f : xyz) c.Get(f);
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]) ||
            std::max({std::fabs(xyz[0]), std::fabs(xyz[1]), std::fabs(xyz[2])}) > 1e5f)
            return fail("point " + std::to_string(i) + " has a coordinate that is not finite or out of range");
        map.points[i].position = {xyz[0], xyz[1], -xyz[2]};
        c.Take(kDescriptorBytes, text);
        std::memcpy(map.points[i].descriptor.data(), text.data(), kDescriptorBytes);
    }
    return R::Ok(std::move(map));
}

vistrel::Result<PlaceMap> ReadPlaceMap(const std::filesystem::path& path) {
    std::string error;
    const auto bytes = fileio::ReadWholeFile(path, &error);
    if (!bytes) return vistrel::Result<PlaceMap>::Fail(path.string() + ": " + error);
    return DecodePlaceMap(*bytes, path.string());
}

vistrel::Result<bool> WritePlaceMap(const std::filesystem::path& path, const PlaceMap& map) {
    if (map.blockId.empty() || map.blockId.size() > kMaxText || map.blockName.size() > kMaxText)
        return vistrel::Result<bool>::Fail("block id must have 1..256 bytes and the name at most 256");
    if (map.points.size() > kMaxMapPoints) return vistrel::Result<bool>::Fail("too many points for one map");
    if (auto err = fileio::WriteFileAtomic(path, EncodePlaceMap(map)); !err.empty())
        return vistrel::Result<bool>::Fail(path.string() + ": " + err);
    return vistrel::Result<bool>::Ok(true);
}

vistrel::Result<std::vector<PlaceMap>> ReadPlaceMaps(const std::filesystem::path& dir) {
    using R = vistrel::Result<std::vector<PlaceMap>>;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return R::Fail(dir.string() + ": not a folder");
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".hvmap") files.push_back(e.path());
    if (ec) return R::Fail(dir.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    std::vector<PlaceMap> maps;
    for (const auto& f : files) {
        auto m = ReadPlaceMap(f);
        if (!m) return R::Fail(m.Error());
        maps.push_back(std::move(m).Value());
    }
    return R::Ok(std::move(maps));
}

}  // namespace halvane_place
