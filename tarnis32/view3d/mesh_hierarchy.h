// A mesh file's frame hierarchy with its meshes and materials, read through
// Assimp and kept in the file's left-handed frame, and its drawing.
#pragma once

#include "platform/gfx3d/device3d.h"

#include <memory>
#include <string>
#include <vector>

struct MeshPart {
    std::string name;
    std::vector<gfx3d::Vertex> vertices;
    std::vector<uint32_t> indices;
    uint32_t vertexFlags = 0;
    unsigned material = 0;
    gfx3d::Vector3 boxMin, boxMax; // axis-aligned box of the vertices
};

struct MeshMaterial {
    gfx3d::Material material;
    std::string textureFile;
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
    int animationSets = 0;
    float animationTime = 0;
};

// Reads a mesh file (or the bytes of one; name says where they came from in
// messages). Null and the reason in error when it cannot be read.
std::unique_ptr<MeshHierarchy> loadMeshFile(const std::string &path, std::string *error);
std::unique_ptr<MeshHierarchy> loadMeshFromMemory(const void *bytes, size_t size, const std::string &name,
                                                  std::string *error);

// The centre and radius of the vertices (vertices at exactly the origin are
// left out); centre and radius 0 without any.
void computeBoundingSphere(MeshHierarchy &mesh);
// Every frame's world matrix: transformation x placement x the parent's.
void computeWorldMatrices(MeshFrame &frame, const gfx3d::Matrix &parent);
// Draws every part of every frame with its material.
gfx3d::HResult drawMeshHierarchy(gfx3d::Device3D &device, const MeshHierarchy &mesh);
// Frames, parts, vertices and faces, for the properties dialog.
std::string meshInfoText(const MeshHierarchy &mesh);
