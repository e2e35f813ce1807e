// How long velmora-letters takes to make a whole face, and how much memory,
// each beside its target: fonts made to be absurd (a capital 300 times as
// tall as the others, or 45 times as wide, capitals of tens of thousands of
// points or of hundreds of contours, tests/fonts/) must be made in seconds
// and a few tens of MB, as real faces are.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct run {
    int status = -1;
    double seconds = 0;
    long peakkilobytes = 0;
};

// The tool on one font, its letters to /dev/null, nothing on the terminal.
run letters(const std::string& font) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = VELMORA_LETTERS_BIN;
    std::vector<char*> argv = {program.data(), const_cast<char*>(font.c_str()), nullptr};
    static char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path, nullptr};
    run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return r;
    int status;
    rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakkilobytes = usage.ru_maxrss;
    return r;
}

struct benchcase {
    const char* name;
    std::string font;
    double seconds;
    long megabytes;
};

}  // namespace

int main() {
    const std::string fonts = std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/";
    const benchcase cases[] = {
        {"Q 300 times as tall as the capitals", fonts + "tiny-capitals.ttf", 5, 40},
        {"Q 45 times as wide as the capitals", fonts + "huge-q.ttf", 5, 40},
        {"every capital of 8,000 points", fonts + "many-points-8000.ttf", 10, 40},
        {"every capital of 20,000 points", fonts + "many-points-20000.ttf", 10, 40},
        {"every capital with 900 holes", fonts + "many-holes.ttf", 10, 40},
        {"every capital of 1,600 pieces", fonts + "many-pieces.ttf", 10, 40},
        {"DejaVu Sans Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 10, 40},
        {"DejaVu Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 15, 40},
    };
    std::printf("velmora-letters, a whole face:            %12s %10s   targets\n", "time", "peak");
    int missed = 0;
    for (const benchcase& c : cases) {
        const run r = letters(c.font);
        const bool met = r.status == 0 && r.seconds <= c.seconds && r.peakkilobytes <= c.megabytes * 1024;
        if (!met) missed++;
        std::printf("  %-40s %10.2f s %7ld MB   %.0f s, %ld MB  %s%s\n", c.name, r.seconds, r.peakkilobytes / 1024,
                    c.seconds, c.megabytes, met ? "met" : "MISSED", r.status == 0 ? "" : " (failed)");
    }
    std::printf("\n%s\n", missed ? "Some targets were missed." : "Every target measured is met.");
    return missed ? 1 : 0;
}
