// movie.h: a run kept as one animated picture (VELMORA_MOVIE=FILE).
//
// Every picture the screen shows (each time the program waits for a key,
// and once more at the end, as the frames are kept) becomes one frame of
// FILE, whose ending chooses the format: .gif (an animated GIF that loops,
// written by giflib, each frame only the rectangle that changed) or .svg
// (one SVG whose pictures follow each other by SVG's own animation, each
// the shapes of the headless SVG frame). A picture lasts as long as it was
// on the screen, 20 ms at least and 2 s at most, 100 ms each in a headless
// run (its keys come from a file); the last one 2 s more before the loop
// starts again. Pictures equal to the one before are merged, their times
// added.
//
// The file is made as an unnamed file in FILE's folder (a named hidden one
// where the file system has none), written as the run goes, and given its
// name only when the run ends: a run ended by a signal leaves no file, and
// an earlier one untouched. A symbolic link, a device or anything but a
// plain file at FILE is not replaced. What cannot be written is said once
// on standard error and the run ends with status 3, as a lost frame does.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "display/backend.h"

namespace velmora {

enum class movieformat { none, gif, svg };

// VELMORA_MOVIE: the format its ending chooses (none when unset or empty).
// False, with a message naming the endings taken in *why, for any other.
bool moviesetting(movieformat* format, std::string* why);

// Bytes on their way to the movie's file, written in large pieces; the
// first failure is kept and every later write is dropped. With no file
// (fd -1) the bytes stay in the buffer: a movie kept in memory.
struct movieoutput {
    int fd = -1;
    std::vector<char> buffer;
    int error = 0;  // errno of the first failure
};
void putbytes(movieoutput* out, const void* bytes, std::size_t count);
void putstring(movieoutput* out, const std::string& text);
bool flushoutput(movieoutput* out);

// The encoders: begin writes the file's head, picture takes the next
// picture shown (with how long the one before it was shown, in ms), end the
// time of the last and the file's tail. False when a write failed (the
// reason in out->error) or giflib refused (in *why).
struct gifmovie;
struct svgmovie;
struct gifdeleter { void operator()(gifmovie* m) const; };
struct svgdeleter { void operator()(svgmovie* m) const; };
bool gifbegin(std::unique_ptr<gifmovie, gifdeleter>* m, movieoutput* out, std::string* why);
bool gifpicture(gifmovie* m, const screen& s, int64_t previousms, std::string* why);
bool gifend(gifmovie* m, int64_t lastms, std::string* why);
bool svgbegin(std::unique_ptr<svgmovie, svgdeleter>* m, movieoutput* out);
bool svgpicture(svgmovie* m, const screen& s, int64_t previousms);
bool svgend(svgmovie* m, int64_t lastms);
// A copy of the encoder that goes on into `out`, which already holds the
// bytes written so far (their head included); the movie copied is untouched.
bool gifcopy(const gifmovie& from, std::unique_ptr<gifmovie, gifdeleter>* copy, movieoutput* out, std::string* why);
void svgcopy(const svgmovie& from, std::unique_ptr<svgmovie, svgdeleter>* copy, movieoutput* out);

// Times in ms.
constexpr int64_t shortestpicture = 20, longestpicture = 2000, headlesspicture = 100, lastpicture = 2000;

struct movie {
    std::string path;          // as given; empty: no movie is made
    movieformat format = movieformat::none;
    int dirfd = -1;            // FILE's folder
    std::string name;          // FILE's name in it
    std::string temporary;     // the hidden name, where no unnamed file could be made
    movieoutput out;
    std::unique_ptr<gifmovie, gifdeleter> gif;
    std::unique_ptr<svgmovie, svgdeleter> svg;
    bool pictures = false;     // a picture was taken
    timespec shown = {};       // when the last picture was shown
    bool lost = false;         // the movie could not be written (said once on stderr)
};

// Makes the file for `path` (in `format`). On failure the reason is said on
// standard error, the movie is marked lost and nothing is made.
void openmovie(movie* m, const char* path, movieformat format);

// The picture the screen shows now; `realtime` false for a headless run.
void moviepicture(movie* m, const screen& s, bool realtime);

// The run ended: the last picture's time, the file's tail, and the file
// given its name. Then the movie is closed.
void finishmovie(movie* m);

// Closes the movie without making the file (nothing is said).
void dropmovie(movie* m);

// A movie kept in memory rather than in a file (a web page's, which saves
// it when asked): the same pictures and times, its bytes in m->out.buffer.
void keepmovie(movie* m, movieformat format);

// The movie so far as a whole file, in *bytes: as the file would be if the
// run ended now with `s` on the screen (the picture waiting, its time until
// now, and the file's end), the movie itself going on untouched. Only for a
// movie kept in memory; false (and *bytes empty) for any other, or when the
// encoder refused.
bool moviesofar(const movie& m, const screen& s, bool realtime, std::vector<char>* bytes);

// True while a movie is being made.
inline bool moviemaking(const movie& m) { return m.gif || m.svg; }

}  // namespace velmora
