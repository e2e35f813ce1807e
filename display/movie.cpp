// movie.cpp: the movie's file, made safely, and the time each picture lasts.
#include "display/movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "display/frames.h"

namespace velmora {

namespace {

// A threshold, not a cap: putbytes adds the whole of its argument before it compares, so the
// buffer can go past this by one call's bytes.
constexpr std::size_t outputpiece = 64 * 1024;

// Case does not matter, so "RUN.GIF" ends in ".gif". The length is tested first because a shorter
// text would put the compared pointer before its start.
bool endsin(const std::string& text, const char* ending) {
    const std::size_t n = std::strlen(ending);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}

// The hidden name is removed relative to dirfd, so that must happen before dirfd is closed. The
// fields keep their old values here; dropmovie resets them right after.
void closefiles(movie* m) {
    if (m->out.fd >= 0) close(m->out.fd);
    if (!m->temporary.empty()) unlinkat(m->dirfd, m->temporary.c_str(), 0);
    if (m->dirfd >= 0) close(m->dirfd);
}

// Says why the movie cannot be made, once, and gives it up.
void lose(movie* m, const std::string& why) {
    if (!m->lost)
        std::fprintf(stderr, "velmora: cannot write the movie \"%s\": %s\n", printable(m->path.c_str(), 300).c_str(),
                     why.c_str());
    // dropmovie resets the whole struct, so the path is saved and put back, and lost is set only
    // afterwards.
    const std::string path = m->path;
    dropmovie(m);
    m->path = path;
    m->lost = true;
}

// An output error comes before the encoder's own reason: when a write fails, writegif returns 0
// and giflib would only report that writing failed.
std::string writefailure(const movie& m, const std::string& why) {
    return m.out.error ? std::strerror(m.out.error) : why;
}

// What stands at the name, when it is something that must not be replaced.
std::string notreplaced(const movie& m) {
    struct stat st;
    // A failed lookup counts as a free name, and a link is examined itself, not what it points to.
    if (fstatat(m.dirfd, m.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) return "a symbolic link is there, and it is not replaced";
    if (S_ISDIR(st.st_mode)) return "a folder is there";
    return "something other than a plain file is there (a device or a pipe), and it is not replaced";
}

// The file being written, without a name until it is complete: an unnamed
// file in the folder, linked in through /proc at the end. Where the file
// system makes none (or /proc is missing), a hidden named file instead.
int makefile(movie* m) {
    if (access("/proc/self/fd", X_OK) == 0) {
        const int fd = openat(m->dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // These three errors mean that unnamed files are not supported here. Any other failure
        // goes back as -1 with errno intact, for openmovie to report.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
    return maketemporary(m->dirfd, m->name, &m->temporary);
}

// The unnamed file under a hidden name of its own, ready to be renamed.
bool linkfile(movie* m) {
    if (!m->temporary.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(m->out.fd);
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name;
        if (!temporaryname(m->name, &name)) return false;
        // linkat never overwrites: a taken name gives EEXIST and another is asked for. The /proc
        // entry is itself a symbolic link, so it has to be followed, and it exists only while the
        // descriptor is open.
        if (linkat(AT_FDCWD, self.c_str(), m->dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m->temporary = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

// The nanosecond part may be negative and still comes out right: from 1.9 s to 2.1 s is 1000 - 800
// = 200 ms.
int64_t since(const timespec& then, const timespec& now) {
    return (now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000;
}

// The picture on the screen now, to the encoder, with the time the one
// before it lasted.
bool takepicture(movie* m, const screen& s, bool realtime, std::string* why) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A gap of 5 ms counts as 20, one of 10 s as 2000. For the first picture `shown` is still zero
    // and the result means nothing, but the encoders ignore it while no picture is pending.
    const int64_t previous =
        realtime ? std::clamp(since(m->shown, now), shortestpicture, longestpicture) : headlesspicture;
    m->shown = now;
    m->pictures = true;
    return m->gif ? gifpicture(m->gif.get(), s, previous, why) : svgpicture(m->svg.get(), s, previous);
}

// The last picture's time and the file's end, to the encoder.
bool endpictures(movie* m, std::string* why) {
    return m->gif ? gifend(m->gif.get(), lastpicture, why) : svgend(m->svg.get(), lastpicture);
}

}  // namespace

// With the variable unset or empty the result is true and the format none, so a caller has to look
// at both; *why is set only on false.
bool moviesetting(movieformat* format, std::string* why) {
    *format = movieformat::none;
    const char* value = std::getenv("VELMORA_MOVIE");
    if (!value || !*value) return true;
    if (endsin(value, ".gif")) *format = movieformat::gif;
    else if (endsin(value, ".svg")) *format = movieformat::svg;
    else *why = "VELMORA_MOVIE=\"" + printable(value, 60) +
                "\" ends neither in .gif nor in .svg; name a file ending in .gif (an animated GIF) or .svg (an "
                "animated SVG)";
    return *format != movieformat::none;
}

void putbytes(movieoutput* out, const void* bytes, std::size_t count) {
    if (out->error) return;
    const char* p = static_cast<const char*>(bytes);
    out->buffer.insert(out->buffer.end(), p, p + count);
    // Without a file nothing is flushed, so the buffer keeps the movie from its first byte, which
    // moviesofar relies on.
    if (out->fd >= 0 && out->buffer.size() >= outputpiece) flushoutput(out);
}

void putstring(movieoutput* out, const std::string& text) { putbytes(out, text.data(), text.size()); }

bool flushoutput(movieoutput* out) {
    if (!out->error) out->error = writeall(out->fd, out->buffer.data(), out->buffer.size());
    // Emptied after a failure too, so a movie that cannot be written does not pile up in memory.
    out->buffer.clear();
    return !out->error;
}

void openmovie(movie* m, const char* path, movieformat format) {
    dropmovie(m);
    m->path = path;
    m->format = format;
    const std::size_t slash = m->path.rfind('/');
    // "a/b.gif" gives folder "a" and name "b.gif", "b.gif" gives "." and "/b.gif" gives "/".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : m->path.substr(0, slash);
    m->name = m->path.substr(slash == std::string::npos ? 0 : slash + 1);
    m->dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m->dirfd < 0) return lose(m, std::strerror(errno));
    // Tested before the run so that an obstacle is reported at once; finishmovie tests again,
    // since the name may have been taken meanwhile.
    if (const std::string why = notreplaced(*m); !why.empty()) return lose(m, why);
    m->out.fd = makefile(m);
    if (m->out.fd < 0) return lose(m, std::strerror(errno));
    std::string why;
    const bool begun = format == movieformat::gif ? gifbegin(&m->gif, &m->out, &why) : svgbegin(&m->svg, &m->out);
    if (!begun) lose(m, writefailure(*m, why));
}

void moviepicture(movie* m, const screen& s, bool realtime) {
    // After lose both encoders are gone, so later pictures are dropped without a second message.
    if (!moviemaking(*m)) return;
    std::string why;
    if (!takepicture(m, s, realtime, &why)) lose(m, writefailure(*m, why));
}

void finishmovie(movie* m) {
    if (!moviemaking(*m)) return;
    std::string why;
    // The encoder's tail goes into the buffer first, then the buffer to the file; only a complete
    // file gets a name.
    if (!endpictures(m, &why) || !flushoutput(&m->out)) return lose(m, writefailure(*m, why));
    if (!linkfile(m)) return lose(m, std::strerror(errno));
    const int fd = m->out.fd;
    // Forgotten before the close, so that lose, should close fail, does not close the same number
    // again.
    m->out.fd = -1;
    // Some file systems report a write error only on close, so this comes before the rename that
    // replaces the earlier file.
    if (close(fd) != 0) return lose(m, std::strerror(errno));
    if (const std::string there = notreplaced(*m); !there.empty()) return lose(m, there);
    if (renameat(m->dirfd, m->temporary.c_str(), m->dirfd, m->name.c_str()) != 0)
        return lose(m, std::strerror(errno));
    // The hidden name no longer exists; left set, closefiles would try to unlink it.
    m->temporary.clear();
    dropmovie(m);
}

void keepmovie(movie* m, movieformat format) {
    dropmovie(m);
    m->format = format;
    std::string why;
    // Format none begins no encoder and ends as a dropped movie. out.fd stays -1, which marks the
    // movie as kept in memory.
    const bool begun = format == movieformat::gif ? gifbegin(&m->gif, &m->out, &why)
                       : format == movieformat::svg && svgbegin(&m->svg, &m->out);
    if (!begun) dropmovie(m);
}

bool moviesofar(const movie& m, const screen& s, bool realtime, std::vector<char>* bytes) {
    bytes->clear();
    // A movie with a file is refused because its buffer holds only the bytes not yet flushed.
    if (!moviemaking(m) || m.out.fd >= 0) return false;
    movie copy;
    copy.format = m.format;
    copy.shown = m.shown;
    copy.pictures = m.pictures;
    copy.out.buffer = m.out.buffer;
    std::string why;
    if (m.gif) {
        if (!gifcopy(*m.gif, &copy.gif, &copy.out, &why)) return false;
    } else {
        svgcopy(*m.svg, &copy.svg, &copy.out);
    }
    // The copy takes the final picture and the tail, which end an encoder for good, while m can go
    // on taking pictures.
    if (!takepicture(&copy, s, realtime, &why) || !endpictures(&copy, &why)) return false;
    bytes->swap(copy.out.buffer);
    return true;
}

void dropmovie(movie* m) {
    // The encoders go first: closing an unfinished GIF still writes its trailer through m->out,
    // which may flush to the descriptor that closefiles closes.
    m->gif.reset();
    m->svg.reset();
    closefiles(m);
    *m = movie{};
}

}  // namespace velmora
