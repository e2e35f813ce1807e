/*
 * Recovers a headless run's results from the files it leaves in a scratch folder. runkeys starts
 * the program, waits for it to end, then reads the numbered frames in order and passes each SVG
 * through svgpolygons, so a test can check shapes as integers. framecount needs only the folder,
 * so it can be called while a run is still writing.
 */
#include "tests/support/frames.h"

#include <dirent.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>

#include "tests/support/run.h"

namespace velmora::testing {

// A points list of "12,-7 30,5" yields the vertices {12,-7} and {30,5}. Only elements with points
// as their first attribute match.
std::vector<polygon> svgpolygons(const std::string& svg) {
    static const std::regex element("<polygon points=\"([^\"]*)\"");
    static const std::regex pair("(-?[0-9]+),(-?[0-9]+)");
    std::vector<polygon> polygons;
    for (auto e = std::sregex_iterator(svg.begin(), svg.end(), element); e != std::sregex_iterator(); ++e) {
        const std::string points = (*e)[1];
        polygon p;
        for (auto v = std::sregex_iterator(points.begin(), points.end(), pair); v != std::sregex_iterator(); ++v)
            p.push_back({std::stoll((*v)[1]), std::stoll((*v)[2])});
        polygons.push_back(p);
    }
    return polygons;
}

session runkeys(const std::string& text, const std::string& keys) {
    const std::string dir = folderwithletters();
    const runresult r = run(headlessrun(dir, text, keys, dir + "/frames"));
    if (r.timedout) throw std::runtime_error("velmora did not end");
    session s;
    s.status = r.status;
    s.out = r.out;
    for (int n = 0;; n++) {
        char name[64];
        std::snprintf(name, sizeof name, "/frames/frame-%05d", n);
        struct stat st;
        // Numbering has no gaps, so the first missing SVG ends the collection.
        if (stat((dir + name + ".svg").c_str(), &st) != 0) break;
        frame f;
        f.svg = readfile(dir + name + ".svg");
        f.png = readfile(dir + name + ".png");
        f.polygons = svgpolygons(f.svg);
        s.frames.push_back(f);
    }
    return s;
}

int framecount(const std::string& folder) {
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // Both ends are tested: frame-00012.png adds one, frame-00012.svg nothing.
            n += name.rfind("frame-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png";
        }
        closedir(d);
    }
    return n;
}

}  // namespace velmora::testing
