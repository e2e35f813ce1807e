// readwithin.cpp: a pipe read until its end or a deadline (readwithin.h).
#include "display/readwithin.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

std::string readwithin(int fd, std::chrono::steady_clock::time_point deadline, std::size_t limit, bool* ended) {
    std::string said;
    *ended = false;
    while (said.size() < limit) {
        // Rounded up, so 0.3 ms left waits 1 ms; rounded down it would be 0 and end the reading
        // before the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        // A timeout only goes back to the top, where the time left is worked out afresh.
        if (ready == 0) continue;
        char bytes[4096];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        // Zero is the pipe's end; an error leaves *ended false, and the bytes gathered so far are
        // still returned.
        if (got <= 0) {
            *ended = got == 0;
            break;
        }
        said.append(bytes, static_cast<std::size_t>(got));
    }
    return said;
}

}  // namespace velmora
