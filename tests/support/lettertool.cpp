#include "tests/support/lettertool.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace velmora::testing {

const std::vector<std::string> testfonts = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf",
    "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
    "/usr/share/fonts/opentype/urw-base35/D050000L.otf",
    std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/variable-bars.ttf",
    std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/weight-250-thin.ttf",
};

namespace {

const char* fontconfigrules = R"(
  <match target="pattern">
    <test qual="all" name="family" compare="not_eq"><string>sans-serif</string></test>
    <test qual="all" name="family" compare="not_eq"><string>serif</string></test>
    <edit name="family" mode="append_last"><string>sans-serif</string></edit>
  </match>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>sans</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign"><times><name>matrix</name>
      <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix></times></edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
)";

}  // namespace

std::string testfontconfig() {
    static const std::string setting = [] {
        const std::string folder = scratchfolder();
        const std::string fonts = folder + "/fonts";
        std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + fonts + "</dir>\n  <cachedir>" +
                           folder + "/cache</cachedir>\n" + fontconfigrules + "</fontconfig>\n";
        writefile(folder + "/fonts.conf", conf);
        if (mkdir(fonts.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + fonts);
        for (const std::string& path : testfonts) {
            const std::string link = fonts + path.substr(path.rfind('/'));
            if (symlink(path.c_str(), link.c_str()) != 0) throw std::runtime_error("cannot link " + link);
        }
        return "FONTCONFIG_FILE=" + folder + "/fonts.conf";
    }();
    return setting;
}

runresult runletters(const std::vector<std::string>& args, const std::string& cwd) {
    runoptions o;
    o.env = {testfontconfig()};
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

std::string twofacesfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/two-faces.ttc"; }

std::string symbolmapfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/symbol-map.ttf"; }

std::string variablefont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/variable-bars.ttf"; }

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
