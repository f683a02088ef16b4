/*
 * Keeps an indexed triangle mesh and derives neighbours, normals and attribute groups from it.
 * Each face owns three consecutive indices and one attribute, so reordering faces must move both
 * together. Sorting by attribute also builds the table of face ranges, while drawing scans the
 * attributes themselves and so works on an unsorted mesh.
 */
#include "platform/gfx3d/mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace gfx3d {

HResult Mesh::create(uint32_t faces, uint32_t vertexCount, uint32_t fvf, Mesh **out) {
    if (!out) return kInvalidCall;
    *out = nullptr;
    // At most 65535 vertices are accepted. The new faces all point at vertex 0 until the caller
    // fills the indices.
    if (faces == 0 || vertexCount == 0 || vertexCount > 65535) return kInvalidCall;
    auto *m = new Mesh;
    m->fvf_ = fvf;
    m->vertices.resize(vertexCount);
    m->indices.assign(size_t(faces) * 3, 0);
    m->attributes.assign(faces, 0);
    *out = m;
    return kOk;
}

std::vector<uint32_t> Mesh::generateAdjacency(float epsilon) const {
    // Corners within epsilon share one key; each edge is keyed by its pair.
    const uint32_t n = vertexCount();
    std::vector<uint32_t> rep(n);
    std::iota(rep.begin(), rep.end(), 0u);
    // A vertex takes the key of the first earlier one it matches, so closeness chains: with
    // epsilon 1, points at x = 0, 1 and 2 all get key 0. The cost grows with the square of the
    // vertex count.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < i; ++j) {
            const Vertex &a = vertices[i], &b = vertices[j];
            if (std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon &&
                std::fabs(a.z - b.z) <= epsilon) {
                rep[i] = rep[j];
                break;
            }
        }
    std::vector<uint32_t> adjacency(indices.size(), 0xFFFFFFFFu);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> open; // directed edge -> face*3+edge
    for (uint32_t f = 0; f < faceCount(); ++f)
        for (int e = 0; e < 3; ++e) {
            uint32_t a = rep[indices[f * 3 + e]], b = rep[indices[f * 3 + (e + 1) % 3]];
            // Neighbours wound alike run their shared edge in opposite directions. For faces 0,1,2
            // and 2,1,3, edge (1,2) is stored as 1; (2,1) finds it, setting adjacency[1] = 1 and
            // adjacency[3] = 0. Unmatched edges keep 0xFFFFFFFF.
            auto it = open.find({b, a});
            if (it != open.end() && adjacency[it->second] == 0xFFFFFFFFu) {
                adjacency[it->second] = f;
                adjacency[f * 3 + e] = it->second / 3;
                open.erase(it);
            } else {
                open.emplace(std::make_pair(a, b), f * 3 + e);
            }
        }
    return adjacency;
}

void Mesh::optimizeAttributeSort() {
    std::vector<uint32_t> order(faceCount());
    std::iota(order.begin(), order.end(), 0u);
    // Stable, so faces of one attribute keep their relative order. Face numbers change, which
    // makes adjacency generated earlier out of date.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return attributes[a] < attributes[b]; });
    std::vector<uint32_t> idx(indices.size()), attr(attributes.size());
    for (size_t k = 0; k < order.size(); ++k) {
        attr[k] = attributes[order[k]];
        for (int c = 0; c < 3; ++c) idx[k * 3 + c] = indices[order[k] * 3 + c];
    }
    indices.swap(idx);
    attributes.swap(attr);
    table.clear();
    for (uint32_t f = 0; f < faceCount(); ++f) {
        // Opens a new range whenever the attribute changes: 0,0,2 gives one range of two faces
        // from face 0 and one of a single face from face 2.
        if (table.empty() || table.back().id != attributes[f]) table.push_back({attributes[f], f, 0});
        ++table.back().faceCount;
    }
}

void Mesh::computeNormals() {
    for (Vertex &v : vertices) v.nx = v.ny = v.nz = 0;
    for (uint32_t f = 0; f < faceCount(); ++f) {
        uint32_t i0 = indices[f * 3], i1 = indices[f * 3 + 1], i2 = indices[f * 3 + 2];
        if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
        const Vertex &a = vertices[i0], &b = vertices[i1], &c = vertices[i2];
        // Left-handed, clockwise front faces: (b - a) x (c - a) points out.
        Vector3 n = vec3Cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
        float len = vec3Length(n);
        // Skips faces without area, and NaN lengths as well, since the comparison is negated.
        if (!(len > 0)) continue;
        // Unit length makes each face count equally at a vertex, whatever its area.
        n = {n.x / len, n.y / len, n.z / len};
        for (uint32_t i : {i0, i1, i2}) {
            vertices[i].nx += n.x;
            vertices[i].ny += n.y;
            vertices[i].nz += n.z;
        }
    }
    for (Vertex &v : vertices) {
        Vector3 n = vec3Normalize({v.nx, v.ny, v.nz});
        v.nx = n.x;
        v.ny = n.y;
        v.nz = n.z;
    }
}

// Counts ranges once a table exists, otherwise the highest attribute plus one: attributes 0 and 3
// give 2 after sorting but 4 before.
uint32_t Mesh::attributeTableSize() const {
    if (!table.empty()) return static_cast<uint32_t>(table.size());
    uint32_t top = 0;
    for (uint32_t a : attributes) top = std::max(top, a + 1);
    return top;
}

HResult Mesh::drawSubset(Device3D *device, uint32_t attribute) const {
    if (!device) return kInvalidCall;
    std::vector<uint32_t> faces;
    for (uint32_t f = 0; f < faceCount(); ++f)
        if (attributes[f] == attribute)
            faces.insert(faces.end(), indices.begin() + f * 3, indices.begin() + f * 3 + 3);
    // An attribute without faces is a success and draws nothing.
    if (faces.empty()) return kOk;
    // The whole vertex array is passed, so the collected indices need no renumbering.
    return device->drawPrimitive(PrimitiveType::TriangleList, vertices, faces, vertexFlagsOfFormat(fvf_));
}

} // namespace gfx3d
