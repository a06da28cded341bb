// Vertices joined into sets (parts, pieces of a mesh): each set is named by its smallest vertex, so the
// names do not depend on the order of the joins.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zp {

class VertexSets {
public:
    explicit VertexSets(size_t n) : parent(n)
    {
        for (size_t v = 0; v < n; ++v)
            parent[v] = int(v);
    }
    int find(int x)
    {
        while (parent[size_t(x)] != x) {
            parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
            x = parent[size_t(x)];
        }
        return x;
    }
    void join(int a, int b)
    {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[size_t(std::max(a, b))] = std::min(a, b);
    }
    size_t size() const { return parent.size(); }

private:
    std::vector<int> parent;
};

} // namespace zp
