// Action assets from their JSON definition (the form is in actions.h).
#include "input/actions.h"

#include <nlohmann/json.hpp>

namespace input {

namespace {

using nlohmann::json;

// Throws with the path of the offending element in front, for example "maps[0].actions[2].type",
// so an author can find it in a long definition. It does not return, which lets callers carry on
// without an else.
[[noreturn]] void Fail(const std::string& place, const std::string& what) {
    throw DefinitionError("input action definition: " + place + ": " + what);
}

// A null value counts as absent, so it gives an empty string for an optional key and an error for
// a required one. A required string that is present but empty is accepted here.
std::string Str(const json& obj, const char* key, const std::string& place, bool required) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        if (required) Fail(place + "." + key, "missing");
        return {};
    }
    if (!it->is_string()) Fail(place + "." + key, "not a string");
    return it->get<std::string>();
}

// An absent key means false. Unlike in Str, an explicit null is an error.
bool Flag(const json& obj, const char* key, const std::string& place) {
    const auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (!it->is_boolean()) Fail(place + "." + key, "not true or false");
    return it->get<bool>();
}

// Returns a reference into the parsed document, or to one shared empty list when the key is
// absent, so obj must outlive the result. An explicit null is an error.
const json& Array(const json& obj, const char* key, const std::string& place) {
    static const json empty = json::array();
    const auto it = obj.find(key);
    if (it == obj.end()) return empty;
    if (!it->is_array()) Fail(place + "." + key, "not a list");
    return *it;
}

}  // namespace

// Walks the document from the top down: maps, within each map its actions and then its bindings,
// and last the control schemes. Actions come before bindings because each binding is checked
// against the actions of its map. The first problem throws, and the partly built asset is freed
// with its unique_ptr. Keys that are not asked for are ignored.
std::unique_ptr<ActionAsset> ActionAsset::FromJson(std::string_view text) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw DefinitionError("input action definition: not JSON at byte " + std::to_string(e.byte) + ": " +
                              e.what());
    }
    if (!doc.is_object()) Fail("top level", "not an object");
    auto asset = std::unique_ptr<ActionAsset>(new ActionAsset);
    asset->name_ = Str(doc, "name", "top level", false);
    const json& maps = Array(doc, "maps", "top level");
    for (size_t mi = 0; mi < maps.size(); ++mi) {
        const std::string mp = "maps[" + std::to_string(mi) + "]";
        const json& jm = maps[mi];
        if (!jm.is_object()) Fail(mp, "not an object");
        auto map = std::make_unique<ActionMap>();
        // The back pointer stays valid because the asset lives on the heap, and returning it moves
        // only the unique_ptr.
        map->asset_ = asset.get();
        map->name_ = Str(jm, "name", mp, true);
        map->id_ = Str(jm, "id", mp, false);
        const json& actions = Array(jm, "actions", mp);
        for (size_t ai = 0; ai < actions.size(); ++ai) {
            const std::string ap = mp + ".actions[" + std::to_string(ai) + "]";
            const json& ja = actions[ai];
            if (!ja.is_object()) Fail(ap, "not an object");
            auto action = std::make_unique<Action>();
            action->map_ = map.get();
            action->name_ = Str(ja, "name", ap, true);
            action->id_ = Str(ja, "id", ap, false);
            // The action is not in the map yet, so only earlier ones can match. FindAction ignores
            // case and also compares ids, so "Jump" clashes with an earlier "jump" and with an
            // earlier action whose id is "Jump".
            if (map->FindAction(action->name_)) Fail(ap + ".name", "a second action \"" + action->name_ + "\"");
            const std::string type = Str(ja, "type", ap, true);
            // Type names are compared exactly, so "button" is refused.
            if (type == "Value") action->type_ = ActionType::Value;
            else if (type == "Button") action->type_ = ActionType::Button;
            else if (type == "PassThrough") action->type_ = ActionType::PassThrough;
            else Fail(ap + ".type", "unknown action type \"" + type + "\"");
            action->expectedControlType_ = Str(ja, "expectedControlType", ap, false);
            action->initialStateCheck_ = Flag(ja, "initialStateCheck", ap);
            map->actions_.push_back(std::move(action));
        }
        const json& bindings = Array(jm, "bindings", mp);
        // Tells whether a composite is open for parts. A composite opens it, its parts leave it
        // open, and a plain binding closes it, so parts must directly follow their composite or
        // one another. The flag starts afresh for each map.
        bool inComposite = false;
        for (size_t bi = 0; bi < bindings.size(); ++bi) {
            const std::string bp = mp + ".bindings[" + std::to_string(bi) + "]";
            const json& jb = bindings[bi];
            if (!jb.is_object()) Fail(bp, "not an object");
            Binding b;
            b.name = Str(jb, "name", bp, false);
            b.id = Str(jb, "id", bp, false);
            b.path = Str(jb, "path", bp, true);
            b.interactions = Str(jb, "interactions", bp, false);
            b.groups = Str(jb, "groups", bp, false);
            b.action = Str(jb, "action", bp, true);
            b.isComposite = Flag(jb, "isComposite", bp);
            b.isPartOfComposite = Flag(jb, "isPartOfComposite", bp);
            // The reference may be the action's name in any case or its exact id, but it must lie
            // in the same map.
            Action* action = map->FindAction(b.action);
            if (!action) Fail(bp + ".action", "no action \"" + b.action + "\" in map \"" + map->name_ + "\"");
            // An empty string means no interaction; the only other accepted value is exactly
            // "Tap".
            if (!b.interactions.empty() && b.interactions != "Tap")
                Fail(bp + ".interactions", "unknown interaction \"" + b.interactions + "\"");
            if (b.isComposite) {
                if (b.path != "Dpad" && b.path != "2DVector")
                    Fail(bp + ".path", "unknown composite \"" + b.path + "\"");
                inComposite = true;
            } else if (b.isPartOfComposite) {
                if (!inComposite) Fail(bp, "a composite part without a composite before it");
                if (b.name != "up" && b.name != "down" && b.name != "left" && b.name != "right")
                    Fail(bp + ".name", "unknown composite part \"" + b.name + "\"");
            } else {
                inComposite = false;
            }
            // The index is taken before the push, so it is the place the binding is about to get.
            // Parts are left out of the action's list: with a composite at 0, its parts at 1 to 4
            // and a plain binding at 5, all for one action, the action lists 0 and 5.
            if (!b.isPartOfComposite) action->bindings_.push_back(static_cast<int>(map->bindings_.size()));
            map->bindings_.push_back(std::move(b));
        }
        // Checked before the map joins the asset, since it would otherwise find itself. As with
        // actions, case is ignored and ids count too.
        if (asset->FindActionMap(map->name_)) Fail(mp + ".name", "a second map \"" + map->name_ + "\"");
        asset->maps_.push_back(std::move(map));
    }
    const json& schemes = Array(doc, "controlSchemes", "top level");
    for (size_t si = 0; si < schemes.size(); ++si) {
        const std::string sp = "controlSchemes[" + std::to_string(si) + "]";
        const json& js = schemes[si];
        if (!js.is_object()) Fail(sp, "not an object");
        ControlScheme s;
        s.name = Str(js, "name", sp, true);
        s.bindingGroup = Str(js, "bindingGroup", sp, false);
        // A scheme without a binding group uses its own name as the group.
        if (s.bindingGroup.empty()) s.bindingGroup = s.name;
        const json& devices = Array(js, "devices", sp);
        for (size_t di = 0; di < devices.size(); ++di) {
            const std::string dp = sp + ".devices[" + std::to_string(di) + "]";
            if (!devices[di].is_object()) Fail(dp, "not an object");
            // Braced initialisers are evaluated left to right, so a bad devicePath is reported
            // before a bad isOptional.
            s.deviceRequirements.push_back({Str(devices[di], "devicePath", dp, true), Flag(devices[di], "isOptional", dp)});
        }
        asset->schemes_.push_back(std::move(s));
    }
    return asset;
}

}  // namespace input
