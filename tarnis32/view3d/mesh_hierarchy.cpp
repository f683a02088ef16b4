#include "tarnis32/view3d/mesh_hierarchy.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace gfx3d;

namespace {

constexpr unsigned kImportFlags = aiProcess_ConvertToLeftHanded | aiProcess_Triangulate |
                                  aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure |
                                  aiProcess_SortByPType;

// Assimp's matrices act on column vectors: ours are their transposes.
Matrix fromAssimp(const aiMatrix4x4 &a) {
    const float rows[4][4] = {{a.a1, a.a2, a.a3, a.a4}, {a.b1, a.b2, a.b3, a.b4}, {a.c1, a.c2, a.c3, a.c4},
                              {a.d1, a.d2, a.d3, a.d4}};
    Matrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = rows[c][r];
    return m;
}

ColorValue colorOf(const aiMaterial *m, const char *key, unsigned type, unsigned index, ColorValue fallback) {
    aiColor4D c;
    if (aiGetMaterialColor(m, key, type, index, &c) != AI_SUCCESS) return fallback;
    return {c.r, c.g, c.b, c.a};
}

MeshMaterial materialOf(const aiMaterial *m) {
    MeshMaterial out;
    out.material.diffuse = colorOf(m, AI_MATKEY_COLOR_DIFFUSE, {0.5f, 0.5f, 0.5f, 1});
    out.material.ambient = out.material.diffuse; // the ambient light lights what is diffuse
    out.material.specular = colorOf(m, AI_MATKEY_COLOR_SPECULAR, {0, 0, 0, 0});
    out.material.emissive = colorOf(m, AI_MATKEY_COLOR_EMISSIVE, {0, 0, 0, 0});
    float power = 0;
    if (aiGetMaterialFloat(m, AI_MATKEY_SHININESS, &power) == AI_SUCCESS) out.material.power = power;
    aiString file;
    if (m->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS) out.textureFile = file.C_Str();
    return out;
}

MeshPart partOf(const aiMesh *mesh, const aiNode *node) {
    MeshPart part;
    part.name = mesh->mName.length ? mesh->mName.C_Str() : node->mName.C_Str(); // meshes take their frame's name
    part.material = mesh->mMaterialIndex;
    part.vertexFlags = (mesh->HasNormals() ? uint32_t(kVertexNormal) : 0u) | (mesh->HasTextureCoords(0) ? uint32_t(kVertexTexCoord) : 0u);
    part.vertices.resize(mesh->mNumVertices);
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        Vertex &v = part.vertices[i];
        v.x = mesh->mVertices[i].x, v.y = mesh->mVertices[i].y, v.z = mesh->mVertices[i].z;
        if (mesh->HasNormals()) v.nx = mesh->mNormals[i].x, v.ny = mesh->mNormals[i].y, v.nz = mesh->mNormals[i].z;
        if (mesh->HasTextureCoords(0)) v.u = mesh->mTextureCoords[0][i].x, v.v = mesh->mTextureCoords[0][i].y;
    }
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace &face = mesh->mFaces[f];
        if (face.mNumIndices != 3) continue; // points and lines are not drawn
        const unsigned *corner = face.mIndices;
        if (corner[0] >= mesh->mNumVertices || corner[1] >= mesh->mNumVertices || corner[2] >= mesh->mNumVertices)
            continue; // a face past the vertices is left out
        for (unsigned k = 0; k < 3; ++k) part.indices.push_back(corner[k]);
    }
    if (!part.vertices.empty()) {
        part.boxMin = part.boxMax = {part.vertices[0].x, part.vertices[0].y, part.vertices[0].z};
        for (const Vertex &v : part.vertices) {
            part.boxMin = {std::min(part.boxMin.x, v.x), std::min(part.boxMin.y, v.y), std::min(part.boxMin.z, v.z)};
            part.boxMax = {std::max(part.boxMax.x, v.x), std::max(part.boxMax.y, v.y), std::max(part.boxMax.z, v.z)};
        }
    }
    return part;
}

std::unique_ptr<MeshFrame> frameOf(const aiScene *scene, const aiNode *node, MeshHierarchy &mesh, int depth) {
    auto frame = std::make_unique<MeshFrame>();
    frame->name = node->mName.C_Str();
    frame->transformation = frame->saved = fromAssimp(node->mTransformation);
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        unsigned index = node->mMeshes[i];
        if (index >= scene->mNumMeshes) continue;
        frame->parts.push_back(unsigned(mesh.parts.size()));
        mesh.parts.push_back(partOf(scene->mMeshes[index], node));
    }
    if (depth < 256) // a deeper tree is not a mesh anyone draws
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            frame->children.push_back(frameOf(scene, node->mChildren[i], mesh, depth + 1));
    return frame;
}

std::unique_ptr<MeshHierarchy> fromScene(const aiScene *scene, const std::string &name, std::string *error) {
    if (!scene || !scene->mRootNode) {
        if (error) *error = name + ": not a mesh file";
        return nullptr;
    }
    auto mesh = std::make_unique<MeshHierarchy>();
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) mesh->materials.push_back(materialOf(scene->mMaterials[i]));
    if (mesh->materials.empty()) { // no materials: 50 % grey
        MeshMaterial grey;
        grey.material.diffuse = grey.material.ambient = {0.5f, 0.5f, 0.5f, 1};
        mesh->materials.push_back(grey);
    }
    mesh->root = frameOf(scene, scene->mRootNode, *mesh, 0);
    for (MeshPart &part : mesh->parts)
        if (part.material >= mesh->materials.size()) part.material = 0;
    mesh->animationSets = int(scene->mNumAnimations);
    computeBoundingSphere(*mesh);
    return mesh;
}

void sphereWalk(const MeshFrame &frame, const Matrix &parent, const MeshHierarchy &mesh, Vector3 *sum, size_t *count,
                const Vector3 *centre, float *maxDistance) {
    Matrix combined = matrixMultiply(frame.transformation, parent);
    for (unsigned p : frame.parts)
        for (const Vertex &v : mesh.parts[p].vertices) {
            if (v.x == 0 && v.y == 0 && v.z == 0) continue;
            Vector3 w = vec3TransformCoord({v.x, v.y, v.z}, combined);
            if (centre) {
                Vector3 d{w.x - centre->x, w.y - centre->y, w.z - centre->z};
                *maxDistance = std::max(*maxDistance, vec3Dot(d, d));
            } else {
                sum->x += w.x, sum->y += w.y, sum->z += w.z;
                ++*count;
            }
        }
    for (const auto &child : frame.children) sphereWalk(*child, combined, mesh, sum, count, centre, maxDistance);
}

void countFrames(const MeshFrame &frame, size_t *frames) {
    ++*frames;
    for (const auto &child : frame.children) countFrames(*child, frames);
}

void drawFrame(Device3D &device, const MeshHierarchy &mesh, const MeshFrame &frame, HResult *result) {
    if (!frame.parts.empty()) device.setTransform(TransformKind::World, frame.world);
    for (unsigned p : frame.parts) {
        const MeshPart &part = mesh.parts[p];
        device.setMaterial(mesh.materials[part.material].material);
        HResult hr = device.drawPrimitive(PrimitiveType::TriangleList, part.vertices, part.indices, part.vertexFlags);
        if (failed(hr)) *result = hr;
    }
    for (const auto &child : frame.children) drawFrame(device, mesh, *child, result);
}

} // namespace

std::unique_ptr<MeshHierarchy> loadMeshFile(const std::string &path, std::string *error) {
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path, kImportFlags);
    if (!scene) {
        if (error) *error = path + ": " + importer.GetErrorString();
        return nullptr;
    }
    return fromScene(scene, path, error);
}

std::unique_ptr<MeshHierarchy> loadMeshFromMemory(const void *bytes, size_t size, const std::string &name,
                                                  std::string *error) {
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFileFromMemory(bytes, size, kImportFlags, "x");
    if (!scene) {
        if (error) *error = name + ": " + importer.GetErrorString();
        return nullptr;
    }
    return fromScene(scene, name, error);
}

void computeBoundingSphere(MeshHierarchy &mesh) {
    mesh.centre = {0, 0, 0};
    mesh.radius = 0;
    if (!mesh.root) return;
    Vector3 sum;
    size_t count = 0;
    float maxDistance = 0;
    sphereWalk(*mesh.root, Matrix{}, mesh, &sum, &count, nullptr, nullptr);
    if (count == 0) return;
    mesh.centre = {sum.x / count, sum.y / count, sum.z / count};
    sphereWalk(*mesh.root, Matrix{}, mesh, &sum, &count, &mesh.centre, &maxDistance);
    mesh.radius = std::sqrt(maxDistance);
}

void computeWorldMatrices(MeshFrame &frame, const Matrix &parent) {
    frame.world = matrixMultiply(matrixMultiply(frame.transformation, frame.placement), parent);
    for (auto &child : frame.children) computeWorldMatrices(*child, frame.world);
}

HResult drawMeshHierarchy(Device3D &device, const MeshHierarchy &mesh) {
    HResult result = kOk;
    if (mesh.root) drawFrame(device, mesh, *mesh.root, &result);
    return result;
}

std::string meshInfoText(const MeshHierarchy &mesh) {
    size_t frames = 0, vertices = 0, faces = 0;
    if (mesh.root) countFrames(*mesh.root, &frames);
    for (const MeshPart &part : mesh.parts) vertices += part.vertices.size(), faces += part.indices.size() / 3;
    char text[256];
    std::snprintf(text, sizeof text, "Frames: %zu\r\nMeshes: %zu\r\nVertices: %zu\r\nFaces: %zu\r\nAnimation sets: %d",
                  frames, mesh.parts.size(), vertices, faces, mesh.animationSets);
    return text;
}
