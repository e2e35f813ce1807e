// compat.h: what the program takes from C++20's library and emscripten's
// libc++ (13) lacks, given to every file of the web build (-include).
//
// std::bit_cast is the compiler's own. std::from_chars for a double is
// musl's strtod, which rounds correctly as from_chars does, on a copy ended
// by a NUL; the program hands it only a short plain decimal (shapes/file.cpp),
// so the two read the same value.
#pragma once

#include <bit>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <version>

namespace std {

#ifndef __cpp_lib_bit_cast
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

inline from_chars_result from_chars(const char* first, const char* last, double& value, chars_format) {
    const std::string text(first, last);
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    value = read;
    return {first + (end - text.c_str()), errc{}};
}

}  // namespace std
