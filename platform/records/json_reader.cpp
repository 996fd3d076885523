// The reading side of hv_records over simdjson. A text that parses whole is read from
// simdjson's DOM tree (TreeSlot); any other text is read by the On-Demand streaming
// walk (Slot), which says where it broke. Both offer each JSON value to the record
// templates as a ValueReader and give the same records and the same errors. The
// first failure is kept and everything after it is a no-op, so a read unwinds by
// returning, and the key path is collected on the way out.
#include <simdjson.h>

#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "records/reader.h"

namespace records {
namespace {

namespace od = simdjson::ondemand;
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

const char* TypeName(od::json_type t) {
    switch (t) {
        case od::json_type::array: return "an array";
        case od::json_type::object: return "an object";
        case od::json_type::number: return "a number";
        case od::json_type::string: return "a string";
        case od::json_type::boolean: return "a boolean";
        case od::json_type::null: return "null";
    }
    return "an unknown value";
}

std::string MalformedText(simdjson::error_code err) {
    switch (err) {
        case simdjson::EMPTY: return "malformed JSON: the text is empty";
        case simdjson::UTF8_ERROR: return "malformed JSON: the text is not valid UTF-8";
        case simdjson::UNCLOSED_STRING: return "malformed JSON: unclosed string";
        case simdjson::UNESCAPED_CHARS: return "malformed JSON: control character inside a string";
        case simdjson::STRING_ERROR: return "malformed JSON: invalid string escape";
        case simdjson::NUMBER_ERROR: return "malformed JSON: invalid number";
        case simdjson::NUMBER_OUT_OF_RANGE: return "number out of range";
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

// The bytes of a JSON string that starts at `raw` (just after its opening quote) when
// it holds no escape sequence: such a string needs no unescaping and is used in place.
// Stage 1 has checked that every string is closed, so the scan always stops at the
// closing quote at the latest.
std::optional<std::string_view> PlainString(const char* raw) {
    const char* p = raw;
    while (true) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') return std::string_view(raw, static_cast<size_t>(p - raw));
        if (c == '\\' || c < 0x20) return std::nullopt;
        ++p;
    }
}

// The key of a field, in place when it has no escapes.
simdjson::error_code FieldKey(od::field& field, std::string_view& key) {
    if (auto plain = PlainString(field.key().raw())) {
        key = *plain;
        return simdjson::SUCCESS;
    }
    return field.unescaped_key().get(key);
}

// Key comparison without a library call: keys are short.
inline bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Whether the key text starting at `raw` (just after its opening quote) is exactly
// `name` with no escapes. Reads at most name.size() + 1 bytes; the key is closed by a
// quote and the text is padded, so they are readable.
inline bool RawKeyIs(const char* raw, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (raw[i] != name[i]) return false;
    return raw[name.size()] == '"';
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

template <class V>
class Slot final : public ValueReader {
public:
    Slot(V& value, ReadState& state) : ValueReader(TokenOf(value), &state.failed), v_(value), s_(state) {}

    void ReadBool(bool& out) override {
        if (s_.failed) return;
        bool b = false;
        if (auto err = v_.get_bool().get(b)) return TypeError(err, od::json_type::boolean, "a boolean");
        out = b;
    }

    void ReadInt64(std::int64_t& out) override {
        if (s_.failed) return;
        std::int64_t i = 0;
        if (auto err = v_.get_int64().get(i)) {
            od::number_type kind;
            if (err == simdjson::INCORRECT_TYPE && v_.get_number_type().get(kind) == simdjson::SUCCESS) {
                if (kind == od::number_type::floating_point_number)
                    return s_.Fail("expected an integer, found a floating-point number");
                return s_.Fail("number out of range");
            }
            return TypeError(err, od::json_type::number, "an integer");
        }
        out = i;
    }

    void ReadDouble(double& out) override {
        if (s_.failed) return;
        double d = 0;
        if (auto err = v_.get_double().get(d)) return TypeError(err, od::json_type::number, "a number");
        out = d;
    }

    void ReadString(std::string& out) override {
        if (s_.failed) return;
        if (ConsumeNull()) {
            out.clear();
            return;
        }
        std::string_view sv;
        if (PeekPlainString(sv)) {
            out.assign(sv.data(), sv.size());
            return;
        }
        if (auto err = v_.get_string().get(sv)) return TypeError(err, od::json_type::string, "a string");
        out.assign(sv.data(), sv.size());
    }

    void ReadStringView(std::string_view& out) override {
        if (s_.failed) return;
        if (ConsumeNull()) {
            out = {};
            return;
        }
        if (PeekPlainString(out)) return;
        if (auto err = v_.get_string().get(out)) return TypeError(err, od::json_type::string, "a string");
    }

    void ReadGuid(Guid& out) override {
        if (s_.failed) return;
        // The usual 36-character form: parsed in place (hexadecimal digits and hyphens
        // hold no escape, and the closing quote is checked).
        if (token_ != nullptr && token_[0] == '"' && token_[37] == '"') {
            if (auto g = Guid::Parse(std::string_view(token_ + 1, 36))) {
                od::raw_json_string raw;
                if (v_.get_raw_json_string().get(raw) == simdjson::SUCCESS) {
                    out = *g;
                    return;
                }
            }
        }
        std::string_view sv;
        if (!PeekPlainString(sv))
            if (auto err = v_.get_string().get(sv)) return TypeError(err, od::json_type::string, "a GUID string");
        auto g = Guid::Parse(sv);
        if (!g) return s_.Fail("expected a GUID, found " + Quote(sv));
        out = *g;
    }

    void ReadAny(JsonValue& out) override;

    void ReadRecord(const RecordInfo& info, void* record) override {
        if (s_.failed || !Enter()) return;
        od::object obj;
        if (auto err = v_.get_object().get(obj)) {
            TypeError(err, od::json_type::object, "an object");
        } else {
            std::size_t hint = 0;
            for (auto item : obj) {
                // Used in place: copying the field out of its result costs a store-forward stall.
                if (auto err = item.error()) { s_.Fail(MalformedText(err)); break; }
                if (!Member(item.value_unsafe(), info, record, hint)) break;
            }
            if (!s_.failed && info.afterRead) info.afterRead(record);
        }
        --s_.depth;
    }

    void ReadObject(MemberVisitor& visitor) override {
        if (s_.failed || !Enter()) return;
        od::object obj;
        if (auto err = v_.get_object().get(obj)) {
            TypeError(err, od::json_type::object, "an object");
        } else {
            for (auto item : obj) {
                if (auto err = item.error()) { s_.Fail(MalformedText(err)); break; }
                od::field& field = item.value_unsafe();
                std::string_view key;
                if (auto err = FieldKey(field, key)) { s_.Fail(MalformedText(err)); break; }
                Slot<od::value> child(field.value(), s_);
                visitor.OnMember(key, child);
                if (s_.failed) {
                    s_.segments.emplace_back(key);
                    break;
                }
            }
        }
        --s_.depth;
    }

    void ReadArray(ElementVisitor& visitor) override {
        if (s_.failed || !Enter()) return;
        od::array arr;
        if (auto err = v_.get_array().get(arr)) {
            TypeError(err, od::json_type::array, "an array");
        } else {
            std::size_t index = 0;
            for (auto item : arr) {
                if (auto err = item.error()) { s_.Fail(MalformedText(err)); break; }
                Slot<od::value> child(item.value_unsafe(), s_);
                visitor.OnElement(child);
                if (s_.failed) {
                    s_.segments.push_back("[" + std::to_string(index) + "]");
                    break;
                }
                ++index;
            }
        }
        --s_.depth;
    }

    void ReadTagged(std::string_view tagKey, TaggedVisitor& visitor) override {
        if (s_.failed || !Enter()) return;
        od::object obj;
        if (auto err = v_.get_object().get(obj)) {
            TypeError(err, od::json_type::object, "an object");
            --s_.depth;
            return;
        }
        RecordTarget target;
        std::size_t hint = 0;
        // Fast path: the tag is the first key and a plain string. Then the object is
        // read in one pass, the tag member included.
        bool first = true;
        for (auto item : obj) {
            if (auto err = item.error()) { s_.Fail(MalformedText(err)); break; }
            od::field& field = item.value_unsafe();
            if (first) {
                first = false;
                if (!RawKeyIs(field.key().raw(), tagKey)) break;
                const std::string_view token = field.value().raw_json_token();
                if (token.empty() || token[0] != '"') break;
                auto tag = PlainString(token.data() + 1);
                if (!tag) break;
                target = visitor.Select(*this, tag, true);
                if (!target.info) break;
            }
            if (!Member(field, *target.info, target.record, hint)) break;
        }
        if (!target.info && !s_.failed) {
            // Second chance: find the tag anywhere (exact key first, else the first key
            // equal ignoring case), then read the object again from its start.
            if (auto err = obj.reset().error()) s_.Fail(MalformedText(err));
            std::optional<std::string> exact, loose;
            bool looseSeen = false, exactPresent = false, loosePresent = false;
            if (!s_.failed) {
                for (auto item : obj) {
                    if (auto err = item.error()) { s_.Fail(MalformedText(err)); break; }
                    od::field& field = item.value_unsafe();
                    std::string_view key;
                    if (auto err = FieldKey(field, key)) { s_.Fail(MalformedText(err)); break; }
                    const bool isExact = key == tagKey;
                    if (!isExact && (looseSeen || !detail::EqualsIgnoreCase(key, tagKey))) continue;
                    // Copied: the second pass may reuse the parser's string buffer.
                    std::string_view value;
                    std::optional<std::string> tag;
                    bool isNull = false;
                    if (field.value().get_string().get(value) == simdjson::SUCCESS) tag.emplace(value);
                    else if (field.value().is_null().get(isNull) != simdjson::SUCCESS) isNull = false;
                    if (isExact) {
                        exact = std::move(tag);
                        exactPresent = !isNull;
                        looseSeen = false;
                        break;
                    }
                    loose = std::move(tag);
                    loosePresent = !isNull;
                    looseSeen = true;
                }
            }
            if (!s_.failed)
                if (auto err = obj.reset().error()) s_.Fail(MalformedText(err));
            if (!s_.failed) {
                const std::optional<std::string>& tag = looseSeen ? loose : exact;
                std::optional<std::string_view> tagView;
                if (tag) tagView = *tag;
                target = visitor.Select(*this, tagView, looseSeen ? loosePresent : exactPresent);
            }
            if (target.info && !s_.failed) {
                for (auto item : obj) {
                    if (auto err = item.error()) { s_.Fail(MalformedText(err)); break; }
                    if (!Member(item.value_unsafe(), *target.info, target.record, hint)) break;
                }
            }
        }
        if (target.info && !s_.failed && target.info->afterRead) target.info->afterRead(target.record);
        --s_.depth;
    }

    void Fail(std::string_view message) override { s_.Fail(std::string(message)); }

    // Reads this value into a field of the kind `f` describes, at `at`.
    void ReadField(const FieldInfo& f, void* at) {
        switch (f.kind) {
            case FieldKind::Bool: return ReadBool(*static_cast<bool*>(at));
            case FieldKind::Int32: {
                std::int64_t v = 0;
                ReadInt64(v);
                if (s_.failed) return;
                if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                    return s_.Fail("number out of range for a 32-bit integer");
                *static_cast<std::int32_t*>(at) = static_cast<std::int32_t>(v);
                return;
            }
            case FieldKind::Int64: return ReadInt64(*static_cast<std::int64_t*>(at));
            case FieldKind::Float: {
                double d = 0;
                if (auto err = v_.get_double().get(d)) return TypeError(err, od::json_type::number, "a number");
                if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
                    return s_.Fail("number out of range for a 32-bit float");
                *static_cast<float*>(at) = static_cast<float>(d);
                return;
            }
            case FieldKind::Double: return ReadDouble(*static_cast<double*>(at));
            case FieldKind::String: return ReadString(*static_cast<std::string*>(at));
            case FieldKind::ShortText: {
                std::string_view text;
                ReadStringView(text);
                if (!s_.failed) static_cast<ShortString*>(at)->Assign(text);
                return;
            }
            case FieldKind::Guid: return ReadGuid(*static_cast<Guid*>(at));
            case FieldKind::Any: return ReadAny(*static_cast<JsonValue*>(at));
            case FieldKind::Record:
                if (ConsumeNull()) return f.record->reset(at);
                return ReadRecord(*f.record, at);
            case FieldKind::Custom: return f.custom(*this, at);
            case FieldKind::Skip: return;
        }
    }


protected:
    bool ConsumeNullToken() override {
        if (s_.failed) return false;
        bool isNull = false;
        if (v_.is_null().get(isNull) != simdjson::SUCCESS) return false;
        return isNull;
    }

private:
    static const char* TokenOf(V& value) {
        std::string_view token;
        if constexpr (std::is_same_v<V, od::document>) {
            if (value.raw_json_token().get(token) != simdjson::SUCCESS) return nullptr;
        } else {
            token = value.raw_json_token();
        }
        return token.empty() ? nullptr : token.data();
    }

    // One member of a record read by its table; false when the read failed.
    // The key is first compared in the text itself (exact names, from the hint on);
    // only a key that matches no field that way is unescaped and matched fully.
    bool Member(od::field& field, const RecordInfo& info, void* record, std::size_t& hint) {
        const char* raw = field.key().raw();
        const FieldInfo* f = nullptr;
        for (std::size_t k = 0, i = hint; k < info.count; ++k, ++i) {
            if (i >= info.count) i = 0;
            if (RawKeyIs(raw, info.fields[i].name)) {
                f = &info.fields[i];
                hint = i + 1;
                break;
            }
        }
        if (f == nullptr) {
            std::string_view key;
            if (auto err = FieldKey(field, key)) {
                s_.Fail(MalformedText(err));
                return false;
            }
            f = MatchField(info, key, hint);
        }
        if (f == nullptr || f->kind == FieldKind::Skip) return true;
        Slot<od::value> child(field.value(), s_);
        child.ReadField(*f, static_cast<char*>(record) + f->offset);
        if (s_.failed) {
            std::string_view key;
            if (FieldKey(field, key) == simdjson::SUCCESS) s_.segments.emplace_back(key);
            return false;
        }
        return true;
    }

    // When the value is a string without escapes: its bytes in place, and the value
    // consumed. Otherwise false and nothing consumed.
    bool PeekPlainString(std::string_view& out) {
        if (token_ == nullptr || token_[0] != '"') return false;
        auto plain = PlainString(token_ + 1);
        if (!plain) return false;
        od::raw_json_string raw;
        if (v_.get_raw_json_string().get(raw) != simdjson::SUCCESS) return false;
        out = *plain;
        return true;
    }

    bool Enter() {
        if (++s_.depth > kMaxDepth) {
            s_.Fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
            --s_.depth;
            return false;
        }
        return true;
    }

    void TypeError(simdjson::error_code err, od::json_type expected, const char* expectedName) {
        od::json_type found;
        if (err == simdjson::INCORRECT_TYPE && v_.type().get(found) == simdjson::SUCCESS) {
            if (found == expected)
                s_.Fail(std::string("malformed ") + TypeName(found));
            else
                s_.Fail(std::string("expected ") + expectedName + ", found " + TypeName(found));
            return;
        }
        s_.Fail(MalformedText(err));
    }

    V& v_;
    ReadState& s_;
};

template <class V>
void Slot<V>::ReadAny(JsonValue& out) {
    if (s_.failed) return;
    od::json_type t;
    if (auto err = v_.type().get(t)) return s_.Fail(MalformedText(err));
    switch (t) {
        case od::json_type::object: {
            if (!Enter()) return;
            od::object obj;
            if (auto err = v_.get_object().get(obj)) {
                TypeError(err, od::json_type::object, "an object");
                --s_.depth;
                return;
            }
            JsonValue::Object members;
            for (auto item : obj) {
                if (auto err = item.error()) { s_.Fail(MalformedText(err)); break; }
                od::field& field = item.value_unsafe();
                std::string_view key;
                if (auto err = FieldKey(field, key)) { s_.Fail(MalformedText(err)); break; }
                auto& member = members.emplace_back(JsonValue::Member{std::string(key), JsonValue()});
                Slot<od::value> child(field.value(), s_);
                child.ReadAny(member.value);
                if (s_.failed) {
                    s_.segments.emplace_back(key);
                    break;
                }
            }
            --s_.depth;
            if (s_.failed) return;
            DropDuplicateKeys(members);
            out = JsonValue(std::move(members));
            return;
        }
        case od::json_type::array: {
            if (!Enter()) return;
            od::array arr;
            if (auto err = v_.get_array().get(arr)) {
                TypeError(err, od::json_type::array, "an array");
                --s_.depth;
                return;
            }
            JsonValue::Array items;
            std::size_t index = 0;
            for (auto item : arr) {
                if (auto err = item.error()) { s_.Fail(MalformedText(err)); break; }
                Slot<od::value> child(item.value_unsafe(), s_);
                child.ReadAny(items.emplace_back());
                if (s_.failed) {
                    s_.segments.push_back("[" + std::to_string(index) + "]");
                    break;
                }
                ++index;
            }
            --s_.depth;
            if (s_.failed) return;
            out = JsonValue(std::move(items));
            return;
        }
        case od::json_type::number: {
            std::int64_t i = 0;
            if (v_.get_int64().get(i) == simdjson::SUCCESS) {
                out = JsonValue(i);
                return;
            }
            double d = 0;
            ReadDouble(d);
            out = JsonValue(d);
            return;
        }
        case od::json_type::string: {
            std::string text;
            ReadString(text);
            out = JsonValue(std::move(text));
            return;
        }
        case od::json_type::boolean: {
            bool b = false;
            ReadBool(b);
            out = JsonValue(b);
            return;
        }
        case od::json_type::null:
            ConsumeNull();
            out = JsonValue();
            return;
    }
}

// ---------------------------------------------------------------------------------
// The tree walk: the text parsed whole by simdjson's DOM parser (numbers converted and
// strings unescaped in one vectorised pass), then the tree read by the same tables and
// the same rules as Slot above, with the same messages. Tree reads values by their
// TypeInfo without a ValueReader; TreeSlot is the ValueReader over one value, for the
// root and for the types that template code reads (hooks, maps). The tree walk is
// only used on texts that parsed whole: malformed text is read by the streaming walk,
// which says where it broke (and reads past malformed values under unknown keys, as
// it always has).

// The parsed tree as simdjson lays it out (its documented tape format), read directly
// for speed: one 64-bit word per value with the type in the top byte; objects and
// arrays hold the index just past their closing word (and their size, up to 2^24 - 1)
// in the rest; numbers keep their value in the next word; strings point into the
// string buffer at a 32-bit length followed by the bytes (and a NUL).
class Tape {
public:
    explicit Tape(const dom::document& doc) : words_(doc.tape.get()), strings_(doc.string_buf.get()) {}

    // The root value.
    static constexpr std::size_t kRoot = 1;

    char Type(std::size_t i) const { return static_cast<char>(words_[i] >> 56); }
    bool IsNull(std::size_t i) const { return Type(i) == 'n'; }
    bool IsNumber(std::size_t i) const {
        const char t = Type(i);
        return t == 'd' || t == 'l' || t == 'u';
    }

    // The index of the value after the one at i.
    std::size_t After(std::size_t i) const {
        switch (Type(i)) {
            case '{':
            case '[': return static_cast<std::uint32_t>(words_[i]);
            case 'd':
            case 'l':
            case 'u': return i + 2;
            default: return i + 1;
        }
    }
    // For an object or array at i: the index of its closing word.
    std::size_t End(std::size_t i) const { return static_cast<std::uint32_t>(words_[i]) - 1; }
    // For an object or array at i: how many members or elements it has.
    std::size_t Size(std::size_t i) const {
        const std::size_t count = (words_[i] >> 32) & 0xFFFFFF;
        if (count < 0xFFFFFF) return count;
        const bool object = Type(i) == '{';
        std::size_t n = 0;
        for (std::size_t k = i + 1, end = End(i); k < end; k = After(object ? k + 1 : k)) ++n;
        return n;
    }

    std::string_view String(std::size_t i) const {
        const std::uint8_t* at = strings_ + (words_[i] & kPayload);
        std::uint32_t size;
        std::memcpy(&size, at, sizeof size);
        return {reinterpret_cast<const char*>(at + sizeof size), size};
    }
    std::int64_t Int64(std::size_t i) const { return Next<std::int64_t>(i); }
    // Any number as a double, as simdjson's get_double gives it (an integer converts
    // exactly rounded, as its text would parse).
    double Double(std::size_t i) const {
        switch (Type(i)) {
            case 'd': return Next<double>(i);
            case 'l': return static_cast<double>(Next<std::int64_t>(i));
            default: return static_cast<double>(Next<std::uint64_t>(i));
        }
    }

    const char* TypeName(std::size_t i) const {
        switch (Type(i)) {
            case '[': return "an array";
            case '{': return "an object";
            case 'd':
            case 'l':
            case 'u': return "a number";
            case '"': return "a string";
            case 't':
            case 'f': return "a boolean";
            case 'n': return "null";
        }
        return "an unknown value";
    }

private:
    static constexpr std::uint64_t kPayload = 0x00FFFFFFFFFFFFFFull;
    template <class T>
    T Next(std::size_t i) const {
        T value;
        std::memcpy(&value, &words_[i + 1], sizeof value);
        return value;
    }

    const std::uint64_t* words_;
    const std::uint8_t* strings_;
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
    Tree(const Tape& tape, ReadState& state) : t_(tape), s_(state) {}

    const Tape& GetTape() const { return t_; }
    ReadState& State() { return s_; }

    // The value under tagKey in the object at i: the first key equal to it, else the
    // first equal ignoring case; 0 when there is none.
    std::size_t FindTag(std::size_t i, std::string_view tagKey) const {
        std::size_t loose = 0;
        for (std::size_t k = i + 1, end = t_.End(i); k < end; k = t_.After(k + 1)) {
            const std::string_view key = t_.String(k);
            if (SameKey(key, tagKey)) return k + 1;
            if (loose == 0 && detail::EqualsIgnoreCase(key, tagKey)) loose = k + 1;
        }
        return loose;
    }

    // Reads the value at i into the value of type `t` at `at`, as Read<T> would: the
    // scalars here, the rest in Composite.
    [[gnu::always_inline]] void Value(const TypeInfo& t, std::size_t i, void* at) { Value(t_, t, i, at); }

    // The same over `tape` (a copy of the tree's, which callers keep in registers).
    [[gnu::always_inline]] void Value(const Tape& tape, const TypeInfo& t, std::size_t i, void* at) {
        switch (t.kind) {
            case TypeKind::Float: {
                if (!tape.IsNumber(i)) return TypeError(i, "a number");
                const double d = tape.Double(i);
                if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) [[unlikely]]
                    return Fail("number out of range for a 32-bit float");
                *static_cast<float*>(at) = static_cast<float>(d);
                return;
            }
            case TypeKind::Double: {
                if (!tape.IsNumber(i)) return TypeError(i, "a number");
                *static_cast<double*>(at) = tape.Double(i);
                return;
            }
            case TypeKind::ShortText: {
                if (tape.IsNull(i)) return static_cast<ShortString*>(at)->Assign({});
                if (tape.Type(i) != '"') return TypeError(i, "a string");
                static_cast<ShortString*>(at)->Assign(tape.String(i));
                return;
            }
            case TypeKind::Guid: {
                if (tape.Type(i) != '"') return TypeError(i, "a GUID string");
                const std::string_view text = tape.String(i);
                auto g = Guid::Parse(text);
                if (!g) [[unlikely]] return BadGuid(text);
                *static_cast<Guid*>(at) = *g;
                return;
            }
            case TypeKind::String: {
                auto& out = *static_cast<std::string*>(at);
                if (tape.IsNull(i)) return out.clear();
                if (tape.Type(i) != '"') return TypeError(i, "a string");
                const std::string_view text = tape.String(i);
                out.assign(text.data(), text.size());
                return;
            }
            case TypeKind::Bool: {
                const char type = tape.Type(i);
                if (type != 't' && type != 'f') return TypeError(i, "a boolean");
                *static_cast<bool*>(at) = type == 't';
                return;
            }
            case TypeKind::Record: {
                const RecordInfo& info = t.record();
                if (tape.IsNull(i)) return info.reset(at);
                return Record(info, i, at);
            }
            default: return Composite(t, i, at);
        }
    }

    // The object at i read by the record table, calling info.afterRead when done.
    void Record(const RecordInfo& info, std::size_t i, void* record) {
        if (s_.failed || !Enter()) return;
        if (t_.Type(i) != '{') {
            TypeError(i, "an object");
        } else {
            Members(info, i, record);
            if (!s_.failed && info.afterRead) info.afterRead(record);
        }
        --s_.depth;
    }

    // Every member of the object at i into the record's fields; unknown keys and
    // properties are skipped. Stops at the first failure, with the key on the path.
    [[gnu::flatten]] void Members(const RecordInfo& info, std::size_t i, void* record) {
        // Local copies, which stores into the record cannot touch: they stay in registers.
        const Tape tape = t_;
        ReadState& s = s_;
        std::size_t hint = 0;
        for (std::size_t k = i + 1, end = tape.End(i); k < end; k = tape.After(k + 1)) {
            const std::string_view key = tape.String(k);
            const FieldMatch match = FindField(info, key, hint);
            hint = match.hint;
            const FieldInfo* f = match.field;
            if (f == nullptr || f->kind == FieldKind::Skip) continue;
            Value(tape, *f->type, k + 1, static_cast<char*>(record) + f->offset);
            if (s.failed) [[unlikely]] {
                AtKey(key);
                return;
            }
        }
    }

    void ReadBoolAt(std::size_t i, bool& out) {
        const char type = t_.Type(i);
        if (type != 't' && type != 'f') return TypeError(i, "a boolean");
        out = type == 't';
    }

    void ReadInt64At(std::size_t i, std::int64_t& out) {
        switch (t_.Type(i)) {
            case 'l': out = t_.Int64(i); return;
            // Beyond the signed range (the streaming walk's get_int64 refuses these too).
            case 'u': return Fail("number out of range");
            // The tree holds a double only for a literal with a fraction or an exponent.
            case 'd': return Fail("expected an integer, found a floating-point number");
            default: return TypeError(i, "an integer");
        }
    }

    void ReadDoubleAt(std::size_t i, double& out) {
        if (!t_.IsNumber(i)) return TypeError(i, "a number");
        out = t_.Double(i);
    }

    void ReadStringAt(std::size_t i, std::string& out) {
        if (t_.IsNull(i)) return out.clear();
        if (t_.Type(i) != '"') return TypeError(i, "a string");
        const std::string_view text = t_.String(i);
        out.assign(text.data(), text.size());
    }

    void ReadStringViewAt(std::size_t i, std::string_view& out) {
        if (t_.IsNull(i)) {
            out = {};
            return;
        }
        if (t_.Type(i) != '"') return TypeError(i, "a string");
        out = t_.String(i);
    }

    void ReadGuidAt(std::size_t i, Guid& out) {
        if (t_.Type(i) != '"') return TypeError(i, "a GUID string");
        const std::string_view text = t_.String(i);
        auto g = Guid::Parse(text);
        if (!g) [[unlikely]] return BadGuid(text);
        out = *g;
    }

    void ReadAnyAt(std::size_t i, JsonValue& out);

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
    [[gnu::cold, gnu::noinline]] void TypeError(std::size_t i, const char* expectedName) {
        s_.Fail(std::string("expected ") + expectedName + ", found " + t_.TypeName(i));
    }
    [[gnu::cold, gnu::noinline]] void Fail(const char* message) { s_.Fail(message); }
    [[gnu::cold, gnu::noinline]] void UnknownTag(std::string_view message) { s_.Fail(std::string(message)); }
    [[gnu::cold, gnu::noinline]] void BadGuid(std::string_view text) { s_.Fail("expected a GUID, found " + Quote(text)); }
    [[gnu::cold, gnu::noinline]] void AtKey(std::string_view key) { s_.segments.emplace_back(key); }
    [[gnu::cold, gnu::noinline]] void AtIndex(std::size_t index) {
        s_.segments.push_back("[" + std::to_string(index) + "]");
    }

private:
    [[gnu::noinline]] void Composite(const TypeInfo& t, std::size_t i, void* at);
    void Vector(const TypeInfo& t, std::size_t i, void* at);
    void Tagged(const TypeInfo& t, std::size_t i, void* at);

    const Tape t_;
    ReadState& s_;
};

// What ValueReader::ConsumeNull peeks at: the tree has no text, so null values point
// at a null literal and every other value at bytes that are not one.
constexpr char kNullToken[] = "null";
constexpr char kOtherToken[] = "\0\0\0\0";

class TreeSlot final : public ValueReader {
public:
    TreeSlot(std::size_t index, const Tape& tape, ReadState& state)
        : ValueReader(tape.IsNull(index) ? kNullToken : kOtherToken, &state.failed), i_(index), tree_(tape, state) {}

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
        const Tape& t = tree_.GetTape();
        ReadState& s = tree_.State();
        if (t.Type(i_) != '{') {
            tree_.TypeError(i_, "an object");
        } else {
            for (std::size_t k = i_ + 1, end = t.End(i_); k < end; k = t.After(k + 1)) {
                TreeSlot child(k + 1, t, s);
                const std::string_view key = t.String(k);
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
        const Tape& t = tree_.GetTape();
        ReadState& s = tree_.State();
        if (t.Type(i_) != '[') {
            tree_.TypeError(i_, "an array");
        } else {
            visitor.Reserve(t.Size(i_));
            std::size_t index = 0;
            for (std::size_t k = i_ + 1, end = t.End(i_); k < end; k = t.After(k)) {
                TreeSlot child(k, t, s);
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
        const Tape& t = tree_.GetTape();
        ReadState& s = tree_.State();
        if (t.Type(i_) != '{') {
            tree_.TypeError(i_, "an object");
            --s.depth;
            return;
        }
        const std::size_t tagAt = tree_.FindTag(i_, tagKey);
        std::optional<std::string_view> tag;
        bool present = false;
        if (tagAt != 0) {
            if (t.Type(tagAt) == '"') tag = t.String(tagAt);
            present = !t.IsNull(tagAt);
        }
        const RecordTarget target = visitor.Select(*this, tag, present);
        if (target.info && !s.failed) {
            tree_.Members(*target.info, i_, target.record);
            if (!s.failed && target.info->afterRead) target.info->afterRead(target.record);
        }
        --s.depth;
    }

    void Fail(std::string_view message) override { tree_.State().Fail(std::string(message)); }

protected:
    bool ConsumeNullToken() override { return !Failed() && tree_.GetTape().IsNull(i_); }

private:
    std::size_t i_;
    Tree tree_;
};

void Tree::Composite(const TypeInfo& t, std::size_t i, void* at) {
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
            if (t_.IsNull(i)) return info.reset(at);
            return Record(info, i, at);
        }
        case TypeKind::Optional:
            if (t_.IsNull(i)) return t.clear(at);
            return Value(*t.element, i, t.add(at));
        case TypeKind::Vector: return Vector(t, i, at);
        case TypeKind::Tagged: return Tagged(t, i, at);
        case TypeKind::Other: {
            TreeSlot slot(i, t_, s_);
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

void Tree::Vector(const TypeInfo& t, std::size_t i, void* at) {
    t.clear(at);
    if (t_.IsNull(i)) return;
    if (!Enter()) return;
    if (t_.Type(i) != '[') {
        TypeError(i, "an array");
    } else {
        t.reserve(at, t_.Size(i));
        std::size_t index = 0;
        for (std::size_t k = i + 1, end = t_.End(i); k < end; k = t_.After(k)) {
            Value(*t.element, k, t.add(at));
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
void Tree::Tagged(const TypeInfo& t, std::size_t i, void* at) {
    if (t.clear && t_.IsNull(i)) return t.clear(at);
    if (!Enter()) return;
    if (t_.Type(i) != '{') {
        TypeError(i, "an object");
        --s_.depth;
        return;
    }
    const TagAlternative* chosen = nullptr;
    if (const std::size_t tagAt = FindTag(i, t.tagKey); tagAt != 0 && t_.Type(tagAt) == '"') {
        const std::string_view tag = t_.String(tagAt);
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

void Tree::ReadAnyAt(std::size_t i, JsonValue& out) {
    using Access = detail::JsonValueAccess;
    switch (t_.Type(i)) {
        case '{': {
            if (!Enter()) return;
            JsonValue::Object members;
            members.reserve(t_.Size(i));
            for (std::size_t k = i + 1, end = t_.End(i); k < end; k = t_.After(k + 1)) {
                const std::string_view key = t_.String(k);
                JsonValue::Member& item = members.emplace_back();
                item.key.assign(key.data(), key.size());
                ReadAnyAt(k + 1, item.value);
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
            items.reserve(t_.Size(i));
            std::size_t index = 0;
            for (std::size_t k = i + 1, end = t_.End(i); k < end; k = t_.After(k)) {
                ReadAnyAt(k, items.emplace_back());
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
        case 'l': Access::Emplace<std::int64_t>(out, t_.Int64(i)); return;
        case 'u':
        case 'd': Access::Emplace<double>(out, t_.Double(i)); return;
        case '"': {
            const std::string_view text = t_.String(i);
            Access::Emplace<std::string>(out, text.data(), text.size());
            return;
        }
        case 't': Access::Emplace<bool>(out, true); return;
        case 'f': Access::Emplace<bool>(out, false); return;
        default: Access::Emplace<std::nullptr_t>(out, nullptr); return;
    }
}

// Where the tree and the streaming walk would read a well-formed text differently, the
// text is left to the streaming walk, which is what reads have always done:
// - the number -0 (a minus and a zero where a value starts, with no fraction, exponent
//   or digit after them): the tree keeps it as the integer 0, while the streaming walk
//   reads it as the double -0.0;
// - numbers with a run of kLongDigits or more digits (a mantissa or an exponent, with
//   its leading zeros): the two parsers of simdjson 3.0 disagree on some of them (the
//   streaming one rejects exponents of more than 19 digits, and misreads some long
//   fractions of 0.), and only such numbers.
// Either may also stand inside a string: that only costs the faster read.
//
// The bytes are looked at 64 at a time for a minus before a zero, and for eight digits
// at a multiple of eight (which any run of kLongDigits covers); the few blocks with one
// are then looked at closely.
constexpr std::size_t kLongDigits = 19;

bool ValueStartsBefore(unsigned char c) { return c == ':' || c == ',' || c == '[' || c <= ' '; }
bool NumberGoesOn(unsigned char c) { return c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

class TreeMayDifferScan {
public:
    TreeMayDifferScan(const unsigned char* p, std::size_t n) : p_(p), n_(n) {}

    bool Run() const {
        std::size_t done = 0;
#if defined(__SSE2__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        const std::size_t blocks = n_ >= 66 ? (n_ - 66) / 64 + 1 : 0;  // each reads two bytes past itself
        if (avx2 ? Avx2(blocks) : Sse2(blocks)) return true;
        done = blocks * 64;
#endif
        for (std::size_t i = done; i < n_; ++i)
            if (NegativeZeroAt(i) || (i % 8 == 0 && LongRunAt(i))) return true;
        return false;
    }

private:
    bool NegativeZeroAt(std::size_t i) const {
        return i + 1 < n_ && p_[i] == '-' && p_[i + 1] == '0' && (i == 0 || ValueStartsBefore(p_[i - 1])) &&
               (i + 2 >= n_ || !NumberGoesOn(p_[i + 2]));
    }

    // Whether the digits around i (none when i is not one) make a long run.
    bool LongRunAt(std::size_t i) const {
        if (!IsDigit(p_[i])) return false;
        std::size_t from = i, to = i;
        while (from > 0 && IsDigit(p_[from - 1])) --from;
        while (to < n_ && IsDigit(p_[to])) ++to;
        return to - from >= kLongDigits;
    }

    // One marked block of 64 positions from `at`: `pairs` marks "-0" not followed by a
    // point, `lanes` the eight-digit lanes (one bit each, at the lane's first byte).
    bool Closely(std::size_t at, std::uint64_t pairs, std::uint64_t lanes) const {
        for (; pairs != 0; pairs &= pairs - 1)
            if (NegativeZeroAt(at + static_cast<std::size_t>(std::countr_zero(pairs)))) return true;
        for (; lanes != 0; lanes &= lanes - 1)
            if (LongRunAt(at + static_cast<std::size_t>(std::countr_zero(lanes)))) return true;
        return false;
    }

#if defined(__SSE2__)
    // Sixteen positions: "-0" not followed by a point, and eight-digit lanes (their
    // bytes all set).
    static void Marks16(const unsigned char* q, __m128i& pairs, __m128i& lanes) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
        pairs = _mm_andnot_si128(_mm_cmpeq_epi8(after, _mm_set1_epi8('.')),
                                 _mm_and_si128(_mm_cmpeq_epi8(at, _mm_set1_epi8('-')), _mm_cmpeq_epi8(next, _mm_set1_epi8('0'))));
        // Signed compares: bytes from 0x80 up are negative and no digit.
        const __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(at, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(at, _mm_set1_epi8('9' + 1)));
        const __m128i halves = _mm_cmpeq_epi32(digit, _mm_set1_epi8(-1));
        lanes = _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
    }

    bool Sse2(std::size_t blocks) const {
        for (std::size_t b = 0; b < blocks; ++b) {
            const unsigned char* q = p_ + 64 * b;
            __m128i pairs[4], lanes[4];
            for (int k = 0; k < 4; ++k) Marks16(q + 16 * k, pairs[k], lanes[k]);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(pairs[0], pairs[1]), _mm_or_si128(pairs[2], pairs[3])),
                                             _mm_or_si128(_mm_or_si128(lanes[0], lanes[1]), _mm_or_si128(lanes[2], lanes[3])));
            if (_mm_movemask_epi8(any) == 0) continue;
            std::uint64_t pairBits = 0, laneBits = 0;
            for (int k = 0; k < 4; ++k) {
                pairBits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(pairs[k]))) << (16 * k);
                laneBits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes[k]))) << (16 * k);
            }
            if (Closely(64 * b, pairBits, laneBits & 0x0101010101010101ull)) return true;
        }
        return false;
    }

    [[gnu::target("avx2")]] static void Marks32(const unsigned char* q, __m256i& pairs, __m256i& lanes) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
        pairs = _mm256_andnot_si256(_mm256_cmpeq_epi8(after, _mm256_set1_epi8('.')),
                                    _mm256_and_si256(_mm256_cmpeq_epi8(at, _mm256_set1_epi8('-')),
                                                     _mm256_cmpeq_epi8(next, _mm256_set1_epi8('0'))));
        const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(at, _mm256_set1_epi8('0' - 1)),
                                               _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), at));
        lanes = _mm256_cmpeq_epi64(digit, _mm256_set1_epi8(-1));
    }

    [[gnu::target("avx2")]] bool Avx2(std::size_t blocks) const {
        for (std::size_t b = 0; b < blocks; ++b) {
            const unsigned char* q = p_ + 64 * b;
            __m256i pairs0, lanes0, pairs1, lanes1;
            Marks32(q, pairs0, lanes0);
            Marks32(q + 32, pairs1, lanes1);
            const __m256i any = _mm256_or_si256(_mm256_or_si256(pairs0, pairs1), _mm256_or_si256(lanes0, lanes1));
            if (_mm256_testz_si256(any, any)) continue;
            const std::uint64_t pairBits = static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(pairs0))) |
                                           static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(pairs1))) << 32;
            const std::uint64_t laneBits = static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lanes0))) |
                                           static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lanes1))) << 32;
            if (Closely(64 * b, pairBits, laneBits & 0x0101010101010101ull)) return true;
        }
        return false;
    }
#endif

    const unsigned char* p_;
    std::size_t n_;
};

bool TreeMayDiffer(std::string_view text) {
    return TreeMayDifferScan(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Run();
}

// One set of parsers per thread, reused so that reading a large file again does not
// pay for fresh buffers (the tree parser keeps about fourteen bytes per byte of the
// largest text read, most of it never touched; the streaming one about six). Texts
// above kKeepParserBytes release the parsers afterwards, and padded copies above
// kKeepCopyBytes are released too (pass a std::string with spare capacity to avoid
// the copy). A read that starts while another is under way on the same thread (a
// hook reading nested text) gets its own parsers.
constexpr size_t kKeepParserBytes = 32u << 20;
constexpr size_t kKeepCopyBytes = 1u << 20;

struct ThreadParser {
    dom::parser tree;
    od::parser parser;
    std::vector<char> buffer;
    bool busy = false;
};

// The streaming walk over the padded text.
std::optional<Error> ReadStreaming(od::parser& parser, const char* data, size_t size, size_t capacity,
                                   detail::ReadFn fn, void* target) {
    od::document doc;
    if (auto err = parser.iterate(data, size, capacity).get(doc)) return Error{MalformedText(err), {}};

    ReadState state;
    Slot<od::document> root(doc, state);
    fn(root, target);
    // A location inside the text after the root value means there is more.
    if (!state.failed && doc.current_location().error() == simdjson::SUCCESS)
        state.Fail("malformed JSON: unexpected content after the value");
    if (state.failed) return Error{state.message, state.Path()};
    return std::nullopt;
}

// The tree walk, when the padded text parses whole into an object or an array and
// TreeMayDiffer finds nothing; nothing (and target untouched) otherwise.
std::optional<std::optional<Error>> ReadTree(dom::parser& parser, const char* data, size_t size, detail::ReadFn fn,
                                             void* target) {
    dom::element root;
    if (parser.parse(data, size, false).get(root)) return std::nullopt;
    const Tape tape(parser.doc);
    // A lone scalar is left to the streaming walk too: it reads those at the root in
    // its own way (null or a number followed by spaces, for instance).
    const char rootType = tape.Type(Tape::kRoot);
    if (rootType != '{' && rootType != '[') return std::nullopt;
    if (TreeMayDiffer(std::string_view(data, size))) return std::nullopt;
    ReadState state;
    TreeSlot slot(Tape::kRoot, tape, state);
    fn(slot, target);
    if (state.failed) return std::optional<Error>(Error{state.message, state.Path()});
    return std::optional<Error>();
}

std::optional<Error> ReadWith(ThreadParser& tp, JsonText text, detail::ReadFn fn, void* target, bool streamingOnly) {
    tp.busy = true;
    struct Release {
        ThreadParser& tp;
        size_t size;
        ~Release() {
            tp.busy = false;
            if (tp.buffer.size() > kKeepCopyBytes) std::vector<char>().swap(tp.buffer);
            if (size > kKeepParserBytes) {
                tp.tree = dom::parser();
                tp.parser = od::parser();
            }
        }
    } release{tp, text.Text().size()};

    // In place when the caller's buffer has room for the padding (its bytes there are
    // never interpreted); otherwise a padded copy.
    const std::string_view json = text.Text();
    const char* data = json.data();
    size_t capacity = text.Capacity();
    if (capacity < json.size() + simdjson::SIMDJSON_PADDING) {
        const size_t needed = json.size() + simdjson::SIMDJSON_PADDING;
        if (tp.buffer.size() < needed) tp.buffer.resize(needed);
        if (!json.empty()) std::memcpy(tp.buffer.data(), json.data(), json.size());
        std::memset(tp.buffer.data() + json.size(), 0, simdjson::SIMDJSON_PADDING);
        data = tp.buffer.data();
        capacity = tp.buffer.size();
    }

    if (!streamingOnly)
        if (auto result = ReadTree(tp.tree, data, json.size(), fn, target)) return std::move(*result);
    return ReadStreaming(tp.parser, data, json.size(), capacity, fn, target);
}

std::optional<Error> ReadOnThread(JsonText json, detail::ReadFn fn, void* target, bool streamingOnly) {
    thread_local ThreadParser shared;
    if (!shared.busy) return ReadWith(shared, json, fn, target, streamingOnly);
    ThreadParser own;
    return ReadWith(own, json, fn, target, streamingOnly);
}

}  // namespace

std::optional<Error> detail::ReadText(JsonText json, ReadFn fn, void* target) {
    return ReadOnThread(json, fn, target, false);
}

std::optional<Error> detail::ReadTextStreaming(JsonText json, ReadFn fn, void* target) {
    return ReadOnThread(json, fn, target, true);
}

}  // namespace records
