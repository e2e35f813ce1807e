// run.h: runs the program as a separate process, as a user or a script would.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velmora::testing {

struct runoptions {
    std::vector<std::string> args;        // after the program name
    std::string input;                    // standard input; closed after it
    bool closedinput = false;             // no standard input at all
    std::string cwd;                      // empty: a fresh scratch folder
    std::vector<std::string> env;         // NAME=value added to a clean environment
    double timeoutseconds = 60;
    std::string program = VELMORA_BIN;
};

struct runresult {
    int status = -1;       // exit status, or 128 + signal
    bool timedout = false;
    std::string out, err;
};

runresult run(const runoptions& options);

// A program started in the background, in a session of its own, its output
// in `log`, with this process's environment and `env` (NAME=value) over it;
// `given`, when set, is the program's descriptor 3.
pid_t startprogram(std::vector<std::string> args, const std::string& log, const std::vector<std::string>& env = {},
                   int given = -1);

// Asks `ready` every 50 ms until it holds (true) or `seconds` have passed;
// false too, at once, when the program ends first (then *process is -1).
bool waitready(pid_t* process, const std::function<bool()>& ready, double seconds = 20);

// Ends a program started here: `signal` first, then SIGKILL after 5 s; sets
// *process to -1.
void stopprocess(pid_t* process, int signal = SIGTERM);

void pause(double seconds);

// `velmora text` headless in the folder cwd, the keys on standard input, its
// frames kept in the folder `frames` (as the program is given it: relative
// to cwd unless absolute).
runoptions headlessrun(const std::string& cwd, const std::string& text, const std::string& keys,
                       const std::string& frames = "out");

// A new empty folder under the system's temporary folder (TMPDIR or /tmp).
// It is removed when the test program ends with every test passed, and kept
// for a look at its files (and named on standard error) when one failed.
std::string scratchfolder();

// A scratch folder holding a copy of the project's letters.dat.
std::string folderwithletters();

// A copy of the program and its modules in a scratch folder of their own,
// outside the build folder and outside any installed tree: run from a folder
// without letters.dat it has no other letters to read. programapart makes
// one for the whole test program, programcopy a new one at each call (for a
// test that changes its modules).
std::string programapart();
std::string programcopy();

std::string readfile(const std::string& path);
// The names a folder holds now, but "." and "..".
std::set<std::string> filesin(const std::string& folder);
void writefile(const std::string& path, const std::string& bytes);

}  // namespace velmora::testing
