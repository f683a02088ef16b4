/*
 * Loads a VRML97 world through a library opened at run time, ties diagram inputs to its fields and
 * passes device events on to it. Attach is the hub: it keeps the view, loads a world that is named
 * but not yet loaded, looks up the remaining library functions and hands over the device. Drawing,
 * invalidating, restoring and matrix updates then do nothing unless bound() finds a view, a device
 * and a scene. ReleaseDeviceObjects drops the scene, the library and the function pointers but
 * keeps the file name, the mapping and the last known input types and sizes.
 */
#include "tarnis32/view3d/world_object.h"

#include "platform/core/dynamic_library.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/view3d/view3d.h"

#include <cstdio>
#include <filesystem>

using namespace gfx3d;

// Empty entries are kept so that positions still match input numbers: "a;;b;" gives "a", "" and
// "b", and the third input keeps its path.
std::vector<std::string> splitMapping(const std::string &mapping) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at = mapping.find(';'); at != std::string::npos; at = mapping.find(';', start)) {
        out.push_back(mapping.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

CWorldObject::~CWorldObject() { ReleaseDeviceObjects(); }

bool CWorldObject::loadLibrary() {
    if (library) return true;
    std::string path = findPluginLibrary("scenix", nullptr);
    library = path.empty() ? nullptr : openDynamicLibrary(path.c_str(), nullptr, nullptr);
    if (!library) {
        winMsg("Could not find scenix.so");
        return false;
    }
    auto find = [this](const char *name) { return findDynamicSymbol(library, name); };
    // A missing symbol leaves its pointer null and the function still returns true, so callers
    // test each pointer before use; loadScene does so for load.
    load = reinterpret_cast<VRML97LoadFn>(find("VRML97Load"));
    clear = reinterpret_cast<VRML97ClearFn>(find("VRML97Clear"));
    buildTree = reinterpret_cast<BuildTreeFn>(find("BuildTree"));
    return true;
}

bool CWorldObject::loadScene() {
    if (!loadLibrary()) return false;
    if (!load) {
        winMsg("Bad version of scenix.so");
        return false;
    }
    // No world named is not an error for the user, so this return shows no message.
    if (worldFile.empty()) return false;
    std::string path = expandPathMacros(worldFile.c_str());
    // A plain file that opens; a pipe or device is not a world.
    std::error_code e;
    // The error-code overload does not throw: a path that can't be examined counts as no regular
    // file. Opening is just a test of readability, since the library gets the path and not this
    // handle.
    FILE *f = std::filesystem::is_regular_file(path, e) ? std::fopen(path.c_str(), "r") : nullptr;
    if (!f) {
        winMsg("File not found");
        return false;
    }
    std::fclose(f);
    setWaitCursor(1);
    int line = 0;
    char text[128] = {};
    bool ok = load(path.c_str(), &scene, &line, text) != 0;
    // The cursor is put back before the message box, on success and failure alike.
    setWaitCursor(0);
    if (!ok) winMsg("The specified VRML file could not be loaded\nError in line: %d\n%s", line, text);
    return ok;
}

int CWorldObject::buildBindings(int n) {
    if (n < 0) n = 0;
    // The list grows when needed and does not shrink, so its size can exceed n; bindingCount tells
    // how many slots are in use.
    if (size_t(n) > bindings.size()) bindings.resize(size_t(n), nullptr);
    bindingCount = n;
    // Clears the slots beyond n too, as old pointers may belong to a scene that is gone.
    for (void *&b : bindings) b = nullptr;
    if (!library) return n;
    if (!getParam) getParam = reinterpret_cast<GetParamFn>(findDynamicSymbol(library, "GetParam"));
    if (!getParam) return n;
    std::string path = expandPathMacros(worldFile.c_str());
    // Starts at 1 so that a library which leaves it untouched is taken to hold another file's
    // scene; binding goes on when the library sets it to 0.
    int other = 1;
    getParam(3, const_cast<char *>(path.c_str()), scene, &other);
    if (other != 0 || !scene) return 0;
    std::vector<std::string> paths = splitMapping(mapping);
    // Stops at the shorter of the two: n = 4 with the mapping "a;b;" asks for two fields, and
    // inputs 3 and 4 stay null and count as T_DOUBLE.
    for (int i = 0; i < n && i < int(paths.size()); ++i) {
        void *out = nullptr;
        getParam(1, const_cast<char *>(paths[size_t(i)].c_str()), scene, &out);
        bindings[size_t(i)] = out;
    }
    inputTypes.assign(size_t(n), T_DOUBLE);
    inputSizes.assign(size_t(n), {0, 0});
    for (int i = 0; i < n; ++i) {
        inputTypes[size_t(i)] = bindingType(i + 1);
        int size[2] = {0, 0};
        // An unbound input keeps 0 by 0, which inputMatrixSize reports as taking no matrix.
        if (bindings[size_t(i)]) getParam(10, bindings[size_t(i)], nullptr, size);
        inputSizes[size_t(i)] = {size[0], size[1]};
    }
    return n;
}

// Works from the kept types and sizes, not from the bindings, so it can answer while the library
// is unloaded. On false, rows and cols are left unwritten.
bool CWorldObject::inputMatrixSize(int n, int *rows, int *cols) const {
    if (n < 1 || size_t(n) > inputSizes.size() || size_t(n) > inputTypes.size()) return false;
    if (inputTypes[size_t(n - 1)] != T_MAT_DOUBLE) return false;
    auto [r, c] = inputSizes[size_t(n - 1)];
    if (r <= 0 || c <= 0) return false;
    *rows = r, *cols = c;
    return true;
}

// The returned pointer belongs to pathStore_, which the next successful call replaces, so copy the
// text before asking for another path.
const char *CWorldObject::mappedPath(int n) const {
    auto paths = splitMapping(mapping);
    if (n < 1 || n > int(paths.size())) return nullptr;
    auto &store = const_cast<std::vector<std::string> &>(pathStore_);
    store = std::move(paths);
    return store[size_t(n - 1)].c_str();
}

// The kept types answer just while bindingCount is 0, as after a release. With a count of 4 and
// slot 2 empty, input 2 gives T_DOUBLE whatever type was kept for it.
int CWorldObject::bindingType(int n) const {
    if (n < 1 || n > bindingCount || size_t(n) > bindings.size() || !bindings[size_t(n - 1)])
        return n >= 1 && size_t(n) <= inputTypes.size() && bindingCount == 0 ? inputTypes[size_t(n - 1)] : T_DOUBLE;
    // The binding's second word is the type its input must carry.
    return int(static_cast<const uint32_t *>(bindings[size_t(n - 1)])[1]);
}

bool CWorldObject::bound() const { return view && view->device && scene; }

HResult CWorldObject::Attach(C3DView *v, bool) {
    view = v;
    if (!v || !v->device) return kOk;
    // A world named but not loaded (the view was reopened) is loaded now.
    if (!scene && !worldFile.empty() && loadScene()) buildBindings(bindingCount);
    // A library that could not be loaded does not fail the attach; the view goes on without a
    // world.
    if (!library) return kOk;
    if (!getParam) getParam = reinterpret_cast<GetParamFn>(findDynamicSymbol(library, "GetParam"));
    // Without GetParam the library can't be given the device, so the attach fails. A missing
    // RenderScene is tolerated, and Render then draws nothing.
    if (!getParam) return static_cast<HResult>(0x80004001u);
    if (!renderScene) renderScene = reinterpret_cast<RenderSceneFn>(findDynamicSymbol(library, "RenderScene"));
    if (scene) getParam(4, scene, v->device.get(), nullptr);
    return kOk;
}

HResult CWorldObject::Render() {
    if (bound() && renderScene) renderScene(view->device.get(), scene);
    return kOk;
}

HResult CWorldObject::InvalidateDeviceObjects() {
    if (bound() && getParam) getParam(9, scene, view->device.get(), nullptr);
    return kOk;
}

HResult CWorldObject::RestoreDeviceObjects() {
    if (bound() && getParam) getParam(8, scene, view->device.get(), nullptr);
    return kOk;
}

HResult CWorldObject::ReleaseDeviceObjects() {
    // The scene has to go while the library is still open, because clear is code inside it. The
    // function pointers are nulled afterwards for the same reason, and Attach looks up GetParam
    // and RenderScene again when it finds them null. A repeated call, such as the destructor's,
    // finds nothing left to free.
    if (scene && clear) clear(scene);
    scene = nullptr;
    if (library) closeDynamicLibrary(library);
    library = nullptr;
    for (void *&b : bindings) b = nullptr;
    bindingCount = 0;
    load = nullptr;
    clear = nullptr;
    buildTree = nullptr;
    getParam = nullptr;
    copyData = nullptr;
    renderScene = nullptr;
    return kOk;
}

void CWorldObject::ApplyViewMatrices(const Matrix *sceneRotation, const Matrix *sceneTranslation) {
    if (!bound() || !getParam || !sceneRotation || !sceneTranslation) return;
    // Passes both matrices as pointers to their first elements, rotation first. The array is
    // local, so the library must not keep its address.
    const float *pair[] = {&sceneRotation->m[0][0], &sceneTranslation->m[0][0]};
    getParam(7, scene, view->device.get(), pair);
}
