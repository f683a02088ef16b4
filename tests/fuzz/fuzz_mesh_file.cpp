// The mesh loader on arbitrary bytes: it refuses or reads them, and what it
// reads never indexes past its vertices, nor past its bones when played and
// drawn. The system's parser runs in a child, where a crash of its own is
// a refused file; a file the child read is read once more in this process
// (the parser does the same with the same bytes), so that the coverage of
// the parser and of our conversion guides the fuzzer and the sanitizers
// see them. The bytes are also offered to the reader of the child's stream.
#include "platform/gfx3d/recording_device.h"
#include "tarnis32/view3d/mesh_hierarchy.h"
#include "tarnis32/view3d/mesh_reader_child.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string why;
    (void)deserializeMesh(std::string(reinterpret_cast<const char *>(data), size), &why);
    std::string error;
    if (!loadMeshFromMemory(data, size, "fuzz.x", &error)) return 0;
    setMeshReadInProcess(true);
    auto mesh = loadMeshFromMemory(data, size, "fuzz.x", &error);
    setMeshReadInProcess(false);
    if (!mesh) std::abort(); // read in the child, refused here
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
