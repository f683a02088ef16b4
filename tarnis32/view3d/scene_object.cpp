/*
 * Records the address of each scene object from construction to destruction, so a connector's
 * pointer can be checked against that set before anything follows it.
 */
#include "tarnis32/view3d/scene_object.h"

#include "tarnis32/view3d/anim3d_view.h"

#include <unordered_set>

namespace {

std::unordered_set<const void *> &liveObjects() {
    static std::unordered_set<const void *> objects;
    return objects;
}

} // namespace

C3DObject::C3DObject() : self(this) { liveObjects().insert(this); }

C3DObject::~C3DObject() {
    liveObjects().erase(this);
    // The views must drop the object too.
    forgetSceneObjectInViews(this);
    self = nullptr;
}

bool isLiveSceneObject(const void *pointer) { return pointer && liveObjects().count(pointer) != 0; }

C3DObject *sceneObjectFromSignal(const SIGNAL *signal) {
    // The lookup comes first because reading self through a dead pointer is undefined.
    if (!signal || signal->type != T_POINTER || !isLiveSceneObject(signal->v.p)) return nullptr;
    auto *object = static_cast<C3DObject *>(signal->v.p);
    return object->self == object ? object : nullptr;
}
