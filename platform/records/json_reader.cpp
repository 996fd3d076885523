// The reading side of hv_records over simdjson. The text is parsed whole by simdjson's
// DOM parser, which checks all of it (a value under a key no record reads included);
// a text it refuses fails, with where it broke found by a second, slower pass. The
// parsed tree is then offered to the record templates through their tables, and as a
// ValueReader where template code reads (hooks, maps). The first failure is kept and
// everything after it is a no-op, so a read unwinds by returning, and the key path is
// collected on the way out.
#include <simdjson.h>

#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/reader.h"

namespace records {
namespace {

namespace dom = simdjson::dom;

struct ReadState {
    bool failed = false;
    std::string message;
    // Path segments from the failing value outwards ("key" or "[3]").
    std::vector<std::string> segments;
    int depth = 0;

    void Fail(std::string text) {
        if (failed) return;
        failed = true;
        message = std::move(text);
    }

    std::string Path() const {
        std::string path;
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            if (!path.empty() && (*it)[0] != '[') path += '.';
            path += *it;
        }
        return path;
    }
};

std::string MalformedText(simdjson::error_code err) {
    switch (err) {
        case simdjson::EMPTY: return "malformed JSON: the text is empty";
        case simdjson::UTF8_ERROR: return "malformed JSON: the text is not valid UTF-8";
        case simdjson::UNCLOSED_STRING: return "malformed JSON: unclosed string";
        case simdjson::UNESCAPED_CHARS: return "malformed JSON: control character inside a string";
        case simdjson::STRING_ERROR: return "malformed JSON: invalid string escape";
        case simdjson::NUMBER_ERROR: return "malformed JSON: invalid number";
        case simdjson::T_ATOM_ERROR:
        case simdjson::F_ATOM_ERROR:
        case simdjson::N_ATOM_ERROR: return "malformed JSON: invalid literal";
        case simdjson::TAPE_ERROR: return "malformed JSON: misplaced or missing comma, colon, bracket or brace";
        case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "malformed JSON: truncated array or object";
        case simdjson::DEPTH_ERROR: return "malformed JSON: nested too deeply";
        case simdjson::CAPACITY: return "malformed JSON: the text is too large";
        case simdjson::MEMALLOC: return "out of memory while reading JSON";
        default: return std::string("malformed JSON: ") + simdjson::error_message(err);
    }
}

std::string Quote(std::string_view text) {
    constexpr size_t kMax = 40;
    std::string out = "\"";
    out.append(text.substr(0, kMax));
    if (text.size() > kMax) out += "...";
    out += '"';
    return out;
}

// Key comparison without a library call: keys are short.
inline bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Keys of a free object stay unique: a repeated key keeps its first position and takes
// the later value. Small objects are checked pairwise (marks in a word), large ones
// through an index.
void DropDuplicateKeys(JsonValue::Object& members) {
    const std::size_t n = members.size();
    if (n < 2) return;
    std::uint32_t smallDrop = 0;
    std::vector<bool> drop;
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t k = 0; k < i; ++k)
                if (!(smallDrop >> k & 1u) && members[k].key == members[i].key) {
                    members[k].value = std::move(members[i].value);
                    smallDrop |= 1u << i;
                    break;
                }
        if (smallDrop == 0) return;
    } else {
        drop.assign(n, false);
        bool any = false;
        std::unordered_map<std::string_view, std::size_t> first;
        first.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto [it, added] = first.emplace(members[i].key, i);
            if (!added) {
                members[it->second].value = std::move(members[i].value);
                drop[i] = any = true;
            }
        }
        if (!any) return;
    }
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (n <= 16 ? !(smallDrop >> i & 1u) : !drop[i]) {
            if (w != i) members[w] = std::move(members[i]);
            ++w;
        }
    members.resize(w);
}

// The field of `info` that `key` names: exact first (starting at `hint`, the field
// after the previous match, since files mostly list keys in declaration order), then
// the first field equal ignoring case. Null when none matches.
const FieldInfo* MatchField(const RecordInfo& info, std::string_view key, std::size_t& hint) {
    const std::size_t n = info.count;
    for (std::size_t k = 0, i = hint; k < n; ++k, ++i) {
        if (i >= n) i = 0;
        const FieldInfo& f = info.fields[i];
        if (SameKey(f.name, key)) {
            hint = i + 1;
            return &f;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (detail::EqualsIgnoreCase(info.fields[i].name, key)) return &info.fields[i];
    return nullptr;
}

// ---------------------------------------------------------------------------------
// The tree walk: the text parsed whole by simdjson's DOM parser (numbers converted and
// strings unescaped in one vectorised pass), then the tree read by the record tables.
// Tree reads values by their TypeInfo without a ValueReader; TreeSlot is the
// ValueReader over one value, for the root and for the types that template code reads
// (hooks, maps).

// The parsed tree through simdjson's DOM API. Values are dom::element handles (a
// position in the parsed tree); the reads below are the API's, after the type has been
// checked, so none of them can fail.
using Element = dom::element;

class Dom {
public:
    // The letter of dom::element_type: '{', '[', '"', 'l', 'u', 'd', 't' (both booleans), 'n'.
    static char Type(Element v) { return static_cast<char>(v.type()); }
    static bool Bool(Element v) { return v.get_bool().value_unsafe(); }
    static bool IsNull(Element v) { return v.is_null(); }
    static bool IsNumber(Element v) {
        const char t = Type(v);
        return t == 'd' || t == 'l' || t == 'u';
    }
    static dom::object Object(Element v) { return v.get_object().value_unsafe(); }
    static dom::array Array(Element v) { return v.get_array().value_unsafe(); }
    static std::string_view String(Element v) { return v.get_string().value_unsafe(); }
    static std::int64_t Int64(Element v) { return v.get_int64().value_unsafe(); }
    // Any number as a double (an integer converts exactly rounded, as its text would parse).
    static double Double(Element v) { return v.get_double().value_unsafe(); }

    static const char* TypeName(Element v) {
        switch (Type(v)) {
            case '[': return "an array";
            case '{': return "an object";
            case 'd':
            case 'l':
            case 'u': return "a number";
            case '"': return "a string";
            case 't': return "a boolean";
            case 'n': return "null";
        }
        return "an unknown value";
    }
};

// A mask of the first `count` bytes (of eight) of a word loaded from memory.
constexpr std::uint64_t FirstBytes(std::size_t count) {
    if (count >= 8) return ~std::uint64_t{0};
    if (count == 0) return 0;
    if constexpr (std::endian::native == std::endian::little) return (std::uint64_t{1} << (8 * count)) - 1;
    return ~std::uint64_t{0} << (64 - 8 * count);
}

// For keys of 0..16 bytes: the masks of their bytes in the two words of FieldInfo::head.
struct KeyMasks {
    std::uint64_t word[17][2];
    constexpr KeyMasks() : word() {
        for (std::size_t n = 0; n <= 16; ++n) {
            word[n][0] = FirstBytes(n);
            word[n][1] = FirstBytes(n > 8 ? n - 8 : 0);
        }
    }
};
constexpr KeyMasks kKeyMasks;

// The field `key` names, as MatchField finds it (exact from the hint on, then ignoring
// case), and the hint for the next key. Keys mostly come in declaration order, so the
// field at the hint is tried first, its name compared a word at a time: the key's text
// lies in the tree's string buffer, which has room to read 16 bytes from any string's
// start.
struct FieldMatch {
    const FieldInfo* field;
    std::size_t hint;
};

[[gnu::noinline]] FieldMatch FindFieldFrom(const RecordInfo& info, std::string_view key, std::size_t hint) {
    const FieldInfo* f = MatchField(info, key, hint);
    return {f, hint};
}

[[gnu::always_inline]] inline FieldMatch FindField(const RecordInfo& info, std::string_view key, std::size_t hint) {
    const std::size_t size = key.size();
    if (hint < info.count && size <= 16) {
        const FieldInfo& f = info.fields[hint];
        const std::uint64_t* mask = kKeyMasks.word[size];
        std::uint64_t word[2];
        std::memcpy(word, key.data(), 16);
        if (f.name.size() == size && (((word[0] & mask[0]) ^ f.head[0]) | ((word[1] & mask[1]) ^ f.head[1])) == 0)
            return {&f, hint + 1};
    }
    return FindFieldFrom(info, key, hint);
}

class Tree {
public:
    explicit Tree(ReadState& state) : s_(state) {}

    ReadState& State() { return s_; }

    // The value under tagKey in the object i: the first key equal to it, else the first
    // equal ignoring case; nothing when there is none.
    static std::optional<Element> FindTag(Element i, std::string_view tagKey) {
        std::optional<Element> loose;
        for (const dom::key_value_pair member : Dom::Object(i)) {
            if (SameKey(member.key, tagKey)) return member.value;
            if (!loose && detail::EqualsIgnoreCase(member.key, tagKey)) loose = member.value;
        }
        return loose;
    }

    // Reads the value at i into the value of type `t` at `at`, as Read<T> would: the
    // scalars here, the rest in Composite.
    [[gnu::always_inline]] void Value(const TypeInfo& t, Element i, void* at) {
        switch (t.kind) {
            case TypeKind::Float: {
                if (!Dom::IsNumber(i)) return TypeError(i, "a number");
                const double d = Dom::Double(i);
                if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) [[unlikely]]
                    return Fail("number out of range for a 32-bit float");
                *static_cast<float*>(at) = static_cast<float>(d);
                return;
            }
            case TypeKind::Double: {
                if (!Dom::IsNumber(i)) return TypeError(i, "a number");
                *static_cast<double*>(at) = Dom::Double(i);
                return;
            }
            case TypeKind::ShortText: {
                if (Dom::IsNull(i)) return static_cast<ShortString*>(at)->Assign({});
                if (Dom::Type(i) != '"') return TypeError(i, "a string");
                static_cast<ShortString*>(at)->Assign(Dom::String(i));
                return;
            }
            case TypeKind::Guid: {
                if (Dom::Type(i) != '"') return TypeError(i, "a GUID string");
                const std::string_view text = Dom::String(i);
                auto g = Guid::Parse(text);
                if (!g) [[unlikely]] return BadGuid(text);
                *static_cast<Guid*>(at) = *g;
                return;
            }
            case TypeKind::String: {
                auto& out = *static_cast<std::string*>(at);
                if (Dom::IsNull(i)) return out.clear();
                if (Dom::Type(i) != '"') return TypeError(i, "a string");
                const std::string_view text = Dom::String(i);
                out.assign(text.data(), text.size());
                return;
            }
            case TypeKind::Bool: {
                if (Dom::Type(i) != 't') return TypeError(i, "a boolean");
                *static_cast<bool*>(at) = Dom::Bool(i);
                return;
            }
            case TypeKind::Record: {
                const RecordInfo& info = t.record();
                if (Dom::IsNull(i)) return info.reset(at);
                return Record(info, i, at);
            }
            default: return Composite(t, i, at);
        }
    }

    // The object at i read by the record table, calling info.afterRead when done.
    void Record(const RecordInfo& info, Element i, void* record) {
        if (s_.failed || !Enter()) return;
        if (Dom::Type(i) != '{') {
            TypeError(i, "an object");
        } else {
            Members(info, i, record);
            if (!s_.failed && info.afterRead) info.afterRead(record);
        }
        --s_.depth;
    }

    // Every member of the object at i into the record's fields; unknown keys and
    // properties are skipped. Stops at the first failure, with the key on the path.
    [[gnu::flatten]] void Members(const RecordInfo& info, Element i, void* record) {
        // A local reference, which stores into the record cannot touch: it stays in a register.
        ReadState& s = s_;
        std::size_t hint = 0;
        for (const dom::key_value_pair member : Dom::Object(i)) {
            const std::string_view key = member.key;
            const FieldMatch match = FindField(info, key, hint);
            hint = match.hint;
            const FieldInfo* f = match.field;
            if (f == nullptr || f->kind == FieldKind::Skip) continue;
            Value(*f->type, member.value, static_cast<char*>(record) + f->offset);
            if (s.failed) [[unlikely]] {
                AtKey(key);
                return;
            }
        }
    }

    void ReadBoolAt(Element i, bool& out) {
        if (Dom::Type(i) != 't') return TypeError(i, "a boolean");
        out = Dom::Bool(i);
    }

    void ReadInt64At(Element i, std::int64_t& out) {
        switch (Dom::Type(i)) {
            case 'l': out = Dom::Int64(i); return;
            // Beyond the signed range.
            case 'u': return Fail("number out of range");
            // The tree holds a double only for a literal with a fraction or an exponent.
            case 'd': return Fail("expected an integer, found a floating-point number");
            default: return TypeError(i, "an integer");
        }
    }

    void ReadDoubleAt(Element i, double& out) {
        if (!Dom::IsNumber(i)) return TypeError(i, "a number");
        out = Dom::Double(i);
    }

    void ReadStringAt(Element i, std::string& out) {
        if (Dom::IsNull(i)) return out.clear();
        if (Dom::Type(i) != '"') return TypeError(i, "a string");
        const std::string_view text = Dom::String(i);
        out.assign(text.data(), text.size());
    }

    void ReadStringViewAt(Element i, std::string_view& out) {
        if (Dom::IsNull(i)) {
            out = {};
            return;
        }
        if (Dom::Type(i) != '"') return TypeError(i, "a string");
        out = Dom::String(i);
    }

    void ReadGuidAt(Element i, Guid& out) {
        if (Dom::Type(i) != '"') return TypeError(i, "a GUID string");
        const std::string_view text = Dom::String(i);
        auto g = Guid::Parse(text);
        if (!g) [[unlikely]] return BadGuid(text);
        out = *g;
    }

    void ReadAnyAt(Element i, JsonValue& out);

    bool Enter() {
        if (++s_.depth > kMaxDepth) [[unlikely]] {
            TooDeep();
            return false;
        }
        return true;
    }

    // The failures, kept out of the paths that read.
    [[gnu::cold, gnu::noinline]] void TooDeep() {
        s_.Fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        --s_.depth;
    }
    [[gnu::cold, gnu::noinline]] void TypeError(Element i, const char* expectedName) {
        s_.Fail(std::string("expected ") + expectedName + ", found " + Dom::TypeName(i));
    }
    [[gnu::cold, gnu::noinline]] void Fail(const char* message) { s_.Fail(message); }
    [[gnu::cold, gnu::noinline]] void UnknownTag(std::string_view message) { s_.Fail(std::string(message)); }
    [[gnu::cold, gnu::noinline]] void BadGuid(std::string_view text) { s_.Fail("expected a GUID, found " + Quote(text)); }
    [[gnu::cold, gnu::noinline]] void AtKey(std::string_view key) { s_.segments.emplace_back(key); }
    [[gnu::cold, gnu::noinline]] void AtIndex(std::size_t index) {
        s_.segments.push_back("[" + std::to_string(index) + "]");
    }

private:
    [[gnu::noinline]] void Composite(const TypeInfo& t, Element i, void* at);
    void Vector(const TypeInfo& t, Element i, void* at);
    void Tagged(const TypeInfo& t, Element i, void* at);

    ReadState& s_;
};

class TreeSlot final : public ValueReader {
public:
    TreeSlot(Element value, ReadState& state) : ValueReader(Dom::IsNull(value), &state.failed), i_(value), tree_(state) {}

    void ReadBool(bool& out) override {
        if (!Failed()) tree_.ReadBoolAt(i_, out);
    }
    void ReadInt64(std::int64_t& out) override {
        if (!Failed()) tree_.ReadInt64At(i_, out);
    }
    void ReadDouble(double& out) override {
        if (!Failed()) tree_.ReadDoubleAt(i_, out);
    }
    void ReadString(std::string& out) override {
        if (!Failed()) tree_.ReadStringAt(i_, out);
    }
    void ReadStringView(std::string_view& out) override {
        if (!Failed()) tree_.ReadStringViewAt(i_, out);
    }
    void ReadGuid(Guid& out) override {
        if (!Failed()) tree_.ReadGuidAt(i_, out);
    }
    void ReadAny(JsonValue& out) override {
        if (!Failed()) tree_.ReadAnyAt(i_, out);
    }
    void ReadRecord(const RecordInfo& info, void* record) override { tree_.Record(info, i_, record); }

    void ReadObject(MemberVisitor& visitor) override {
        if (Failed() || !tree_.Enter()) return;
        ReadState& s = tree_.State();
        if (Dom::Type(i_) != '{') {
            tree_.TypeError(i_, "an object");
        } else {
            for (const dom::key_value_pair member : Dom::Object(i_)) {
                TreeSlot child(member.value, s);
                const std::string_view key = member.key;
                visitor.OnMember(key, child);
                if (s.failed) {
                    tree_.AtKey(key);
                    break;
                }
            }
        }
        --s.depth;
    }

    void ReadArray(ElementVisitor& visitor) override {
        if (Failed() || !tree_.Enter()) return;
        ReadState& s = tree_.State();
        if (Dom::Type(i_) != '[') {
            tree_.TypeError(i_, "an array");
        } else {
            const dom::array array = Dom::Array(i_);
            visitor.Reserve(array.size());
            std::size_t index = 0;
            for (const Element element : array) {
                TreeSlot child(element, s);
                visitor.OnElement(child);
                if (s.failed) {
                    tree_.AtIndex(index);
                    break;
                }
                ++index;
            }
        }
        --s.depth;
    }

    // The tag is found as FindTag finds it; then every member is read into the chosen
    // record, the tag's own included.
    void ReadTagged(std::string_view tagKey, TaggedVisitor& visitor) override {
        if (Failed() || !tree_.Enter()) return;
        ReadState& s = tree_.State();
        if (Dom::Type(i_) != '{') {
            tree_.TypeError(i_, "an object");
            --s.depth;
            return;
        }
        const std::optional<Element> tagAt = Tree::FindTag(i_, tagKey);
        std::optional<std::string_view> tag;
        bool present = false;
        if (tagAt) {
            if (Dom::Type(*tagAt) == '"') tag = Dom::String(*tagAt);
            present = !Dom::IsNull(*tagAt);
        }
        const RecordTarget target = visitor.Select(*this, tag, present);
        if (target.info && !s.failed) {
            tree_.Members(*target.info, i_, target.record);
            if (!s.failed && target.info->afterRead) target.info->afterRead(target.record);
        }
        --s.depth;
    }

    void Fail(std::string_view message) override { tree_.State().Fail(std::string(message)); }

private:
    Element i_;
    Tree tree_;
};

void Tree::Composite(const TypeInfo& t, Element i, void* at) {
    switch (t.kind) {
        case TypeKind::Int32: {
            std::int64_t v = 0;
            ReadInt64At(i, v);
            if (s_.failed) return;
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                return Fail("number out of range for a 32-bit integer");
            *static_cast<std::int32_t*>(at) = static_cast<std::int32_t>(v);
            return;
        }
        case TypeKind::Int64: return ReadInt64At(i, *static_cast<std::int64_t*>(at));
        case TypeKind::Any: return ReadAnyAt(i, *static_cast<JsonValue*>(at));
        case TypeKind::Record: {
            const RecordInfo& info = t.record();
            if (Dom::IsNull(i)) return info.reset(at);
            return Record(info, i, at);
        }
        case TypeKind::Optional:
            if (Dom::IsNull(i)) return t.clear(at);
            return Value(*t.element, i, t.add(at));
        case TypeKind::Vector: return Vector(t, i, at);
        case TypeKind::Tagged: return Tagged(t, i, at);
        case TypeKind::Other: {
            TreeSlot slot(i, s_);
            return t.read(slot, at);
        }
        // Read in Value.
        case TypeKind::Bool:
        case TypeKind::Float:
        case TypeKind::Double:
        case TypeKind::String:
        case TypeKind::ShortText:
        case TypeKind::Guid: return Value(t, i, at);
    }
}

void Tree::Vector(const TypeInfo& t, Element i, void* at) {
    t.clear(at);
    if (Dom::IsNull(i)) return;
    if (!Enter()) return;
    if (Dom::Type(i) != '[') {
        TypeError(i, "an array");
    } else {
        const dom::array array = Dom::Array(i);
        t.reserve(at, array.size());
        std::size_t index = 0;
        for (const Element element : array) {
            Value(*t.element, element, t.add(at));
            if (s_.failed) [[unlikely]] {
                AtIndex(index);
                break;
            }
            ++index;
        }
    }
    --s_.depth;
}

// The alternative whose tag the object's tag key holds (see FindTag), then every
// member into it; an unknown or absent tag fails with the alternatives' message.
void Tree::Tagged(const TypeInfo& t, Element i, void* at) {
    if (t.clear && Dom::IsNull(i)) return t.clear(at);
    if (!Enter()) return;
    if (Dom::Type(i) != '{') {
        TypeError(i, "an object");
        --s_.depth;
        return;
    }
    const TagAlternative* chosen = nullptr;
    if (const std::optional<Element> tagAt = FindTag(i, t.tagKey); tagAt && Dom::Type(*tagAt) == '"') {
        const std::string_view tag = Dom::String(*tagAt);
        for (std::size_t a = 0; a < t.alternativeCount; ++a)
            if (SameKey(t.alternatives[a].tag, tag)) {
                chosen = &t.alternatives[a];
                break;
            }
    }
    if (chosen == nullptr) {
        UnknownTag(t.unknownTag);
    } else {
        void* record = chosen->make(at);
        const RecordInfo& info = chosen->record();
        Members(info, i, record);
        if (!s_.failed && info.afterRead) info.afterRead(record);
    }
    --s_.depth;
}

}  // namespace

// Values are built in place: a free value (an annotation's properties, say) is mostly
// small objects of strings, and every temporary costs a visit of the variant.
struct detail::JsonValueAccess {
    template <class T, class... A>
    static T& Emplace(JsonValue& v, A&&... args) {
        return v.data_.template emplace<T>(std::forward<A>(args)...);
    }
};

namespace {

void Tree::ReadAnyAt(Element i, JsonValue& out) {
    using Access = detail::JsonValueAccess;
    switch (Dom::Type(i)) {
        case '{': {
            if (!Enter()) return;
            JsonValue::Object members;
            const dom::object object = Dom::Object(i);
            members.reserve(object.size());
            for (const dom::key_value_pair member : object) {
                const std::string_view key = member.key;
                JsonValue::Member& item = members.emplace_back();
                item.key.assign(key.data(), key.size());
                ReadAnyAt(member.value, item.value);
                if (s_.failed) [[unlikely]] {
                    AtKey(key);
                    break;
                }
            }
            --s_.depth;
            if (s_.failed) return;
            DropDuplicateKeys(members);
            Access::Emplace<JsonValue::Object>(out, std::move(members));
            return;
        }
        case '[': {
            if (!Enter()) return;
            JsonValue::Array items;
            const dom::array array = Dom::Array(i);
            items.reserve(array.size());
            std::size_t index = 0;
            for (const Element element : array) {
                ReadAnyAt(element, items.emplace_back());
                if (s_.failed) [[unlikely]] {
                    AtIndex(index);
                    break;
                }
                ++index;
            }
            --s_.depth;
            if (s_.failed) return;
            Access::Emplace<JsonValue::Array>(out, std::move(items));
            return;
        }
        case 'l': Access::Emplace<std::int64_t>(out, Dom::Int64(i)); return;
        case 'u':
        case 'd': Access::Emplace<double>(out, Dom::Double(i)); return;
        case '"': {
            const std::string_view text = Dom::String(i);
            Access::Emplace<std::string>(out, text.data(), text.size());
            return;
        }
        case 't': Access::Emplace<bool>(out, Dom::Bool(i)); return;
        default: Access::Emplace<std::nullptr_t>(out, nullptr); return;
    }
}


// ---------------------------------------------------------------------------------
// Where a text that the DOM parser refused breaks: a strict parser that reports its
// position reads it again, keeping the key path to the value it is in. Only failing
// texts pay for it.
class Locator final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return Scalar(); }
    bool boolean(bool) override { return Scalar(); }
    bool number_integer(number_integer_t) override { return Scalar(); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(); }
    bool number_float(number_float_t, const string_t& text) override {
        // An integer that does not fit 64 bits, which the DOM parser refuses.
        if (bigInteger_.empty() && text.find_first_of(".eE") == std::string::npos) bigInteger_ = Path() + " ";
        return Scalar();
    }
    bool string(string_t&) override { return Scalar(); }
    bool binary(binary_t&) override { return Scalar(); }
    bool start_object(std::size_t) override {
        Scalar();
        frames_.push_back(Frame{true, false, {}, 0});
        return true;
    }
    bool key(string_t& key) override {
        frames_.back().key = std::move(key);
        frames_.back().hasKey = true;
        return true;
    }
    bool end_object() override {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Scalar();
        frames_.push_back(Frame{false, false, {}, 0});
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        position_ = position;
        endOfInput_ = std::string_view(ex.what()).find("unexpected end of input") != std::string_view::npos;
        path_ = Path();
        return false;
    }

    // Reads `text`; true when it found a syntax error.
    bool Run(std::string_view text) {
        nlohmann::json::sax_parse(text.begin(), text.end(), this);
        return position_ != 0;
    }
    std::size_t Position() const { return position_; }
    bool EndOfInput() const { return endOfInput_; }
    const std::string& ErrorPath() const { return path_; }
    // The path of the first integer beyond 64 bits, followed by a space; empty when none.
    const std::string& BigInteger() const { return bigInteger_; }

private:
    struct Frame {
        bool object;
        bool hasKey;
        std::string key;        // the latest key of an object
        std::size_t count = 0;  // the values an array has started
    };

    bool Scalar() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().count;
        return true;
    }

    std::string Path() const {
        std::string path;
        for (const Frame& f : frames_) {
            if (f.object) {
                if (!f.hasKey) continue;
                if (!path.empty()) path += '.';
                path += f.key;
            } else if (f.count > 0) {
                path += "[" + std::to_string(f.count - 1) + "]";
            }
        }
        return path;
    }

    std::vector<Frame> frames_;
    std::size_t position_ = 0;
    bool endOfInput_ = false;
    std::string path_;
    std::string bigInteger_;
};

// The 1-based line and column (in characters) of the byte at `offset`.
void LineAndColumn(std::string_view text, std::size_t offset, Error& error) {
    offset = std::min(offset, text.size());
    std::size_t lineStart = 0, line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    std::size_t column = 1;
    for (std::size_t i = lineStart; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    error.line = line;
    error.column = column;
}

// The error for a text the DOM parser refused with `err`.
Error RefusedText(std::string_view text, simdjson::error_code err) {
    Error error{MalformedText(err), {}};
    if (err == simdjson::MEMALLOC || err == simdjson::CAPACITY) return error;
    Locator locator;
    if (locator.Run(text)) {
        // The strict parser counts the bytes it has read, the offending one included.
        const std::size_t position = locator.Position();
        LineAndColumn(text, position == 0 ? 0 : position - 1, error);
        error.path = locator.ErrorPath();
        if (locator.EndOfInput() && err == simdjson::TAPE_ERROR) error.message = "malformed JSON: the text ends too early";
        return error;
    }
    // Well-formed JSON that the DOM parser cannot hold.
    if (err == simdjson::NUMBER_ERROR && !locator.BigInteger().empty()) {
        error.message = "number out of range";
        error.path = locator.BigInteger().substr(0, locator.BigInteger().size() - 1);
    } else if (err == simdjson::DEPTH_ERROR) {
        error.message = "nested deeper than " + std::to_string(simdjson::DEFAULT_MAX_DEPTH) + " levels";
    }
    return error;
}

// One parser per thread, reused so that reading a large file again does not pay for
// fresh buffers (the parser keeps about fourteen bytes per byte of the largest text
// read, most of it never touched). A parser grown past kKeepParserBytes is kept while
// texts that large keep coming and released by the first smaller read, so a one-off
// large file does not hold its memory for the rest of the run. Padded copies above
// kKeepCopyBytes are released after each read (pass a std::string with spare capacity
// to avoid the copy). A read that starts while another is under way on the same
// thread (a hook reading nested text) gets its own parser.
constexpr size_t kKeepParserBytes = 32u << 20;
constexpr size_t kKeepCopyBytes = 1u << 20;

struct ThreadParser {
    dom::parser tree;
    std::vector<char> buffer;
    bool busy = false;
};

std::optional<Error> ReadWith(ThreadParser& tp, JsonText text, detail::ReadFn fn, void* target) {
    const std::string_view json = text.Text();
    if (tp.tree.capacity() > kKeepParserBytes && json.size() <= kKeepParserBytes) tp.tree = dom::parser();
    tp.busy = true;
    struct Release {
        ThreadParser& tp;
        ~Release() {
            tp.busy = false;
            if (tp.buffer.size() > kKeepCopyBytes) std::vector<char>().swap(tp.buffer);
        }
    } release{tp};

    // In place when the caller's buffer has room for the padding (its bytes there are
    // never interpreted); otherwise a padded copy.
    const char* data = json.data();
    if (text.Capacity() < json.size() + simdjson::SIMDJSON_PADDING) {
        const size_t needed = json.size() + simdjson::SIMDJSON_PADDING;
        if (tp.buffer.size() < needed) tp.buffer.resize(needed);
        if (!json.empty()) std::memcpy(tp.buffer.data(), json.data(), json.size());
        std::memset(tp.buffer.data() + json.size(), 0, simdjson::SIMDJSON_PADDING);
        data = tp.buffer.data();
    }

    dom::element root;
    if (auto err = tp.tree.parse(data, json.size(), false).get(root)) return RefusedText(json, err);
    ReadState state;
    TreeSlot slot(root, state);
    fn(slot, target);
    if (state.failed) return Error{state.message, state.Path()};
    return std::nullopt;
}

}  // namespace

bool IsUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::optional<Error> detail::ReadText(JsonText json, ReadFn fn, void* target) {
    thread_local ThreadParser shared;
    if (!shared.busy) return ReadWith(shared, json, fn, target);
    ThreadParser own;
    return ReadWith(own, json, fn, target);
}

}  // namespace records
