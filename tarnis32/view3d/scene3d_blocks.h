// The per-type records of the animation3D, camera3D and light3D blocks and
// their hooks into the model: making and freeing them, copies, connector
// types and the "H" diagram-file records.
#pragma once

#include "tarnis32/view3d/anim3d_view.h"
#include "tarnis32/view3d/camera_light_objects.h"
#include "tarnis32/view3d/mesh_object.h"
#include "tarnis32/view3d/world_object.h"

constexpr int kKindAnimation3DBlock = 129;
constexpr int kKindMesh3DBlock = 130;
constexpr int kKindLight3DBlock = 131;
constexpr int kKindCamera3DBlock = 132;
constexpr int kKindWorld3DBlock = 133;
constexpr int kCaptionMax = 63;
constexpr int kMeshFileMax = 2047;

// The one-word holder that is a source block's per-type record.
struct SceneObjectHolder {
    C3DObject *object;
};

// The record of an animation3D block and its view; null for other blocks.
View3DRecord *animation3DRecord(Node *block);
CAnim3DView *animation3DView(Node *block);
CCameraObject *camera3DObject(Node *block);
CLightObject *light3DObject(Node *block);
CMeshObject *mesh3DObject(Node *block);
CWorldObject *world3DObject(Node *block);

View3DRecord *initAnimation3DParams();
void clearAnimation3DObjects(Node *block);
void copyAnimation3DParams(View3DRecord *destination, const View3DRecord *source);
void writeAnimation3DRecords(Node *block);
void writeCamera3DRecords(Node *block);
void writeLight3DRecords(Node *block);
// After "H" and the block letter: one field of the block.
void readAnimation3DRecord(Node *block);
void readCamera3DRecord(Node *block);
void readLight3DRecord(Node *block);
int animation3DConnectorType(Node *block, int connector);
int camera3DConnectorType(Node *block, int connector);
int light3DConnectorType(Node *block, int connector);
int mesh3DConnectorType(Node *block, int connector);
void writeMesh3DRecords(Node *block);
void readMesh3DRecord(Node *block);
void writeWorld3DRecords(Node *block);
void readWorld3DRecord(Node *block);
// Each input tab takes the type of its bound field (a matrix tab for
// vectors, colours, rotations and multi-value fields).
void applyWorld3DInputTypes(Node *block);
int world3DConnectorType(Node *block, int connector);
// For input n (1-based), the n-th path of the mapping.
const char *world3DConnectorName(Node *block, int input);
// Sets the caption (null or empty: none).
void setAnimation3DCaption(View3DRecord *record, const char *text);

// Installs the hooks above in the model (idempotent; other kinds go to the
// hooks installed before).
void installScene3DRecords();
