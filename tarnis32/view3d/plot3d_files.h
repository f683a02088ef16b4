// What the 3D plot's Save Data and Save Mesh write: the data as text, the
// mesh as a vertex and face list (".m") or a DirectX text file (".x"),
// each written through a temporary file and a rename.
#pragma once

#include "tarnis32/view3d/plot3d_view.h"

#include <string>

// The header line, then the data by input mode.
std::string formatPlot3DData(const CPlot3DView &view, const char *diagramPath, const char *runStartText);
// "Vertex ..." and "Face ..." lines, numbered from 1.
std::string formatPlot3DMeshList(const CPlot3DView &view);
// Mesh, MeshNormals, MeshMaterialList with the view's one material.
std::string formatPlot3DMeshX(const CPlot3DView &view);
// Why the mesh cannot be saved ("There is no mesh to save", a waterfall
// drawn other than as a surface), or empty.
std::string plot3DMeshRefusal(const CPlot3DView &view);
// True for a name ending in ".m" or ".M": the list form.
bool isPlot3DMeshListName(const std::string &path);
// Writes the text to a temporary file beside path and renames it over
// path; false, leaving any old file, when that fails.
bool writeFileReplacing(const std::string &path, const std::string &text);
