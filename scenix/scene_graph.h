// One loaded VRML97 world: the reader's node tree, routes and prototypes,
// plus the bindable stacks, the lights, the render tree and the view
// matrices, and the device life cycle the host drives.
#pragma once

#include "platform/gfx3d/math3d.h"
#include "scenix/render_driver.h"
#include "scenix/vrml_reader.h"

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

// What the bindable node classes do for their scene; the defaults do
// nothing, so a world whose bindable types have no class draws as unbound.
class SceneBindable {
  public:
    virtual ~SceneBindable() = default;
    // Viewpoint: the world, projection and view matrices for the device.
    virtual bool viewMatrices(Device3D *, gfx3d::Matrix *, gfx3d::Matrix *, gfx3d::Matrix *) { return false; }
    // Viewpoint: recompute what depends on the device (after a reset).
    virtual HResult prepareDevice(Device3D *) { return kSOk; }
    // Viewpoint: where the viewer stands.
    virtual void viewerPosition(float out[3]) const { out[0] = out[1] = out[2] = 0; }
    virtual HResult drawBackground(Device3D *) { return kSOk; }
    virtual HResult applyFog(Device3D *) { return kSOk; }
    // NavigationInfo.
    virtual HResult applyHeadlight(Device3D *) { return kSOk; }
    virtual void setHeadlight(bool) {}
};

struct BindableEntry {
    uint8_t owned = 0;
    VrmlNode *node = nullptr;
};

enum class BindableKind { Background, Fog, NavigationInfo, Viewpoint };

class SceneGraph : public VrmlReader {
  public:
    SceneGraph();
    ~SceneGraph() override;

    // Reads the file after a header check; initializes when asked; binds
    // the first node of each bindable kind.
    void load(const char *path, bool initialize, ReadProgress progress = nullptr, void *user = nullptr);
    void storePath(const char *path);
    const std::string &storedPath() const { return path_; }
    // The file's modification time when the path was stored.
    std::filesystem::file_time_type storedTime() const { return pathTime_; }
    // The error text, at most 127 characters, into out (128 bytes).
    void getErrorText(char *out) const;
    const std::string &errorText() const { return errorText_; }
    void initialize(ReadProgress progress = nullptr, void *user = nullptr);
    void deleteAllNodesAndRoutes();

    // "A.B.field": the binding found, or null.
    FieldBinding *findBinding(const char *path) const;
    void listTree(TreeSink *tree, TreeItem rootItem);

    HResult createDeviceObjects(Device3D *device);
    HResult frameMove(Device3D *device);
    HResult render(Device3D *device);
    void setCameraMatrices(Device3D *device, const gfx3d::Matrix &a, const gfx3d::Matrix &b);
    HResult restoreDeviceObjects(Device3D *device);
    HResult invalidateDeviceObjects(Device3D *device);

    void setBindable(std::vector<BindableEntry> &stack, VrmlNode *node, bool bind);
    void bindNode(VrmlNode *node, bool bind) override;
    void unbindNode(VrmlNode *node) override;
    // Every route leaving field delivers, its destination updates and the
    // cascade goes on from there; within one outermost call a route is used
    // once, so cycles end.
    void sendEvent(VrmlNode *node, Field *field) override;
    void updateAll();

    std::vector<BindableEntry> &stack(BindableKind kind) { return stacks_[int(kind)]; }
    // The bound node of a kind, or null.
    VrmlNode *bound(BindableKind kind) const;
    VrmlNode *defaultViewpoint() const { return defaultViewpoint_; }
    VrmlNode *defaultNavigationInfo() const { return defaultNavigationInfo_; }
    std::vector<VrmlNode *> &lights() { return lights_; }
    RenderGroup *renderRoot() const { return renderRoot_; }
    // Changes with every render tree made; node classes check it before
    // touching their draw items.
    uint64_t renderTreeId() const { return treeId_; }
    void getBoundingBox(float centre[3], float half[3]) const;

    const gfx3d::Matrix &worldMatrix() const { return world_; }
    const gfx3d::Matrix &projectionMatrix() const { return projection_; }
    const gfx3d::Matrix &viewMatrix() const { return view_; }
    void updateTransforms(Device3D *device, bool apply);
    void setDefaultLight(Device3D *device);

  private:
    void recompose();
    void computeSceneBox();
    void reduceStacks();

    float centre_[3] = {0, 0, 0};
    float half_[3] = {-1, -1, -1};
    std::vector<BindableEntry> stacks_[4];
    VrmlNode *defaultNavigationInfo_ = nullptr;
    VrmlNode *defaultViewpoint_ = nullptr;
    std::vector<VrmlNode *> lights_;
    std::string path_;
    std::filesystem::file_time_type pathTime_{};
    std::string errorText_;
    RenderGroup *renderRoot_ = nullptr;
    uint64_t treeId_ = 0;
    gfx3d::Matrix world_, viewpointView_, projection_, view_, cameraA_, cameraB_;
    // Routes used by the cascade under way.
    std::unordered_set<const Route *> cascadeRoutes_;
    int cascadeDepth_ = 0;
};

// The DirectionalLight-free default light: diffuse white, down the z axis.
extern const gfx3d::Light kDefaultSceneLight;
