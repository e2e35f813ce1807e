/*
 * Gives tests their scratch folders, small file helpers and two ways to run a program. run() feeds
 * it through pipes, collects both outputs and waits for the end; startprogram() leaves it in the
 * background, to be watched by waitready() and ended by stopprocess(). Folders from
 * scratchfolder() are listed in `made` under `madelock`, and a GoogleTest listener removes or
 * reports them at the end. Both starters build the argument and environment arrays before fork().
 */
#include "tests/support/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::testing {

namespace {

// Every scratch folder this test program made, some from other threads.
std::mutex madelock;
std::vector<std::string> made;

// When the program ends: its folders go if every test passed, and stay,
// named, for a look at the files when one failed.
class sweeper : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::lock_guard<std::mutex> lock(madelock);
        if (made.empty()) return;
        if (!unit.Passed()) {
            std::string kept;
            for (const std::string& folder : made) kept += " " + folder;
            std::fprintf(stderr, "scratch folders kept:%s\n", kept.c_str());
            return;
        }
        for (const std::string& folder : made) {
            // Given an error code, remove_all() reports a failure there instead of throwing, so a
            // folder that cannot be removed does not keep the rest from going.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        made.clear();
    }
};

// Initialised before main(), which registers the listener in each test program linked with this
// code, without a call; GoogleTest then owns the object.
const bool sweeping = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new sweeper);
    return true;
}();

}  // namespace

std::set<std::string> filesin(const std::string& folder) {
    // A folder that cannot be opened gives an empty set, the same as an empty one.
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writefile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string scratchfolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp() replaces the six X in place, so afterwards
    // `pattern` is the folder's path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::lock_guard<std::mutex> lock(madelock);
    made.push_back(pattern);
    return pattern;
}

std::string folderwithletters() {
    std::string dir = scratchfolder();
    writefile(dir + "/letters.dat", readfile(std::string(VELMORA_SOURCE_DIR) + "/letters.dat"));
    return dir;
}

std::string programcopy() {
    namespace fs = std::filesystem;
    const fs::path program = VELMORA_BIN;
    const fs::path folder = scratchfolder();
    fs::copy_file(program, folder / program.filename());
    for (const fs::directory_entry& e : fs::directory_iterator(program.parent_path())) {
        const std::string name = e.path().filename().string();
        // The extension is the part from the last dot: "velmora-a.so" is copied beside the
        // program, "velmora-a.so.1" is not.
        if (name.rfind("velmora-", 0) == 0 && e.path().extension() == ".so") fs::copy_file(e.path(), folder / name);
    }
    return (folder / program.filename()).string();
}

std::string programapart() {
    // Copied on the first call; later callers share that one copy, so a change made to it is seen
    // by them too.
    static const std::string copy = programcopy();
    return copy;
}

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

bool waitready(pid_t* process, const std::function<bool()>& ready, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        // The exit is looked for first, so that something left behind by a dead program does not
        // count as ready. The child is reaped here, and -1 keeps stopprocess() from signalling an
        // id that is no longer its own.
        if (waitpid(*process, nullptr, WNOHANG) == *process) {
            *process = -1;
            return false;
        }
        if (ready()) return true;
        pause(0.05);
    }
    // The time is up but the process still runs and keeps its id in *process: the caller has to
    // stop it.
    return false;
}

void stopprocess(pid_t* process, int signal) {
    const pid_t pid = *process;
    *process = -1;
    if (pid <= 0) return;
    kill(pid, signal);
    // 100 rounds of 0.05 seconds give the program about 5 seconds to end by itself before SIGKILL,
    // which it cannot catch.
    for (int i = 0; i < 100; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        pause(0.05);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// All is made before the fork: the child of a process with threads may
// only call what allocates nothing.
pid_t startprogram(std::vector<std::string> args, const std::string& log, const std::vector<std::string>& env,
                   int given) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = env;
    for (char** e = environ; *e; e++) {
        // The "=" is part of the name compared, so a given PATH= replaces an inherited PATH=/bin
        // but leaves PATHS=x alone.
        const std::string name = std::string(*e).substr(0, std::string(*e).find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : env) replaced = replaced || mine.rfind(name, 0) == 0;
        if (!replaced) settings.push_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : settings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // dup2() clears close-on-exec on the copy but does nothing when both numbers are the same,
        // so descriptor 3 has the flag cleared by hand.
        if (given == 3) fcntl(3, F_SETFD, 0);  // kept open through exec
        else if (given >= 0) dup2(given, 3);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out >= 0) dup2(out, 1), dup2(out, 2);
        if (in >= 0) dup2(in, 0);
        setsid();
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

runoptions headlessrun(const std::string& cwd, const std::string& text, const std::string& keys,
                       const std::string& frames) {
    runoptions o;
    o.args = {text};
    o.cwd = cwd;
    o.input = keys;
    o.env = {"VELMORA_DISPLAY=headless", "VELMORA_FRAMES=" + frames};
    return o;
}

runresult run(const runoptions& o) {
    int inpipe[2], outpipe[2], errpipe[2];
    // Close-on-exec keeps these ends out of the program, which would otherwise hold the writing
    // end of its own input and see no end there.
    if (pipe2(inpipe, O_CLOEXEC) || pipe2(outpipe, O_CLOEXEC) || pipe2(errpipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const std::string cwd = o.cwd.empty() ? scratchfolder() : o.cwd;

    std::vector<std::string> argstore = {o.program};
    argstore.insert(argstore.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    for (auto& a : argstore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envstore = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    if (const char* t = std::getenv("TMPDIR")) envstore.push_back(std::string("TMPDIR=") + t);
    // The sanitizers' settings passed on, unless the caller gives its own.
    for (const std::string name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const auto given = [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; };
        if (const char* value = std::getenv(name.c_str()); value && std::none_of(o.env.begin(), o.env.end(), given))
            envstore.push_back(name + "=" + value);
    }
    envstore.insert(envstore.end(), o.env.begin(), o.env.end());
    std::vector<char*> envp;
    for (auto& e : envstore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (o.closedinput) close(0); else dup2(inpipe[0], 0);
        dup2(outpipe[1], 1);
        dup2(errpipe[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setsid();  // no controlling terminal: the program sees no terminal
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // If this process kept a writing end of the outputs, the reads below would see no end even
    // after the program had gone.
    close(inpipe[0]);
    close(outpipe[1]);
    close(errpipe[1]);
    // A program that closes its input early then makes write() fail instead of killing the tests.
    // The setting stays for the rest of the test program.
    signal(SIGPIPE, SIG_IGN);

    runresult r;
    size_t written = 0;
    int infd = inpipe[1];
    if (o.input.empty()) { close(infd); infd = -1; }
    int outfd = outpipe[0], errfd = errpipe[0];
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(o.timeoutseconds * 1000));
    // Ends when both outputs are closed, not when the program exits: a child of the program that
    // still holds one keeps the loop going until the deadline. Unsent input does not.
    while (outfd >= 0 || errfd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outfd >= 0) fds[n++] = {outfd, POLLIN, 0};
        if (errfd >= 0) fds[n++] = {errfd, POLLIN, 0};
        if (infd >= 0) fds[n++] = {infd, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) { r.timedout = true; kill(pid, SIGKILL); break; }
        // After an interrupted poll() the revents are still 0, so the loop below skips each entry
        // and a new round starts with the time left.
        if (poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == infd) {
                ssize_t w = write(infd, o.input.data() + written, o.input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == o.input.size()) { close(infd); infd = -1; }
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (fds[i].fd == outfd ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                (fds[i].fd == outfd ? outfd : errfd) = -1;
            }
        }
    }
    if (infd >= 0) close(infd);
    if (outfd >= 0) close(outfd);
    if (errfd >= 0) close(errfd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // An exit with 3 gives 3; a program killed at the deadline by signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

}  // namespace velmora::testing
