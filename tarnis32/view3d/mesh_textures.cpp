/*
 * Resolves the image names of a mesh's materials to files and hangs the decoded pixels on each
 * material. loadMeshTextures takes the path findMediaFile found, hands it to the one installed
 * reader and keeps the result only after checking its dimensions. The reader is shared by the
 * whole process and must be set before the load, since without one the materials end up with no
 * texture.
 */
#include "tarnis32/view3d/mesh_textures.h"

#include "tarnis32/view3d/mesh_hierarchy.h"

#include <atomic>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

MeshImageReader imageReader = nullptr;

bool opens(const fs::path &path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    return std::ifstream(path, std::ios::binary).good();
}

// Textures get ids of their own: the device caches by id, and a mesh read
// again must not draw with the image of the one it replaced.
uint64_t newTextureId() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

} // namespace

void setMeshImageReader(MeshImageReader reader) { imageReader = reader; }

bool findMediaFile(const std::string &name, const std::string &meshFile, std::string *out) {
    if (!out) return false;
    *out = name;
    if (name.empty()) return false;
    std::string portable = name;
    for (char &c : portable)
        if (c == '\\') c = '/';
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(portable), ec);
    fs::path candidates[] = {
        full,
        fs::path(meshFile).parent_path() / fs::path(portable),
        full.filename(),
    };
    // An absolute name makes the second candidate equal the first, because joining a directory
    // with an absolute path yields that path.
    for (const fs::path &candidate : candidates)
        if (!candidate.empty() && opens(candidate)) {
            *out = candidate.string();
            return true;
        }
    return false;
}

void loadMeshTextures(MeshHierarchy &mesh, const std::string &meshFile) {
    for (MeshMaterial &material : mesh.materials) {
        material.texture.reset();
        if (material.textureFile.empty() || !imageReader) continue;
        std::string path;
        if (!findMediaFile(material.textureFile, meshFile, &path)) continue;
        auto texture = std::make_shared<gfx3d::Texture>();
        // The buffer must hold exactly four bytes per pixel, so 2 by 2 needs 16; any other size
        // counts as unreadable and uses up no id.
        if (!imageReader(path, texture.get()) || texture->width <= 0 || texture->height <= 0 ||
            texture->rgba.size() != size_t(texture->width) * size_t(texture->height) * 4)
            continue;
        texture->id = newTextureId();
        material.texture = std::move(texture);
    }
}
