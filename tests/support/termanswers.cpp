/*
 * Plays the terminal's half of a query exchange: it looks for known query strings in the program's
 * pty output and sends back canned replies in the order the queries appeared. The device
 * attributes query closes a set, so answerset waits for it first and then answers everything from
 * *from up to its end. answerqueries repeats this until the key prompt shows, carrying one offset
 * along so that no query is answered twice.
 */
#include "tests/support/termanswers.h"

namespace velmora::testing {

const terminalreplies xtermvt340 = {"", "\x1b[?2;0;1000;1000S", "\x1b[6;16;8t", "\x1b[?63;1;2;4;6;9;15;16;22;28c"};
const terminalreplies plainterminal = {"", "\x1b[?2;1;0S", "\x1b[6;16;8t", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"};
const terminalreplies kittyterminal = {"\x1b_Gi=31;OK\x1b\\", "", "\x1b[6;16;8t", "\x1b[?62;c"};

namespace {

constexpr char attributesquery[] = "\x1b[c";

struct question {
    const char* asked;
    std::string terminalreplies::*reply;
};

constexpr question questions[] = {
    {"\x1b_Gi=31,", &terminalreplies::kitty},
    {"\x1b[?2;1;0S", &terminalreplies::sixelsize},
    {"\x1b[16t", &terminalreplies::cellsize},
    {attributesquery, &terminalreplies::attributes},
};

}  // namespace

std::string allreplies(const terminalreplies& r) { return r.kitty + r.sixelsize + r.cellsize + r.attributes; }

bool answerset(ptyprocess* p, const terminalreplies& r, std::size_t* from, double delay, double seconds) {
    std::size_t end = std::string::npos;
    if (!pumpuntil(p, [&] { return (end = p->output.find(attributesquery, *from)) != std::string::npos; }, seconds))
        return false;
    // The array's size counts its closing zero byte, hence the minus one: end then lies just past
    // the query's three bytes.
    end += sizeof attributesquery - 1;
    // The answers in the order asked.
    std::string replies;
    for (std::size_t at = *from; at < end; at++)
        for (const question& q : questions)
            if (p->output.compare(at, std::char_traits<char>::length(q.asked), q.asked) == 0) replies += r.*q.reply;
    *from = end;
    if (delay > 0) pumpfor(p, delay);
    sendbytes(p, replies);
    return true;
}

int answerqueries(ptyprocess* p, const terminalreplies& r, double delay, double seconds) {
    std::size_t from = 0;
    int sets = 0;
    while (!showing(*p, "Press a key...")) {
        // The prompt is watched for too, or a program with no further queries would hold this up
        // until the timeout.
        if (!pumpuntil(p, [&] { return p->output.find(attributesquery, from) != std::string::npos ||
                                       showing(*p, "Press a key..."); }, seconds))
            break;
        if (showing(*p, "Press a key...")) break;
        if (!answerset(p, r, &from, delay, seconds)) break;
        sets++;
    }
    return sets;
}

}  // namespace velmora::testing
