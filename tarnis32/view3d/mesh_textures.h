// The texture files a mesh's materials name, found beside the mesh and read
// by the image reader the windowing layer installs.
#pragma once

#include "platform/gfx3d/device3d.h"

#include <string>

struct MeshHierarchy;

// Decodes an image file into RGBA rows, top row first; false when it cannot.
using MeshImageReader = bool (*)(const std::string &path, gfx3d::Texture *out);
void setMeshImageReader(MeshImageReader reader);

// The first candidate that opens for reading: the name as given (from the
// current directory), the name in the mesh file's directory, the name's
// last part alone. Backslashes in the name count as separators. False (out
// holds the name) when none opens.
bool findMediaFile(const std::string &name, const std::string &meshFile, std::string *out);

// Gives every material that names a texture its image; a missing or
// unreadable file leaves the material untextured, without a message.
void loadMeshTextures(MeshHierarchy &mesh, const std::string &meshFile);
