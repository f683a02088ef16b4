// The scene object of the world3D block: a VRML97 world read and drawn by
// the scene library (scenix.so, loaded by name at first use), with diagram
// inputs bound to fields of the world by their paths.
#pragma once

#include "scenix/scenix_api.h"
#include "tarnis32/view3d/scene_object.h"

#include <string>
#include <utility>
#include <vector>

class CWorldObject : public C3DObject {
public:
    ~CWorldObject() override;
    gfx3d::HResult Attach(C3DView *view, bool atRunStart) override;
    gfx3d::HResult Render() override;
    gfx3d::HResult InvalidateDeviceObjects() override;
    gfx3d::HResult RestoreDeviceObjects() override;
    // Unloads the world and the library.
    gfx3d::HResult ReleaseDeviceObjects() override;
    void ApplyViewMatrices(const gfx3d::Matrix *sceneRotation, const gfx3d::Matrix *sceneTranslation) override;

    // The library, or false after "Could not find scenix.so".
    bool loadLibrary();
    // The world file read (or kept when unchanged); false after its message.
    bool loadScene();
    // n bindings from the mapping's paths; 0 when the scene is another file's.
    int buildBindings(int n);
    // The n-th path of the mapping (1-based), or null.
    const char *mappedPath(int n) const;
    // The data type binding n (1-based) asks of its input; 1 without one.
    int bindingType(int n) const;
    bool bound() const;

    std::string worldFile;
    std::string mapping; // paths each followed by ';'
    void *library = nullptr;
    VRML97LoadFn load = nullptr;
    VRML97ClearFn clear = nullptr;
    BuildTreeFn buildTree = nullptr;
    GetParamFn getParam = nullptr;
    CopyDataFn copyData = nullptr;
    RenderSceneFn renderScene = nullptr;
    void *scene = nullptr;
    std::vector<void *> bindings = std::vector<void *>(16, nullptr);
    int bindingCount = 0;
    // The types the bindings last asked for: the inputs keep them while the
    // library is unloaded (the view's release), so the run start's type
    // checks see the fields' types.
    std::vector<int> inputTypes;
    // The matrix sizes the bound fields take (rows, columns; 0 by 0 for
    // none), kept as the types are: the run's matrix sizing asks for them.
    std::vector<std::pair<int, int>> inputSizes;
    // The size input n (1-based) takes; false when it takes no matrix.
    bool inputMatrixSize(int n, int *rows, int *cols) const;

private:
    std::vector<std::string> pathStore_;
};

// The mapping's entries, each without its ';' (text after the last ';' is
// not an entry).
std::vector<std::string> splitMapping(const std::string &mapping);
