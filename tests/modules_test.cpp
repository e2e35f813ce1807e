// The window and terminal back ends are modules, loaded only when chosen.
#include <gtest/gtest.h>
#include <elf.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "tests/support/run.h"

using namespace velmora::testing;

namespace {

// The libraries the dynamic loader reports loading during one run.
std::string loadedby(const std::string& display) {
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"VELMORA_DISPLAY=" + display, "LD_DEBUG=files"};
    o.input = std::string("q");  // not from the literal: GCC 12 -O2 sees an overlap there (-Wrestrict)
    const runresult r = run(o);
    EXPECT_FALSE(r.timedout);
    return r.err;
}

// The modules a run loaded, as the loader reported them: each is loaded by
// its descriptor, so it is named /proc/self/fd/N.
int modulesloaded(const std::string& loaded) {
    int count = 0;
    for (std::size_t at = 0; (at = loaded.find("file=/proc/self/fd/", at)) != std::string::npos; at++)
        count += loaded.compare(loaded.find(';', at), 22, ";  generating link map") == 0;
    return count;
}

TEST(Modules, HeadlessLoadsNeitherSDLNorChafa) {
    const std::string loaded = loadedby("headless");
    ASSERT_NE(loaded.find("file="), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(loaded.find("libSDL2"), std::string::npos);
    EXPECT_EQ(loaded.find("libchafa"), std::string::npos);
    EXPECT_EQ(modulesloaded(loaded), 0) << loaded;
}

TEST(Modules, ChoosingABackEndLoadsItsModuleAndOnlyThat) {
#ifdef VELMORA_HAVE_TERMINAL
    // No terminal here, so it fails to open, but only after loading.
    const std::string terminal = loadedby("terminal");
    EXPECT_EQ(modulesloaded(terminal), 1) << terminal;
    EXPECT_EQ(terminal.find("libchafa"), std::string::npos);  // its pictures are its own
    EXPECT_EQ(terminal.find("libSDL2"), std::string::npos);
#endif
#ifdef VELMORA_HAVE_WINDOW
    const std::string window = loadedby("window");  // no DISPLAY: fails to open
    EXPECT_EQ(modulesloaded(window), 1) << window;
    EXPECT_NE(window.find("libSDL2"), std::string::npos);
    EXPECT_EQ(window.find("libchafa"), std::string::npos);
#endif
}

// An X display no server answers.
const std::string unanswereddisplay = "DISPLAY=:7393";

#ifdef VELMORA_HAVE_WINDOW
TEST(Modules, WithNoWindowSystemNamedTheWindowIsNotLoaded) {
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"VELMORA_FRAMES=out", "LD_DEBUG=files"};  // the clean environment names no window system
    o.input = std::string("q");
    const runresult r = run(o);
    EXPECT_EQ(r.status, 0);
    ASSERT_NE(r.err.find("file="), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(modulesloaded(r.err), 0) << r.err;
    EXPECT_EQ(r.err.find("libSDL2"), std::string::npos);
}

// A window system that is named but cannot be used is the reason given when
// nothing else can be drawn on: the reason the window itself gives.
TEST(Modules, ANamedWindowSystemThatCannotBeUsedIsTheReason) {
    const std::vector<std::vector<std::string>> namings = {
        {unanswereddisplay},
        {"WAYLAND_DISPLAY=velmora-no-compositor", "XDG_RUNTIME_DIR=" + scratchfolder()},
    };
    const std::string said = "And it looks like: ";
    for (const std::vector<std::string>& naming : namings) {
        runoptions o;
        o.args = {"HELLO"};
        o.cwd = folderwithletters();
        o.env = naming;
        o.env.push_back("VELMORA_DISPLAY=window");
        const runresult window = run(o);
        o.env.pop_back();
        const runresult chosen = run(o);
        EXPECT_EQ(window.status, 1) << naming[0];
        EXPECT_EQ(chosen.status, 1) << naming[0];
        const std::size_t start = window.out.find(said);
        ASSERT_NE(start, std::string::npos) << window.out;
        const std::string reason = window.out.substr(start, window.out.find('\n', start) - start);
        EXPECT_NE(chosen.out.find(reason + "; for scripts set VELMORA_DISPLAY=headless"), std::string::npos)
            << naming[0] << ": " << chosen.out << "\nnot: " << reason;
    }
}
#endif

// The bytes of a module's file that the loader maps: up to the end of its
// last loaded segment (the debugging sections and section headers follow).
off_t loadedbytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    ElfW(Ehdr) header;
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    off_t end = 0;
    for (int i = 0; i < header.e_phnum; i++) {
        ElfW(Phdr) segment;
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        file.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (segment.p_type == PT_LOAD) end = std::max(end, static_cast<off_t>(segment.p_offset + segment.p_filesz));
    }
    EXPECT_TRUE(file) << path;
    return end;
}

// A display's module, and the package that installs it.
struct displaymodule {
    const char* display;
    const char* module;
    const char* package;
};
[[maybe_unused]] const displaymodule windowmodule = {"window", "velmora-window.so", "velmora-window"};
[[maybe_unused]] const displaymodule terminalmodule = {"terminal", "velmora-terminal.so", "velmora"};

// A display asked for, and the choice made with none named (the window
// tried first where a window system is named, and headless here after it).
struct askedandchosen {
    runresult asked, chosen;
};

askedandchosen askandchoose(const std::string& program, const std::string& display) {
    runoptions o;
    o.program = program;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"VELMORA_DISPLAY=" + display};
    o.timeoutseconds = 20;
    askedandchosen r;
    r.asked = run(o);
    o.env = {unanswereddisplay, "VELMORA_FRAMES=out", "LD_DEBUG=files"};
    o.input = std::string("q");
    r.chosen = run(o);
    return r;
}

// Named as damaged, with its package to reinstall, when asked for; passed by
// in the choice (with no terminal here the frames are drawn headless).
void expectdamaged(const askedandchosen& r, const displaymodule& m, const std::string& module,
                   const std::string& which) {
    EXPECT_FALSE(r.asked.timedout) << which;
    EXPECT_EQ(r.asked.status, 1) << which;
    EXPECT_NE(r.asked.out.find(std::string("the ") + m.display + " module " + module + " is damaged ("),
              std::string::npos)
        << which << ": " << r.asked.out;
    EXPECT_NE(r.asked.out.find(std::string("): reinstall the ") + m.package + " package"), std::string::npos)
        << which << ": " << r.asked.out;
    EXPECT_EQ(r.chosen.status, 0) << which << ": " << r.chosen.out;
    EXPECT_EQ(r.chosen.out, "Text to rotate :HELLO\nPress a key...\n") << which;
}

// A module's file cut short is a display that cannot be used: named as
// damaged when asked for, passed by in the choice; never a crash.
TEST(Modules, ADamagedModuleIsNamedWhenAskedForAndPassedByOtherwise) {
    enum cut { empty, intheheader, halfwaythroughwhatisloaded, thelastloadedbyte, thelastbyte };
    const std::pair<displaymodule, cut> cases[] = {
#ifdef VELMORA_HAVE_WINDOW
        {windowmodule, empty},
        {windowmodule, intheheader},
        {windowmodule, halfwaythroughwhatisloaded},
        {windowmodule, thelastloadedbyte},
        {windowmodule, thelastbyte},  // part of the section headers
#endif
#ifdef VELMORA_HAVE_TERMINAL
        {terminalmodule, halfwaythroughwhatisloaded},
        {terminalmodule, thelastbyte},
#endif
    };
    for (const auto& [m, where] : cases) {
        const std::string program = programcopy();
        const std::string module = std::filesystem::path(program).parent_path() / m.module;
        const off_t loaded = loadedbytes(module), size = static_cast<off_t>(std::filesystem::file_size(module));
        const off_t lengths[] = {0, 20, loaded / 2, loaded - 1, size - 1};
        const off_t length = lengths[where];
        ASSERT_EQ(truncate(module.c_str(), length), 0);
        expectdamaged(askandchoose(program, m.display), m, module,
                      std::string(m.module) + " cut to " + std::to_string(length) + " bytes");
    }
}

#ifdef VELMORA_HAVE_WINDOW
// The window's package not installed: asked for, the window names it; the
// choice passes it by.
TEST(Modules, WithoutTheWindowModuleTheWindowNamesItsPackage) {
    const std::string program = programcopy();
    std::filesystem::remove(std::filesystem::path(program).parent_path() / "velmora-window.so");
    runoptions o;
    o.program = program;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"VELMORA_DISPLAY=window"};
    const runresult asked = run(o);
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.out.find("the window display is not installed ("), std::string::npos) << asked.out;
    EXPECT_NE(asked.out.find("): install the velmora-window package"), std::string::npos) << asked.out;

    o.env = {unanswereddisplay, "VELMORA_FRAMES=out"};
    o.input = std::string("q");
    const runresult chosen = run(o);
    EXPECT_EQ(chosen.status, 0);
    EXPECT_EQ(chosen.out, "Text to rotate :HELLO\nPress a key...\n");
    EXPECT_EQ(chosen.err, "");
}
#endif

// The program copied into `folder`, its modules into `modules` (beside it
// when empty); the folders made as needed, the path to the program given.
std::string programinto(const std::string& folder, const std::string& modules = "") {
    namespace fs = std::filesystem;
    const fs::path apart = fs::path(programapart()).parent_path();
    fs::create_directories(folder);
    fs::create_directories(modules.empty() ? folder : modules);
    for (const fs::directory_entry& e : fs::directory_iterator(apart)) {
        const bool module = e.path().extension() == ".so";
        fs::copy_file(e.path(), fs::path(module && !modules.empty() ? modules : folder) / e.path().filename());
    }
    return folder + "/velmora";
}

// Refused by name when asked for; passed by, never loaded, in the choice.
void expectrefused(const askedandchosen& r, const std::string& display, const std::string& why,
                   const std::string& which) {
    EXPECT_FALSE(r.asked.timedout) << which;
    EXPECT_EQ(r.asked.status, 1) << which;
    EXPECT_NE(r.asked.out.find("And it looks like: the " + display + " display cannot be used: " + why),
              std::string::npos)
        << which << ": " << r.asked.out;
    EXPECT_FALSE(r.chosen.timedout) << which;
    EXPECT_EQ(r.chosen.status, 0) << which;
    EXPECT_EQ(r.chosen.out, "Text to rotate :HELLO\nPress a key...\n") << which;
    // With no terminal here, only the window is tried.
    EXPECT_EQ(modulesloaded(r.chosen.err), display == "window" ? 0 : 1) << which;
}

const std::string unsafefolder = "; a module is loaded only from folders that no one but root and you can write";

// A module is loaded only where no one but root and the user running the
// program can change it: the module, its folders up to the program's, and
// the program's folder; above that a folder writable by others only where
// sticky (as the system's temporary folder is, which holds all these).
TEST(Modules, AModuleOthersCouldHaveWrittenIsNotLoaded) {
    namespace fs = std::filesystem;
    struct layout {
        const char* what;
        const char* display;
        std::string changed;  // the folder or file given `mode`, under the scratch folder
        unsigned mode;
        std::string said;     // why, after the scratch folder's path
        bool installed;       // the modules in the installed tree's folder, none beside the program
    };
    const std::string modules = std::string("tree/bin/" VELMORA_INSTALLED_MODULES);
    const layout cases[] = {
#ifdef VELMORA_HAVE_WINDOW
        {"the program in a sticky folder all can write", "window", "tree/bin", 01777,
         "/tree/bin is writable by others (mode 1777)", false},
        {"the program in a folder all can write", "window", "tree/bin", 0777,
         "/tree/bin is writable by others (mode 0777)", false},
        {"the program in a folder its group can write", "window", "tree/bin", 0775,
         "/tree/bin is writable by its group (mode 0775)", false},
        {"the module writable by others", "window", "tree/bin/velmora-window.so", 0646,
         "/tree/bin/velmora-window.so is writable by others (mode 0646)", false},
        {"the program's folder's parent all can write, not sticky", "window", "tree", 0777,
         "/tree is writable by others (mode 0777)", false},
        {"the installed tree's root all can write, sticky", "window", "tree", 01777,
         "/tree is writable by others (mode 1777)", true},
        {"the modules' folder of the installed tree all can write", "window", modules, 0777,
         "/" + modules + " is writable by others (mode 0777)", true},
#endif
#ifdef VELMORA_HAVE_TERMINAL
        {"the terminal module writable by its group", "terminal", "tree/bin/velmora-terminal.so", 0664,
         "/tree/bin/velmora-terminal.so is writable by its group (mode 0664)", false},
#endif
    };
    for (const layout& c : cases) {
        const std::string scratch = scratchfolder();
        const std::string program =
            programinto(scratch + "/tree/bin", c.installed ? scratch + "/" + modules : std::string());
        fs::permissions(scratch + "/" + c.changed, static_cast<fs::perms>(c.mode));
        const std::string said = fs::path(scratch + "/" + c.said).lexically_normal().string();
        expectrefused(askandchoose(program, c.display), c.display, said + unsafefolder, c.what);
        // The same tree made safe again loads its module.
        fs::permissions(scratch + "/" + c.changed, fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        fs::permissions(scratch + "/" + c.changed, fs::perms::sticky_bit, fs::perm_options::remove);
        const askedandchosen safe = askandchoose(program, c.display);
        EXPECT_EQ(safe.asked.out.find("cannot be used"), std::string::npos) << c.what << ": " << safe.asked.out;
        EXPECT_EQ(modulesloaded(safe.chosen.err), 1) << c.what;
    }
#ifdef VELMORA_HAVE_WINDOW
    // A sticky folder all can write above the program's own (which no one
    // else can move there) is taken, as /tmp is.
    const std::string scratch = scratchfolder();
    const std::string program = programinto(scratch + "/shared/bin");
    fs::permissions(scratch + "/shared", static_cast<fs::perms>(01777));
    const askedandchosen above = askandchoose(program, "window");
    EXPECT_EQ(above.asked.out.find("cannot be used"), std::string::npos) << above.asked.out;
    EXPECT_EQ(modulesloaded(above.chosen.err), 1);
#endif
}

#ifdef VELMORA_HAVE_WINDOW
// Another user's module, or folder, beside a program copied where that user
// can put them (the system's temporary folder, say).
TEST(Modules, AModuleOrFolderOfAnotherUserIsNotLoaded) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    namespace fs = std::filesystem;
    constexpr uid_t other = 65534;
    const passwd* user = getpwuid(other);
    const std::string owner = (user ? std::string(user->pw_name) + " (uid 65534)" : "uid 65534") +
                              ", not by root or the user running the program";
    const std::string modules = std::string("tree/bin/" VELMORA_INSTALLED_MODULES);
    struct layout {
        const char* what;
        std::string given;  // given to the other user, under the scratch folder
        bool installed;
    };
    const layout cases[] = {
        {"the module beside the program", "tree/bin/velmora-window.so", false},
        {"the program's folder", "tree/bin", false},
        {"a folder above the program's", "tree", false},
        {"the lib folder of the installed tree", "tree/lib", true},
    };
    for (const layout& c : cases) {
        const std::string scratch = scratchfolder();
        const std::string program =
            programinto(scratch + "/tree/bin", c.installed ? scratch + "/" + modules : std::string());
        ASSERT_EQ(lchown((scratch + "/" + c.given).c_str(), other, static_cast<gid_t>(-1)), 0) << c.given;
        const std::string said = fs::path(scratch + "/" + c.given).lexically_normal().string();
        expectrefused(askandchoose(program, "window"), "window", said + " is owned by " + owner + unsafefolder,
                      c.what);
    }
}
#endif

// What is not a module's file where one is looked for: the program never
// waits on a FIFO, and follows no link.
TEST(Modules, AFIFOFolderOrLinkAsTheModuleIsNamedAndNeverWaitedOn) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
    namespace fs = std::filesystem;
    const std::pair<const char*, const char*> kinds[] = {
        {"fifo", "a FIFO"}, {"folder", "a folder"}, {"link", "a symbolic link"}};
    for (const auto& [kind, said] : kinds) {
        const std::string program = programcopy();
        const std::string module = fs::path(program).parent_path() / "velmora-window.so";
        const std::string elsewhere = scratchfolder() + "/velmora-window.so";
        fs::rename(module, elsewhere);
        const std::string made = kind;
        if (made == "fifo") {
            ASSERT_EQ(mkfifo(module.c_str(), 0644), 0);
        } else if (made == "folder") {
            fs::create_directory(module);
        } else {
            fs::create_symlink(elsewhere, module);
        }
        expectrefused(askandchoose(program, "window"), "window", module + " is " + said + ", not a file", kind);
    }
}

// The program's own processor, from its ELF header.
uint16_t ownmachine() {
    std::ifstream file(VELMORA_BIN, std::ios::binary);
    ElfW(Ehdr) header;
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    return header.e_machine;
}

// A module of the right word size for another processor: the loader would
// say only "No such file or directory".
TEST(Modules, AModuleBuiltForAnotherMachineSaysSo) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
    const std::string program = programcopy();
    const std::string module = std::filesystem::path(program).parent_path() / "velmora-window.so";
    const uint16_t other = ownmachine() == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    {
        std::fstream file(module, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(offsetof(ElfW(Ehdr), e_machine));
        file.write(reinterpret_cast<const char*>(&other), sizeof other);
        ASSERT_TRUE(file) << module;
    }
    const askedandchosen r = askandchoose(program, "window");
    EXPECT_EQ(r.asked.status, 1);
    const std::string expected = "the window module " + module + " is built for another machine (" +
                                 (other == EM_AARCH64 ? "arm64" : "x86-64") + ", where this one is ";
    EXPECT_NE(r.asked.out.find(expected), std::string::npos) << r.asked.out;
    EXPECT_NE(r.asked.out.find("): reinstall the velmora-window package"), std::string::npos) << r.asked.out;
    EXPECT_EQ(r.asked.out.find("No such file"), std::string::npos) << r.asked.out;
    EXPECT_EQ(r.chosen.status, 0);
    EXPECT_EQ(modulesloaded(r.chosen.err), 0);
}

// Sets one value of the module's dynamic section, the entry tagged `tag`
// (its first), to `value` plus `by`; false when it has no such entry.
bool corruptdynamic(const std::string& path, int64_t tag, uint64_t by) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    ElfW(Ehdr) header;
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    for (int i = 0; file && i < header.e_phnum; i++) {
        ElfW(Phdr) segment;
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        file.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (segment.p_type != PT_DYNAMIC) continue;
        const uint64_t end = segment.p_offset + segment.p_filesz;
        for (uint64_t at = segment.p_offset; file && at < end; at += sizeof(ElfW(Dyn))) {
            ElfW(Dyn) entry;
            file.seekg(static_cast<std::streamoff>(at));
            file.read(reinterpret_cast<char*>(&entry), sizeof entry);
            if (entry.d_tag == DT_NULL) return false;
            if (entry.d_tag != tag) continue;
            entry.d_un.d_val += by;
            file.seekp(static_cast<std::streamoff>(at));
            file.write(reinterpret_cast<const char*>(&entry), sizeof entry);
            return static_cast<bool>(file);
        }
    }
    return false;
}

// A module whose file is whole but whose dynamic section holds one wrong
// value: the loader follows it (into unmapped memory, or garbage), which
// would end the program inside dlopen. It is a damaged module instead.
TEST(Modules, AModuleDamagedInsideIsNamedWhenAskedForAndPassedByOtherwise) {
    struct damage {
        displaymodule m;
        const char* what;
        int64_t tag;
    };
    const damage cases[] = {
#ifdef VELMORA_HAVE_WINDOW
        {windowmodule, "STRTAB", DT_STRTAB},     {windowmodule, "SYMTAB", DT_SYMTAB},
        {windowmodule, "GNU_HASH", DT_GNU_HASH}, {windowmodule, "NEEDED", DT_NEEDED},
        {windowmodule, "INIT_ARRAY", DT_INIT_ARRAY}, {windowmodule, "RELA", DT_RELA},
        {windowmodule, "JMPREL", DT_JMPREL},     {windowmodule, "VERSYM", DT_VERSYM},
#endif
#ifdef VELMORA_HAVE_TERMINAL
        {terminalmodule, "STRTAB", DT_STRTAB},   {terminalmodule, "INIT_ARRAY", DT_INIT_ARRAY},
#endif
    };
    for (const damage& d : cases) {
        const std::string program = programcopy();
        const std::string module = std::filesystem::path(program).parent_path() / d.m.module;
        const std::string which = std::string(d.m.module) + " with a wrong " + d.what;
        ASSERT_TRUE(corruptdynamic(module, d.tag, 0x40000000)) << which;
        expectdamaged(askandchoose(program, d.m.display), d.m, module, which);
    }
}

}  // namespace
