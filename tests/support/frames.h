// frames.h: runs the program headless on scripted keys and reads back the
// frames it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

struct vertex {
    int64_t x, y;
    bool operator==(const vertex&) const = default;
};
using polygon = std::vector<vertex>;

struct frame {
    std::vector<polygon> polygons;  // from the SVG record, in fill order
    std::string svg, png;           // the files as written
};

// The polygons of an SVG frame, in order.
std::vector<polygon> svgpolygons(const std::string& svg);

struct session {
    int status = -1;
    std::string out;
    std::vector<frame> frames;  // frame-00000 (the prompt) onward
};

// Runs `velmora text` headless in a folder with the project's letters.dat,
// the keys on standard input, and collects every frame.
session runkeys(const std::string& text, const std::string& keys);

// How many PNG frames (frame-NNNNN.png) a folder holds now: a run writes
// each whole and in order, so this is how far it has come.
int framecount(const std::string& folder);

}  // namespace velmora::testing
