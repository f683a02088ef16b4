// A mesh on the CPU with what the 3D code relies on of a D3DX mesh: faces of
// three indices with an attribute each, adjacency within an epsilon, an
// attribute sort that groups faces into subsets, averaged face normals and
// drawing one subset at a time.
#pragma once

#include "platform/gfx3d/device3d.h"

#include <cstdint>
#include <vector>

namespace gfx3d {

class Mesh {
public:
    // Fails (kInvalidCall) for no faces or vertices; 16-bit indices hold at
    // most 65535 vertices.
    static HResult create(uint32_t faces, uint32_t vertexCount, uint32_t fvf, Mesh **out);

    uint32_t faceCount() const { return static_cast<uint32_t>(attributes.size()); }
    uint32_t vertexCount() const { return static_cast<uint32_t>(vertices.size()); }
    uint32_t fvf() const { return fvf_; }

    // Three words per face: the neighbour across each edge, or 0xFFFFFFFF.
    // Corners closer than epsilon count as one.
    std::vector<uint32_t> generateAdjacency(float epsilon) const;
    // Sorts the faces by attribute (stable) and builds the attribute table.
    void optimizeAttributeSort();
    // Each vertex gets the normalized sum of the normals of the faces that use
    // it; faces of zero area add nothing.
    void computeNormals();
    // Subsets in the attribute table (after a sort), else the largest
    // attribute + 1.
    uint32_t attributeTableSize() const;
    HResult drawSubset(Device3D *device, uint32_t attribute) const;

    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;    // three per face
    std::vector<uint32_t> attributes; // one per face

    struct AttributeRange {
        uint32_t id, faceStart, faceCount;
    };
    std::vector<AttributeRange> table;

private:
    uint32_t fvf_ = 0;
};

} // namespace gfx3d
