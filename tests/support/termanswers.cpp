#include "tests/support/termanswers.h"

namespace velmora::testing {

const std::string xtermvt340answers = "\x1b[?2;0;1000;1000S\x1b[6;16;8t\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string plainanswers = "\x1b[?2;1;0S\x1b[6;16;8t\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kittyanswers = "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[?62;c";

bool answerqueries(ptyprocess* p, const std::string& answers, double seconds) {
    if (!pumpuntil(p, [&] { return p->output.find("\x1b[c") != std::string::npos; }, seconds)) return false;
    sendbytes(p, answers);
    return true;
}

}  // namespace velmora::testing
