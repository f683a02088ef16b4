// The library's whole outside surface: six plain functions over opaque
// scene and binding pointers. No exception leaves them.
#include "scenix/scenix_api.h"

#include "scenix/scene_graph.h"
#include "scenix/tree_listing.h"
#include "tnuser.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <vector>
#include <system_error>

// C linkage keeps the names unmangled for the host's lookup, and default visibility exports them
// even if the library is built with hidden symbols.
#define SCENIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Set by GetParam operation 2 and shared by all scenes. The records stay the host's and
// BuildTree() writes into them later, so the host must keep them alive until it sets another
// filter.
struct NameFilter {
    const char *text = nullptr;
    ScenixNameFilter *records = nullptr;
    int count = 0;
} g_filter;

// 0 when the scene was read from that very file as it is now: the same
// canonical path and modification time. Otherwise -1 or 1 as the stored
// path sorts before or after the given one.
int sameFile(const SceneGraph *scene, const char *path) {
    if (!scene) return 0;
    namespace fs = std::filesystem;
    const std::string &stored = scene->storedPath();
    const std::string given = path ? path : "";
    std::error_code e1, e2, e3;
    // Canonical forms make "./a.wrl" and "a.wrl" one file. A file that is gone has no time, sets
    // e3 and so counts as different.
    fs::path a = fs::weakly_canonical(stored, e1), b = fs::weakly_canonical(given, e2);
    auto now = fs::last_write_time(b, e3);
    if (!e1 && !e2 && !e3 && a == b && now == scene->storedTime()) return 0;
    // A file edited under an unchanged path gets here too and gives 1, since equal strings are not
    // less.
    return stored < given ? -1 : 1;
}

float toFloat(const SIGNAL *s) {
    if (s->type == T_DOUBLE) return float(s->v.d);
    if (s->type == T_FLOAT) {
        float f;
        std::memcpy(&f, &s->v, sizeof f);
        return f;
    }
    return float(s->v.i);
}

// A matrix with 0 columns counts as having one: 3 rows by 0 columns gives 3.
int elementCount(const MATRIX *m) { return m->rows * (m->cols > 0 ? m->cols : 1); }

// Writes one input into its field; false ends the whole copy.
bool copyOne(Field *field, const SIGNAL *s) {
    const uint32_t type = field->getType();
    // Null for an input that is not a double matrix; the vector and multi-value cases then leave
    // the field alone and still return true.
    const MATRIX *m = s->type == T_MAT_DOUBLE ? s->v.m : nullptr;
    switch (FieldType(type)) {
    case FieldType::SFBool:
        static_cast<SFBool *>(field)->setValue(s->type == T_DOUBLE ? s->v.d != 0.0 : s->v.i != 0);
        return true;
    case FieldType::SFFloat: static_cast<SFFloat *>(field)->setValue(toFloat(s)); return true;
    case FieldType::SFInt32:
        static_cast<SFInt32 *>(field)->setValue(s->type == T_DOUBLE ? int32_t(s->v.d) : s->v.i);
        return true;
    case FieldType::SFTime: static_cast<SFTime *>(field)->setValue(s->v.d); return true;
    case FieldType::SFVec2f:
        // Too few elements leave the field as it was, yet the copy goes on with the next input.
        // Surplus ones are ignored: a 1 by 3 matrix sets an SFVec2f from its first two.
        if (m && elementCount(m) >= 2) static_cast<SFVec2f *>(field)->setValue(float(m->elements[0]), float(m->elements[1]));
        return true;
    case FieldType::SFVec3f:
    case FieldType::SFColor:
        if (m && elementCount(m) >= 3)
            static_cast<Vec3Field *>(field)->setValue(float(m->elements[0]), float(m->elements[1]), float(m->elements[2]));
        return true;
    case FieldType::SFRotation:
        if (m && elementCount(m) >= 4)
            static_cast<SFRotation *>(field)->setValue(float(m->elements[0]), float(m->elements[1]),
                                                       float(m->elements[2]), float(m->elements[3]));
        return true;
    case FieldType::MFFloat:
        if (m) static_cast<MFFloat *>(field)->setFromDoubles(elementCount(m), m->elements);
        return true;
    case FieldType::MFInt32:
        if (m) static_cast<MFInt32 *>(field)->setFromDoubles(elementCount(m), m->elements);
        return true;
    case FieldType::MFTime:
        if (m) static_cast<MFTime *>(field)->setFromDoubles(elementCount(m), m->elements);
        return true;
    case FieldType::MFVec2f:
        if (!m) return true;
        // One row is one value here, so the width must match exactly: a 4 by 3 matrix is refused
        // for MFVec2f, and the false ends CopyData().
        if (m->cols != 2) return false;
        static_cast<MFVec2f *>(field)->setFromMatrix(m->rows, m->elements);
        return true;
    case FieldType::MFVec3f:
        if (!m) return true;
        if (m->cols != 3) return false;
        static_cast<MFVec3f *>(field)->setFromMatrix(m->rows, m->elements);
        return true;
    case FieldType::MFColor:
        if (!m) return true;
        if (m->cols != 3) return false;
        static_cast<MFColor *>(field)->setFromMatrix(m->rows, m->elements);
        return true;
    case FieldType::MFRotation:
        if (!m) return true;
        if (m->cols != 4) return false;
        static_cast<MFRotation *>(field)->setFromMatrix(m->rows, m->elements);
        return true;
    default: return true;
    }
}

// Vectors are columns; a multi-value field has one row per value it holds
// now (at least one).
void fieldMatrixSize(const Field *field, int *rows, int *cols) {
    // Called only from the multi-value cases below, where the cast to MField holds. An empty
    // MFVec3f comes out as 1 by 3.
    auto values = [field] {
        int n = static_cast<const MField *>(field)->size();
        return n > 0 ? n : 1;
    };
    switch (FieldType(field->getType())) {
    case FieldType::SFVec2f: *rows = 2, *cols = 1; return;
    case FieldType::SFVec3f:
    case FieldType::SFColor: *rows = 3, *cols = 1; return;
    case FieldType::SFRotation: *rows = 4, *cols = 1; return;
    case FieldType::MFFloat:
    case FieldType::MFInt32:
    case FieldType::MFTime: *rows = values(), *cols = 1; return;
    case FieldType::MFVec2f: *rows = values(), *cols = 2; return;
    case FieldType::MFVec3f:
    case FieldType::MFColor: *rows = values(), *cols = 3; return;
    case FieldType::MFRotation: *rows = values(), *cols = 4; return;
    // Leaves rows and cols untouched, which is why GetParam sets them to 0 before the call.
    default: return;
    }
}

} // namespace

// A scene already in *scenePtr is kept if its file is unchanged, and its result and error are
// reported again, so a file that failed is not read anew until it changes. Otherwise the scene is
// replaced. The scene left in *scenePtr is the host's to release through VRML97Clear, even when
// the return value is 0. errorText needs room for 128 bytes.
SCENIX_EXPORT unsigned char VRML97Load(const char *path, void **scenePtr, int *errorLine, char *errorText) {
    try {
        if (!scenePtr) return 0;
        auto *old = static_cast<SceneGraph *>(*scenePtr);
        if (old) {
            if (sameFile(old, path) == 0) {
                if (errorLine) *errorLine = old->getErrorLine();
                if (errorText) old->getErrorText(errorText);
                return old->getResult() ? 1 : 0;
            }
            // The host's pointer is cleared right after this, so it does not point at a deleted
            // scene if making the new one fails.
            delete old;
            *scenePtr = nullptr;
        }
        auto *scene = new (std::nothrow) SceneGraph;
        if (!scene) return 0;
        *scenePtr = scene;
        // The host already has the pointer at this step, so a scene whose load throws can still be
        // released.
        scene->load(path, false);
        // Keeps the path and file time that sameFile() compares on the next call.
        scene->storePath(path);
        scene->initialize();
        unsigned char result = scene->getResult() ? 1 : 0;
        if (errorLine) *errorLine = scene->getErrorLine();
        if (errorText) scene->getErrorText(errorText);
        return result;
    } catch (...) {
        return 0;
    }
}

// The host's own copy of the pointer is not cleared. It must be set to null before it goes back to
// VRML97Load, which takes a non-null pointer for a live scene.
SCENIX_EXPORT void VRML97Clear(void *scenePtr) {
    auto *scene = static_cast<SceneGraph *>(scenePtr);
    if (!scene) return;
    try {
        delete scene;
    } catch (...) {
    }
}

// Each call restarts the item numbers, forgets the items found last time and lists the scene under
// one Root item. A null scene gives Root alone and still returns 1. Listing record i belongs to
// filter record i, as GetParam operation 2 makes one for each; a filter record whose field is not
// found keeps its old treeItem.
SCENIX_EXPORT int BuildTree(TreeSink *tree, void *scenePtr) {
    auto *scene = static_cast<SceneGraph *>(scenePtr);
    if (!tree || !tree->insertItem) return 0;
    try {
        resetItemNumbers();
        TreeListing &listing = treeListing();
        for (auto &r : listing.records) r.item = nullptr;
        TreeItem root = tree->insertItem(tree->user, nullptr, "Root", 3, nullptr);
        if (scene) scene->listTree(tree, root);
        // Each filter record learns the item of the field it names.
        for (int i = 0; i < g_filter.count && i < int(listing.records.size()); ++i)
            if (listing.records[i].item) g_filter.records[i].treeItem = listing.records[i].item;
        return 1;
    } catch (...) {
        return 0;
    }
}

SCENIX_EXPORT void GetParam(int operation, void *a, void *b, void *c) {
    try {
        // Operations 4 to 9 take the scene in a and the device in b. For the others b is a buffer,
        // a scene, an array or unused, and this cast pointer is not touched.
        auto *device = static_cast<gfx3d::Device3D *>(b);
        switch (operation) {
        case 0: {
            auto *binding = static_cast<FieldBinding *>(a);
            auto *out = static_cast<char *>(b);
            // c is the buffer size itself, carried in the pointer, not an address.
            int size = int(reinterpret_cast<intptr_t>(c));
            if (binding && binding->node && out && size > 0) binding->node->getFieldPath(binding, out, size);
            break;
        }
        case 1: {
            auto **out = static_cast<FieldBinding **>(c);
            if (!out) break;
            *out = nullptr;
            if (auto *scene = static_cast<SceneGraph *>(b)) *out = scene->findBinding(static_cast<const char *>(a));
            break;
        }
        case 2:
            g_filter.text = static_cast<const char *>(a);
            g_filter.records = static_cast<ScenixNameFilter *>(b);
            // c carries the count. Null records or a negative count make an empty filter, so
            // BuildTree() writes nothing back.
            g_filter.count = g_filter.records ? int(reinterpret_cast<intptr_t>(c)) : 0;
            if (g_filter.count < 0) g_filter.count = 0;
            treeListing().filterText = g_filter.text ? g_filter.text : "";
            treeListing().records.clear();
            for (int i = 0; i < g_filter.count; ++i)
                treeListing().records.push_back(
                    {g_filter.records[i].text ? g_filter.records[i].text : "", nullptr});
            break;
        case 3:
            if (auto *out = static_cast<int *>(c))
                *out = sameFile(static_cast<SceneGraph *>(b), static_cast<const char *>(a));
            break;
        case 4:
            if (a && device) static_cast<SceneGraph *>(a)->createDeviceObjects(device);
            break;
        case 5:
            if (a && device) static_cast<SceneGraph *>(a)->frameMove(device);
            break;
        case 6:
            if (a && device) static_cast<SceneGraph *>(a)->render(device);
            break;
        // c points to two matrix pointers, both required. The device may be null, as
        // setCameraMatrices() then only stores the result.
        case 7: {
            auto **m = static_cast<const float **>(c);
            if (a && m && m[0] && m[1])
                static_cast<SceneGraph *>(a)->setCameraMatrices(device, toMatrix(m[0]), toMatrix(m[1]));
            break;
        }
        case 8:
            if (a && device) static_cast<SceneGraph *>(a)->restoreDeviceObjects(device);
            break;
        case 9:
            if (a && device) static_cast<SceneGraph *>(a)->invalidateDeviceObjects(device);
            break;
        case 10: {
            // The matrix a bound field takes: rows and columns (0 by 0 for
            // a field that takes no matrix).
            auto *binding = static_cast<FieldBinding *>(a);
            auto *out = static_cast<int *>(c);
            if (out) out[0] = out[1] = 0;
            if (binding && binding->field && out) fieldMatrixSize(binding->field, &out[0], &out[1]);
            break;
        }
        default: break;
        }
    } catch (...) {
    }
}

// Writes each input to the field at the same index and sends its event at once, so routes run
// before the next input is written. updateAll() follows once at the end. When copyOne() returns
// false, the inputs already written stay, the rest are skipped and updateAll() is not reached.
SCENIX_EXPORT unsigned char CopyData(int count, void **bindings, SIGNAL **inputs) {
    if (count <= 0 || !bindings || !inputs) return 0;
    try {
        // The scene is the first bound field's: a path that no longer
        // exists leaves only its own input unused.
        SceneGraph *scene = nullptr;
        for (int i = 0; i < count && !scene; ++i)
            if (auto *b = static_cast<FieldBinding *>(bindings[i]); b && b->node)
                scene = dynamic_cast<SceneGraph *>(b->node->getSceneGraph());
        if (!scene) return 0;
        for (int i = 0; i < count; ++i) {
            auto *b = static_cast<FieldBinding *>(bindings[i]);
            const SIGNAL *s = inputs[i];
            if (!b || !b->field || !s) continue;
            if (s->type == T_MAT_DOUBLE && !s->v.m) continue;
            if (!copyOne(b->field, s)) return 0;
            if (b->node) b->node->sendEvent(b->field);
        }
        if (scene) scene->updateAll();
        return 1;
    } catch (...) {
        return 0;
    }
}

// Gives 0 without drawing when the device or scene is null, otherwise the result of render(), or
// kEFail after an exception.
SCENIX_EXPORT int RenderScene(void *device, void *scenePtr) {
    if (!device || !scenePtr) return 0;
    try {
        return static_cast<SceneGraph *>(scenePtr)->render(static_cast<gfx3d::Device3D *>(device));
    } catch (...) {
        return int(kEFail);
    }
}
