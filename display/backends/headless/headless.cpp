// headless.cpp: the back end that shows nothing. Console text goes to
// standard output; keys are the bytes of standard input, one byte a key.
//
// Standard output as it is, byte for byte, to a file or a pipe (scripts read
// it). To a terminal, the text is made printable as the terminal display
// shows it, so that no text (an escape sequence in the word) becomes a
// command to the terminal: printable ASCII as it is, every other byte '?',
// but for line feed, carriage return and tab, which move the text cursor
// there as they do on the screen.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "display/backend.h"
#include "display/backends/terminal/text.h"

namespace velmora {

namespace {

struct keysource {
    unsigned char buffer[256];
    std::size_t have = 0, at = 0;
    bool ended = false;           // no more keys: every further key is 'q'
    bool fromtest = false;        // keys come from `testkeys`
    std::string testkeys;
    std::size_t testat = 0;
};

keysource keys;
bool toterminal = false;  // standard output is a terminal

bool headlessopen(std::string*) {
    toterminal = isatty(STDOUT_FILENO);
    return true;
}

void headlessshow(const screen&) {}

char shown(unsigned char byte) {
    return byte == '\n' || byte == '\r' || byte == '\t' ? static_cast<char>(byte) : textcell(byte);
}

void headlessecho(const char* bytes, std::size_t count) {
    if (toterminal) {
        std::string text(bytes, count);
        for (char& c : text) c = shown(static_cast<unsigned char>(c));
        writestdout(text.data(), text.size());
    } else {
        writestdout(bytes, count);
    }
}

int headlesskey(const screen&) {
    if (keys.fromtest)
        return keys.testat < keys.testkeys.size() ? static_cast<unsigned char>(keys.testkeys[keys.testat++]) : 'q';
    while (keys.at == keys.have && !keys.ended) {
        const ssize_t got = read(STDIN_FILENO, keys.buffer, sizeof keys.buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) keys.ended = true;
        else keys.have = static_cast<std::size_t>(got), keys.at = 0;
    }
    return keys.ended && keys.at == keys.have ? 'q' : keys.buffer[keys.at++];
}

void headlessclose(const screen&, bool) {}

}  // namespace

void setheadlesskeys(const char* bytes, std::size_t count) {
    keys.fromtest = bytes != nullptr;
    keys.testkeys.assign(bytes ? bytes : "", bytes ? count : 0);
    keys.testat = 0;
}

const backend headlessbackend = {"headless", headlessopen, headlessshow, headlessecho, headlesskey,
                                 headlessclose, false};

}  // namespace velmora
