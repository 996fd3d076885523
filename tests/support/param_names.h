#pragma once
// Readable, stable names for table-driven parameterised tests whose cases carry no name of
// their own: the case's index (which keeps names unique) and its letters and digits.
//
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::Values(...),
//                            testsupport::NameFrom([](const Case& c) { return c.json; }));
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string CaseName(size_t index, std::string_view text) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (char ch : text) {
        if (name.size() >= 48) break;
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (gap) name += '_';
            name += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// A name generator from a function that gives the text of a case.
template <class TextOf> auto NameFrom(TextOf textOf) {
    return [textOf](const auto& info) { return CaseName(info.index, std::string_view(textOf(info.param))); };
}

}  // namespace testsupport
