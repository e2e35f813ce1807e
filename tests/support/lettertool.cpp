#include "tests/support/lettertool.h"

#include <dirent.h>

#include <algorithm>

namespace velmora::testing {

runresult runletters(const std::vector<std::string>& args, const std::string& cwd) {
    runoptions o;
    o.program = VELMORA_LETTERS_BIN;
    o.args = args;
    o.cwd = cwd;
    o.closedinput = true;
    o.timeoutseconds = 300;
    return run(o);
}

std::vector<std::string> folderentries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string partialfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/partial-capitals.ttf"; }

std::string flatcapitalfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/flat-capital.ttf"; }

std::string overlappingfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/overlapping-contours.ttf"; }

std::string writebitmapfont(const std::string& folder) {
    std::string bdf =
        "STARTFONT 2.1\n"
        "FONT -velmora-blocks-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
        "SIZE 8 75 75\n"
        "FONTBOUNDINGBOX 8 8 0 0\n"
        "STARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\n"
        "CHARS 26\n";
    for (char c = 'A'; c <= 'Z'; c++) {
        bdf += std::string("STARTCHAR ") + c + "\nENCODING " + std::to_string(static_cast<int>(c)) +
               "\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n";
        for (int row = 0; row < 8; row++) bdf += row == 0 || row == 7 ? "FF\n" : "81\n";
        bdf += "ENDCHAR\n";
    }
    bdf += "ENDFONT\n";
    const std::string path = folder + "/blocks.bdf";
    writefile(path, bdf);
    return path;
}

}  // namespace velmora::testing
