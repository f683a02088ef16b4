// A mesh file's frame hierarchy with its meshes and materials, read through
// Assimp and kept in the file's left-handed frame, and its drawing.
#pragma once

#include "platform/gfx3d/device3d.h"
#include "tarnis32/view3d/mesh_animation.h"

#include <array>

#include <memory>
#include <string>
#include <vector>

struct MeshFrame;

// The matrices a skinned part is drawn with at once, as the blending
// hardware takes them.
constexpr int kBonePaletteSize = 28;

struct MeshBone {
    std::string name;
    gfx3d::Matrix offset;            // mesh space to the bone's space
    const MeshFrame *frame = nullptr; // whose world matrix moves it; none keeps the identity
};

// Faces drawn together with the bones of one palette (bone id or -1 per entry).
struct BoneCombination {
    std::array<int, kBonePaletteSize> bones;
    std::vector<uint32_t> indices;
};

struct MeshPart {
    std::string name;
    std::vector<gfx3d::Vertex> vertices;
    std::vector<uint32_t> indices;
    uint32_t vertexFlags = 0;
    unsigned material = 0;
    gfx3d::Vector3 boxMin, boxMax; // axis-aligned box of the vertices
    // Skinning: per vertex up to four bones and their weights (summing to 1).
    std::vector<MeshBone> bones;
    std::vector<std::array<uint16_t, 4>> blendIndices;
    std::vector<std::array<float, 4>> blendWeights;
    int maxFaceInfluences = 0;
    std::vector<BoneCombination> combinations;
    bool skinned() const { return !bones.empty(); }
};

struct MeshMaterial {
    gfx3d::Material material;
    std::string textureFile;
    std::shared_ptr<gfx3d::Texture> texture; // its image, when one was found
};

struct MeshFrame {
    std::string name;
    gfx3d::Matrix transformation; // relative to the parent
    gfx3d::Matrix saved;          // the transformation as loaded
    gfx3d::Matrix placement;      // after the transformation (the root's input matrix)
    gfx3d::Matrix world;          // computed before drawing
    std::vector<unsigned> parts;  // indices into MeshHierarchy::parts
    std::vector<std::unique_ptr<MeshFrame>> children;
};

struct MeshHierarchy {
    std::unique_ptr<MeshFrame> root;
    std::vector<MeshPart> parts;
    std::vector<MeshMaterial> materials;
    gfx3d::Vector3 centre;
    float radius = 0;
    AnimationController controller;
    float animationTime = 0; // the simulated time last played
};

// Reads a mesh file (or the bytes of one; name says where they came from in
// messages). Null and the reason in error when it cannot be read.
std::unique_ptr<MeshHierarchy> loadMeshFile(const std::string &path, std::string *error);
std::unique_ptr<MeshHierarchy> loadMeshFromMemory(const void *bytes, size_t size, const std::string &name,
                                                  std::string *error);

// The centre and radius of the vertices (vertices at exactly the origin are
// left out); centre and radius 0 without any.
void computeBoundingSphere(MeshHierarchy &mesh);
// Points every bone and animation channel at the frame of its name.
void bindFrames(MeshHierarchy &mesh);
// Groups a skinned part's faces so that each group needs at most a palette of bones.
void buildBoneCombinations(MeshPart &part);
// Every frame's world matrix: transformation x placement x the parent's.
void computeWorldMatrices(MeshFrame &frame, const gfx3d::Matrix &parent);
// Draws every part of every frame with its material; a skinned part by
// combination, its vertices blended with palette[j] = offset x bone world.
gfx3d::HResult drawMeshHierarchy(gfx3d::Device3D &device, const MeshHierarchy &mesh,
                                 std::array<gfx3d::Matrix, kBonePaletteSize> *palette = nullptr);
// The bounding sphere and the number of animation sets, for the properties dialog.
std::string meshInfoText(const MeshHierarchy &mesh);
