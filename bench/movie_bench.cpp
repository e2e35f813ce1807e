// movie_bench.cpp: what VELMORA_MOVIE costs over a 10,000-key headless run
// of HELLO: the file's bytes and the time per frame for GIF and SVG, and the
// peak memory beside a run without the setting (target: under 20 MB more).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Turns all the way about y, x and z, zooming in and out, deepening and
// shifting: what someone showing the word does, 10,000 keys and "q".
std::string keys() {
    // One round is 5 + 31 + 31 + 31 + 21 = 119 keys, made of runs of the same key.
    std::string round = "iiiii" + std::string(31, 'b') + std::string(31, 'c') + std::string(31, 'z') +
                        "ooooo9999000011112222";
    // Only whole rounds are added while they fit: 84 of them make 9,996 keys, and a further one
    // would pass 10,000.
    std::string all;
    while (all.size() + round.size() <= 10000) all += round;
    // The four places left over are filled with "n", so the count is exactly 10,000 whatever the
    // length of a round; "q" then comes on top as key 10,001.
    all += std::string(10000 - all.size(), 'n');
    return all + "q";
}

// What one child left behind. A status of -1 means it never started, 128 plus the signal number
// that a signal ended it; bytes stays -1 when no movie was asked for or its file cannot be found.
struct outcome {
    int status = -1;
    double seconds = 0;
    long peakkilobytes = 0;
    long long bytes = -1;
};

outcome runonce(const std::string& folder, const std::string& keyfile, const std::string& movie) {
    outcome o;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, keyfile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The child changes folder before the program is loaded, so the bare movie name lands in this
    // folder and letters.dat is found there. A relative VELMORA_BIN would be looked up from this
    // folder too.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string display = "VELMORA_DISPLAY=headless", setting = "VELMORA_MOVIE=" + movie;
    // With an empty movie name the second entry is null and ends the list early, so the plain run
    // does not see VELMORA_MOVIE at all, not even as an empty setting.
    char* envp[] = {display.data(), movie.empty() ? nullptr : setting.data(), nullptr};
    char program[] = VELMORA_BIN, text[] = "HELLO";
    char* argv[] = {program, text, nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int failed = posix_spawn(&pid, program, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return o;
    int status;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.peakkilobytes = usage.ru_maxrss;
    struct stat st;
    // The size is taken only after the child has been waited for, when it can write no more to the
    // file.
    if (!movie.empty() && stat((folder + "/" + movie).c_str(), &st) == 0) o.bytes = st.st_size;
    return o;
}

// The fastest of three runs, and the largest peak.
outcome best(const std::string& folder, const std::string& keyfile, const std::string& movie) {
    outcome b;
    for (int i = 0; i < 3; i++) {
        const outcome o = runonce(folder, keyfile, movie);
        // One failed run ends the series and is handed back as it is, so the caller sees its
        // status instead of figures from the runs that worked.
        if (o.status != 0) return o;
        // The first run has to be taken unconditionally: b.seconds starts at 0, and no real time
        // would be below that.
        if (i == 0 || o.seconds < b.seconds) b.seconds = o.seconds;
        b.peakkilobytes = std::max(b.peakkilobytes, o.peakkilobytes);
        b.bytes = o.bytes;
        b.status = 0;
    }
    return b;
}

}  // namespace

int main() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/velmora-moviebench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string here = folder, keyfile = here + "/keys", letters = here + "/letters.dat";
    const std::string all = keys();
    FILE* k = std::fopen(keyfile.c_str(), "wb");
    std::fwrite(all.data(), 1, all.size(), k);
    std::fclose(k);
    std::system(("cp '" VELMORA_SOURCE_DIR "/letters.dat' '" + letters + "'").c_str());
    // That is 10,001 keys with "q", plus one: 10,002 frames. The heading takes 2 off again to
    // print the 10,000 keys before "q".
    const int frames = static_cast<int>(all.size()) + 1;  // one a key, and the last

    const outcome none = best(here, keyfile, "");
    std::printf("velmora HELLO, %d keys and q headless (fastest of 3) %6s %10s %12s %14s\n", frames - 2, "time",
                "peak", "file", "per frame");
    std::printf("  %-44s %8.2f s %7ld MB\n", "without VELMORA_MOVIE", none.seconds, none.peakkilobytes / 1024);
    // A failed plain run counts as a miss from the start, so the exit status is 1 even if both
    // movies work.
    int missed = none.status != 0;
    for (const char* movie : {"run.gif", "run.svg"}) {
        const outcome o = best(here, keyfile, movie);
        if (o.status != 0) {
            std::printf("  VELMORA_MOVIE=%-30s failed (status %d)\n", movie, o.status);
            missed++;
            continue;
        }
        // Dividing by 1024.0 keeps the fraction: 20,992 kB more is 20.5 MB and misses the target,
        // where whole-number division would have given 20.
        const double extramb = (o.peakkilobytes - none.peakkilobytes) / 1024.0;
        const bool met = extramb < 20;
        missed += !met;
        // The time per frame is only what the movie adds: a run 1 s slower than the plain one,
        // over 10,002 frames, prints as 100 us. Bytes per frame are rounded down by the integer
        // division.
        std::printf("  VELMORA_MOVIE=%-30s %8.2f s %7ld MB %9.1f MB %7lld B %5.0f us   peak +%.1f MB (target < 20 MB) %s\n",
                    movie, o.seconds, o.peakkilobytes / 1024, o.bytes / 1e6, o.bytes / frames,
                    (o.seconds - none.seconds) / frames * 1e6, extramb, met ? "met" : "MISSED");
    }
    std::system(("rm -rf '" + here + "'").c_str());
    return missed ? 1 : 0;
}
