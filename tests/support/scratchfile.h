// scratchfile.h: a letter shape file in memory, for the reader and loader tests.
#pragma once

#include <cstdio>
#include <string>

#include "shapes/file.h"

namespace velmora::testing {

// A scratch file holding `bytes`, open for reading at its start.
struct scratchfile {
    explicit scratchfile(const std::string& bytes) : stream(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        std::rewind(stream);
        input = {stream, false};
    }
    ~scratchfile() { std::fclose(stream); }
    scratchfile(const scratchfile&) = delete;
    scratchfile& operator=(const scratchfile&) = delete;
    long position() const { return std::ftell(stream); }

    std::FILE* stream;
    textfile input;
};

}  // namespace velmora::testing
