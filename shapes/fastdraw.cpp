// The text drawn with less work, to the same pixels as the step-by-step
// procedure. See fastdraw.h for what is saved and why it is exact.
#include "shapes/fastdraw.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "display/graphics.h"

namespace velmora {

namespace {

constexpr double unit = 0x1p-24;  // the relative rounding of a float

int letterindex(unsigned char code) {
    int data = -1;
    if (code >= 'a' && code <= 'z') data = code - 'a';
    if (code >= 'A' && code <= 'Z') data = code - 'A';
    return data;
}

// The library's asin at run time, as `rotate` calls it.
double runtimeasin(double q) {
    volatile double v = q;
    return std::asin(v);
}

// `rotate` of a point whose angle asin(quotient) is known, by `radians`
// on the plain branch or its negation on the mirrored one.
fixedturn fixedturnof(double quotient, float radians) {
    fixedturn f;
    const float start = static_cast<float>(runtimeasin(quotient));
    for (int mirrored = 0; mirrored < 2; mirrored++) {
        const float by = mirrored ? static_cast<float>(0.0 - static_cast<double>(radians)) : radians;
        const float angle = static_cast<float>(static_cast<double>(start) + static_cast<double>(by));
        f.sine[mirrored] = std::sin(static_cast<double>(angle));
        f.cosine[mirrored] = std::cos(static_cast<double>(angle));
    }
    return f;
}

// The place (x, 0) about z: hypot(x, 0) is |x| exactly, so the quotient is
// +1 or -1 and the second coordinate 0 is never below zero.
void placeaboutz(const turns* t, _3dcoords* p) {
    const float h = std::fabs(p->x);
    if (h == 0.0f) return;
    const fixedturn& f = t->aboutz[p->x < 0.0f];
    p->x = static_cast<float>(f.sine[0] * static_cast<double>(h));
    p->y = static_cast<float>(f.cosine[0] * static_cast<double>(h));
}

// (z, y) about x with z = +0.0: hypot(0, y) is |y| exactly and the quotient
// +0.0, so the angle is fixed but for the mirror branch.
void aboutxfromzero(const turns* t, _3dcoords* p) {
    const float h = std::fabs(p->y);
    if (h == 0.0f) return;
    const int mirrored = p->y < 0.0f;
    p->z = static_cast<float>(t->aboutx.sine[mirrored] * static_cast<double>(h));
    float y = static_cast<float>(t->aboutx.cosine[mirrored] * static_cast<double>(h));
    if (mirrored) y = static_cast<float>(0.0 - static_cast<double>(y));
    p->y = y;
}

// float(hypot(x, y)), mostly without the call: x*x + y*y is exact in double
// but for one rounding, so its square root lies within two units in the last
// place of the exact length, as hypot's result does. The two can round to
// different floats only near a point halfway between two floats; there, and
// outside the range of normal floats, hypot itself is called.
float lengthof(float x, float y) {
    const double d = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
    const uint64_t dropped = std::bit_cast<uint64_t>(d) & ((uint64_t{1} << 29) - 1);
    constexpr uint64_t halfway = uint64_t{1} << 28;
    const uint64_t fromhalfway = dropped > halfway ? dropped - halfway : halfway - dropped;
    if (d >= 0x1p-126 && d < 0x1p127 && fromhalfway > 64) return static_cast<float>(d);
    return static_cast<float>(std::hypot(static_cast<double>(x), static_cast<double>(y)));
}

// `rotate` step by step, the length found by lengthof.
void generalabout(float* first, float* second, float radians) {
    const float h = lengthof(*first, *second);
    if (h == 0.0f) return;
    const bool mirrored = *second < 0.0f;
    if (mirrored) radians = static_cast<float>(0.0 - static_cast<double>(radians));
    float angle = static_cast<float>(std::asin(static_cast<double>(*first) / static_cast<double>(h)));
    angle = static_cast<float>(static_cast<double>(angle) + static_cast<double>(radians));
    *first = static_cast<float>(std::sin(static_cast<double>(angle)) * static_cast<double>(h));
    float y = static_cast<float>(std::cos(static_cast<double>(angle)) * static_cast<double>(h));
    if (mirrored) y = static_cast<float>(0.0 - static_cast<double>(y));
    *second = y;
}

// The bound on the last turn of the places on one side (see placeline).
// The input of that turn is (x1, z2) = |x| (a, b) up to one rounding of x1
// and two of z2; the quotient x1 / h then lies between the extremes of
// a' / hypot(a', b') over those roundings, up to the rounding of h to a
// float and of the division. asin, the added angle and every rounding to
// float keep the order, so the angle lies between the images of the ends.
placeline placelineof(const turns* t, int side) {
    placeline l = {};
    const double zsine = t->aboutz[side].sine[0], zcosine = t->aboutz[side].cosine[0];
    if (!std::isfinite(zsine) || !std::isfinite(zcosine) || zcosine == 0) return l;
    l.mirrored = zcosine < 0;
    const double xsine = t->aboutx.sine[l.mirrored];
    if (!std::isfinite(xsine)) return l;
    l.lastmirror = xsine < 0;
    const double a = zsine, b = xsine * zcosine;
    l.firstzero = a == 0;
    l.secondzero = b == 0;

    double qlo, qhi;
    if (b == 0) {
        // z2 is a zero: h is |x1| exactly and the quotient exactly +-1.
        if (a == 0) return l;
        qlo = qhi = a > 0 ? 1.0 : -1.0;
    } else {
        qlo = 1, qhi = -1;
        for (int e1 = -1; e1 <= 1; e1 += 2)
            for (int e2 = -1; e2 <= 1; e2 += 2) {
                const double x1 = a * (1 + e1 * 1.0001 * unit), z2 = b * (1 + e2 * 2.0001 * unit);
                const double q = x1 / std::sqrt(x1 * x1 + z2 * z2);
                qlo = std::fmin(qlo, q);
                qhi = std::fmax(qhi, q);
            }
        qlo -= std::fabs(qlo) * (1.01 * unit + 1e-14) + 1e-300;
        qhi += std::fabs(qhi) * (1.01 * unit + 1e-14) + 1e-300;
        qlo = std::fmax(qlo, -1.0);
        qhi = std::fmin(qhi, 1.0);
    }
    const float by = l.lastmirror ? static_cast<float>(0.0 - static_cast<double>(t->yrot)) : t->yrot;
    const float startlo = static_cast<float>(runtimeasin(qlo) - 1e-15);
    const float starthi = static_cast<float>(runtimeasin(qhi) + 1e-15);
    const float anglelo = static_cast<float>(static_cast<double>(startlo) + static_cast<double>(by));
    const float anglehi = static_cast<float>(static_cast<double>(starthi) + static_cast<double>(by));
    const double middle = 0.5 * (static_cast<double>(anglelo) + static_cast<double>(anglehi));
    const double half = 0.5 * (static_cast<double>(anglehi) - static_cast<double>(anglelo));
    if (!std::isfinite(middle) || !(half >= 0)) return l;
    l.sine = std::sin(middle);
    l.cosine = l.lastmirror ? -std::cos(middle) : std::cos(middle);
    const double slack = 1e-15 * (2 + std::fabs(middle));
    l.spread = ((half + slack) * (1 + 4 * unit) + 4 * unit) * (1 + 1e-12);
    l.usable = true;
    return l;
}

// ---- One redraw ----

struct span {
    double lo, hi;
};

struct turnedletter {
    int16_t count;    // points copied and turned
    _3dcoords points[maxcopied];
    span box[3];      // x, y and z of the points drawn
    double size[3];   // the largest magnitude in each of them
};

void turnletter(const turns* t, const letter* l, turnedletter* out) {
    out->count = l->numpoints < maxcopied ? l->numpoints : static_cast<int16_t>(maxcopied);
    for (int16_t n = 0; n < out->count; n++) out->points[n] = turnpoint(t, l->points[n]);
    const int drawn = out->count < maxdrawn ? out->count : maxdrawn;
    for (int axis = 0; axis < 3; axis++) out->box[axis] = {HUGE_VAL, -HUGE_VAL};
    for (int n = 0; n < drawn; n++) {
        const float c[3] = {out->points[n].x, out->points[n].y, out->points[n].z};
        for (int axis = 0; axis < 3; axis++) {
            // fmin and fmax would pass a NaN over; these comparisons keep it.
            if (!(c[axis] >= out->box[axis].lo)) out->box[axis].lo = c[axis];
            if (!(c[axis] <= out->box[axis].hi)) out->box[axis].hi = c[axis];
        }
    }
    for (int axis = 0; axis < 3; axis++)
        out->size[axis] = std::fmax(std::fabs(out->box[axis].lo), std::fabs(out->box[axis].hi));
}

double lesser(double a, double b) { return a < b ? a : b; }
double greater(double a, double b) { return a > b ? a : b; }

// A value rounded to float lies within 2^-24 of its own size of the exact
// value (a little more below the normal range); twice that is kept.
span widened(double lo, double hi) {
    return {lo - std::fabs(lo) * 0x1p-22 - 0x1p-120, hi + std::fabs(hi) * 0x1p-22 + 0x1p-120};
}

// The product of a finite span and a scale span s, s.lo >= 0.
span product(span a, span s) {
    if (a.lo >= 0) return widened(a.lo * s.lo, a.hi * s.hi);
    if (a.hi <= 0) return widened(a.lo * s.hi, a.hi * s.lo);
    return widened(a.lo * s.hi, a.hi * s.hi);
}

// One coordinate of the letter's vertices, moved: the float sums
// place + offset and then point + that, each within 2^-24 of its size of the
// exact sum; both sizes are at most `size` below. False when that is not
// finite, or too large for the products that follow.
bool vertexspan(span box, double boxsize, span place, float offset, span* out) {
    const double size = boxsize + greater(std::fabs(place.lo), std::fabs(place.hi)) + std::fabs(offset);
    if (!(size < 1e37)) return false;
    const double slack = size * 0x1p-22 + 0x1p-120;
    *out = {box.lo + place.lo + offset - slack, box.hi + place.hi + offset + slack};
    return true;
}

struct screenview {
    _3dcoords offset;
    coords middle;
    double zoom, depth;  // depth: aspect * zoom as _3dto2d rounds it
    double width, height;
};

enum verdict { unproven, offscreen, onepixel };

// Where letters may lie: the box of their turned points (and the largest
// magnitude in each coordinate), and the box of their letter places.
struct whereabouts {
    span points[3];
    double size[3];
    span place[3];
};

// What letters lying within `w` would draw, when it can be told without
// turning their places exactly.
verdict judge(const screenview& v, const whereabouts& w, int64_t pixel[2]) {
    span z, across, down;
    if (!vertexspan(w.points[2], w.size[2], w.place[2], v.offset.z, &z)) return unproven;
    // The depth scale z * depth + zoom, rounded to float, is within 2^-24 of
    // the size of its terms of the exact value, even where they cancel.
    const double near = z.lo * v.depth, far = z.hi * v.depth;
    const double slack = (greater(std::fabs(near), std::fabs(far)) + std::fabs(v.zoom)) * 0x1p-22 + 0x1p-120;
    const span scale = {greater(lesser(near, far) + v.zoom - slack, 0.0),
                        greater(greater(near, far) + v.zoom + slack, 0.0)};

    // The pixel is the double sum truncated: rounding keeps the order, so the
    // sums of the ends bound every vertex's sum.
    if (!vertexspan(w.points[0], w.size[0], w.place[0], v.offset.x, &across)) return unproven;
    const span px = product(across, scale);
    const double left = px.lo + v.middle.x, right = px.hi + v.middle.x;
    if (right <= -1 || left >= v.width) return offscreen;
    if (!vertexspan(w.points[1], w.size[1], w.place[1], v.offset.y, &down)) return unproven;
    const span py = product(down, scale);
    const double top = py.lo + v.middle.y, bottom = py.hi + v.middle.y;
    if (bottom <= -1 || top >= v.height) return offscreen;
    if (std::fabs(left) < 0x1p62 && std::fabs(right) < 0x1p62 && std::fabs(top) < 0x1p62 &&
        std::fabs(bottom) < 0x1p62 && std::trunc(left) == std::trunc(right) &&
        std::trunc(top) == std::trunc(bottom)) {
        pixel[0] = static_cast<int64_t>(left);
        pixel[1] = static_cast<int64_t>(top);
        return onepixel;
    }
    return unproven;
}

bool placespan(const turns* t, float x, span place[3]) {
    placebox box;
    if (!boundplace(t, x, &box)) return false;
    place[0] = {box.x - box.reach, box.x + box.reach};
    place[1] = {box.y, box.y};
    place[2] = {box.z - box.reach, box.z + box.reach};
    return true;
}

bool allfinite(const _3dcoords* offset, const _3dcoords* rotation, const coords* middle, float zoom,
               float aspect) {
    const float all[] = {offset->x, offset->y, offset->z, rotation->x, rotation->y, rotation->z,
                         middle->x, middle->y, zoom, aspect};
    for (float f : all)
        if (!std::isfinite(f)) return false;
    return true;
}

}  // namespace

namespace {

// The turns without the bounds of the places, for a redraw that judges none.
turns fixedturns(const _3dcoords* rotation) {
    turns t = {};
    t.xrot = rotation->x;
    t.yrot = rotation->y;
    t.zrot = rotation->z;
    t.aboutz[0] = fixedturnof(1.0, t.zrot);
    t.aboutz[1] = fixedturnof(-1.0, t.zrot);
    t.aboutx = fixedturnof(0.0, t.xrot);
    return t;
}

}  // namespace

turns turnsfor(const _3dcoords* rotation) {
    turns t = fixedturns(rotation);
    t.line[0] = placelineof(&t, 0);
    t.line[1] = placelineof(&t, 1);
    return t;
}

_3dcoords turnplace(const turns* t, float x) {
    _3dcoords p = {x, 0, 0};
    placeaboutz(t, &p);
    aboutxfromzero(t, &p);
    generalabout(&p.x, &p.z, t->yrot);
    return p;
}

_3dcoords turnpoint(const turns* t, _3dcoords p) {
    generalabout(&p.x, &p.y, t->zrot);
    if (std::bit_cast<uint32_t>(p.z) == 0) aboutxfromzero(t, &p);
    else generalabout(&p.z, &p.y, t->xrot);
    generalabout(&p.x, &p.z, t->yrot);
    return p;
}

bool boundplace(const turns* t, float x, placebox* box) {
    if (x == 0.0f) {
        // Every turn leaves the origin where it is.
        *box = {x, 0, 0, 0};
        return true;
    }
    const placeline& l = t->line[x < 0.0f];
    if (!l.usable) return false;
    _3dcoords p = {x, 0, 0};
    placeaboutz(t, &p);
    // The branches the bound was worked out for, and no rounding below the
    // normal range, where it is no longer relative.
    if (!(std::fabs(p.y) >= FLT_MIN) || (p.y < 0.0f) != l.mirrored) return false;
    aboutxfromzero(t, &p);
    if ((p.x == 0.0f) != l.firstzero || (p.z == 0.0f) != l.secondzero) return false;
    if (!(std::fabs(p.x) >= FLT_MIN || l.firstzero) || !(std::fabs(p.z) >= FLT_MIN || l.secondzero)) return false;
    if ((p.x == 0.0f && p.z == 0.0f) || (p.z < 0.0f) != l.lastmirror) return false;
    const double r = std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.z) * p.z);
    *box = {l.sine * r, p.y, l.cosine * r, r * l.spread};
    return true;
}

namespace {

// A text of this many characters or fewer is drawn letter by letter without
// judging: there the judgement costs more than it can save. A long text is
// first judged a run of `runlength` characters at a time.
constexpr int64_t shorttext = 16;
constexpr int64_t runlength = 64;
constexpr int64_t longtext = 4096;

struct redraw {
    const char* text;
    int64_t size;
    const _3dcoords* offset;
    const coords* middle;
    float zoom, aspect;
    const letter* alphabet[26];
    turns t;
    turnedletter turned[26];
    bool ready[26];
    bool judging;     // letters may be passed over: no fill is recorded
    screenview v;
    whereabouts any;  // every letter of the alphabet, when judging runs
    bool runs;
    int64_t lastpixel[2];
    bool pixellast;   // the last thing drawn was lastpixel alone
};

const turnedletter* turnedfor(redraw* r, int data) {
    if (data < 0 || !r->alphabet[data]) return nullptr;
    turnedletter* l = &r->turned[data];
    if (!r->ready[data]) turnletter(&r->t, r->alphabet[data], l), r->ready[data] = true;
    return l->count < 1 ? nullptr : l;
}

void drawpixel(redraw* r, const int64_t pixel[2]) {
    // Drawing the same lone pixel again changes nothing.
    if (!r->pixellast || pixel[0] != r->lastpixel[0] || pixel[1] != r->lastpixel[1]) fillpoly(1, pixel);
    r->lastpixel[0] = pixel[0], r->lastpixel[1] = pixel[1];
    r->pixellast = true;
}

void drawletterat(redraw* r, const turnedletter& l, float x) {
    if (r->judging) {
        whereabouts w;
        for (int axis = 0; axis < 3; axis++) w.points[axis] = l.box[axis], w.size[axis] = l.size[axis];
        int64_t pixel[2];
        const verdict said = placespan(&r->t, x, w.place) ? judge(r->v, w, pixel) : unproven;
        if (said == offscreen) return;
        if (said == onepixel) return drawpixel(r, pixel);
    }
    _3dcoords swap = turnplace(&r->t, x);
    swap.x = swap.x + r->offset->x;
    swap.y = swap.y + r->offset->y;
    swap.z = swap.z + r->offset->z;
    draw3d(l.count, l.points, &swap, r->middle, r->zoom, r->aspect);
    r->pixellast = false;
}

// The box of every letter of the alphabet, for judging runs of a long text.
void turnalphabet(redraw* r) {
    whereabouts& w = r->any;
    for (int axis = 0; axis < 3; axis++) w.points[axis] = {HUGE_VAL, -HUGE_VAL}, w.size[axis] = 0;
    for (int data = 0; data < 26; data++) {
        const turnedletter* l = turnedfor(r, data);
        if (!l) continue;
        for (int axis = 0; axis < 3; axis++) {
            if (!(l->box[axis].lo >= w.points[axis].lo)) w.points[axis].lo = l->box[axis].lo;
            if (!(l->box[axis].hi <= w.points[axis].hi)) w.points[axis].hi = l->box[axis].hi;
            if (!(l->size[axis] <= w.size[axis])) w.size[axis] = l->size[axis];
        }
    }
}

// Judges the run of characters from n on, with places from x on, as one:
// places on one side of the turning point grow in size along the text, and
// so do the first two inputs of their last turn and y, so the places lie
// within the boxes of the run's first and last. Gives the characters dealt
// with (0: none; draw them one by one) and moves x past them.
int64_t drawrun(redraw* r, int64_t n, float* x) {
    if (n + runlength > r->size) return 0;
    float last = *x;
    bool anyletter = false;
    for (int64_t k = 0; k < runlength; k++) {
        if (k > 0) last = static_cast<float>(last + 120.0);
        anyletter = anyletter || turnedfor(r, letterindex(static_cast<unsigned char>(r->text[n + k])));
    }
    const float firstx = *x;
    if (!((firstx > 0 && last > 0) || (firstx < 0 && last < 0))) return 0;
    span a[3], b[3];
    if (!placespan(&r->t, firstx, a) || !placespan(&r->t, last, b)) return 0;
    whereabouts w = r->any;
    for (int axis = 0; axis < 3; axis++) w.place[axis] = {lesser(a[axis].lo, b[axis].lo), greater(a[axis].hi, b[axis].hi)};
    int64_t pixel[2];
    const verdict said = anyletter ? judge(r->v, w, pixel) : offscreen;
    if (said == unproven) return 0;
    if (said == onepixel) drawpixel(r, pixel);
    *x = static_cast<float>(last + 120.0);
    return runlength;
}

}  // namespace

void put3dtextfast(const char* text, const letter* first, const _3dcoords* offset,
                   const _3dcoords* rotation, const coords* middle, float zoom, float aspect) {
    redraw r;
    r.text = text;
    r.size = static_cast<int64_t>(std::strlen(text));
    if (r.size == 0) return;
    r.offset = offset;
    r.middle = middle;
    r.zoom = zoom;
    r.aspect = aspect;
    const letter* current = first;
    for (const letter*& l : r.alphabet) {
        l = current;
        if (current) current = current->next;
    }
    std::memset(r.ready, 0, sizeof r.ready);
    r.judging = r.size > shorttext && !fillsrecorded() && allfinite(offset, rotation, middle, zoom, aspect);
    r.t = r.judging ? turnsfor(rotation) : fixedturns(rotation);
    if (r.judging)
        r.v = {*offset, *middle, zoom, static_cast<float>(static_cast<double>(aspect) * static_cast<double>(zoom)),
               static_cast<double>(getmaxx()) + 1, static_cast<double>(getmaxy()) + 1};
    r.runs = r.judging && r.size >= longtext;
    if (r.runs) turnalphabet(&r);
    r.pixellast = false;

    float x = static_cast<float>(-((r.size / 2) * slotwidth));
    for (int64_t n = 0; n < r.size;) {
        if (r.runs && n % runlength == 0) {
            const int64_t done = drawrun(&r, n, &x);
            n += done;
            if (done > 0) continue;
        }
        const turnedletter* l = turnedfor(&r, letterindex(static_cast<unsigned char>(text[n])));
        if (l) drawletterat(&r, *l, x);
        x = static_cast<float>(x + 120.0);
        n++;
    }
}

}  // namespace velmora
