// The singularity step of the quad layout graph: for every singular vertex the one-ring is ordered
// counter-clockwise, flattened conformally and sampled for the places where the field turns radial (the
// ports); as many ports as the valence become separatrix directions, and the G points around the vertex
// are sorted into the sectors between them.
#include "objects/referencemesh/objectfeatures/retopologize/quadlayout/ZpQuadLayout.h"

#include "framework/ZpLog.h"
#include "geometry/Lscm.h"
#include "geometry/ZpGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double kPi = 3.141592653589793;

Vec3 rowVec(const Eigen::MatrixXd& m, int r)
{
    return Vec3(float(m(r, 0)), float(m(r, 1)), float(m(r, 2)));
}

} // namespace

// Works in two passes. The first has genGSingularity append one record per singular vertex; the
// second gives each record its own G point and sorts the surrounding edge points into sectors,
// reading the ring, map and separatrix directions left by the first. gTriangles and gEdges must be
// filled beforehand.
void ZpQuadLayout::genGSingularities()
{
    startTimer(1, "Generate singularities");
    for (int v : singularVertices)
        genGSingularity(v);
    for (ZpGSingularity& s : gSingularities) {
        ZpGPoint g;
        g.singularity = s.index;
        g.position = s.position;
        g.normal = s.normal;
        g.isSingular = 1;
        // The index is read before the push, so it names the element appended next. genH later
        // uses it as a node number in H.
        s.gPoint = int(gPoints.size());
        gPoints.push_back(g);

        // There is one sector per separatrix direction actually found, which can be fewer than the
        // valence.
        s.sectorPoints.assign(s.mapSeparatrixDirs.size(), {});
        const size_t n = s.star.size();
        // A vertex whose analysis was refused keeps no separatrices and so no sectors.
        if (!s.sectorPoints.empty() && s.mapRing.size() == n) {
            // Slot i ties together triangle star[i], ring vertices i and i + 1 and the edge
            // between them, so the points of that edge land between mapRing[i] and mapRing[i + 1].
            for (size_t i = 0; i < n; ++i) {
                const int e = s.oppositeEdges[i];
                if (e < 0)
                    continue;
                const int a = edgeVertices(e, 0);
                const int b = edgeVertices(e, 1);
                const Vec3 p0 = vertexPosition(a);
                const Vec3 p1 = vertexPosition(b);
                const float gEdgeLen = len(p0 - p1);
                for (int q : gEdges[size_t(e)].points) {
                    // Written as a negation so that a NaN length is refused along with zero. Such
                    // a point gets no map position and joins no sector.
                    if (!(gEdgeLen > 0.f)) {
                        zpLog(iface) << "Warning:" << "Zero gEdgeLen" << e << a << b;
                        continue;
                    }
                    ZpGPoint& point = gPoints[size_t(q)];
                    // The fraction is measured from the edge's vertex 0 in space and reused
                    // unchanged on the flattened edge.
                    const float t = len(p0 - point.position) / gEdgeLen;
                    const Vec3 A = s.mapRing[i];
                    const Vec3 B = s.mapRing[(i + 1) % n];
                    const Vec3 d = normalize(B - A);
                    const float L = len(A - B);
                    // The edge may be stored against the ring's direction, so the distance runs
                    // from whichever map end matches vertex 0. With t = 0.25 and L = 2 the point
                    // lies 0.5 from A, or 0.5 back from B when a is not ring[i].
                    const Vec3 P = a == s.ring[i] ? A + d * (t * L) : B - d * (t * L);
                    point.mapPosition = P;
                    gEdges[size_t(e)].mapPositions.push_back(P);
                    const Vec3 unitP = normalize(P);
                    float smallest = 500.f;
                    size_t sector = 0;
                    // The owner is the separatrix with the smallest positive angle to the point.
                    // With separatrices at 0 and 120 degrees, a point at 150 degrees sees 150 and
                    // 30 and goes to sector 1. If no angle is positive, the sector stays 0.
                    for (size_t k = 0; k < s.mapSeparatrixDirs.size(); ++k) {
                        const float angle = getAngle(s.mapSeparatrixDirs[k], unitP, Vec3(0.f, 0.f, 1.f));
                        if (angle > 0.f && angle < smallest) {
                            smallest = angle;
                            sector = k;
                        }
                    }
                    s.sectorPoints[sector].push_back(q);
                }
            }
        }
        // sectorDirs runs parallel to sectorPoints, but holds directions in space rather than in
        // the map.
        for (const std::vector<int>& sector : s.sectorPoints) {
            std::vector<Vec3> dirs;
            dirs.reserve(sector.size());
            for (int q : sector)
                dirs.push_back(normalize(gPoints[size_t(q)].position - s.position));
            s.sectorDirs.push_back(std::move(dirs));
        }
    }
    zpLog(iface) << "Generated" << int(singularVertices.size()) << "singularities";
    doneTimer(1);
}

// Builds one record in stages that depend on each other: ordered star, field direction per slot,
// flattened ring, samples along the ring, ports, and finally separatrices carried back to the
// surface. Slot arrays share the star's order, and sample arrays hold three entries per slot.
void ZpQuadLayout::genGSingularity(int vertex)
{
    ZpGSingularity s;
    s.vertex = vertex;
    s.index = int(gSingularities.size());
    s.position = vertexPosition(vertex);
    s.normal = rowVec(vertexNormals, vertex);
    // The record is appended in every case, so that record k stays the k-th singular vertex; a vertex whose
    // one-ring cannot be analysed keeps no separatrices.
    const auto skip = [&](const char* expression) {
        zpLog(iface) << "Warning:" << "Assertion failed:" << expression << "at singular vertex" << vertex;
        // A fresh record drops the half-filled arrays, so later loops over its star, ring or
        // sectors find nothing to do.
        ZpGSingularity bare;
        bare.vertex = s.vertex;
        bare.index = s.index;
        bare.position = s.position;
        bare.normal = s.normal;
        gSingularities.push_back(std::move(bare));
    };

    // An empty star is not caught here. The loops below then do nothing, and the test on the ring
    // size refuses the vertex.
    getSortedVTriStar(vertex, s.star);
    const size_t n = s.star.size();
    for (int t : s.star) {
        const Vec3 centre = rowVec(faceCentres, t);
        s.starCentres.push_back(centre);
        s.starNormals.push_back(rowVec(faceNormals, t));
        s.starCentreDirs.push_back(normalize(centre - s.position));
    }
    for (size_t i = 0; i < n; ++i) {
        const ZpGTriangle& t = gTriangles[size_t(s.star[i])];
        // Of the triangle's four directions, the one pointing most nearly outward from the vertex
        // stands for the field in this slot. The start value lies below any dot product of unit
        // vectors, so a candidate is taken.
        float best = -1000.f;
        int choice = 0;
        for (int k = 0; k < 4; ++k) {
            const float d = dot(t.dirs[size_t(k)], s.starCentreDirs[i]);
            if (d > best) {
                best = d;
                choice = k;
            }
        }
        s.starFieldDirs.push_back(t.dirs[size_t(choice)]);
        s.starFieldDirIndex.push_back(choice);
    }
    for (int t : s.star) {
        int corner = 0;
        for (int c = 0; c < 3; ++c)
            if (F(t, c) == vertex)
                corner = c;
        // The corner after the vertex in the triangle's winding gives one ring vertex per
        // triangle. This lines up with the next slot because the star is ordered
        // counter-clockwise.
        s.ring.push_back(F(t, (corner + 1) % 3));
        // The opposite edge is the one touching the vertex at neither end; -1 marks that none was
        // found and is skipped when sectors are filled.
        int opposite = -1;
        for (int c = 0; c < 3 && opposite < 0; ++c) {
            const int e = faceEdges(t, c);
            if (edgeVertices(e, 0) != vertex && edgeVertices(e, 1) != vertex)
                opposite = e;
        }
        s.oppositeEdges.push_back(opposite);
    }
    for (int r : s.ring)
        s.mapRing.push_back(vertexPosition(r));
    if (s.mapRing.size() < 2)
        return skip("vStar.size() > 1");
    // Must be taken now, because conformalMap overwrites mapRing with flat coordinates.
    const Vec3 towardFirst = s.mapRing[0] - s.position;

    // A copy is passed, since the map moves the centre to the origin while s.position has to stay
    // in space.
    Vec3 centre = s.position;
    if (!conformalMap(centre, s.mapRing))
        return skip("VUV.rows() == cV.rows()");

    const Vec3 u = projectVectorOnPlane(towardFirst, s.normal);
    const Vec3 side = normalize(cross(u, s.normal));
    // Three axes followed by the position, four floats each: the layout of a column-major
    // transform from a local frame at the vertex into space.
    const float frame[16] = {side.x,     side.y,     side.z,     0.f, u.x, u.y, u.z, 0.f,
                             s.normal.x, s.normal.y, s.normal.z, 0.f, s.position.x, s.position.y, s.position.z, 1.f};
    std::copy(frame, frame + 16, s.frame);

    for (size_t i = 0; i < n; ++i) {
        // The vertex sits at the map's origin, so the centroid needs just the two ring corners:
        // (1, 0) and (0, 1) give (1/3, 1/3). For the same reason, normalizing a map position gives
        // its radial direction.
        const Vec3 c = (s.mapRing[i] + s.mapRing[(i + 1) % n]) / 3.f;
        s.mapCentres.push_back(c);
        s.mapCentreDirs.push_back(normalize(c));
        // The angle between outward and field direction is measured on the face and applied again
        // in the map. A field that points straight outward on the surface therefore stays radial
        // after flattening.
        const float J = getAngle(s.starCentreDirs[i], s.starFieldDirs[i], s.starNormals[i]);
        s.mapFieldDirs.push_back(radRotate(s.mapCentreDirs[i], Vec3(0.f, 0.f, -1.f), J));
    }

    // Three samples per ring edge, their midpoints at 1/6, 1/2 and 5/6 of it.
    for (size_t e = 0; e < n; ++e) {
        const Vec3 A = s.mapRing[e];
        const Vec3 B = s.mapRing[(e + 1) % n];
        const Vec3 d = normalize(B - A);
        const double L = double(len(B - A));
        const double step = L / 3.0;
        for (int k = 0; k < 3; ++k) {
            s.sampleEdges.push_back(int(e));
            s.sampleEdgeLengths.push_back(L);
            s.sampleSteps.push_back(step);
            s.samplePoints.push_back(A + d * float(step * k));
            const Vec3 M = A + d * float(step * k + step / 2.0);
            s.sampleMidpoints.push_back(M);
            s.sampleRadialDirs.push_back(normalize(M));
            s.sampleFieldDirs.push_back(s.mapFieldDirs[e]);
        }
    }

    // Blend the two outer samples of every edge from its middle sample toward the next edge's middle one.
    const size_t c = 3 * n;
    std::vector<Vec3>& Fd = s.sampleFieldDirs;
    // Writes go to the samples before and after each corner, while reads use middle samples alone,
    // so the order of the edges does not affect the result.
    for (size_t e = 0; e < n; ++e) {
        const size_t m = 3 * e + 1;
        const size_t q = (m + 3) % c;
        const double Lavg = (s.sampleEdgeLengths[m] + s.sampleEdgeLengths[q]) / 2.0;
        double t1 = 0.75, t2 = 0.25;
        if (Lavg > 0.0) {
            // Both factors follow from distances along the ring between the two middle samples.
            // For two edges of length 3 the steps are 1 and Lavg is 3, so t1 = 1 - 1/3 = 2/3 and
            // t2 = 1 - 2/3 = 1/3.
            t1 = 1.0 - s.sampleSteps[m] / Lavg;
            t2 = 1.0 - (1.5 * s.sampleSteps[m] + 0.5 * s.sampleSteps[q]) / Lavg;
        }
        Fd[(m + 1) % c] = normalize(blend(Fd[m], Fd[q], float(t1)));
        Fd[(m + 2) % c] = normalize(blend(Fd[m], Fd[q], float(t2)));
    }

    std::vector<Vec3> ports;
    std::vector<float> weights;
    for (size_t p = 0; p < c; ++p) {
        const size_t p1 = (p + 1) % c;
        const Vec3 ra = normalize(s.sampleRadialDirs[p]);
        const Vec3 rb = normalize(s.sampleRadialDirs[p1]);
        const Vec3 fa = Fd[p];
        const Vec3 fb = Fd[p1];
        // Both cross products stand perpendicular to the map, so a negative dot product means that
        // the field passed from one side of the radial direction to the other. Offsets of +5 and
        // -5 degrees give a port between the samples; +5 and +2 do not.
        if (dot(normalize(cross(ra, fa)), normalize(cross(rb, fb))) >= 0.f)
            continue;
        // Two samples on the same edge compare a direction with itself, so a weight below the full
        // value can arise only where the crossing spans a corner between slots.
        const float weight = dot(s.starFieldDirs[size_t(s.sampleEdges[p])], s.starFieldDirs[size_t(s.sampleEdges[p1])]);
        float best = -10.f;
        Vec3 port = ra;
        // The crossing is located by trying 20 blends, t = 0 to 0.95, and keeping the radial
        // direction that agrees best with the field.
        for (int k = 0; k < 20; ++k) {
            const float t = 0.05f * float(k);
            const Vec3 r = normalize(blend(rb, ra, t));
            const Vec3 f = normalize(blend(fb, fa, t));
            if (dot(r, f) > best) {
                best = dot(r, f);
                port = r;
            }
        }
        ports.push_back(port);
        weights.push_back(weight);
    }
    if (ports.empty()) {
        // No crossing: the sample where field and radial direction agree least gives one port.
        float best = 10.f;
        Vec3 candidate = Fd[0];
        for (size_t i = 0; i < c; ++i) {
            const float d = dot(Fd[i], s.sampleRadialDirs[i]);
            if (d < best) {
                best = d;
                candidate = (Fd[i] + s.sampleRadialDirs[i]) * 0.5f;
            }
        }
        ports.push_back(normalize(candidate));
        weights.push_back(0.5f);
    }
    // The last point at which the vertex can be refused, since the number of separatrices is
    // derived from the valence.
    const int valence = vertexValence(vertex);
    if (valence == 0)
        return skip("valence");
    s.mapSeparatrixDirs = optimizeSeparatrices(valence, ports, weights);

    // Each map direction is expressed as an angle from the nearest triangle centre and replayed on
    // that triangle. With centres at 0 and 72 degrees, a direction at 20 degrees takes slot 0 and
    // a turn of 20 degrees.
    for (const Vec3& dir : s.mapSeparatrixDirs) {
        float smallest = std::numeric_limits<float>::infinity();
        size_t slot = 0;
        float angle = 0.f;
        for (size_t j = 0; j < n; ++j) {
            const float a = getAngle(s.mapCentreDirs[j], dir, Vec3(0.f, 0.f, 1.f));
            if (std::fabs(a) < smallest) {
                smallest = std::fabs(a);
                slot = j;
                angle = a;
            }
        }
        // The map's angles run counter-clockwise, radRotate turns clockwise about its axis: turn about the
        // reversed normal, as the field was carried into the map.
        s.separatrixDirs.push_back(radRotate(s.starCentreDirs[slot], -s.starNormals[slot], angle));
        s.separatrixSlots.push_back(int(slot));
    }
    gSingularities.push_back(std::move(s));
}

// Walks from triangle to triangle across shared edges, then fixes the sense of rotation against
// the vertex normal. The result is empty for an invalid vertex or one without triangles.
void ZpQuadLayout::getSortedVTriStar(int vertex, std::vector<int>& out) const
{
    out.clear();
    if (vertex < 0 || size_t(vertex) >= vertexTriangles.size() || vertexTriangles[size_t(vertex)].empty())
        return;
    std::vector<int> edges;
    buildEdgeStar(vertex, edges);
    if (edges.empty())
        return;
    // On a border the walk has to begin at a border edge; started in the middle of the fan, it
    // would reach just the triangles on one side.
    int start = edges.front();
    for (int e : edges)
        if (edgeFaces(e, 0) == -1 || edgeFaces(e, 1) == -1) {
            start = e;
            break;
        }
    int triangle = edgeFaces(start, 0) != -1 ? edgeFaces(start, 0) : edgeFaces(start, 1);
    if (triangle == -1)
        return;
    int edge = start;
    // Every step enters a new triangle of the vertex; the bound keeps a broken fan from walking forever.
    const size_t bound = vertexTriangles[size_t(vertex)].size() + 1;
    for (size_t steps = 0; steps < bound; ++steps) {
        if (std::find(out.begin(), out.end(), triangle) == out.end())
            out.push_back(triangle);
        // Returning to the start edge closes the circle, and finding no further edge ends the
        // walk.
        const int next = otherEdge(edge, triangle, vertex);
        if (next == -1 || next == start)
            break;
        const int nextTriangle = otherTriangle(next, triangle);
        if (nextTriangle == -1)
            break;
        edge = next;
        triangle = nextTriangle;
    }
    const size_t n = out.size();
    const Vec3 p = vertexPosition(vertex);
    std::vector<Vec3> d(n);
    for (size_t k = 0; k < n; ++k)
        d[k] = normalize(rowVec(faceCentres, out[k]) - p);
    // Neighbouring centre directions are crossed and averaged, so one badly shaped triangle does
    // not decide the orientation. An average against the vertex normal means that the walk ran
    // clockwise.
    Vec3 m;
    for (size_t k = 0; k < n; ++k)
        m += normalize(cross(d[k], d[(k + 1) % n]));
    m = normalize(m / float(n));
    if (dot(rowVec(vertexNormals, vertex), m) < 0.f)
        std::reverse(out.begin(), out.end());
}

// Flattens the fan in place. On failure both arguments are left untouched, because they are
// written only after the solver's result has been checked.
bool ZpQuadLayout::conformalMap(Vec3& centre, std::vector<Vec3>& vStar)
{
    const int n = int(vStar.size());
    if (n < 2)
        return false;
    Eigen::MatrixXd cV(n + 1, 3);
    cV.row(0) << centre.x, centre.y, centre.z;
    for (int i = 0; i < n; ++i)
        cV.row(i + 1) << vStar[size_t(i)].x, vStar[size_t(i)].y, vStar[size_t(i)].z;
    // Row 0 is the centre and rows 1 to n are the ring. For n = 4 the fan is (0,1,2), (0,2,3),
    // (0,3,4) and the closing (0,4,1).
    Eigen::MatrixXi triangles(n, 3);
    for (int j = 0; j < n - 1; ++j)
        triangles.row(j) << 0, j + 1, j + 2;
    triangles.row(n - 1) << 0, n, 1;
    // A conformal map is free to shift, turn and scale, so two points are pinned: the centre at
    // the origin and the first ring vertex on the x axis at its true distance.
    Eigen::VectorXi fixed(2);
    fixed << 0, 1;
    Eigen::MatrixXd fixedPositions(2, 2);
    fixedPositions << 0.0, 0.0, double(len(centre - vStar[0])), 0.0;
    Eigen::MatrixXd VUV;
    if (!zp::lscm(cV, triangles, fixed, fixedPositions, VUV) || VUV.rows() != cV.rows() || VUV.cols() < 2)
        return false;
    centre = Vec3(float(VUV(0, 0)), float(VUV(0, 1)), 0.f);
    for (int i = 0; i < n; ++i)
        vStar[size_t(i)] = Vec3(float(VUV(i + 1, 0)), float(VUV(i + 1, 1)), 0.f);
    return true;
}

// Returns at most valence directions. With several ports they come in order of weight, not of
// angle, so consecutive sector numbers need not be neighbours around the vertex.
std::vector<Vec3> ZpQuadLayout::optimizeSeparatrices(int valence, const std::vector<Vec3>& ports,
                                                     const std::vector<float>& weights)
{
    std::vector<Vec3> result;
    if (valence <= 0) {
        zpLog(iface) << "Warning:" << "Assertion failed:" << "valence";
        return result;
    }
    // A lone port is repeated at even spacing, for valence 5 every 72 degrees. Its weight is not
    // consulted.
    if (ports.size() == 1) {
        result.push_back(ports[0]);
        for (int i = 1; i < valence; ++i)
            result.push_back(radRotate(ports[0], Vec3(0.f, 0.f, 1.f), float(double(i) * 2.0 * kPi / valence)));
        return result;
    }
    if (ports.empty())
        return result;
    // A port without a matching weight counts as 0 and sorts behind those with positive weights.
    // The sort is stable, so equal weights keep their order around the ring.
    std::vector<std::pair<float, Vec3>> pairs;
    for (size_t i = 0; i < ports.size(); ++i)
        pairs.emplace_back(i < weights.size() ? weights[i] : 0.f, ports[i]);
    // A crossing's weight is how well the field directions of its two slots agree. Where the choice of the
    // direction nearest the radial one flips between slots, the field seems to cross the radial at 45 degrees
    // from it, with a weight near 0; true separatrices have weights near 1, so the heaviest crossings are kept.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const std::pair<float, Vec3>& a, const std::pair<float, Vec3>& b) { return a.first > b.first; });
    const size_t keep = std::min(size_t(valence), pairs.size());
    for (size_t i = 0; i < keep; ++i)
        result.push_back(pairs[i].second);
    if (int(result.size()) != valence)
        zpLog(iface) << "Warning:" << "Number of ports different than the valence!" << int(result.size()) << valence;
    return result;
}
