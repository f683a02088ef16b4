/*
 * Loads mesh files through Assimp into a tree of frames with parts, materials, bones and animation
 * sets, and draws that tree with the bones blended on the processor. The bytes of a text file are
 * checked first; parsing and conversion then run in a child process. The conversion builds frames
 * and parts, splits skinned parts into combinations that fit the bone palette, ties bones and
 * channels to frames by name and finally measures the bounding sphere. Drawing reads each frame's
 * world matrix, so computeWorldMatrices has to run after a pose changes and before
 * drawMeshHierarchy.
 */
#include "tarnis32/view3d/mesh_hierarchy.h"

#include "tarnis32/view3d/mesh_reader_child.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

using namespace gfx3d;

namespace {

// The reader copies a text file's names into fixed buffers of 1024 bytes
// without a bound, and falls over stray control bytes: such text is
// refused before it sees it.
constexpr size_t kMaxTextToken = 1000;

// Gives the offset of the first control byte, or of the start of the first overlong word, and npos
// when there is neither.
size_t overlongTextToken(const char *bytes, size_t size) {
    // The first 16 bytes are the header, whose bytes 8 to 11 name the format; the scans therefore
    // start at byte 16.
    if (size < 16 || std::memcmp(bytes + 8, "txt ", 4) != 0) return std::string::npos; // binary or compressed
    size_t run = 0;
    for (size_t i = 16; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i; // no text file holds control bytes
        bool separator = std::isspace(c) || c == ',' || c == ';' || c == '{' || c == '}' || c == '"' || c == 0;
        run = separator ? 0 : run + 1;
        // Steps back from the current byte to the start of the word: a word that begins at byte 16
        // reaches a run of 1001 at byte 1016, and 1016 + 1 - 1001 = 16.
        if (run > kMaxTextToken) return i + 1 - run;
    }
    return std::string::npos;
}

bool wordChar(unsigned char c) {
    return !(std::isspace(c) || c == ',' || c == ';' || c == '{' || c == '}' || c == '"' || c == 0);
}

// The reader dereferences a material it never made when a text file's
// material list holds an object other than a Material or a reference to
// one: such lists are refused. The byte of the first one, or npos.
size_t strayMaterialListObject(const char *bytes, size_t size) {
    if (size < 16 || std::memcmp(bytes + 8, "txt ", 4) != 0) return std::string::npos;
    static const std::string kList = "MeshMaterialList", kMaterial = "Material";
    // listDepth is the depth at which the current material list was opened, or -1 outside one. A
    // list opened at depth 2 has its direct members opening at depth 3.
    int listDepth = -1, depth = 0;
    // Two words are needed because an object may carry a name: at the brace of "Material Red {"
    // the last word is Red and the one before it is Material.
    std::string previous, beforePrevious; // the last two words, "" after a separator
    for (size_t i = 16; i < size;) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"') { // strings are skipped whole
            size_t end = i + 1;
            while (end < size && bytes[end] != '"') ++end;
            // A string without a closing quote puts i past the end, which finishes the scan.
            i = end + 1;
            // A mark that is neither empty nor a keyword, so a brace right after a string does not
            // pass for a bare reference.
            previous = beforePrevious = "\"";
            continue;
        }
        if (wordChar(c)) {
            size_t end = i;
            while (end < size && wordChar(static_cast<unsigned char>(bytes[end]))) ++end;
            beforePrevious = previous;
            previous.assign(bytes + i, end - i);
            i = end;
            continue;
        }
        if (c == '{') {
            // Only direct members of the list are checked; objects nested deeper inside a material
            // may be of other kinds.
            if (listDepth >= 0 && depth == listDepth + 1) {
                // A brace with no word before it holds a reference, as in "{ Red }".
                bool reference = previous.empty();
                bool material = previous == kMaterial || beforePrevious == kMaterial;
                if (!reference && !material) return i;
            }
            if (previous == kList || beforePrevious == kList) listDepth = depth;
            ++depth;
        } else if (c == '}') {
            // Surplus closing braces do not take the depth below 0.
            if (depth > 0) --depth;
            if (depth == listDepth) listDepth = -1;
        }
        // White space keeps the remembered words, so a brace on the line after "Material Red"
        // still belongs to them; other separators drop them.
        if (!std::isspace(c)) previous = beforePrevious = "";
        ++i;
    }
    return std::string::npos;
}

// The conversion to left-handed coordinates also flips the winding and the texture coordinates.
// Sorting by primitive type puts points and lines into meshes of their own, so partOf can leave
// them out without touching the triangles.
constexpr unsigned kImportFlags = aiProcess_ConvertToLeftHanded | aiProcess_Triangulate |
                                  aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure |
                                  aiProcess_SortByPType;

// Assimp's matrices act on column vectors: ours are their transposes.
Matrix fromAssimp(const aiMatrix4x4 &a) {
    const float rows[4][4] = {{a.a1, a.a2, a.a3, a.a4}, {a.b1, a.b2, a.b3, a.b4}, {a.c1, a.c2, a.c3, a.c4},
                              {a.d1, a.d2, a.d3, a.d4}};
    Matrix m;
    // The translation moves from the last column (a4, b4, c4) to the last row, where the rest of
    // the code expects it.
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
    // Only the path of the first diffuse texture is noted here; drawFrame binds material.texture,
    // which this step does not fill.
    if (m->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS) out.textureFile = file.C_Str();
    return out;
}

// The four strongest bones of each vertex, their weights scaled to sum 1.
void readBones(const aiMesh *mesh, MeshPart &part) {
    // Bone numbers are stored in 16 bits, so a mesh with more bones than that is left without any.
    if (!mesh->HasBones() || mesh->mNumBones > 0xFFFF) return;
    std::vector<std::vector<std::pair<float, uint16_t>>> influences(mesh->mNumVertices);
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
        const aiBone *bone = mesh->mBones[b];
        // The frame pointer stays null until bindFrames looks the name up.
        part.bones.push_back({bone->mName.C_Str(), fromAssimp(bone->mOffsetMatrix), nullptr});
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            const aiVertexWeight &vw = bone->mWeights[w];
            if (vw.mVertexId >= mesh->mNumVertices || !(vw.mWeight > 0)) continue; // past the vertices or no pull
            influences[vw.mVertexId].push_back({vw.mWeight, uint16_t(b)});
        }
    }
    part.blendIndices.assign(mesh->mNumVertices, {0, 0, 0, 0});
    part.blendWeights.assign(mesh->mNumVertices, {0, 0, 0, 0});
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        auto &list = influences[i];
        // Strongest first, so that cutting the list to four drops the weakest pulls.
        std::sort(list.begin(), list.end(), [](auto &a, auto &b) { return a.first > b.first; });
        if (list.size() > 4) list.resize(4);
        // Only the kept weights are summed: of 0.4, 0.3, 0.1, 0.1 and 0.1 the first four add up to
        // 0.9, and the strongest becomes 0.4 / 0.9 = 0.44. A vertex without bones skips the loop
        // below, so nothing is divided by 0 and its weights stay 0.
        float sum = 0;
        for (auto &e : list) sum += e.first;
        for (size_t k = 0; k < list.size(); ++k) {
            part.blendIndices[i][k] = list[k].second;
            part.blendWeights[i][k] = list[k].first / sum;
        }
        // Holds the largest number of bones on one vertex of the part, which is at most 4.
        part.maxFaceInfluences = std::max(part.maxFaceInfluences, int(list.size()));
    }
}

MeshPart partOf(const aiMesh *mesh, const aiNode *node) {
    MeshPart part;
    part.name = mesh->mName.length ? mesh->mName.C_Str() : node->mName.C_Str(); // meshes take their frame's name
    part.material = mesh->mMaterialIndex;
    // Records which vertex fields the file supplied; the flags go along with each draw call.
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
    readBones(mesh, part);
    if (!part.vertices.empty()) {
        // Starts from the first vertex rather than from zero, so the box does not take in the
        // origin when the mesh lies away from it. The box is in the part's own coordinates, before
        // any frame matrix.
        part.boxMin = part.boxMax = {part.vertices[0].x, part.vertices[0].y, part.vertices[0].z};
        for (const Vertex &v : part.vertices) {
            part.boxMin = {std::min(part.boxMin.x, v.x), std::min(part.boxMin.y, v.y), std::min(part.boxMin.z, v.z)};
            part.boxMax = {std::max(part.boxMax.x, v.x), std::max(part.boxMax.y, v.y), std::max(part.boxMax.z, v.z)};
        }
    }
    return part;
}

// Builds the frame for one node and, through recursion, its subtree, appending the parts it meets
// to the shared list in mesh. A mesh used by two nodes is converted twice, so each part belongs to
// a single frame.
std::unique_ptr<MeshFrame> frameOf(const aiScene *scene, const aiNode *node, MeshHierarchy &mesh, int depth) {
    auto frame = std::make_unique<MeshFrame>();
    frame->name = node->mName.C_Str();
    // saved keeps the loaded pose; playing an animation overwrites transformation and falls back
    // on saved for what has no keys.
    frame->transformation = frame->saved = fromAssimp(node->mTransformation);
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        unsigned index = node->mMeshes[i];
        if (index >= scene->mNumMeshes) continue;
        // The index is taken before the part is appended, so it is the place the part is about to
        // get.
        frame->parts.push_back(unsigned(mesh.parts.size()));
        mesh.parts.push_back(partOf(scene->mMeshes[index], node));
    }
    if (depth < 256) // a deeper tree is not a mesh anyone draws
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            frame->children.push_back(frameOf(scene, node->mChildren[i], mesh, depth + 1));
    return frame;
}

template <class T, class K, class F> void readKeys(const K *keys, unsigned count, std::vector<AnimationKey<T>> *out, F convert) {
    for (unsigned i = 0; i < count; ++i)
        if (std::isfinite(keys[i].mTime)) out->push_back({keys[i].mTime, convert(keys[i].mValue)});
    // The search for neighbouring keys relies on rising ticks. A stable sort leaves keys of the
    // same tick in file order, and times that are not finite were left out above because they
    // cannot be ordered.
    std::stable_sort(out->begin(), out->end(), [](auto &a, auto &b) { return a.tick < b.tick; });
}

AnimationSet setOf(const aiAnimation *anim) {
    AnimationSet set;
    set.name = anim->mName.C_Str();
    // A rate of 0 means none was given, and sampling then uses kDefaultTicksPerSecond.
    set.ticksPerSecond = std::isfinite(anim->mTicksPerSecond) ? anim->mTicksPerSecond : 0;
    // A duration of 0 turns looping off in sample.
    set.duration = std::isfinite(anim->mDuration) && anim->mDuration > 0 ? anim->mDuration : 0;
    auto vec = [](const aiVector3D &v) { return Vector3{v.x, v.y, v.z}; };
    for (unsigned c = 0; c < anim->mNumChannels; ++c) {
        const aiNodeAnim *node = anim->mChannels[c];
        AnimationChannel channel;
        channel.frameName = node->mNodeName.C_Str();
        readKeys(node->mPositionKeys, node->mNumPositionKeys, &channel.positions, vec);
        readKeys(node->mScalingKeys, node->mNumScalingKeys, &channel.scalings, vec);
        readKeys(node->mRotationKeys, node->mNumRotationKeys, &channel.rotations, [](const aiQuaternion &q) {
            return quaternionNormalize(Quaternion{q.x, q.y, q.z, q.w});
        });
        set.channels.push_back(std::move(channel));
    }
    return set;
}

// Copies everything out of the Assimp scene, so the result does not depend on it. The order
// matters: parts must exist before their materials are checked and their bones combined, and the
// animation sets before bindFrames resolves their channels.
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
    // A root of our own above the file's top frame: it carries the centring
    // and the input matrix, which an animated top frame would overwrite.
    mesh->root = std::make_unique<MeshFrame>();
    mesh->root->children.push_back(frameOf(scene, scene->mRootNode, *mesh, 0));
    // drawFrame indexes the materials without a check, so a number past the end is turned to
    // material 0, which exists because of the grey one added above.
    for (MeshPart &part : mesh->parts)
        if (part.material >= mesh->materials.size()) part.material = 0;
    for (MeshPart &part : mesh->parts)
        if (part.skinned()) buildBoneCombinations(part);
    for (unsigned a = 0; a < scene->mNumAnimations; ++a) mesh->controller.sets.push_back(setOf(scene->mAnimations[a]));
    bindFrames(*mesh);
    computeBoundingSphere(*mesh);
    return mesh;
}

// Serves both passes over the vertices. Without a centre it adds up their positions and counts
// them; with one it finds the greatest squared distance from it. Frame placements are not applied,
// so the sphere describes the mesh by its transformations alone.
void sphereWalk(const MeshFrame &frame, const Matrix &parent, const MeshHierarchy &mesh, Vector3 *sum, size_t *count,
                const Vector3 *centre, float *maxDistance) {
    Matrix combined = matrixMultiply(frame.transformation, parent);
    for (unsigned p : frame.parts)
        for (const Vertex &v : mesh.parts[p].vertices) {
            // Vertices exactly at their part's origin are left out of both passes, so they affect
            // neither the centre nor the radius.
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

const MeshFrame *findFrame(const MeshFrame &frame, const std::string &name) {
    if (frame.name == name) return &frame;
    for (const auto &child : frame.children)
        if (const MeshFrame *f = findFrame(*child, name)) return f;
    return nullptr;
}

using Palette = std::array<Matrix, kBonePaletteSize>;

// Blends the vertices of one combination's faces with its palette; the
// others are left as they are (they are not drawn with these indices).
std::vector<Vertex> blendVertices(const MeshPart &part, const BoneCombination &combination, const Palette &palette,
                                  const Matrix &unweighted) {
    std::vector<Vertex> out = part.vertices;
    // Faces share vertices, so each one is marked once blended and not worked out again.
    std::vector<bool> done(out.size(), false);
    for (uint32_t i : combination.indices) {
        if (done[i]) continue;
        done[i] = true;
        const Vertex &v = part.vertices[i];
        Vector3 pos{}, normal{};
        float weight = 0;
        for (int k = 0; k < 4; ++k) {
            float w = part.blendWeights[i][k];
            if (w <= 0) continue;
            // Vertices store bone numbers of the whole part, not palette slots, so the slot is
            // looked up in this combination. Unused slots hold -1, which no bone number equals.
            int slot = -1;
            for (int j = 0; j < kBonePaletteSize; ++j)
                if (combination.bones[j] == part.blendIndices[i][k]) slot = j;
            if (slot < 0) continue;
            Vector3 p = vec3TransformCoord({v.x, v.y, v.z}, palette[slot]);
            Vector3 n = vec3TransformNormal({v.nx, v.ny, v.nz}, palette[slot]);
            pos = {pos.x + p.x * w, pos.y + p.y * w, pos.z + p.z * w};
            normal = {normal.x + n.x * w, normal.y + n.y * w, normal.z + n.z * w};
            weight += w;
        }
        if (weight <= 0) { // a vertex no bone pulls follows its frame
            pos = vec3TransformCoord({v.x, v.y, v.z}, unweighted);
            normal = vec3TransformNormal({v.nx, v.ny, v.nz}, unweighted);
        }
        // A weighted sum of unit normals is usually shorter than 1, and the bone matrices may
        // scale as well, so the length is restored for lighting.
        if (part.vertexFlags & kVertexNormal) normal = vec3Normalize(normal);
        out[i].x = pos.x, out[i].y = pos.y, out[i].z = pos.z;
        out[i].nx = normal.x, out[i].ny = normal.y, out[i].nz = normal.z;
    }
    return out;
}

// Draws one frame's parts and then its children. A failed draw is noted in result and the walk
// goes on, so the last failure is the one reported.
void drawFrame(Device3D &device, const MeshHierarchy &mesh, const MeshFrame &frame, Palette &palette,
               HResult *result) {
    for (unsigned p : frame.parts) {
        const MeshPart &part = mesh.parts[p];
        const MeshMaterial &material = mesh.materials[part.material];
        device.setMaterial(material.material);
        // A part without a texture passes null, which keeps the texture of the previous part from
        // showing on it.
        device.setTexture(0, material.texture.get());
        if (material.texture) { // linear filtering, as the default effect samples
            device.setSamplerState(0, kSampMinFilter, kTexFilterLinear);
            device.setSamplerState(0, kSampMagFilter, kTexFilterLinear);
        }
        if (!part.skinned()) {
            device.setTransform(TransformKind::World, frame.world);
            // The palette may belong to the caller, so a part without bones leaves its world
            // matrix in the first slot.
            palette[0] = frame.world;
            HResult hr = device.drawPrimitive(PrimitiveType::TriangleList, part.vertices, part.indices, part.vertexFlags);
            if (failed(hr)) *result = hr;
            continue;
        }
        // The palette carries the whole placement: the vertices arrive in the world.
        device.setTransform(TransformKind::World, Matrix{});
        for (const BoneCombination &combination : part.combinations) {
            for (int j = 0; j < kBonePaletteSize; ++j) {
                int id = combination.bones[j];
                // An unused slot keeps whatever matrix it held before; blendVertices does not read
                // it.
                if (id < 0) continue;
                const MeshBone &bone = part.bones[size_t(id)];
                // The offset takes a vertex from the mesh into the bone's own space, and the bone
                // frame's world matrix places it from there. A bone whose name matched no frame
                // has only its offset.
                palette[j] = bone.frame ? matrixMultiply(bone.offset, bone.frame->world) : bone.offset;
            }
            std::vector<Vertex> blended = blendVertices(part, combination, palette, frame.world);
            HResult hr = device.drawPrimitive(PrimitiveType::TriangleList, blended, combination.indices, part.vertexFlags);
            if (failed(hr)) {
                *result = hr;
                // The remaining combinations of this part are skipped, while later parts and child
                // frames are still drawn.
                break;
            }
        }
    }
    for (const auto &child : frame.children) drawFrame(device, mesh, *child, palette, result);
}

} // namespace

std::unique_ptr<MeshHierarchy> loadMeshFile(const std::string &path, std::string *error) {
    // Binary mode keeps the bytes as they are on disk, so the offsets in the error messages match
    // the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot be opened";
        return nullptr;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return loadMeshFromMemory(bytes.data(), bytes.size(), path, error);
}

// Runs both text checks before any parsing and gives null on failure, with the reason in error
// when the caller passed one.
std::unique_ptr<MeshHierarchy> loadMeshFromMemory(const void *bytes, size_t size, const std::string &name,
                                                  std::string *error) {
    if (size_t at = overlongTextToken(static_cast<const char *>(bytes), size); at != std::string::npos) {
        if (error) *error = name + ": a control byte or a name of more than " + std::to_string(kMaxTextToken) +
                            " characters at byte " + std::to_string(at);
        return nullptr;
    }
    if (size_t at = strayMaterialListObject(static_cast<const char *>(bytes), size); at != std::string::npos) {
        if (error) *error = name + ": an object that is no material in a material list at byte " + std::to_string(at);
        return nullptr;
    }
    // The parser is the system's and may crash or loop on a damaged file:
    // it runs in a child process, which passes back what it read.
    auto parse = [&](std::string *reason) -> std::unique_ptr<MeshHierarchy> {
        // The importer owns the scene and frees it when this function ends, so fromScene has to
        // finish its copying before that.
        Assimp::Importer importer;
        // Memory has no file name to judge by, so the "x" hint tells Assimp which format to
        // expect.
        const aiScene *scene = importer.ReadFileFromMemory(bytes, size, kImportFlags, "x");
        if (!scene) {
            *reason = name + ": " + importer.GetErrorString();
            return nullptr;
        }
        return fromScene(scene, name, reason);
    };
    return readMeshInChild(parse, name, error, kMeshReadTimeoutMs);
}

void computeBoundingSphere(MeshHierarchy &mesh) {
    mesh.centre = {0, 0, 0};
    mesh.radius = 0;
    if (!mesh.root) return;
    Vector3 sum;
    size_t count = 0;
    float maxDistance = 0;
    // The first pass gives the mean of the vertices, the second the greatest distance from it.
    // Vertices at x = 1, 1 and 4 give the centre 2 and the radius 2, not the middle of their
    // extent at 2.5.
    sphereWalk(*mesh.root, Matrix{}, mesh, &sum, &count, nullptr, nullptr);
    // Nothing to measure: the centre stays at the origin and the radius at 0, and the division
    // below is avoided.
    if (count == 0) return;
    mesh.centre = {sum.x / count, sum.y / count, sum.z / count};
    sphereWalk(*mesh.root, Matrix{}, mesh, &sum, &count, &mesh.centre, &maxDistance);
    // The walk compares squared distances, so a single root at the end is enough.
    mesh.radius = std::sqrt(maxDistance);
}

void computeWorldMatrices(MeshFrame &frame, const Matrix &parent) {
    // The placement comes between the frame's own transformation and its parent, so it survives
    // when an animation overwrites the transformation. A parent's world matrix has to be ready
    // before its children use it.
    frame.world = matrixMultiply(matrixMultiply(frame.transformation, frame.placement), parent);
    for (auto &child : frame.children) computeWorldMatrices(*child, frame.world);
}

// With a palette from the caller, the matrices used last can be read from it afterwards; otherwise
// a local one serves for this call.
HResult drawMeshHierarchy(Device3D &device, const MeshHierarchy &mesh, Palette *palette) {
    HResult result = kOk;
    Palette local;
    if (mesh.root) drawFrame(device, mesh, *mesh.root, palette ? *palette : local, &result);
    device.setTexture(0, nullptr); // the next object brings its own
    return result;
}

// Resolves names to plain pointers into this tree, so it has to run again when frames are replaced
// or renamed. Names without a frame give null, which both drawing and playing allow for.
void bindFrames(MeshHierarchy &mesh) {
    if (!mesh.root) return;
    for (MeshPart &part : mesh.parts)
        for (MeshBone &bone : part.bones) bone.frame = findFrame(*mesh.root, bone.name);
    bindAnimationChannels(mesh.controller, *mesh.root);
}

// Splits the triangles, in their order, into runs whose bones fit one palette. A face can bring in
// 3 * 4 = 12 bones, so kBonePaletteSize must be at least 12 for a single face to fit.
void buildBoneCombinations(MeshPart &part) {
    part.combinations.clear();
    BoneCombination current;
    current.bones.fill(-1);
    std::set<int> used;
    // Testing f + 2 leaves out an incomplete triangle at the end and copes with an empty list.
    for (size_t f = 0; f + 2 < part.indices.size(); f += 3) {
        std::set<int> face;
        for (size_t c = 0; c < 3; ++c) {
            uint32_t v = part.indices[f + c];
            for (int k = 0; k < 4; ++k)
                if (part.blendWeights[v][k] > 0) face.insert(part.blendIndices[v][k]);
        }
        // The union is tried on a copy first, so a face that does not fit leaves the finished
        // combination as it was.
        std::set<int> joined = used;
        joined.insert(face.begin(), face.end());
        if (joined.size() > size_t(kBonePaletteSize)) { // this palette is full: a new combination
            part.combinations.push_back(current);
            current.bones.fill(-1);
            current.indices.clear();
            // The new palette starts with the bones of the face that did not fit, and that face
            // becomes its first triangle.
            joined = face;
        }
        used = joined;
        int j = 0;
        // The set is in rising order, so slots can shift as bones join: 2 and 7 hold slots 0 and
        // 1, and adding 5 moves 7 to slot 2. This does no harm, because vertices keep bone numbers
        // and the slots are looked up when drawing.
        for (int id : used) current.bones[j++] = id;
        for (size_t c = 0; c < 3; ++c) current.indices.push_back(part.indices[f + c]);
    }
    // The last run is still open when the loop ends. A part without triangles adds no combination.
    if (!current.indices.empty()) part.combinations.push_back(current);
}

std::string meshInfoText(const MeshHierarchy &mesh) {
    char text[256];
    // snprintf limits the text to the buffer and ends it with a zero, however large the numbers
    // are.
    std::snprintf(text, sizeof text, "Center: (%f, %f, %f)\r\nRadius: %f\r\nThe Number of Animation Sets: %d\r\n",
                  mesh.centre.x, mesh.centre.y, mesh.centre.z, mesh.radius, mesh.controller.setCount());
    return text;
}
