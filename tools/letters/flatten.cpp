// Flattening: FreeType walks the outline, and every conic or cubic Bezier
// piece becomes straight pieces of about `piece` letter units: half a unit,
// or a 400th of the glyph's longer side where that is more, so that a glyph
// of any size gives about as many points.
#include "tools/letters/flatten.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace letters {

namespace {

constexpr double finest = 0.5;

struct walk {
    placement place;
    double piece;
    glyphshape shape;
    point last{0, 0};  // the pen, in letter units

    void add(point p) {
        shape.back().push_back(p);
        last = p;
    }
    point at(const FT_Vector* v) const {
        return place.toletter(static_cast<double>(v->x), static_cast<double>(v->y));
    }
    int steps(double length) const { return std::clamp(static_cast<int>(std::ceil(length / piece)), 1, 200); }
};

walk* self(void* user) { return static_cast<walk*>(user); }

int moveto(const FT_Vector* to, void* user) {
    walk* w = self(user);
    w->shape.emplace_back();
    w->add(w->at(to));
    return 0;
}

int lineto(const FT_Vector* to, void* user) {
    walk* w = self(user);
    w->add(w->at(to));
    return 0;
}

int conicto(const FT_Vector* control, const FT_Vector* to, void* user) {
    walk* w = self(user);
    const point p0 = w->last, p1 = w->at(control), p2 = w->at(to);
    const int n = w->steps(distance(p0, p1) + distance(p1, p2));
    for (int i = 1; i <= n; i++) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        w->add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    return 0;
}

int cubicto(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    walk* w = self(user);
    const point p0 = w->last, p1 = w->at(control1), p2 = w->at(control2), p3 = w->at(to);
    const int n = w->steps(distance(p0, p1) + distance(p1, p2) + distance(p2, p3));
    for (int i = 1; i <= n; i++) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        w->add({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return 0;
}

// A contour ends where it began: the closing point repeats the first, and
// points that repeat their neighbour add nothing.
void tidy(contour* c) {
    contour out;
    for (const point& p : *c)
        if (out.empty() || distance(out.back(), p) > 1e-9) out.push_back(p);
    while (out.size() > 1 && distance(out.back(), out.front()) <= 1e-9) out.pop_back();
    *c = out;
}

}  // namespace

glyphshape flattenglyph(FT_Face face, unsigned code, const placement& place) {
    if (!loadoutline(face, code)) return {};
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const double longer = static_cast<double>(std::max(box.xMax - box.xMin, box.yMax - box.yMin)) * place.scale;
    walk w{place, std::max(finest, longer / 400), {}, {0, 0}};
    FT_Outline_Funcs funcs{moveto, lineto, conicto, cubicto, 0, 0};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &w)) return {};
    glyphshape shape;
    for (contour& c : w.shape) {
        tidy(&c);
        if (c.size() >= 3 && std::fabs(twicearea(c)) > 1e-6) shape.push_back(c);
    }
    return shape;
}

std::string missingcapitals(FT_Face face) {
    std::string missing;
    for (unsigned c = 'A'; c <= 'Z'; c++)
        if (flattenglyph(face, c, {1, 0, 0}).empty()) missing += static_cast<char>(c);
    return missing;
}

}  // namespace letters
