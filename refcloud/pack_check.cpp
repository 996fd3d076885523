/*
 * Loads a pack and then reads the files behind it, gathering problems as lines instead of stopping
 * at the first. A manifest that Pack::Load refuses ends the run with one line, since the other
 * checks all need a loaded pack. After that the configuration files are parsed into optional
 * members, and the later checks compare those with the manifest and with each other. Content paths
 * go through Resolve, which decides whether the pack has to answer for them. Pictures, bundles and
 * annotation files are each read once however often they are named, and the counters in the result
 * tell how much was looked at.
 */
#include "records/guid.h"
#include "refcloud/pack_check.h"

#include "arengine/recording.h"
#include "config/config_records.h"
#include "content/annotation_entity.h"
#include "content/particle_path_creater.h"
#include "content/template_names.h"
#include "content/vistrel_annotation_data_extends.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"
#include "location/datum.h"
#include "refcloud/pack.h"
#include "tessel/tessel_decoder.h"
#include "visual_localizer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace refcloud {

namespace {

namespace fs = std::filesystem;

// Configuration files are read here straight from the disk, without ApplyTemplate, so the
// placeholder still stands in their paths and is matched literally.
constexpr std::string_view kBase = "{{BASE}}/files/";
constexpr std::string_view kContentId = "id://";


// Nothing is returned only when the file cannot be opened; an empty file gives an empty string,
// which the parser then has to judge.
std::optional<std::string> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Good for one run: Run moves the result out of the object. The check methods share the loaded
// pack, the parsed configurations and the caches, and rely on Run calling them in its order.
class Checker {
public:
    explicit Checker(const fs::path& dir) : dir_(dir) {}

    // The order matters. served_ must be filled before anything calls Resolve, and ReadConfigs
    // must come before the checks that look into mapInfo_, regions_ and contents_.
    PackCheck Run() {
        try {
            pack_ = Pack::Load(dir_);
        } catch (const std::exception& e) {
            std::string what = e.what();
            // 12 is the length of the prefix that Fail puts in front, which would say nothing new
            // next to the file name.
            if (what.rfind("place pack: ", 0) == 0) what.erase(0, 12);
            Problem("manifest.json", what);
            // out_ is a member, so it would be copied without the explicit move.
            return std::move(out_);
        }
        served_ = pack_.ServedFiles();
        ReadConfigs();
        CheckManifestIds();
        // A configuration that could not be read was reported by ReadConfig, so the check that
        // belongs to it is simply left out.
        if (mapInfo_) CheckMapInfo();
        for (const auto& [name, regions] : regions_) CheckRegions(name, regions);
        if (contents_) CheckContents();
        CheckAnnotations();
        CheckWalks();
        CheckMaps();
        return std::move(out_);
    }

private:
    void Problem(const std::string& file, const std::string& what) { out_.problems.push_back(file + ": " + what); }

    // Neither at() can throw once the pack is loaded: Load requires all the names in kConfigNames
    // and checks that each id exists in contents. Calling this with another name would throw.
    std::string ConfigFile(const char* name) const {
        return pack_.contents.at(pack_.configContentIds.at(name)).file;
    }

    // T has to be given by the caller, while the reader's type is deduced. A failure is reported
    // here against the pack file's name, so an empty result needs no further message from the
    // caller.
    template <class T, class Read>
    std::optional<T> ReadConfig(const char* name, Read read) {
        const std::string file = ConfigFile(name);
        const auto text = ReadWhole(pack_.dir / file);
        if (!text) {
            Problem(file, "cannot be read");
            return std::nullopt;
        }
        auto parsed = read(*text);
        if (!parsed) {
            Problem(file, parsed.Error().Text());
            return std::nullopt;
        }
        return std::move(parsed).Value();
    }

    void ReadConfigs() {
        mapInfo_ = ReadConfig<Halvane::ConfigTool::MapInfo>("MapInfoConfig", Halvane::ReadMapInfoFile);
        contents_ = ReadConfig<Halvane::ConfigTool::ContentData>("ContentsConfig", Halvane::ReadContentsFile);
        // The parsed value is dropped: for this file only the reader's verdict counts, as no other
        // check refers to it.
        ReadConfig<Halvane::ConfigTool::DevicesConfigData>("DevicesConfig", Halvane::ReadDevicesFile);
        // Only region files that parsed are added, so regions_ holds between zero and two entries.
        for (const char* name : {"RegionDatas", "DebugRegionDatas"})
            if (auto r = ReadConfig<Halvane::MapRegionConfigDatas>(name, Halvane::ReadRegionFile))
                regions_.emplace_back(name, std::move(*r));
    }

    // The pack file a content path names, when the pack serves it; nothing for an address
    // the pack cannot answer for (another server, a file inside the app). `problem` is set
    // when the path should be the pack's and is not.
    std::optional<std::string> Resolve(const std::string& path, std::string& problem) const {
        // There are three outcomes: a file name, nothing with `problem` set, or nothing with
        // `problem` untouched for an address outside the pack. Callers test `problem` for text, so
        // it must be empty on entry. The id is compared exactly, and Load admits only lower-case
        // UUIDs as keys, so an upper-case id is not found.
        if (path.rfind(kContentId, 0) == 0) {
            const std::string id = path.substr(kContentId.size());
            const auto it = pack_.contents.find(id);
            if (it == pack_.contents.end()) {
                problem = "names the content id " + id + ", which manifest.json's contents do not hold";
                return std::nullopt;
            }
            return it->second.file;
        }
        if (path.rfind(kBase, 0) == 0) {
            // What follows the prefix is the manifest's relative name: "{{BASE}}/files/img/a.png"
            // is looked up as "img/a.png".
            const std::string file = path.substr(kBase.size());
            if (!served_.count(file)) {
                problem = "names " + path + ", which manifest.json does not serve (add it to \"files\")";
                return std::nullopt;
            }
            return file;
        }
        return std::nullopt;
    }

    // Load lets any annotation id through that is not empty and has no slash, so the stricter form
    // is checked here.
    void CheckManifestIds() {
        for (const auto& [id, annotation] : pack_.annotations)
            if (!records::Guid::IsCanonicalText(id)) Problem("manifest.json", "annotations." + id + ": an annotation id must be a lower-case UUID");
        out_.places = static_cast<int>(pack_.places.size());
    }

    // Compares in both directions: each mapInfo entry must have a place in the manifest, and the
    // loop at the end finds places that have no mapInfo entry. Needs mapInfo_ to be set.
    void CheckMapInfo() {
        const std::string file = ConfigFile("MapInfoConfig");
        for (const auto& [label, info] : mapInfo_->mapInfo) {
            const std::string key = "mapInfo." + label;
            if (info.Label != label) Problem(file, key + ".Label: '" + info.Label + "' differs from its key '" + label + "'");
            const auto place = pack_.places.find(label);
            if (place == pack_.places.end()) {
                Problem(file, key + ": manifest.json has no place '" + label +
                                  "' (the annotation and localization services would refuse its credentials)");
            } else {
                // Never the values: these are secrets.
                const std::pair<const char*, bool> same[] = {
                    {".APIKey: differs from manifest.json places.%.apiKey", info.APIKey == place->second.apiKey},
                    {".APISecret: differs from manifest.json places.%.apiSecret", info.APISecret == place->second.apiSecret},
                    {".CloudLocalizerAppID: differs from manifest.json places.%.appId",
                     info.CloudLocalizerAppID == place->second.appId},
                };
                // The label takes the place of the '%', so a wrong key for the place "hall" reads
                // "mapInfo.hall.APIKey: differs from manifest.json places.hall.apiKey".
                for (const auto& [text, equal] : same) {
                    if (equal) continue;
                    std::string line = key + text;
                    line.replace(line.find('%'), 1, label);
                    Problem(file, line);
                }
            }
            if (!records::Guid::IsCanonicalText(info.AraID)) {
                Problem(file, key + ".AraID: '" + info.AraID + "' is not a lower-case UUID");
                // A malformed id is reported once; looking it up as well would only add a second
                // line about the same value.
                continue;
            }
            // The annotation must exist and also belong to this very place, as two places could
            // otherwise name the same one unnoticed.
            const auto annotation = pack_.annotations.find(info.AraID);
            if (annotation == pack_.annotations.end())
                Problem(file, key + ".AraID: manifest.json's annotations have no " + info.AraID);
            else if (annotation->second.place != label)
                Problem(file, key + ".AraID: manifest.json gives " + info.AraID + " to the place '" +
                                  annotation->second.place + "'");
        }
        for (const auto& [label, place] : pack_.places)
            if (!mapInfo_->mapInfo.count(label))
                Problem("manifest.json", "places." + label + ": " + file + " has no mapInfo entry for it");
    }

    // Runs once for each region file that parsed. Labels are compared within one file only, so the
    // normal and the debug file may use the same ones.
    void CheckRegions(const char* name, const Halvane::MapRegionConfigDatas& regions) {
        const std::string file = ConfigFile(name);
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < regions.regionsConfig.size(); ++i) {
            const auto& r = regions.regionsConfig[i];
            const std::string key = "regionsConfig[" + std::to_string(i) + "]";
            if (r.Label.empty()) {
                Problem(file, key + ".Label: empty");
                continue;
            }
            // emplace leaves an existing entry alone, so repeats all point at the first use: with
            // the labels a, b, a, a, entries 2 and 3 both name entry 0.
            if (auto [it, fresh] = seen.emplace(r.Label, i); !fresh)
                Problem(file, key + ".Label: '" + r.Label + "' is also regionsConfig[" + std::to_string(it->second) + "]'s");
            // Skipped when the map file did not parse, or each region would be reported for a
            // fault that lies elsewhere.
            if (mapInfo_ && !mapInfo_->mapInfo.count(r.Label))
                Problem(file, key + ".Label: '" + r.Label + "' has no entry in " + ConfigFile("MapInfoConfig"));
            if (r.location) {
                const auto& at = *r.location;
                // Finiteness is tested explicitly because a comparison with NaN is false:
                // fabs(NaN) > 90 would let it pass. The limits themselves are valid, so 90 and
                // -180 are accepted.
                if (!std::isfinite(at.latitude) || std::fabs(at.latitude) > 90 || !std::isfinite(at.longitude) ||
                    std::fabs(at.longitude) > 180)
                    Problem(file, key + ".location: not a position (latitude within ±90°, longitude within ±180°)");
                // A location without a datum is accepted; only a name that ParseDatum does not
                // know is reported.
                if (at.datum && !Halvane::ParseDatum(*at.datum))
                    Problem(file, key + ".location.datum: '" + *at.datum + "' is none of WGS-84, GCJ-02, BD-09");
            }
            // Both pictures are optional, so an empty path is passed over without a message.
            for (const auto& [field, path] : {std::pair{"Image", &r.Image}, std::pair{"Image2", &r.Image2}}) {
                if (path->empty()) continue;
                CheckPicture(file, key + "." + field, *path);
            }
        }
    }

    // A path that does not resolve is reported for each key that uses it, but a file is decoded
    // only at its first use. A broken picture shared by two regions therefore appears once, under
    // the first key.
    void CheckPicture(const std::string& file, const std::string& key, const std::string& path) {
        std::string problem;
        const auto rel = Resolve(path, problem);
        if (!problem.empty()) Problem(file, key + ": " + problem);
        if (!rel) return;
        if (!checkedPictures_.insert(*rel).second) return;
        const auto bytes = ReadWhole(pack_.dir / *rel);
        // An unreadable file goes to the decoder as an empty span with a null pointer, so that a
        // single branch reports both cases.
        const auto* data = bytes ? reinterpret_cast<const std::uint8_t*>(bytes->data()) : nullptr;
        auto decoded = engine::DecodeImage(std::span<const std::uint8_t>(data, bytes ? bytes->size() : 0), *rel);
        if (!decoded) Problem(file, key + ": " + *rel + " is not a picture: " + decoded.error);
        // Counts distinct files tried, including those that failed to decode; bundles are counted
        // only when they load.
        ++out_.pictures;
    }

    // The bundle a content entry loads, read once per file.
    const engine::AssetBundle* Bundle(const std::string& file, const std::string& key, const std::string& path) {
        std::string problem;
        const auto rel = Resolve(path, problem);
        if (!problem.empty()) Problem(file, key + ": " + problem);
        if (!rel) return nullptr;
        // The outcome is cached even when loading failed, so a bad bundle is neither opened nor
        // reported again. The returned pointer belongs to bundles_ and must not outlive the
        // checker.
        auto it = bundles_.find(*rel);
        if (it == bundles_.end()) {
            auto loaded = engine::AssetBundle::LoadFromFile((pack_.dir / *rel).string());
            if (!loaded) Problem(file, key + ": " + *rel + ": " + loaded.error);
            else ++out_.bundles;
            it = bundles_.emplace(*rel, loaded.bundle).first;
        }
        return it->second.get();
    }

    // The entry's key must also be the name of an asset in each bundle it points to.
    void CheckContents() {
        const std::string file = ConfigFile("ContentsConfig");
        for (const auto& [name, item] : contents_->Contents) {
            const std::string key = "Contents." + name;
            std::set<std::string> urls;
            for (const auto& [platform, url] :
                 {std::pair{"Android", &item.Urls.Android}, std::pair{"IPhonePlayer", &item.Urls.IPhonePlayer}}) {
                if (url->empty()) {
                    Problem(file, key + ".Urls." + platform + ": empty");
                    continue;
                }
                // Both platforms may share one bundle; the second use of the same address is
                // skipped, so a missing asset is not listed twice.
                if (!urls.insert(*url).second) continue;
                const auto* bundle = Bundle(file, key + ".Urls." + platform, *url);
                // A null bundle needs no message here: either Bundle has reported it, or the
                // address is not the pack's to answer for.
                if (!bundle || bundle->Contains(name)) continue;
                std::string names;
                for (const auto& n : bundle->GetAllAssetNames()) names += (names.empty() ? "" : ", ") + n;
                Problem(file, key + ".Urls." + platform + ": the bundle holds no asset '" + name + "' (it holds: " +
                                  (names.empty() ? "none" : names) + ")");
            }
        }
    }

    void CheckAnnotations() {
        std::set<std::string> decoded;
        for (const auto& [id, entry] : pack_.annotations) {
            // Several ids may share one annotation file. It is decoded and counted once, and the
            // count includes files that then fail to read or decode.
            if (!decoded.insert(entry.file).second) continue;
            ++out_.annotations;
            const auto text = ReadWhole(pack_.dir / entry.file);
            if (!text) {
                Problem(entry.file, "cannot be read");
                continue;
            }
            auto tessel = Vistrel::Vasta::Tessel::TesselDecoder::Decode(*text);
            if (!tessel) {
                Problem(entry.file, tessel.Error().Text());
                continue;
            }
            const auto& set = *tessel.Value();
            for (std::size_t i = 0; i < set.AnnotationCount(); ++i) {
                const auto annotation = set.AnnotationAt(i);
                if (!annotation) continue;
                const auto fields = Halvane::VistrelAnnotationDataExtends::Read(*annotation);
                // What the viewer does not place (a relationship, say) needs no content.
                if (Halvane::AnnotationEntity::CannotPlace(fields)) continue;
                const auto name = Halvane::VistrelAnnotationDataExtends::Name(*annotation);
                const std::string key = "annotations[" + std::to_string(i) + "]";
                // Unnamed annotations and path nodes are not looked up as content, so they need no
                // entry.
                if (!name || Halvane::ParticlePathCreater::ParseNodeName(*name).isPathNode) continue;
                // Either source is enough: an entry in the contents configuration or one of the
                // built-in scene template names.
                const bool configured = contents_ && contents_->Contents.count(*name);
                const bool templated = std::find(Halvane::kSceneTemplateNames.begin(), Halvane::kSceneTemplateNames.end(),
                                                 *name) != Halvane::kSceneTemplateNames.end();
                if (!configured && !templated)
                    Problem(entry.file, key + " '" + *name + "': no entry in " + ConfigFile("ContentsConfig") +
                                            " Contents and no scene template of that name");
            }
        }
    }

    // Opens each recording under every place that lists it and compares the label in its header
    // with that place. A header without a label is accepted, and only recordings that open are
    // counted.
    void CheckWalks() {
        for (const auto& [label, place] : pack_.places) {
            for (const auto& rel : place.recordings) {
                auto reader = vistrel::RecordingReader::Open(pack_.dir / rel);
                if (!reader) {
                    Problem(rel, reader.Error());
                    continue;
                }
                ++out_.walks;
                const std::string& recorded = reader.Value()->header().label;
                if (!recorded.empty() && recorded != label)
                    Problem("manifest.json", "places." + label + ".recordings: " + rel + " was recorded at '" + recorded +
                                                 "', not at '" + label + "'");
            }
        }
    }

    // All places are handed over in one call, so a failure yields a single line and leaves the map
    // count at 0.
    void CheckMaps() {
        std::vector<std::string> labels;
        for (const auto& [label, place] : pack_.places) labels.push_back(label);
        auto maps = halvane_place::ReadPackMaps(pack_.dir, labels);
        if (!maps) {
            Problem("Places", maps.Error());
            return;
        }
        // One map per place, shared by its blocks.
        out_.maps += static_cast<int>(maps.Value().size());
    }

    fs::path dir_;
    Pack pack_;
    std::set<std::string> served_;
    std::optional<Halvane::ConfigTool::MapInfo> mapInfo_;
    std::optional<Halvane::ConfigTool::ContentData> contents_;
    // The names are pointers to string literals from ReadConfigs, so they stay valid without a
    // copy.
    std::vector<std::pair<const char*, Halvane::MapRegionConfigDatas>> regions_;
    std::set<std::string> checkedPictures_;
    std::map<std::string, std::shared_ptr<engine::AssetBundle>> bundles_;
    PackCheck out_;
};

}  // namespace

// A manifest that cannot be loaded comes back as a problem in the result, not as an exception.
// Each call builds its own Checker, so no cached files carry over.
PackCheck CheckPack(const std::filesystem::path& packDir) { return Checker(packDir).Run(); }

}  // namespace refcloud
