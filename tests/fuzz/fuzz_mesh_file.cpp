// The mesh loader on arbitrary bytes: it refuses or reads them, and what it
// reads never indexes past its vertices.
#include "tarnis32/view3d/mesh_hierarchy.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    auto mesh = loadMeshFromMemory(data, size, "fuzz.x", &error);
    if (!mesh) return 0;
    for (const MeshPart &part : mesh->parts)
        for (uint32_t i : part.indices)
            if (i >= part.vertices.size()) std::abort();
    computeBoundingSphere(*mesh);
    (void)meshInfoText(*mesh);
    return 0;
}
