// The reading side of hv_records over simdjson On-Demand. Each JSON value is offered
// to the record templates through Slot, a ValueReader over one simdjson value; the
// first failure is kept and everything after it is a no-op, so a read unwinds by
// returning, and the key path is collected on the way out.
#include <simdjson.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/reader.h"

namespace records {
namespace {

namespace od = simdjson::ondemand;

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
// the later value. Small objects are checked pairwise, large ones through an index.
void DropDuplicateKeys(JsonValue::Object& members) {
    const std::size_t n = members.size();
    if (n < 2) return;
    std::vector<bool> drop(n, false);
    bool any = false;
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t k = 0; k < i; ++k)
                if (!drop[k] && members[k].key == members[i].key) {
                    members[k].value = std::move(members[i].value);
                    drop[i] = any = true;
                    break;
                }
    } else {
        std::unordered_map<std::string_view, std::size_t> first;
        first.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto [it, added] = first.emplace(members[i].key, i);
            if (!added) {
                members[it->second].value = std::move(members[i].value);
                drop[i] = any = true;
            }
        }
    }
    if (!any) return;
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!drop[i]) {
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

// One parser per thread, reused so that reading a large file again does not pay for
// fresh buffers (the parser keeps about six bytes per byte of the largest text read).
// Texts above kKeepParserBytes release the parser afterwards, and padded copies above
// kKeepCopyBytes are released too (pass a std::string with spare capacity to avoid
// the copy). A read that starts while another is under way on the same thread (a
// hook reading nested text) gets its own parser.
constexpr size_t kKeepParserBytes = 32u << 20;
constexpr size_t kKeepCopyBytes = 1u << 20;

struct ThreadParser {
    od::parser parser;
    std::vector<char> buffer;
    bool busy = false;
};

std::optional<Error> ReadWith(ThreadParser& tp, JsonText text, detail::ReadFn fn, void* target) {
    tp.busy = true;
    struct Release {
        ThreadParser& tp;
        size_t size;
        ~Release() {
            tp.busy = false;
            if (tp.buffer.size() > kKeepCopyBytes) std::vector<char>().swap(tp.buffer);
            if (size > kKeepParserBytes) tp.parser = od::parser();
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

    od::document doc;
    if (auto err = tp.parser.iterate(data, json.size(), capacity).get(doc))
        return Error{MalformedText(err), {}};

    ReadState state;
    Slot<od::document> root(doc, state);
    fn(root, target);
    // A location inside the text after the root value means there is more.
    if (!state.failed && doc.current_location().error() == simdjson::SUCCESS)
        state.Fail("malformed JSON: unexpected content after the value");
    if (state.failed) return Error{state.message, state.Path()};
    return std::nullopt;
}

}  // namespace

std::optional<Error> detail::ReadText(JsonText json, ReadFn fn, void* target) {
    thread_local ThreadParser shared;
    if (!shared.busy) return ReadWith(shared, json, fn, target);
    ThreadParser own;
    return ReadWith(own, json, fn, target);
}

}  // namespace records
