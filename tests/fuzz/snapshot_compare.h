// Compares two snapshots and stops with the first differing byte, named by its block, so that a
// fuzz target's report says where a round trip went wrong.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kzvfuzz {

// Stops with the first differing byte, named by its block.
inline void CheckSameSnapshot(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, const char *what)
{
    if (got == want)
        return;
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    std::string block = "header";
    for (size_t b = 14; b + 11 <= want.size() && b <= at;) {
        block = std::string(want.begin() + long(b), want.begin() + long(b + 3)) + "+" + std::to_string(at - b - 11);
        size_t length = 0;
        for (size_t i = b + 4; i < b + 10; ++i)
            length = length * 10 + size_t(want[i] - '0');
        b += 11 + length;
    }
    std::fprintf(stderr, "%s: byte %zu (%s): %d, want %d; sizes %zu, %zu\n", what, at, block.c_str(),
                 at < got.size() ? got[at] : -1, at < want.size() ? want[at] : -1, got.size(), want.size());
    std::abort();
}

} // namespace kzvfuzz
