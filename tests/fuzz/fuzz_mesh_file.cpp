// The mesh loader on arbitrary bytes: it refuses or reads them, and what it
// reads (passed through the reader's stream) never indexes past its
// vertices, nor past its bones when played and drawn.
#include "platform/gfx3d/recording_device.h"
#include "tarnis32/view3d/mesh_hierarchy.h"
#include "tarnis32/view3d/mesh_reader_child.h"

#include <cstdlib>

// The parser runs here, not in a child: its coverage guides the fuzzer and
// the sanitizers see it.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setMeshReadInProcess(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    auto mesh = loadMeshFromMemory(data, size, "fuzz.x", &error);
    if (!mesh) return 0;
    for (const MeshPart &part : mesh->parts) {
        for (uint32_t i : part.indices)
            if (i >= part.vertices.size()) std::abort();
        if (part.skinned() && (part.blendIndices.size() != part.vertices.size() ||
                               part.blendWeights.size() != part.vertices.size()))
            std::abort();
        for (const auto &indices : part.blendIndices)
            for (uint16_t b : indices)
                if (b >= part.bones.size() && part.skinned()) std::abort();
    }
    computeBoundingSphere(*mesh);
    (void)meshInfoText(*mesh);
    for (int set = 0; set < mesh->controller.setCount(); ++set) {
        mesh->controller.setTrackAnimationSet(set);
        mesh->controller.advanceTime(0.5);
    }
    computeWorldMatrices(*mesh->root, gfx3d::Matrix{});
    gfx3d::RecordingDevice device;
    device.beginScene();
    (void)drawMeshHierarchy(device, *mesh);
    device.endScene();
    return 0;
}
