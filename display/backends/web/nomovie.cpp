// nomovie.cpp: a movie in a web page: none made by the program. A page has
// no VELMORA_MOVIE (its environment is the page's own), so none is begun.
#include "display/movie.h"

namespace velmora {

struct gifmovie {};
struct svgmovie {};
void gifdeleter::operator()(gifmovie* m) const { delete m; }
void svgdeleter::operator()(svgmovie* m) const { delete m; }

bool moviesetting(movieformat* format, std::string*) {
    *format = movieformat::none;
    return true;
}

void openmovie(movie*, const char*, movieformat) {}

void moviepicture(movie*, const screen&, bool) {}

void finishmovie(movie*) {}

void dropmovie(movie* m) { *m = movie{}; }

}  // namespace velmora
