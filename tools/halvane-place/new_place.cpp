/*
 * Adds one place to a pack folder, or starts the pack when the folder is absent or empty. Builder
 * does this in two strictly ordered passes. Check reads the request and the pack's JSON into
 * members and writes nothing, then Write changes those JSON trees in memory and puts files on
 * disk, manifest last. Problems in Check come back as failed results, while Write and its helpers
 * throw and Run turns the exception into a failed result. One block id and one set of credentials
 * are shared by the files that must agree with each other.
 */
#include "records/guid.h"
#include "new_place.h"

#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"
#include "fileio/fileio.h"
#include "place_folder.h"
#include "src/content/template_names.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

namespace halvane_place {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using R = vistrel::Result<bool>;

// These paths are relative to the pack folder and do double duty: they are the keys of files_ and
// the "file" values in the manifest, so a renamed config changes in all of those together.
constexpr const char* kRegions = "Configs/RegionDatas.json";
constexpr const char* kDebugRegions = "Configs/RegionDatas_Debug.json";
constexpr const char* kMapInfo = "Configs/MapInfoConfig.json";
constexpr const char* kContents = "Configs/ContentsConfig.json";
constexpr const char* kDevices = "Configs/DevicesConfig.json";
// Written into the annotation file's "version". Write spells the same version separately in the
// file name (_v0_5), so a change here needs one there too.
constexpr const char* kAnnotationVersion = "0.5.0";

// Gives two hex digits per byte, high half first: 0xA7 becomes "a7", and 16 bytes become 32
// characters. RAND_bytes returns 1 on success; anything else throws, so a key is never built from
// an unfilled buffer.
std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw std::runtime_error("no random bytes");
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}


// The label becomes part of paths and file names, so '/', '.', spaces and capitals are refused, as
// is a leading '-'. "hall-2" passes; "Hall", "-hall" and "../hall" do not.
bool IsLabel(const std::string& s) {
    if (s.empty() || s.size() > 63 || s.front() == '-') return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// The whole text must be one finite number. from_chars skips no spaces and takes no leading '+',
// so " 1.5", "+1.5" and "1.5m" all give nullopt. It does accept "inf" and "nan", which is why
// isfinite is tested as well.
std::optional<double> Number(std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, by)) out.push_back(part);
    // getline yields nothing after a final separator, so the empty last part is added by hand.
    // "1,2," thus has three parts and its empty third one fails the caller's check, rather than
    // passing as "1,2". Empty text gives no parts at all.
    if (!text.empty() && text.back() == by) out.emplace_back();
    return out;
}

// A small room with a textured wall and a side wall, its block turned and off the origin,
// with the three walks the place folder needs. A start the author replaces with the place.
ordered_json DefaultScene(const std::string& label, const std::string& blockId) {
    // The rotation is a quaternion in x, y, z, w order: 0.173648 is sin 10° and 0.984808 is cos
    // 10°, half of the 20 degree turn about the y axis. The empty label, id and name must stay in
    // the text, because the patch below uses "replace", which throws when its path does not exist.
    return ordered_json::parse(R"({
  "about": "A starting room: a textured wall ahead, a side wall on the left and a floor. Right-handed metres; the block stands by the wall, turned 20 degrees. Replace the planes with the place's own.",
  "label": "",
  "seed": 41,
  "camera": { "width": 480, "height": 360, "fx": 400, "fy": 400, "cx": 240, "cy": 180 },
  "jpegQuality": 80,
  "sky": 160,
  "planes": [
    { "name": "wall", "center": [0, 1.5, -5], "right": [1, 0, 0], "up": [0, 1, 0], "size": [8, 3],
      "texture": { "kind": "shapes", "seed": 11, "pixelsPerMetre": 160 } },
    { "name": "side wall", "center": [-4, 1.5, -2.5], "right": [0, 0, -1], "up": [0, 1, 0], "size": [5, 3],
      "texture": { "kind": "shapes", "seed": 12, "pixelsPerMetre": 140 } },
    { "name": "floor", "center": [0, 0, -2.5], "right": [1, 0, 0], "up": [0, 0, -1], "size": [8, 5],
      "texture": { "kind": "shapes", "seed": 13, "pixelsPerMetre": 60, "contrast": 0.4 } }
  ],
  "blocks": [ { "id": "", "name": "", "position": [0.8, 0, -4], "rotation": [0, 0.173648, 0, 0.984808] } ],
  "paths": {
    "mapping": { "fps": 3, "start": 1.0, "keys": [
      { "t": 0, "position": [-2.5, 1.6, -1], "lookAt": [-2.5, 1.5, -5] },
      { "t": 6, "position": [2.5, 1.6, -1], "lookAt": [1.5, 1.5, -5] },
      { "t": 7, "position": [2.5, 1.5, -2], "lookAt": [1, 1.5, -5] },
      { "t": 13, "position": [-2, 1.5, -2], "lookAt": [-3.5, 1.5, -3] } ] },
    "near": { "fps": 2, "start": 100.0, "keys": [
      { "t": 0, "position": [-1.5, 1.55, -1.2], "lookAt": [-1, 1.6, -5] },
      { "t": 8, "position": [1.8, 1.65, -1.5], "lookAt": [0.5, 1.5, -5] } ] },
    "far": { "fps": 2, "start": 1000.0, "keys": [
      { "t": 0, "position": [-2, 1.7, 0.8], "lookAt": [-0.5, 1.5, -5] },
      { "t": 8, "position": [2, 1.5, 0.5], "lookAt": [0.5, 1.5, -5] } ],
      "disturbances": { "motionBlurPx": 2, "exposure": [0.8, 1.2], "noise": 2 } }
  }
})")
        .patch(ordered_json::array(
            {{{"op", "replace"}, {"path", "/label"}, {"value", label}},
             {{"op", "replace"}, {"path", "/blocks/0/id"}, {"value", blockId}},
             {{"op", "replace"}, {"path", "/blocks/0/name"}, {"value", label}}}));
}

// One parsed "ASSET@X,Y,Z" request. Check guarantees finite coordinates of at most 10000 in size
// and an asset name that resolves to something.
struct Annotation {
    std::string asset;
    double x = 0, y = 0, z = 0;
};

// Meant for a single Run: Check fills the members that Write consumes, and nothing resets them
// between runs.
class Builder {
public:
    Builder(const NewPlace& request, void (*progress)(const std::string&)) : in_(request), progress_(progress) {}

    // badInput is set to true when Check refuses the request and is otherwise left alone, so the
    // caller must initialise it to false to tell bad input from a failed write.
    R Run(bool* badInput) {
        if (auto r = Check(); !r) {
            if (badInput) *badInput = true;
            return r;
        }
        // Put, RandomHex and Write report trouble by throwing; the text they throw becomes the
        // result's error.
        try {
            Write();
        } catch (const std::exception& e) {
            return R::Fail(e.what());
        }
        return R::Ok(true);
    }

private:
    void Say(const std::string& line) const {
        if (progress_) progress_(line);
    }

    // ---- every input checked before anything is written ----

    R Check() {
        // This comes first because the label is used below to build paths and messages.
        if (!IsLabel(in_.label))
            return R::Fail("the label '" + in_.label + "' must be 1 to 63 lower-case letters, digits or '-' (it names folders)");
        dir_ = in_.pack;
        std::error_code ec;
        // The manifest is what marks a folder as a pack. The error_code overloads keep the
        // filesystem queries from throwing.
        if (fs::exists(dir_ / "manifest.json", ec)) {
            // The debug regions and devices configs are not loaded for an existing pack. They
            // therefore never enter files_, and Write leaves them on disk as they are.
            for (const char* file : {"manifest.json", kRegions, kMapInfo, kContents})
                if (auto r = Load(file); !r) return r;
            // The label is looked for in the manifest, in the region list and, further down, as a
            // folder under Places, since each of the three can hold it without the others.
            if (manifest_.contains("places") && manifest_["places"].contains(in_.label))
                return R::Fail(Rel("manifest.json") + ": the pack already has a place '" + in_.label + "'");
            for (const auto& r : files_[kRegions]["regionsConfig"])
                if (r.value("Label", "") == in_.label)
                    return R::Fail(Rel(kRegions) + ": the pack already lists a place '" + in_.label + "'");
        } else if (fs::exists(dir_, ec) && !fs::is_empty(dir_, ec)) {
            return R::Fail(dir_.string() + " holds files but no manifest.json: not a place pack, and not empty");
        } else {
            // Reached for a folder that does not exist or is empty. files_ stays unfilled until
            // NewPack runs, so lookups in it during the rest of Check find null values, on which
            // contains() is simply false.
            freshPack_ = true;
        }
        if (fs::exists(dir_ / "Places" / in_.label, ec))
            return R::Fail((dir_ / "Places" / in_.label).string() + " exists already");

        if (in_.position) {
            const auto parts = Split(*in_.position, ',');
            // Guards the indexing when there are fewer than two parts; the test below then rejects
            // the text along with the nullopt values.
            const auto lat = parts.size() >= 2 ? Number(parts[0]) : std::nullopt;
            const auto lon = parts.size() >= 2 ? Number(parts[1]) : std::nullopt;
            if (parts.size() < 2 || parts.size() > 3 || !lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180)
                return R::Fail("--position '" + *in_.position + "': expected LAT,LON[,DATUM] in degrees");
            // The input has latitude first. "10.5,20.25,GCJ-02" gives latitude 10.5, longitude
            // 20.25 and datum "GCJ-02"; with two parts no datum key is written.
            location_ = {{"longitude", *lon}, {"latitude", *lat}};
            if (parts.size() == 3) {
                static const std::set<std::string> datums = {"WGS-84", "GCJ-02", "BD-09"};
                if (!datums.count(parts[2]))
                    return R::Fail("--position '" + *in_.position + "': the datum must be WGS-84, GCJ-02 or BD-09");
                location_["datum"] = parts[2];
            }
        }
        if (in_.pictures.size() > 2) return R::Fail("--picture: a place shows at most two pictures");
        for (const auto& p : in_.pictures) {
            std::string error;
            const auto bytes = fileio::ReadWholeFile(p, &error);
            if (!bytes) return R::Fail("--picture " + p.string() + ": " + error);
            // Decoding is done just to prove that the picture is readable. The file's own bytes
            // are kept and written later, not a re-encoded image.
            const auto decoded = engine::DecodeImage(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
            if (!decoded) return R::Fail("--picture " + p.string() + ": " + decoded.error);
            std::string ext = p.extension().string();
            // The parameter is unsigned char because std::tolower is undefined for negative
            // values, which a plain char can hold for non-ASCII bytes.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            // A recognised extension is kept in lower case, so "a.JPEG" gives ".jpeg". Otherwise
            // the content decides: bytes that start with the PNG signature get ".png" and all
            // others ".jpg". rfind with position 0 tests the start without searching the whole
            // file.
            if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") ext = bytes->rfind("\x89PNG", 0) == 0 ? ".png" : ".jpg";
            pictures_.push_back({*bytes, ext});
        }
        if (in_.bundle) {
            auto loaded = engine::AssetBundle::LoadFromFile(in_.bundle->string());
            if (!loaded) return R::Fail("--bundle " + in_.bundle->string() + ": " + loaded.error);
            // These names become keys in the contents config and are also what annotations may
            // refer to, so the bundle has to be handled before the annotations.
            assets_ = loaded.bundle->GetAllAssetNames();
            if (assets_.empty()) return R::Fail("--bundle " + in_.bundle->string() + ": the bundle holds no named asset");
            bundleFile_ = "Bundles/" + in_.label + ".glb";
            const auto& contents = files_[kContents]["Contents"];
            // An equal name would make Write overwrite the entry of another place's content, so a
            // clash is refused.
            for (const auto& a : assets_)
                if (contents.contains(a))
                    return R::Fail("--bundle " + in_.bundle->string() + ": the pack's " + std::string(kContents) +
                                   " already has an entry '" + a + "' (asset names are content names; rename one)");
        }
        for (const auto& text : in_.annotations) {
            // The first '@' splits the text, so an asset name cannot contain one. "chair@1,0,-2.5"
            // gives the asset "chair" at x 1, y 0, z -2.5.
            const auto at = text.find('@');
            const auto xyz = at == std::string::npos ? std::vector<std::string>() : Split(text.substr(at + 1), ',');
            std::optional<double> v[3];
            for (std::size_t i = 0; i < 3 && xyz.size() == 3; ++i) v[i] = Number(xyz[i]);
            // The order of the tests matters: the values are dereferenced in max only once all
            // three are known to be present. Exactly 10000 is still accepted.
            if (at == std::string::npos || at == 0 || xyz.size() != 3 || !v[0] || !v[1] || !v[2] ||
                std::max({std::fabs(*v[0]), std::fabs(*v[1]), std::fabs(*v[2])}) > 10000)
                return R::Fail("--annotate '" + text + "': expected ASSET@X,Y,Z (metres within 10 km)");
            Annotation a{text.substr(0, at), *v[0], *v[1], *v[2]};
            // The name must resolve in at least one of three places: the bundle being added, the
            // contents already in the pack, or the built-in scene templates.
            const bool inBundle = std::find(assets_.begin(), assets_.end(), a.asset) != assets_.end();
            const bool configured = files_[kContents]["Contents"].contains(a.asset);
            const bool templated = std::find(Halvane::kSceneTemplateNames.begin(), Halvane::kSceneTemplateNames.end(),
                                             a.asset) != Halvane::kSceneTemplateNames.end();
            if (!inBundle && !configured && !templated)
                return R::Fail("--annotate '" + text + "': '" + a.asset +
                               "' is no asset of --bundle, no content of the pack and no scene template");
            annotations_.push_back(a);
        }
        if (in_.scene) {
            std::string error;
            const auto text = fileio::ReadWholeFile(*in_.scene, &error);
            if (!text) return R::Fail("--scene " + in_.scene->string() + ": " + error);
            try {
                scene_ = ordered_json::parse(*text);
            } catch (const nlohmann::json::parse_error& e) {
                return R::Fail("--scene " + in_.scene->string() + ": not JSON (at byte " + std::to_string(e.byte) + ")");
            }
            // The tests run from the outside in, so blocks[0] is not touched until blocks is known
            // to be a non-empty array whose first element is an object.
            if (!scene_.is_object() || !scene_.contains("blocks") || !scene_["blocks"].is_array() ||
                scene_["blocks"].empty() || !scene_["blocks"][0].is_object() ||
                !records::Guid::IsCanonicalText(scene_["blocks"][0].value("id", "")))
                return R::Fail("--scene " + in_.scene->string() + ": blocks[0].id must be a lower-case UUID");
            // The given scene's own label is replaced, so that scene.json agrees with the folder
            // and configs of the place.
            scene_["label"] = in_.label;
        } else {
            scene_ = DefaultScene(in_.label, records::Guid::NewGuid().ToString());
        }
        // Taken from the scene in both cases, so the annotation file names the same block as
        // scene.json. Any further blocks in the scene get no entry there.
        blockId_ = scene_["blocks"][0]["id"].get<std::string>();
        return R::Ok(true);
    }

    std::string Rel(const std::string& file) const { return (dir_ / file).string(); }

    // Stores the parsed file in manifest_ or under its path in files_. A top level that is not an
    // object is refused because later code indexes it by key.
    R Load(const std::string& file) {
        std::string error;
        const auto text = fileio::ReadWholeFile(dir_ / file, &error);
        if (!text) return R::Fail(Rel(file) + ": " + error);
        try {
            auto j = ordered_json::parse(*text);
            if (!j.is_object()) return R::Fail(Rel(file) + ": not a JSON object");
            (file == "manifest.json" ? manifest_ : files_[file]) = std::move(j);
        } catch (const nlohmann::json::parse_error& e) {
            return R::Fail(Rel(file) + ": not JSON (at byte " + std::to_string(e.byte) + ")");
        }
        return R::Ok(true);
    }

    // ---- writing ----

    void Put(const std::string& rel, std::string_view bytes, mode_t mode = 0644) {
        // The error code is not examined here; success is judged by the write below, which returns
        // an empty text when it worked and otherwise makes this throw.
        std::error_code ec;
        fs::create_directories((dir_ / rel).parent_path(), ec);
        if (const std::string e = fileio::WriteFileAtomic(dir_ / rel, bytes, mode); !e.empty())
            throw std::runtime_error(Rel(rel) + ": " + e);
    }
    void PutJson(const std::string& rel, const ordered_json& j) { Put(rel, j.dump(2) + "\n"); }

    // Builds the manifest and five configs in memory; Write puts them on disk at its end, once the
    // new place has been added to them.
    void NewPack() {
        Say("a new place pack in " + dir_.string());
        const std::pair<const char*, const char*> configs[] = {{"RegionDatas", kRegions},
                                                               {"MapInfoConfig", kMapInfo},
                                                               {"ContentsConfig", kContents},
                                                               {"DevicesConfig", kDevices},
                                                               {"DebugRegionDatas", kDebugRegions}};
        ordered_json ids = ordered_json::object(), contents = ordered_json::object();
        // Each config gets a fresh id recorded twice: ids maps the config's name to the id, and
        // contents maps the id to its file. Both sides must hold the same id for the name to lead
        // to the file.
        for (const auto& [name, file] : configs) {
            const std::string id = records::Guid::NewGuid().ToString();
            ids[name] = id;
            contents[id] = {{"file", file}, {"modified", 1}};
        }
        manifest_ = {{"deployment",
                      {{"contentKey", RandomHex(16)}, {"contentSecret", RandomHex(32)}, {"configContentIds", ids}}},
                     {"contents", contents},
                     {"places", ordered_json::object()},
                     {"annotations", ordered_json::object()},
                     {"files", ordered_json::array()},
                     {"templated", {kRegions, kDebugRegions, kMapInfo, kContents}}};
        // Replaces whatever null entries the lookups in Check created under these keys.
        files_[kRegions] = {{"regionsConfig", ordered_json::array()}};
        files_[kDebugRegions] = {{"regionsConfig", ordered_json::array()}};
        files_[kMapInfo] = {{"mapInfo", ordered_json::object()}};
        files_[kContents] = {{"Contents", ordered_json::object()}};
        files_[kDevices] = {{"NREnable", false}, {"AutoFocus", true}, {"EifPath", ""}};
    }

    // The order is payload files, annotation file and scene, maps and walks, configs, then the
    // manifest, so the manifest does not name this place until the rest has been written. A
    // failure partway leaves the files written so far; there is no rollback.
    void Write() {
        if (freshPack_) NewPack();
        // ordered_json keeps an object's members in a vector, so adding a new key to manifest_ can
        // invalidate this reference. All calls of serve must stay ahead of the assignments to
        // "places" and "annotations" below.
        auto& served = manifest_["files"];
        const auto serve = [&](const std::string& rel) {
            // Keeps the list free of duplicates when the path is already listed.
            if (std::find(served.begin(), served.end(), rel) == served.end()) served.push_back(rel);
        };

        std::vector<std::string> pictureUrls;
        for (std::size_t i = 0; i < pictures_.size(); ++i) {
            // Numbering starts at 1: for the label "hall", the first picture may be
            // Pictures/hall-1.png and the second Pictures/hall-2.jpg.
            const std::string rel = "Pictures/" + in_.label + "-" + std::to_string(i + 1) + pictures_[i].second;
            Put(rel, pictures_[i].first);
            serve(rel);
            pictureUrls.push_back("{{BASE}}/files/" + rel);
        }
        if (in_.bundle) {
            std::string error;
            // Check kept just the asset names, so the bundle is read again here and can still
            // fail, this time by throwing.
            const auto bytes = fileio::ReadWholeFile(*in_.bundle, &error);
            if (!bytes) throw std::runtime_error("--bundle " + in_.bundle->string() + ": " + error);
            Put(bundleFile_, *bytes);
            serve(bundleFile_);
            const std::string url = "{{BASE}}/files/" + bundleFile_;
            // Every asset points to the one bundle file for both platforms: a bundle with "chair"
            // and "lamp" adds two entries with the same URL.
            for (const auto& a : assets_)
                files_[kContents]["Contents"][a] = {{"Label", a}, {"Urls", {{"Android", url}, {"IPhonePlayer", url}}}};
        }

        // The credentials exist once, here, and go to both sides.
        const std::string apiKey = RandomHex(16), apiSecret = RandomHex(32), appId = RandomHex(8);
        // Joins two records: it is the "AraID" of the map info entry and the key under the
        // manifest's "annotations" that leads to the file.
        const std::string annotationId = records::Guid::NewGuid().ToString();
        files_[kMapInfo]["mapInfo"][in_.label] = {{"Label", in_.label},     {"ServerAddress", "{{BASE}}"},
                                                  {"APIKey", apiKey},       {"APISecret", apiSecret},
                                                  {"CloudLocalizerAppID", appId}, {"Host", ""},
                                                  {"AraID", annotationId}};
        // Optional inputs still produce their keys: name and description fall back to the label,
        // absent pictures become empty strings and an absent position becomes null.
        ordered_json region = {{"Label", in_.label},
                               {"Name", in_.name.empty() ? in_.label : in_.name},
                               {"Description", in_.description.empty() ? in_.label : in_.description},
                               {"Scene", ""},
                               {"Image", pictureUrls.size() > 0 ? pictureUrls[0] : ""},
                               {"Image2", pictureUrls.size() > 1 ? pictureUrls[1] : ""},
                               {"Enable", true},
                               {"DebugMode", false},
                               {"location", location_.is_null() ? ordered_json() : location_}};
        files_[kRegions]["regionsConfig"].push_back(region);

        const std::string annotationFile = "Annotations/" + in_.label + "_v0_5.json";
        PutJson(annotationFile, AnnotationFile());
        const std::string placeDir = "Places/" + in_.label;
        // Must come before MakePlaceFolder, which works on this folder and is meant to find the
        // scene in it.
        PutJson(placeDir + "/scene.json", scene_);

        ordered_json place = {{"apiKey", apiKey}, {"apiSecret", apiSecret}, {"appId", appId}};
        // Without walks the place's manifest entry has no "recordings" key, and the folder holds
        // just scene.json.
        if (in_.walks) {
            Say("maps and walks of " + placeDir + " (a few seconds)");
            if (auto r = MakePlaceFolder(dir_ / placeDir, dir_ / placeDir); !r) throw std::runtime_error(r.Error());
            place["recordings"] = {placeDir + "/walks/near.hvrec", placeDir + "/walks/far.hvrec"};
        }
        manifest_["places"][in_.label] = place;
        manifest_["annotations"][annotationId] = {{"file", annotationFile}, {"place", in_.label}};

        // Writes whatever files_ holds: all five configs for a new pack, the three loaded ones for
        // an existing pack.
        for (auto& [file, j] : files_) PutJson(file, j);
        // Last, and private: it holds the secrets.
        Put("manifest.json", manifest_.dump(2) + "\n", 0600);
        Say("added " + in_.label + " (check the pack with halvane-cloud --check-pack " + dir_.string() + ")");
    }

    // Builds one block with an identity transform and hangs every annotation on it as a child, so
    // the requested points are offsets from that block. Annotation ids are generated on each call,
    // so two calls would give different files.
    ordered_json AnnotationFile() const {
        const ordered_json identity = {{"position", {{"x", 0}, {"y", 0}, {"z", 0}}},
                                       {"rotation", {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}}},
                                       {"scale", {{"x", 1}, {"y", 1}, {"z", 1}}}};
        ordered_json block = {{"id", blockId_}, {"timestamp", "2027-01-01T00:00:00Z"}};
        // Copies latitude and longitude alone; the datum stays in the region entry. The altitude
        // is a fixed 0 because the position input has no such part.
        if (!location_.is_null()) block["location"] = {{"latitude", location_["latitude"]}, {"longitude", location_["longitude"]}, {"altitude", 0}};
        block["transform"] = identity;
        block["keepTransform"] = false;
        ordered_json list = ordered_json::array();
        for (const auto& a : annotations_)
            list.push_back({{"type", "node"},
                            {"id", records::Guid::NewGuid().ToString()},
                            {"timestamp", "2027-01-01T00:00:00Z"},
                            {"properties", {{"name", a.asset}}},
                            {"geometry", "point"},
                            {"parent", {{"type", "block"}, {"id", blockId_}, {"timestamp", "2027-01-01T00:00:00Z"}}},
                            {"transform", {{"position", {{"x", a.x}, {"y", a.y}, {"z", a.z}}}}}});
        return {{"version", kAnnotationVersion},
                {"generatedBy", "halvane-place new"},
                {"extensions", ordered_json::array()},
                {"blocks", {block}},
                {"annotations", list}};
    }

    // A reference, not a copy: the request must outlive the Builder.
    const NewPlace& in_;
    void (*progress_)(const std::string&);
    fs::path dir_;
    bool freshPack_ = false;
    ordered_json manifest_;
    // Keyed by path relative to the pack folder. Being here means being written back at the end of
    // Write.
    std::map<std::string, ordered_json> files_;
    // Null means that no position was given, which the region entry and the annotation file both
    // test for.
    ordered_json location_;
    std::vector<std::pair<std::string, std::string>> pictures_;  // bytes, extension
    std::vector<std::string> assets_;
    std::string bundleFile_;
    std::vector<Annotation> annotations_;
    ordered_json scene_;
    std::string blockId_;
};

}  // namespace

// The temporary Builder lives until the end of this statement, so its reference to request stays
// valid throughout Run.
vistrel::Result<bool> AddPlace(const NewPlace& request, void (*progress)(const std::string&), bool* badInput) {
    return Builder(request, progress).Run(badInput);
}

}  // namespace halvane_place
