#pragma once
// A property a fuzz input broke: print it and abort so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#define HV_FUZZ_CHECK(cond, what)                                                      \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "fuzz property broken: %s (%s)\n", #cond, std::string(what).c_str()); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)
