// moviesvg.cpp: the movie as one SVG, its pictures following each other by
// SVG's own animation (SMIL), which browsers play in an <img> too.
//
// Each picture is a group, not displayed, holding the headless SVG frame's
// shapes, whose <set> displays it from its start for its time, counted from
// the beginning of one clock: an <animate id="clock"> as long as the whole
// movie that begins again at its own end (begin="0s;clock.end"), so that
// the movie loops. The clock is the file's last element, written when the
// movie's length is known; every picture before it is written as soon as
// its time is known, so only the one picture waiting for its time is held.
#include "display/frames.h"
#include "display/movie.h"

namespace velmora {

struct svgmovie {
    movieoutput* out = nullptr;
    std::string pending;               // the shapes of the picture waiting for its time
    bool any = false;                  // a picture is waiting
    int64_t start = 0, length = 0;     // its start and time, ms
};

void svgdeleter::operator()(svgmovie* m) const { delete m; }

namespace {

void writepending(svgmovie* m) {
    putstring(m->out, "<g display=\"none\"><set attributeName=\"display\" to=\"inline\" begin=\"clock.begin+" +
                          std::to_string(m->start) + "ms\" dur=\"" + std::to_string(m->length) + "ms\"/>\n");
    putstring(m->out, m->pending);
    putstring(m->out, "</g>\n");
}

}  // namespace

bool svgbegin(std::unique_ptr<svgmovie, svgdeleter>* made, movieoutput* out) {
    made->reset(new svgmovie);
    made->get()->out = out;
    putstring(out, svghead);
    return !out->error;
}

void svgcopy(const svgmovie& from, std::unique_ptr<svgmovie, svgdeleter>* copy, movieoutput* out) {
    copy->reset(new svgmovie(from));
    copy->get()->out = out;
}

bool svgpicture(svgmovie* m, const screen& s, int64_t previousms) {
    std::string shapes = frameshapes(s);
    if (m->any) {
        m->length += previousms;
        if (shapes == m->pending) return true;
        writepending(m);
        m->start += m->length;
        m->length = 0;
    }
    m->pending.swap(shapes);
    m->any = true;
    return !m->out->error;
}

bool svgend(svgmovie* m, int64_t lastms) {
    if (m->any) {
        m->length += lastms;
        writepending(m);
    }
    putstring(m->out, "<rect width=\"0\" height=\"0\"><animate id=\"clock\" attributeName=\"width\" from=\"0\" "
                      "to=\"0\" begin=\"0s;clock.end\" dur=\"" +
                          std::to_string(m->start + m->length) + "ms\"/></rect>\n</svg>\n");
    return !m->out->error;
}

}  // namespace velmora
