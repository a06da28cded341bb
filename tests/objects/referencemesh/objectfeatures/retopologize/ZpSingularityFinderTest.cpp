// The singularity finder of the retopology: vertex indices of cross fields on fans, cubes, spheres and tori,
// their valences, border vertices, rounding of period jumps, and agreement with the field kernels' own count.
#include "objects/referencemesh/objectfeatures/retopologize/singularity/ZpSingularityFinder.h"

#include "field/CrossField.h"
#include "field/NRosy.h"
#include "geometry/MeshMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.141592653589793;

struct Mesh
{
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
};

// A flat fan of n triangles around a centre vertex 0 (counter-clockwise, normals +z).
Mesh fan(int n)
{
    Mesh m;
    m.V.resize(n + 1, 3);
    m.V.row(0) << 0, 0, 0;
    for (int i = 0; i < n; ++i)
        m.V.row(i + 1) << std::cos(2 * kPi * i / n), std::sin(2 * kPi * i / n), 0;
    m.F.resize(n, 3);
    for (int i = 0; i < n; ++i)
        m.F.row(i) << 0, 1 + i, 1 + (i + 1) % n;
    return m;
}

// The surface of the cube [-1, 1]^3 with n x n quads per side, each split into two triangles, facing out.
Mesh cube(int n)
{
    std::vector<Eigen::Vector3d> points;
    std::map<std::array<long, 3>, int> index;
    const auto at = [&](const Eigen::Vector3d& p) {
        const std::array<long, 3> key = {std::lround(p.x() * 1000), std::lround(p.y() * 1000), std::lround(p.z() * 1000)};
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        points.push_back(p);
        return index[key] = int(points.size()) - 1;
    };
    std::vector<Eigen::Vector3i> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (int side : {-1, 1})
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                    int q[4];
                    const double u[4] = {double(a), double(a + 1), double(a + 1), double(a)};
                    const double w[4] = {double(b), double(b), double(b + 1), double(b + 1)};
                    for (int c = 0; c < 4; ++c) {
                        Eigen::Vector3d p;
                        p[axis] = side;
                        p[(axis + 1) % 3] = -1.0 + 2.0 * u[c] / n;
                        p[(axis + 2) % 3] = -1.0 + 2.0 * w[c] / n;
                        q[c] = at(p);
                    }
                    if (side > 0) {
                        faces.emplace_back(q[0], q[1], q[2]);
                        faces.emplace_back(q[0], q[2], q[3]);
                    } else {
                        faces.emplace_back(q[0], q[2], q[1]);
                        faces.emplace_back(q[0], q[3], q[2]);
                    }
                }
    Mesh m;
    m.V.resize(Eigen::Index(points.size()), 3);
    for (size_t i = 0; i < points.size(); ++i)
        m.V.row(Eigen::Index(i)) = points[i].transpose();
    m.F.resize(Eigen::Index(faces.size()), 3);
    for (size_t i = 0; i < faces.size(); ++i)
        m.F.row(Eigen::Index(i)) = faces[i].transpose();
    return m;
}

// The cube pushed onto the unit sphere.
Mesh sphere(int n)
{
    Mesh m = cube(n);
    for (Eigen::Index i = 0; i < m.V.rows(); ++i)
        m.V.row(i).normalize();
    return m;
}

// A torus of radii 2 and 0.7 with a x b quads, each split into two triangles.
Mesh torus(int a, int b)
{
    Mesh m;
    m.V.resize(a * b, 3);
    for (int i = 0; i < a; ++i)
        for (int j = 0; j < b; ++j) {
            const double u = 2 * kPi * i / a, v = 2 * kPi * j / b;
            m.V.row(i * b + j) << (2 + 0.7 * std::cos(v)) * std::cos(u), (2 + 0.7 * std::cos(v)) * std::sin(u),
                0.7 * std::sin(v);
        }
    m.F.resize(2 * a * b, 3);
    for (int i = 0, f = 0; i < a; ++i)
        for (int j = 0; j < b; ++j) {
            const int p = i * b + j, q = ((i + 1) % a) * b + j, r = ((i + 1) % a) * b + (j + 1) % b,
                      s = i * b + (j + 1) % b;
            m.F.row(f++) << p, q, r;
            m.F.row(f++) << p, r, s;
        }
    return m;
}

// The smoothest cross field of the mesh, as the field kernels give it.
Eigen::MatrixXd smoothestField(const Mesh& m)
{
    Eigen::MatrixXd R;
    Eigen::VectorXd S;
    EXPECT_TRUE(zp::nrosy(m.V, m.F, Eigen::VectorXi(), Eigen::MatrixXd(0, 3), 4, R, S));
    return R;
}

ZpSingularityFinder run(const Mesh& m, const Eigen::MatrixXd& field)
{
    ZpSingularityFinder finder;
    finder.V = m.V;
    finder.F = m.F;
    finder.faceDirections = field;
    EXPECT_TRUE(finder.findSingularities());
    return finder;
}

int countOf(const std::vector<int>& valences, int valence)
{
    return int(std::count(valences.begin(), valences.end(), valence));
}

TEST(SingularityFinder, AFieldTurningAQuarterAroundAVertexGivesValenceFiveOrThree)
{
    // The field turns by s/4 of the polar angle around the centre of a flat fan; the rim is border. A field
    // that turns with the walk around the vertex asks for fewer edges there: a negative index, valence 3.
    const Mesh m = fan(12);
    struct Case
    {
        double turn;
        double index;
        int valence;
    };
    for (const Case& c : {Case{0.25, -0.25, 3}, Case{-0.25, 0.25, 5}, Case{0.0, 0.0, 0}}) {
        SCOPED_TRACE(c.turn);
        Eigen::MatrixXd field(m.F.rows(), 3);
        for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
            const double phi = 2 * kPi * (double(f) + 0.5) / double(m.F.rows());
            field.row(f) << std::cos(c.turn * phi), std::sin(c.turn * phi), 0;
        }
        const ZpSingularityFinder finder = run(m, field);
        EXPECT_NEAR(finder.singularityIndex(0), c.index, 1e-12);
        if (c.valence == 0) {
            EXPECT_TRUE(finder.singularVertices.empty());
        } else {
            ASSERT_EQ(finder.singularVertices, std::vector<int>({0}));
            EXPECT_EQ(finder.singularValences, std::vector<int>({c.valence}));
        }
        // The rim is border: never singular, whatever its angle sum.
        for (Eigen::Index v = 1; v < m.V.rows(); ++v)
            EXPECT_EQ(finder.singularityIndex(v), 0.0);
    }
}

TEST(SingularityFinder, ClosedSurfacesHaveTheConesTheirShapeNeeds)
{
    // The cube's smoothest field has a cone at each corner and nowhere else.
    const Mesh box = cube(4);
    const ZpSingularityFinder corners = run(box, smoothestField(box));
    EXPECT_EQ(countOf(corners.singularValences, 3), 8);
    EXPECT_EQ(countOf(corners.singularValences, 5), 0);
    for (int v : corners.singularVertices)
        EXPECT_EQ(box.V.row(v).cwiseAbs().minCoeff(), 1.0) << v;
    // Whatever cones a field has, they add up to the surface's Euler characteristic (a quarter each): eight
    // more valence-3 than valence-5 vertices on a sphere, as many of each on a torus.
    struct Case
    {
        const char* name;
        Mesh mesh;
        int excess;
    };
    const Case cases[] = {{"sphere", sphere(6), 8}, {"torus", torus(24, 12), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZpSingularityFinder finder = run(c.mesh, smoothestField(c.mesh));
        EXPECT_EQ(countOf(finder.singularValences, 3) - countOf(finder.singularValences, 5), c.excess);
    }
}

TEST(SingularityFinder, AgreesWithTheFieldKernelsUpToTheirSign)
{
    // The kernels count the angle defect the other way round: a cube corner is +1/4 there, -1/4 here.
    for (const Mesh& m : {cube(3), sphere(5), torus(16, 8)}) {
        const Eigen::MatrixXd field = smoothestField(m);
        const ZpSingularityFinder finder = run(m, field);
        Eigen::MatrixXd B1, B2, B3, X2;
        zp::localBasis(m.V, m.F, B1, B2, B3);
        zp::rotateVectors(field, kPi / 2, B1, B2, X2);
        Eigen::VectorXi isSingular;
        Eigen::VectorXd index;
        ASSERT_TRUE(zp::findCrossFieldSingularities(m.V, m.F, field, X2, isSingular, index));
        for (Eigen::Index v = 0; v < m.V.rows(); ++v)
            EXPECT_NEAR(finder.singularityIndex(v), -index(v), 1e-9) << v;
    }
}

TEST(SingularityFinder, HalfAQuarterTurnRoundsAwayFromZero)
{
    // Two triangles whose local frames agree, so that the jump is the field's own turn across the edge.
    ZpSingularityFinder finder;
    finder.V.resize(4, 3);
    finder.V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0;
    finder.F.resize(2, 3);
    finder.F << 0, 1, 2, 3, 2, 1;
    finder.edgeVertices.resize(1, 2);
    finder.edgeVertices << 1, 2;
    finder.edgeFaces.resize(1, 2);
    finder.edgeFaces << 0, 1;
    finder.k.setZero(1);
    Eigen::Matrix<double, 2, 3> frame;
    frame << 1, 0, 0, 0, 1, 0;
    finder.localFrames = {frame, frame};
    struct Case
    {
        double angle;
        int jump;
    };
    for (const Case& c : {Case{kPi / 4, 1}, Case{-kPi / 4, -1}, Case{kPi / 5, 0}, Case{kPi / 2, 1}}) {
        SCOPED_TRACE(c.angle);
        finder.faceDirections.resize(2, 3);
        finder.faceDirections << 1, 0, 0, std::cos(c.angle), std::sin(c.angle), 0;
        finder.computeJumps();
        EXPECT_EQ(finder.jumps(0), c.jump);
    }
    // A zero direction has the angle 0.
    EXPECT_EQ(finder.convert3DtoLocal(0, Eigen::Vector3d::Zero()), 0.0);
}

TEST(SingularityFinder, AVertexOfNoTriangleIsNeverSingular)
{
    Mesh m = cube(2);
    m.V.conservativeResize(m.V.rows() + 1, 3);
    m.V.bottomRows(1) << 5, 5, 5;
    const ZpSingularityFinder finder = run(m, smoothestField(m));
    EXPECT_EQ(finder.singularityIndex(m.V.rows() - 1), 0.0);
    EXPECT_EQ(countOf(finder.singularValences, 3), 8);
}

} // namespace
