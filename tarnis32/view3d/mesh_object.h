// The scene object of the mesh3D block: a mesh file centred on its bounding
// sphere and placed by the block's matrix input.
#pragma once

#include "tarnis32/view3d/mesh_hierarchy.h"
#include "tarnis32/view3d/scene_object.h"

#include <array>
#include <memory>
#include <string>

class CMeshObject : public C3DObject {
public:
    gfx3d::HResult Attach(C3DView *view, bool atRunStart) override;
    gfx3d::HResult Render() override;
    gfx3d::HResult InvalidateDeviceObjects() override;
    gfx3d::HResult RestoreDeviceObjects() override;
    gfx3d::HResult ReleaseDeviceObjects() override;
    void ApplyViewMatrices(const gfx3d::Matrix *, const gfx3d::Matrix *) override {}

    // A new file: loaded at the next attach.
    void setMeshFile(const std::string &file);
    // Takes the transformation input (16 doubles column by column); the
    // root's placement follows when it changed or an update is forced.
    void applyTransformation(const double *elements);
    void selectAnimationSet(int index);
    // Plays the set of index up to the simulated time (never backwards).
    void advanceAnimation(int index, double simulatedTime);
    // The controller back to time 0, for a new run.
    void resetAnimationTime();

    std::string meshFile;
    bool reloadNeeded = true;
    double transformation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int animationSet = -1;
    int animationSetCount = 0;
    bool animationDisabled = true;
    std::unique_ptr<MeshHierarchy> mesh;
    std::array<gfx3d::Matrix, kBonePaletteSize> palette; // filled by drawing
    // What went wrong at the last load (empty after a good one).
    std::string loadError;
};
