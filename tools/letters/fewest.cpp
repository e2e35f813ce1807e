// Dynamic programming over a contour's points: the cheapest closed path of n
// edges through them in order, an edge's cost being the area between it and
// the stretch of contour it cuts off. The contour is first thinned by
// least-area removal to at most `candidates` points (that removal loses very
// little at such counts), and the path is tried from each of the points that
// least-area removal to the budget keeps, since the best path nearly always
// passes through one of those corners.
#include "tools/letters/fewest.h"

#include <cmath>
#include <limits>

#include "tools/letters/simplify.h"

namespace letters {

namespace {

constexpr int candidates = 120;
constexpr double none = std::numeric_limits<double>::infinity();

// The area between the chord from c[i] to c[j] and the contour from i on to
// j: each piece of contour gives the trapezoid between it and the chord's
// line, split where it crosses the line.
double between(const contour& c, size_t i, size_t j) {
    const size_t n = c.size();
    const point a = c[i], b = c[j];
    const double length = distance(a, b);
    if (length < 1e-12) return none;
    const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
    double area = 0;
    for (size_t k = i; k != j; k = (k + 1) % n) {
        const point p = c[k], q = c[(k + 1) % n];
        const double dp = ux * (p.y - a.y) - uy * (p.x - a.x), dq = ux * (q.y - a.y) - uy * (q.x - a.x);
        const double along = std::fabs(ux * (q.x - p.x) + uy * (q.y - p.y));
        if ((dp >= 0) == (dq >= 0))
            area += along * (std::fabs(dp) + std::fabs(dq)) / 2;
        else
            area += along * (dp * dp + dq * dq) / (2 * (std::fabs(dp) + std::fabs(dq)));
    }
    return area;
}

}  // namespace

fewestpoints fewest(const contour& original, int most) {
    const contour c = leastarea(original, candidates);
    const int m = static_cast<int>(c.size());
    if (most > m) most = m;
    fewestpoints out{std::vector<contour>(most + 1), std::vector<double>(most + 1, none)};

    std::vector<double> cost(static_cast<size_t>(m) * m, none);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++)
            if (i != j) cost[static_cast<size_t>(i) * m + j] = between(c, i, j);
    auto edge = [&](int i, int j) { return cost[static_cast<size_t>(i) * m + j]; };

    std::vector<int> starts;
    const contour kept = leastarea(c, most);
    for (int i = 0; i < m; i++)
        for (const point& p : kept)
            if (p.x == c[i].x && p.y == c[i].y) starts.push_back(i);

    // best[k][t]: the least cost of k edges from the start to the point t
    // places on from it; from[k][t] the point before.
    std::vector<std::vector<double>> best(most + 1, std::vector<double>(m, none));
    std::vector<std::vector<int>> from(most + 1, std::vector<int>(m, -1));
    for (const int s : starts) {
        for (auto& row : best) std::fill(row.begin(), row.end(), none);
        best[0][0] = 0;
        for (int k = 1; k < most; k++)
            for (int t = k; t < m; t++)
                for (int u = k - 1; u < t; u++) {
                    if (best[k - 1][u] == none) continue;
                    const double v = best[k - 1][u] + edge((s + u) % m, (s + t) % m);
                    if (v < best[k][t]) best[k][t] = v, from[k][t] = u;
                }
        for (int n = 3; n <= most; n++)
            for (int t = n - 1; t < m; t++) {
                if (best[n - 1][t] == none) continue;
                const double total = best[n - 1][t] + edge((s + t) % m, s);
                if (total >= out.area[n]) continue;
                out.area[n] = total;
                contour path(n);
                for (int k = n - 1, at = t; k >= 0; at = from[k][at], k--) path[k] = c[(s + at) % m];
                out.bycount[n] = path;
            }
    }
    return out;
}

std::vector<int> sharefewest(const std::vector<fewestpoints>& contours, int budget) {
    // least[k][b]: the least area missed by the first k contours with b
    // points among them; pick[k][b] the count of contour k - 1.
    const size_t n = contours.size();
    std::vector<std::vector<double>> least(n + 1, std::vector<double>(budget + 1, none));
    std::vector<std::vector<int>> pick(n + 1, std::vector<int>(budget + 1, 0));
    least[0][0] = 0;
    for (size_t k = 1; k <= n; k++) {
        const fewestpoints& f = contours[k - 1];
        for (int b = 0; b <= budget; b++)
            for (int own = 3; own < static_cast<int>(f.area.size()) && own <= b; own++) {
                if (least[k - 1][b - own] == none || f.area[own] == none) continue;
                const double v = least[k - 1][b - own] + f.area[own];
                if (v < least[k][b]) least[k][b] = v, pick[k][b] = own;
            }
    }
    int b = 0;
    for (int t = 0; t <= budget; t++)
        if (least[n][t] < least[n][b] || least[n][b] == none) b = t;
    std::vector<int> share(n, 3);
    for (size_t k = n; k >= 1; k--) {
        share[k - 1] = pick[k][b];
        b -= pick[k][b];
    }
    return share;
}

}  // namespace letters
