// Parametrised triangle meshes built from analytic maps for the quad extraction tests, and the
// topology and distance checks run on the extracted quads.
#include "ZpQuadexTestMeshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>

namespace zp {
namespace quadextest {
namespace {

// Builds triangle meshes whose (u, v) values are stored per corner, disturbs those values, and
// measures an extracted quad mesh against its input. A make function fills vertices, triangles and
// uv; the scramble, move, shake and noise functions then change uv in place and leave positions
// and connectivity alone. Extracted hands the mesh to the extractor through record(), and analyse
// compares the resulting quads with the same ParamMesh. Throughout, corner c of the triangle list
// has its (u, v) at uv[2c] and uv[2c + 1], so both arrays must keep the same order.
constexpr double kPi = 3.14159265358979323846;

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec axpy(const Vec& a, double s, const Vec& b) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }

// Closest point of triangle abc to p (regions of the triangle's Voronoi diagram).
Vec closestOnTriangle(const Vec& p, const Vec& a, const Vec& b, const Vec& c)
{
    // The products d1 to d6 locate p relative to each corner along ab and ac. Corners and edges
    // are tested in turn, and the later formulas rely on the earlier regions having returned. For
    // a = (0,0,0), b = (1,0,0), c = (0,1,0) and p = (0.25,0.25,1), no region matches, va, vb, vc
    // are 0.5, 0.25, 0.25, and the result is (0.25,0.25,0).
    Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    Vec bp = sub(p, b);
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    // A vc of zero or less puts p on or beyond edge ab, and the signs of d1 and d3 put it between
    // the ends, so the ratio stays within 0 and 1. In the same triangle p = (0.25,-1,0) has d1 =
    // 0.25 and d3 = -0.75, giving (0.25,0,0).
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return axpy(a, d1 / (d1 - d3), ab);
    Vec cp = sub(p, c);
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return axpy(a, d2 / (d2 - d6), ac);
    double va = d3 * d6 - d5 * d4;
    // d4 - d3 and d5 - d6 are the projections onto bc measured from b and from c; their sum is the
    // squared length of bc.
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return axpy(b, (d4 - d3) / ((d4 - d3) + (d5 - d6)), sub(c, b));
    double denom = 1.0 / (va + vb + vc);
    return axpy(axpy(a, vb * denom, ab), vc * denom, ac);
}

// Walks the triangle list rather than the vertices, so it must run once all triangles are in
// place. With scale 2, a quarter turn and offset (0.5, 0), the point (1, 0) maps to (0.5, 2).
// cellsInsideConvexPolygon repeats this formula, and the two must stay equal for its count to
// apply to the mesh.
void planarUv(ParamMesh& m, double scale, double angle, double offsetU, double offsetV)
{
    m.uv.clear();
    double c = std::cos(angle), s = std::sin(angle);
    for (uint32_t v : m.triangles) {
        double x = m.vertices[3 * v], y = m.vertices[3 * v + 1];
        m.uv.push_back(scale * (c * x - s * y) + offsetU);
        m.uv.push_back(scale * (s * x + c * y) + offsetV);
    }
}

} // namespace

// The record only borrows the vectors' storage: the mesh must outlive it, and resizing a vector
// invalidates it. No uv count is passed, so uv must hold six values per triangle.
ZpQuadexTriMesh ParamMesh::record() const
{
    ZpQuadexTriMesh r;
    r.vertexCount = uint32_t(vertices.size() / 3);
    r.triangleCount = uint32_t(triangles.size() / 3);
    r.vertices = vertices.data();
    r.triangles = triangles.data();
    r.uvTriangles = uv.data();
    return r;
}

// Length of the bounding box diagonal. A mesh without vertices leaves the starting bounds in
// place, and their squared difference overflows to infinity.
double ParamMesh::diagonal() const
{
    Vec lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (size_t i = 0; i < vertices.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], vertices[i]);
        hi[i % 3] = std::max(hi[i % 3], vertices[i]);
    }
    return std::sqrt(dot(sub(hi, lo), sub(hi, lo)));
}

ParamMesh makeTorus(int meshU, int meshV, int gridU, int gridV)
{
    ParamMesh m;
    const double major = 2.0, minor = 0.7;
    for (int i = 0; i < meshU; ++i) {
        for (int j = 0; j < meshV; ++j) {
            double t = 2 * kPi * i / meshU, p = 2 * kPi * j / meshV;
            m.vertices.insert(m.vertices.end(), {(major + minor * std::cos(p)) * std::cos(t),
                                                 (major + minor * std::cos(p)) * std::sin(t), minor * std::sin(p)});
        }
    }
    // Indices wrap around so that the last cells reuse the first vertices, while uvOf does not
    // wrap. With meshU = 4 and gridU = 8, column 4 is the vertex of column 0 but carries u = 8
    // instead of 0.
    auto id = [&](int i, int j) { return uint32_t((i % meshU) * meshV + (j % meshV)); };
    // Corners take the unwrapped angles, so the seams carry integer translations.
    auto uvOf = [&](int i, int j) { return std::array<double, 2>{double(i) * gridU / meshU, double(j) * gridV / meshV}; };
    for (int i = 0; i < meshU; ++i) {
        for (int j = 0; j < meshV; ++j) {
            // Both triangles run counter-clockwise in (u, v) and face out of the torus; the
            // reversed quad count in analyse depends on a consistent winding.
            const int tri[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& t : tri) {
                for (const auto& c : t) {
                    m.triangles.push_back(id(c[0], c[1]));
                    auto uv = uvOf(c[0], c[1]);
                    m.uv.insert(m.uv.end(), {uv[0], uv[1]});
                }
            }
        }
    }
    return m;
}

ParamMesh makeCubeSphere(int meshN, int gridN)
{
    ParamMesh m;
    struct Frame {
        Vec origin, a, b;
    };
    // Each face is origin + s a + t b with s and t from 0 to 1. The cross product of a and b
    // points out of the cube on all six faces, so the triangles built below face outward.
    const Frame frames[6] = {
        {{-1, -1, 1}, {2, 0, 0}, {0, 2, 0}},  {{-1, -1, -1}, {0, 2, 0}, {2, 0, 0}},
        {{1, -1, -1}, {0, 2, 0}, {0, 0, 2}},  {{-1, -1, -1}, {0, 0, 2}, {0, 2, 0}},
        {{-1, 1, -1}, {0, 0, 2}, {2, 0, 0}},  {{-1, -1, -1}, {2, 0, 0}, {0, 0, 2}},
    };
    // Vertices on the cube's edges are shared between faces: find them by their lattice coordinates.
    std::map<std::array<long, 3>, uint32_t> lattice;
    auto vertex = [&](const Frame& f, int i, int j) {
        Vec p = axpy(axpy(f.origin, double(i) / meshN, f.a), double(j) / meshN, f.b);
        // Before projection, each coordinate times meshN is a whole number, and rounding removes
        // the floating-point differences between faces reaching the same point. With meshN = 4 and
        // i = 1, the coordinate -0.5 becomes -2. The key must come from p before it is divided by
        // its length.
        std::array<long, 3> key{std::lround(p[0] * meshN), std::lround(p[1] * meshN), std::lround(p[2] * meshN)};
        auto it = lattice.find(key);
        if (it != lattice.end()) {
            return it->second;
        }
        double len = std::sqrt(dot(p, p));
        uint32_t index = uint32_t(m.vertices.size() / 3);
        m.vertices.insert(m.vertices.end(), {p[0] / len, p[1] / len, p[2] / len});
        lattice.emplace(key, index);
        return index;
    };
    const double scale = double(gridN) / meshN;
    // Triangles are appended face by face, 2 * meshN * meshN for each; cubeFaceInteriorVertices
    // recovers the face from that order.
    for (const Frame& f : frames) {
        for (int i = 0; i < meshN; ++i) {
            for (int j = 0; j < meshN; ++j) {
                const int tri[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
                for (const auto& t : tri) {
                    for (const auto& c : t) {
                        m.triangles.push_back(vertex(f, c[0], c[1]));
                        m.uv.insert(m.uv.end(), {c[0] * scale, c[1] * scale});
                    }
                }
            }
        }
    }
    return m;
}

ParamMesh makePlane(int nx, int ny, double width, double height, double scale, double angle, double offsetU,
                    double offsetV)
{
    ParamMesh m;
    // Vertices go row by row with nx + 1 per row, which id relies on. Both nx and ny must be at
    // least 1, since the positions are divided by them.
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            m.vertices.insert(m.vertices.end(), {width * i / nx, height * j / ny, 0.0});
        }
    }
    auto id = [&](int i, int j) { return uint32_t(j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // Alternate the diagonals so that the triangulation has no preferred direction.
            if ((i + j) % 2 == 0) {
                m.triangles.insert(m.triangles.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
                m.triangles.insert(m.triangles.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
            } else {
                m.triangles.insert(m.triangles.end(), {id(i, j), id(i + 1, j), id(i, j + 1)});
                m.triangles.insert(m.triangles.end(), {id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
            }
        }
    }
    planarUv(m, scale, angle, offsetU, offsetV);
    return m;
}

ParamMesh makeDisk(int rings, int segments, double radius, double scale, double angle, double offsetU, double offsetV)
{
    ParamMesh m;
    m.vertices.insert(m.vertices.end(), {0.0, 0.0, 0.0});
    for (int r = 1; r <= rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            double a = 2 * kPi * s / segments;
            m.vertices.insert(m.vertices.end(), {radius * r / rings * std::cos(a), radius * r / rings * std::sin(a), 0.0});
        }
    }
    // Index 0 is the centre and ring r starts at 1 + (r - 1) * segments, so with 6 segments ring 2
    // starts at 7. The modulo closes each ring onto its first vertex.
    auto id = [&](int r, int s) { return r == 0 ? 0u : uint32_t(1 + (r - 1) * segments + (s % segments)); };
    // The innermost ring is a fan around the centre, one triangle per segment; the rings outside
    // it take two.
    for (int s = 0; s < segments; ++s) {
        m.triangles.insert(m.triangles.end(), {id(0, 0), id(1, s), id(1, s + 1)});
    }
    for (int r = 1; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            m.triangles.insert(m.triangles.end(), {id(r, s), id(r + 1, s), id(r + 1, s + 1)});
            m.triangles.insert(m.triangles.end(), {id(r, s), id(r + 1, s + 1), id(r, s + 1)});
        }
    }
    planarUv(m, scale, angle, offsetU, offsetV);
    return m;
}

void scrambleCharts(ParamMesh& mesh, unsigned seed)
{
    // A fixed seed repeats the same charts with a given standard library; the distributions may
    // give other values with another one.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> turns(0, 3), shift(-5, 5);
    for (size_t f = 0; f < mesh.triangleCount(); ++f) {
        int r = turns(random);
        double tu = shift(random), tv = shift(random);
        for (int k = 0; k < 3; ++k) {
            double& u = mesh.uv[6 * f + 2 * k];
            double& v = mesh.uv[6 * f + 2 * k + 1];
            // Each pass is a quarter turn, (u, v) to (-v, u), and all three corners share the turn
            // and shift so the triangle keeps its shape. One turn and a shift of (2, -3) take
            // (1.5, 0.25) to (-0.25, 1.5) and then to (1.75, -1.5).
            for (int i = 0; i < r; ++i) {
                double t = u;
                u = -v;
                v = t;
            }
            u += tu;
            v += tv;
        }
    }
}

// Corners are listed counter-clockwise, as the inside test of cellsInsideConvexPolygon requires.
std::vector<double> planeOutline(double width, double height) { return {0, 0, width, 0, width, height, 0, height}; }

std::vector<double> diskOutline(int segments, double radius)
{
    std::vector<double> out;
    // Uses the same angles as the outer ring of makeDisk, so the outline is the mesh's real
    // polygonal border and not the circle.
    for (int s = 0; s < segments; ++s) {
        out.push_back(radius * std::cos(2 * kPi * s / segments));
        out.push_back(radius * std::sin(2 * kPi * s / segments));
    }
    return out;
}

size_t cellsInsideConvexPolygon(const std::vector<double>& polygonXY, double scale, double angle, double offsetU,
                                double offsetV)
{
    // The polygon in (u, v), counter-clockwise.
    const size_t n = polygonXY.size() / 2;
    std::vector<double> pu(n), pv(n);
    double c = std::cos(angle), s = std::sin(angle);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (size_t i = 0; i < n; ++i) {
        double x = polygonXY[2 * i], y = polygonXY[2 * i + 1];
        pu[i] = scale * (c * x - s * y) + offsetU;
        pv[i] = scale * (s * x + c * y) + offsetV;
        lo[0] = std::min(lo[0], pu[i]);
        lo[1] = std::min(lo[1], pv[i]);
        hi[0] = std::max(hi[0], pu[i]);
        hi[1] = std::max(hi[1], pv[i]);
    }
    auto inside = [&](double u, double v) {
        for (size_t i = 0; i < n; ++i) {
            size_t j = (i + 1) % n;
            // The cross product is positive only to the left of an edge, so a point on the border
            // counts as outside, and a clockwise polygon would reject every point.
            if ((pu[j] - pu[i]) * (v - pv[i]) - (pv[j] - pv[i]) * (u - pu[i]) <= 0) {
                return false;
            }
        }
        return true;
    };
    size_t count = 0;
    for (long i = long(std::floor(lo[0])); i <= long(std::ceil(hi[0])); ++i) {
        for (long j = long(std::floor(lo[1])); j <= long(std::ceil(hi[1])); ++j) {
            const double u = double(i), v = double(j);
            // Because the polygon is convex, four inside corners put the whole cell inside. A 3 x
            // 2 rectangle at scale 1 without rotation holds no such cell at offset (0, 0), but two
            // at offset (0.5, 0.5), where the inner grid points are u = 1, 2, 3 and v = 1, 2.
            count += inside(u, v) && inside(u + 1, v) && inside(u + 1, v + 1) && inside(u, v + 1);
        }
    }
    return count;
}

QuadStats analyse(const ZpQuadexQuadMesh& quads, const ParamMesh& surface)
{
    QuadStats st;
    st.vertices = quads.vertexCount;
    st.quads = quads.quadCount;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<bool>> edges; // undirected edge -> directions
    std::vector<int> valence(quads.vertexCount, 0);
    for (size_t q = 0; q < quads.quadCount; ++q) {
        const uint32_t* f = quads.quads + 4 * q;
        std::set<uint32_t> distinct(f, f + 4);
        // The set is sorted, so its last element is the largest index. Skipping a bad quad keeps
        // its indices out of the edge map, and so keeps the valence increments below in range.
        if (distinct.size() != 4 || *distinct.rbegin() >= quads.vertexCount) {
            st.indicesValid = false;
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            uint32_t a = f[k], b = f[(k + 1) % 4];
            edges[{std::min(a, b), std::max(a, b)}].push_back(a < b);
        }
    }
    for (const auto& e : edges) {
        // Valence counts distinct edges at a vertex, not quads. A vertex that no valid quad uses
        // stays at 0 and is still entered in valences.
        ++valence[e.first.first];
        ++valence[e.first.second];
        const auto& dirs = e.second;
        // Neighbouring quads with matching orientation cross their common edge in opposite
        // directions: (0,1,2,3) and (1,0,4,5) record true and false for edge 0-1. Two equal flags
        // mean one of them is flipped.
        if (dirs.size() > 2 || (dirs.size() == 2 && dirs[0] == dirs[1])) {
            st.edgeManifold = false;
        }
        st.borderEdges += dirs.size() == 1;
    }
    st.edges = edges.size();
    // Signed arithmetic, because the sum can be negative. A closed torus gives 0 and a closed
    // sphere 2, as for a cube with 8 - 12 + 6.
    st.euler = long(st.vertices) - long(st.edges) + long(st.quads);
    for (int v : valence) {
        ++st.valences[v];
    }
    // Tries every triangle for every quad vertex, so the cost is the product of the two counts.
    // Squared distances are compared and the root is taken once per vertex.
    for (size_t v = 0; v < quads.vertexCount; ++v) {
        Vec p{quads.vertices[3 * v], quads.vertices[3 * v + 1], quads.vertices[3 * v + 2]};
        double best = 1e300;
        for (size_t t = 0; t < surface.triangleCount(); ++t) {
            auto corner = [&](int k) {
                uint32_t i = surface.triangles[3 * t + k];
                return Vec{surface.vertices[3 * i], surface.vertices[3 * i + 1], surface.vertices[3 * i + 2]};
            };
            Vec d = sub(p, closestOnTriangle(p, corner(0), corner(1), corner(2)));
            best = std::min(best, dot(d, d));
        }
        st.largestDistance = std::max(st.largestDistance, std::sqrt(best));
    }
    auto inputCorner = [&](size_t t, int k) {
        uint32_t i = surface.triangles[3 * t + k];
        return Vec{surface.vertices[3 * i], surface.vertices[3 * i + 1], surface.vertices[3 * i + 2]};
    };
    auto cross = [](const Vec& a, const Vec& b) {
        return Vec{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    for (size_t q = 0; q < quads.quadCount; ++q) {
        const uint32_t* f = quads.quads + 4 * q;
        // Skipped quads may hold indices beyond the vertex array, so one invalid quad ends this
        // step and reversedQuads stays 0; check indicesValid before reading it.
        if (!st.indicesValid) {
            break;
        }
        Vec p[4], centre{0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            p[k] = {quads.vertices[3 * f[k]], quads.vertices[3 * f[k] + 1], quads.vertices[3 * f[k] + 2]};
            centre = axpy(centre, 0.25, p[k]);
        }
        // The cross product of the diagonals gives a usable normal even when the four corners are
        // not in one plane.
        Vec normal = cross(sub(p[2], p[0]), sub(p[3], p[1]));
        double best = 1e300;
        Vec nearestNormal{0, 0, 0};
        for (size_t t = 0; t < surface.triangleCount(); ++t) {
            Vec d = sub(centre, closestOnTriangle(centre, inputCorner(t, 0), inputCorner(t, 1), inputCorner(t, 2)));
            if (dot(d, d) < best) {
                best = dot(d, d);
                nearestNormal = cross(sub(inputCorner(t, 1), inputCorner(t, 0)), sub(inputCorner(t, 2), inputCorner(t, 0)));
            }
        }
        // A zero product also counts as reversed, so a quad collapsed to zero area is reported
        // here.
        st.reversedQuads += dot(normal, nearestNormal) <= 0;
    }
    return st;
}

void moveVertexUv(ParamMesh& mesh, uint32_t v, double du, double dv)
{
    for (size_t c = 0; c < mesh.triangles.size(); ++c) {
        if (mesh.triangles[c] == v) {
            mesh.uv[2 * c] += du;
            mesh.uv[2 * c + 1] += dv;
        }
    }
}

void shakeVertexUvs(ParamMesh& mesh, const std::vector<uint32_t>& vertices, double amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> shake(-amplitude, amplitude);
    const size_t vertexCount = mesh.vertices.size() / 3;
    // Offsets are gathered per vertex first, so all corners of a vertex move alike. A vertex
    // listed twice adds up two draws and can move by up to twice the amplitude.
    std::vector<double> du(vertexCount, 0.0), dv(vertexCount, 0.0);
    for (uint32_t v : vertices) {
        du[v] += shake(random);
        dv[v] += shake(random);
    }
    for (size_t c = 0; c < mesh.triangles.size(); ++c) {
        mesh.uv[2 * c] += du[mesh.triangles[c]];
        mesh.uv[2 * c + 1] += dv[mesh.triangles[c]];
    }
}

void shakeVertexUvs(ParamMesh& mesh, double amplitude, unsigned seed)
{
    std::vector<uint32_t> all(mesh.vertices.size() / 3);
    for (size_t v = 0; v < all.size(); ++v)
        all[v] = uint32_t(v);
    shakeVertexUvs(mesh, all, amplitude, seed);
}

void addUvNoise(ParamMesh& mesh, double amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-amplitude, amplitude);
    // Every corner value gets its own draw, so corners sharing a vertex drift apart and the charts
    // no longer match exactly across edges, unlike with shakeVertexUvs.
    for (double& x : mesh.uv) {
        x += noise(random);
    }
}

std::vector<uint32_t> cubeFaceInteriorVertices(const ParamMesh& sphere, int meshN)
{
    std::vector<int> faceOf(sphere.vertices.size() / 3, -1);
    for (size_t c = 0; c < sphere.triangles.size(); ++c) {
        // Valid only for a mesh in makeCubeSphere's triangle order and with the same meshN. With
        // meshN = 4 a face has 32 triangles, so corner 100 is in triangle 33, on face 1.
        int face = int(c / 3 / size_t(2 * meshN * meshN));
        int& seen = faceOf[sphere.triangles[c]];
        // -1 means not seen yet and -2 means shared by several faces. Once set, -2 stays, since it
        // equals neither -1 nor a face number.
        seen = (seen == -1 || seen == face) ? face : -2;
    }
    std::vector<uint32_t> out;
    for (uint32_t v = 0; v < faceOf.size(); ++v) {
        if (faceOf[v] >= 0) {
            out.push_back(v);
        }
    }
    return out;
}

Extracted::Extracted(const ParamMesh& in, const ZpQuadexOptions& options)
{
    // The destructor frees mesh whatever ok says, and copying is disabled so that two objects
    // never free the same result.
    ok = extractQuadMesh(in.record(), mesh, &report, options);
}

} // namespace quadextest
} // namespace zp
