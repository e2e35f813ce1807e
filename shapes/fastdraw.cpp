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

void generalabout(float* first, float* second, float radians) {
    coords rot2d = {*first, *second};
    rotate(&rot2d, radians);
    *first = rot2d.x;
    *second = rot2d.y;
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

struct turnedletter {
    int16_t count;    // points copied and turned
    _3dcoords points[maxcopied];
    span box[3];      // x, y and z of the points drawn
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
}

// A sum or product rounded to float lies within 2^-24 of its own size of the
// exact value (a little more below the normal range); twice that is kept.
span widened(double lo, double hi) {
    return {lo - std::fabs(lo) * 0x1p-22 - 0x1p-120, hi + std::fabs(hi) * 0x1p-22 + 0x1p-120};
}

span product(span a, span s) {  // s.lo >= 0
    const double p[4] = {a.lo * s.lo, a.lo * s.hi, a.hi * s.lo, a.hi * s.hi};
    return widened(std::fmin(std::fmin(p[0], p[1]), std::fmin(p[2], p[3])),
                   std::fmax(std::fmax(p[0], p[1]), std::fmax(p[2], p[3])));
}

struct screenview {
    _3dcoords offset;
    coords middle;
    double zoom, depth;  // depth: aspect * zoom as _3dto2d rounds it
    double width, height;
};

enum verdict { unproven, offscreen, onepixel };

// What the letter at place x would draw, when it can be told without
// turning the place exactly.
verdict judge(const turns* t, const screenview& v, const turnedletter& l, float x, int64_t pixel[2]) {
    span place[3];
    if (!boundplace(t, x, &place[0], &place[1], &place[2])) return unproven;
    const float offset[3] = {v.offset.x, v.offset.y, v.offset.z};
    span vertex[3];
    for (int axis = 0; axis < 3; axis++) {
        const span swap = widened(place[axis].lo + offset[axis], place[axis].hi + offset[axis]);
        vertex[axis] = widened(l.box[axis].lo + swap.lo, l.box[axis].hi + swap.hi);
        // Within this, every float stays finite and every product too.
        if (!(std::fabs(vertex[axis].lo) < 1e38 && std::fabs(vertex[axis].hi) < 1e38)) return unproven;
    }
    const double near = vertex[2].lo * v.depth, far = vertex[2].hi * v.depth;
    span scale = widened(std::fmin(near, far) + v.zoom, std::fmax(near, far) + v.zoom);
    scale = {std::fmax(scale.lo, 0.0), std::fmax(scale.hi, 0.0)};

    const span px = product(vertex[0], scale), py = product(vertex[1], scale);
    // The pixel is the double sum truncated: rounding keeps the order, so the
    // sums of the ends bound every vertex's sum.
    const double left = px.lo + v.middle.x, right = px.hi + v.middle.x;
    const double top = py.lo + v.middle.y, bottom = py.hi + v.middle.y;
    if (right <= -1 || left >= v.width || bottom <= -1 || top >= v.height) return offscreen;
    if (std::fabs(left) < 0x1p62 && std::fabs(right) < 0x1p62 && std::fabs(top) < 0x1p62 &&
        std::fabs(bottom) < 0x1p62 && std::trunc(left) == std::trunc(right) &&
        std::trunc(top) == std::trunc(bottom)) {
        pixel[0] = static_cast<int64_t>(left);
        pixel[1] = static_cast<int64_t>(top);
        return onepixel;
    }
    return unproven;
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

turns turnsfor(const _3dcoords* rotation) {
    turns t;
    t.xrot = rotation->x;
    t.yrot = rotation->y;
    t.zrot = rotation->z;
    t.aboutz[0] = fixedturnof(1.0, t.zrot);
    t.aboutz[1] = fixedturnof(-1.0, t.zrot);
    t.aboutx = fixedturnof(0.0, t.xrot);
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

bool boundplace(const turns* t, float x, span* px, span* py, span* pz) {
    if (x == 0.0f) {
        // Every turn leaves the origin where it is.
        *px = {x, x};
        *py = *pz = {0, 0};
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
    if (p.x != 0.0f && !(std::fabs(p.x) >= FLT_MIN)) return false;
    if (p.z != 0.0f && !(std::fabs(p.z) >= FLT_MIN)) return false;
    if ((p.x == 0.0f && p.z == 0.0f) || (p.z < 0.0f) != l.lastmirror) return false;
    const double r = std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.z) * p.z);
    const double e = r * l.spread;
    *px = {l.sine * r - e, l.sine * r + e};
    *py = {p.y, p.y};
    *pz = {l.cosine * r - e, l.cosine * r + e};
    return true;
}

void put3dtextfast(const char* text, const letter* first, const _3dcoords* offset,
                   const _3dcoords* rotation, const coords* middle, float zoom, float aspect) {
    const int64_t size = static_cast<int64_t>(std::strlen(text));
    if (size == 0) return;

    const letter* alphabet[26];
    const letter* current = first;
    for (const letter*& l : alphabet) {
        l = current;
        if (current) current = current->next;
    }

    const turns t = turnsfor(rotation);
    turnedletter turned[26];
    bool ready[26] = {};

    // Letters are passed over only when no fill is recorded.
    const bool judging = !fillsrecorded() && allfinite(offset, rotation, middle, zoom, aspect);
    screenview v = {};
    if (judging)
        v = {*offset, *middle, zoom,
             static_cast<float>(static_cast<double>(aspect) * static_cast<double>(zoom)),
             static_cast<double>(getmaxx()) + 1, static_cast<double>(getmaxy()) + 1};

    int64_t lastpixel[2] = {0, 0};
    bool pixellast = false;  // the last thing drawn was lastpixel alone
    float x = static_cast<float>(-((size / 2) * slotwidth));
    for (int64_t n = 0; n < size; n++) {
        const int data = letterindex(static_cast<unsigned char>(text[n]));
        if (data >= 0 && alphabet[data]) {
            turnedletter& l = turned[data];
            if (!ready[data]) turnletter(&t, alphabet[data], &l), ready[data] = true;
            int64_t pixel[2];
            const verdict said = l.count < 1 ? offscreen : judging ? judge(&t, v, l, x, pixel) : unproven;
            if (said == onepixel) {
                // Drawing the same lone pixel again changes nothing.
                if (!pixellast || pixel[0] != lastpixel[0] || pixel[1] != lastpixel[1]) fillpoly(1, pixel);
                lastpixel[0] = pixel[0], lastpixel[1] = pixel[1];
                pixellast = true;
            } else if (said == unproven) {
                _3dcoords swap = turnplace(&t, x);
                swap.x = swap.x + offset->x;
                swap.y = swap.y + offset->y;
                swap.z = swap.z + offset->z;
                draw3d(l.count, l.points, &swap, middle, zoom, aspect);
                pixellast = false;
            }
        }
        x = static_cast<float>(x + 120.0);
    }
}

}  // namespace velmora
