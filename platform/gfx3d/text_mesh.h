// Text as a solid mesh: the glyph outlines of a font (FreeType, found
// through fontconfig) flattened to straight edges, filled as a front face,
// extruded into sides and closed by a back face. The counterpart of
// D3DXCreateText: one em high, the baseline on y = 0, the pen moving along
// +x, extruded from z = 0 towards -z. The front face, at -extrusion, faces
// -z (a camera at -z looking along +z sees it); the back face at z = 0.
#pragma once

#include "platform/gfx3d/device3d.h"
#include "platform/gfx3d/math3d.h"

#include <string>
#include <string_view>
#include <vector>

namespace gfx3d {

struct TextFont {
    std::string faceName; // a family; fontconfig picks the nearest installed face
    int weight = 400;     // 400 normal, 700 bold
    bool italic = false;
};

struct TextMesh {
    std::vector<Vertex> vertices; // positions and normals (kVertexNormal)
    std::vector<uint32_t> indices; // a triangle list
    Vector3 min, max;             // the box of the vertices (all 0 when empty)
    std::string fontFile;         // the face used
    std::string fontStyle;        // its style as the font names it ("Bold Italic")
};

// Builds the mesh of text (UTF-8). deviation is the largest distance of a
// straight edge from the curve it stands for, in ems; extrusion the depth.
// kInvalidCall for a null mesh, a deviation not above 0 or a negative
// extrusion; kFail when no font can be found or read (error says which).
// An empty text makes an empty mesh.
HResult createTextMesh(const TextFont &font, std::string_view text, float deviation, float extrusion,
                       TextMesh *out, std::string *error = nullptr);

// Draws the mesh with the device's current transforms and material.
HResult drawTextMesh(Device3D &device, const TextMesh &mesh);

} // namespace gfx3d
