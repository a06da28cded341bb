// Appending matrix meshes.
#include "geometry/AppendMesh.h"

namespace zp {

// Stacks the second mesh's rows below the first's and shifts its face indices by the old vertex
// count, which is read before V grows. An empty first matrix takes its column count from the
// second.
void appendMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const Eigen::MatrixXd& V2, const Eigen::MatrixXi& F2)
{
    const Eigen::Index offset = V.rows();
    const Eigen::Index vertexCols = V.rows() == 0 ? V2.cols() : V.cols();
    const Eigen::Index faceCols = F.rows() == 0 ? F2.cols() : F.cols();
    V.conservativeResize(offset + V2.rows(), vertexCols);
    if (V2.rows() > 0)
        V.bottomRows(V2.rows()) = V2;
    const Eigen::Index faceOffset = F.rows();
    F.conservativeResize(faceOffset + F2.rows(), faceCols);
    if (F2.rows() > 0)
        F.bottomRows(F2.rows()) = F2.array() + int(offset);
}

void appendMesh(Eigen::MatrixXd& V, Eigen::VectorXd& values, Eigen::MatrixXi& F, const Eigen::MatrixXd& V2,
                const Eigen::VectorXd& values2, const Eigen::MatrixXi& F2)
{
    appendMesh(V, F, V2, F2);
    // The old length is kept from before the resize, which preserves the existing values and
    // leaves the tail to fill.
    const Eigen::Index old = values.size();
    values.conservativeResize(old + values2.size());
    if (values2.size() > 0)
        values.tail(values2.size()) = values2;
}

} // namespace zp
