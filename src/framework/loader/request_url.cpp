#include "framework/loader/request_url.h"

namespace KestFramework::Loader {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void Escape(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool NeverInUrl(unsigned char c) {
    switch (c) {
        case ' ': case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return true;
        default: return c < 0x20 || c == 0x7f;
    }
}

}  // namespace

std::string RequestUrl(std::string_view path) {
    if (path.starts_with('/') && path.find("://") == std::string_view::npos) {
        std::string out = "file://";
        out.reserve(out.size() + path.size());
        for (unsigned char c : path) {
            if (Unreserved(c) || c == '/') out += static_cast<char>(c);
            else Escape(out, c);
        }
        return out;
    }
    if (path.starts_with("file://")) {
        std::string out;
        out.reserve(path.size());
        for (unsigned char c : path) {
            if (NeverInUrl(c)) Escape(out, c);
            else out += static_cast<char>(c);
        }
        return out;
    }
    return std::string(path);
}

}  // namespace KestFramework::Loader
