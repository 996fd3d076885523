/*
 * Gives a text without its markup tags in one pass over the characters, or unchanged when richText
 * is off.
 */
#include "uikit/rich_text.h"

#include <cctype>

namespace uikit {

std::string RichText::PlainText() const {
    if (!richText) return text_;
    std::string out;
    out.reserve(text_.size());
    size_t i = 0;
    while (i < text_.size()) {
        if (text_[i] == '<') {
            size_t j = i + 1;
            if (j < text_.size() && text_[j] == '/') ++j;
            const bool tagStart =
                j < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[j])) || text_[j] == '#');
            const size_t close = text_.find('>', j);
            const size_t nextOpen = text_.find('<', j);
            // A tag needs a '>' before the next '<'; otherwise the '<' is kept as text, so "a<b"
            // stays whole, as does "1 < 2", where a space follows.
            if (tagStart && close != std::string::npos && (nextOpen == std::string::npos || nextOpen > close)) {
                i = close + 1;
                continue;
            }
        }
        out.push_back(text_[i]);
        ++i;
    }
    return out;
}

}  // namespace uikit
