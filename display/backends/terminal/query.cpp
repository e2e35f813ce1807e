/*
 * Asks the terminal about its graphics and reads the replies out of whatever else arrives.
 * askterminal sends one or two sets of questions through ask, which writes a set, then polls and
 * reads until readanswers finds the device attributes or time runs out. Bytes read stay in the
 * caller's input string, answers and typed keys alike, so the caller still has to decode them.
 */
#include "display/backends/terminal/query.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace velmora {

namespace {

// Splits at semicolons; an empty field is 0, so the result has at least one element. Digits stop
// counting once a value reaches 100000, which keeps it at 999999 or less and clear of overflow.
std::vector<int> numbers(const std::string& params) {
    std::vector<int> n(1, 0);
    for (char c : params) {
        if (c == ';') n.push_back(0);
        else if (c >= '0' && c <= '9' && n.back() < 100000) n.back() = n.back() * 10 + (c - '0');
    }
    return n;
}

void answer(terminalanswers* a, const std::string& params, char final) {
    const bool question = !params.empty() && params[0] == '?';
    const std::vector<int> n = numbers(question ? params.substr(1) : params);
    if (final == 'c' && question) {
        a->answered = true;
        // Starts at 1 because the first number is the terminal's class, not a feature: in 62;4
        // only the 4 is looked at.
        for (std::size_t i = 1; i < n.size(); i++) a->sixel |= n[i] == 4;
    } else if (final == 'S' && question && n.size() >= 4 && n[0] == 2 && n[1] == 0) {
        a->sixelwidth = n[2];
        a->sixelheight = n[3];
    } else if (final == 't' && !question && n.size() >= 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) {
        a->cellheight = n[1];
        a->cellwidth = n[2];
    }
}

}  // namespace

std::string firstqueries(bool kitty, bool cellsize) {
    std::string q = kitty ? "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" : "";
    if (cellsize) q += "\x1b[16t";
    // Must stay last: ask stops at this answer and would return before the answer to a later
    // question.
    return q + "\x1b[c";
}

std::string sixelqueries(bool cellsize) { return std::string("\x1b[?2;1;0S") + (cellsize ? "\x1b[16t" : "") + "\x1b[c"; }

terminalanswers readanswers(const std::string& bytes) {
    terminalanswers a;
    for (std::size_t i = 0; i + 1 < bytes.size(); i++) {
        if (bytes[i] != '\x1b') continue;
        if (bytes[i + 1] == '[') {
            // Read as the terminal's own parser reads it: a control byte
            // (or DEL) inside is passed over; ESC, CAN and SUB end it.
            std::string params;
            std::size_t j = i + 2;
            for (; j < bytes.size(); j++) {
                const auto b = static_cast<unsigned char>(bytes[j]);
                if (b >= 0x20 && b <= 0x3f) params += static_cast<char>(b);
                else if ((b >= 0x20 && b != 0x7f) || b == 0x1b || b == 0x18 || b == 0x1a) break;
            }
            if (j < bytes.size()) answer(&a, params, bytes[j]);
            // The loop's i++ then lands on the byte that stopped the scan, so an ESC that cut this
            // sequence short is seen as the start of the next.
            i = j - 1;
        } else if (bytes[i + 1] == '_') {
            const std::size_t end = bytes.find("\x1b\\", i + 2);
            // The rest of the string has not come yet. Nothing is lost by stopping, as ask parses
            // all its bytes anew after each read.
            if (end == std::string::npos) break;
            const std::string body = bytes.substr(i + 2, end - i - 2);
            if (body.rfind("Gi=31;", 0) == 0 && body.substr(6, 2) == "OK") a.kitty = true;
            i = end + 1;
        }
    }
    return a;
}

terminalanswers ask(int in, int out, const std::string& q, int ms, std::string* input) {
    for (std::size_t at = 0; at < q.size();) {
        const ssize_t done = write(out, q.data() + at, q.size() - at);
        if (done > 0) at += static_cast<std::size_t>(done);
        else if (!(done < 0 && errno == EINTR)) return {};
    }
    const auto start = std::chrono::steady_clock::now();
    // Bytes from before this call are left out, or the device attributes that ended the first set
    // would end the second at once.
    const std::size_t from = input->size();
    for (;;) {
        const terminalanswers a = readanswers(input->substr(from));
        if (a.answered) return a;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Worked out anew each turn, so signals and typed keys cannot stretch the wait.
        const int left = ms - static_cast<int>(spent.count());
        if (left <= 0) return a;
        pollfd p = {in, POLLIN, 0};
        const int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return a;
        char bytes[512];
        const ssize_t got = read(in, bytes, sizeof bytes);
        if (got > 0) input->append(bytes, static_cast<std::size_t>(got));
        else if (!(got < 0 && (errno == EINTR || errno == EAGAIN))) return a;
    }
}

terminalanswers askterminal(int in, int out, const questions& q, int ms, std::string* input) {
    terminalanswers a = ask(in, out, firstqueries(q.kitty, q.cellsize), ms, input);
    // A terminal that stayed silent is not asked again, so it costs one wait and not two. The cell
    // size was in the first set, hence the false below.
    if (!a.answered || a.kitty || !(a.sixel || q.sixel)) return a;
    const terminalanswers more = ask(in, out, sixelqueries(false), ms, input);
    a.sixelwidth = more.sixelwidth;
    a.sixelheight = more.sixelheight;
    return a;
}

}  // namespace velmora
