/*
 * Turns text into triangles one character at a time. createTextMesh() gets a font file from
 * findFont(), opens it with FreeType and moves a pen in font units. For each glyph the outline
 * callbacks collect straight-edged contours in a Flattener, and fill() has the GLU tessellator
 * cover them with triangles, which become the front and back faces. The same contours then give
 * the side quads, so faces and sides meet at the same points. addTriangle() settles the winding
 * from the vertex normals, so the earlier steps need not care about corner order.
 */
#include "platform/gfx3d/text_mesh.h"

#include <GL/glu.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <deque>
#include <memory>

namespace gfx3d {

namespace {

// Kept in double through flattening and tessellating; addVertex() narrows to float at the very
// end.
struct Point2 {
    double x = 0, y = 0;
};
using Contour = std::vector<Point2>;

// ---- Outlines to straight edges ------------------------------------------------------

struct Flattener {
    // State shared by the outline callbacks below, which FreeType hands back to them as the user
    // pointer. The last contour is the one being drawn, and pen is where the next segment starts.
    std::vector<Contour> contours;
    Point2 pen;
    double scale = 1;     // font units to ems
    double deviation = 0; // in ems
    // With 2048 units to the em, scale is 1/2048 and a coordinate of 1024 comes out as 0.5 em.
    Point2 at(const FT_Vector *v) const { return {v->x * scale, v->y * scale}; }
    void add(Point2 p) {
        // Needs a contour to exist, which is why the callbacks open one first. A point equal to
        // the one before it is dropped, since it would make an edge of no length, but the pen is
        // set all the same.
        Contour &c = contours.back();
        if (c.empty() || c.back().x != p.x || c.back().y != p.y) c.push_back(p);
        pen = p;
    }
    // Segments for a curve whose second differences reach size: a chord of
    // 1/n of the curve strays by about size / (8 n^2) from it.
    int segments(double size) const {
        // With size 4 and deviation 0.01 this is sqrt(4 / 0.08) = 7.07, so 8 segments. A curve
        // that is really a straight line has size 0 and is raised to one segment by the clamp,
        // which also limits the points of one curve to 256.
        int n = int(std::ceil(std::sqrt(size / (8 * deviation))));
        return std::clamp(n, 1, 256);
    }
};

int moveTo(const FT_Vector *to, void *user) {
    auto *f = static_cast<Flattener *>(user);
    f->contours.emplace_back();
    f->add(f->at(to));
    // Zero tells FreeType to go on; another value would stop the decomposition.
    return 0;
}

int lineTo(const FT_Vector *to, void *user) {
    auto *f = static_cast<Flattener *>(user);
    if (f->contours.empty()) f->contours.emplace_back();
    f->add(f->at(to));
    return 0;
}

int conicTo(const FT_Vector *control, const FT_Vector *to, void *user) {
    auto *f = static_cast<Flattener *>(user);
    if (f->contours.empty()) f->contours.emplace_back();
    Point2 p0 = f->pen, p1 = f->at(control), p2 = f->at(to);
    // The second derivative of a quadratic curve is constant and has this length, so equal steps
    // of t stray equally far from the curve. For (0,0), (0.5,1), (1,0) the difference is (0,-2)
    // and size is 4.
    double size = 2 * std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    int n = f->segments(size);
    // Starts at 1 because p0 is already in the contour. At i == n, t is exactly 1 and the point is
    // exactly p2, so a curve that returns to the start of its contour hits it without rounding
    // error.
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, s = 1 - t;
        f->add({s * s * p0.x + 2 * s * t * p1.x + t * t * p2.x, s * s * p0.y + 2 * s * t * p1.y + t * t * p2.y});
    }
    return 0;
}

int cubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
    auto *f = static_cast<Flattener *>(user);
    if (f->contours.empty()) f->contours.emplace_back();
    Point2 p0 = f->pen, p1 = f->at(c1), p2 = f->at(c2), p3 = f->at(to);
    double a = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    double b = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
    // The second derivative of a cubic runs linearly from 6 times the first difference to 6 times
    // the second, so the larger of the two bounds it along the whole curve.
    int n = f->segments(6 * std::max(a, b));
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, s = 1 - t;
        double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
        f->add({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
    }
    return 0;
}

// ---- Filling the outlines ------------------------------------------------------------

struct TessPoint {
    // The tessellator sees xyz and hands back the pointer to the whole struct; index is the
    // point's place in Filler::points, by which triangles name it.
    double xyz[3];
    uint32_t index;
};

// Collects the tessellator's output for one glyph. points holds the contour points and also those
// that tessCombine() adds where edges cross.
struct Filler {
    std::deque<TessPoint> points;     // stable addresses for the tessellator
    std::vector<uint32_t> triangles; // point indices, three a triangle
    bool failed = false;
    TessPoint *make(double x, double y) {
        points.push_back({{x, y, 0}, uint32_t(points.size())});
        return &points.back();
    }
};

// Empty, because only separate triangles arrive and the kind of primitive needs no handling.
void GLAPIENTRY tessBegin(GLenum, void *) {}
void GLAPIENTRY tessEdgeFlag(GLboolean, void *) {} // its presence asks for plain triangles
void GLAPIENTRY tessVertex(void *vertex, void *user) {
    static_cast<Filler *>(user)->triangles.push_back(static_cast<TessPoint *>(vertex)->index);
}
// GLU asks for a new vertex where edges cross or points merge, and gives an error if nobody
// supplies one. Position is all a point carries here, so the weights of its neighbours are not
// needed.
void GLAPIENTRY tessCombine(GLdouble coords[3], void *[4], GLfloat[4], void **out, void *user) {
    *out = static_cast<Filler *>(user)->make(coords[0], coords[1]);
}
// Only noted, because GLU calls this from within its own work; fill() looks at the flag once the
// polygon has ended.
void GLAPIENTRY tessError(GLenum, void *user) { static_cast<Filler *>(user)->failed = true; }

// Front and back faces of one glyph's contours (nonzero rule: overlapping
// contours fill once, reversed ones cut holes).
bool fill(const std::vector<Contour> &contours, Filler *filler) {
    std::unique_ptr<GLUtesselator, void (*)(GLUtesselator *)> tess(gluNewTess(), gluDeleteTess);
    if (!tess) return false;
    using Callback = void(GLAPIENTRY *)();
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(tessBegin));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(tessEdgeFlag));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(tessVertex));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(tessCombine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(tessError));
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // With the normal given, GLU need not work out a plane from the points, which all lie at z =
    // 0.
    gluTessNormal(tess.get(), 0, 0, 1);
    // filler comes back as the last argument of the _DATA callbacks.
    gluTessBeginPolygon(tess.get(), filler);
    for (const Contour &c : contours) {
        // Fewer than three points enclose no area; the sides skip such contours by the same test.
        if (c.size() < 3) continue;
        gluTessBeginContour(tess.get());
        for (const Point2 &p : c) {
            TessPoint *tp = filler->make(p.x, p.y);
            // GLU holds on to both pointers until the polygon ends, so the points must not move
            // while more are added.
            gluTessVertex(tess.get(), tp->xyz, tp);
        }
        gluTessEndContour(tess.get());
    }
    gluTessEndPolygon(tess.get());
    // Contours that enclose nothing give no triangles, and that counts as success.
    return !filler->failed && filler->triangles.size() % 3 == 0;
}

// ---- The mesh ------------------------------------------------------------------------

Vector3 sub(const Vertex &a, const Vertex &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Adds a triangle facing along its vertices' normal: in this left-handed
// frame a triangle faces the viewer when its corners run clockwise, that is
// when (b - a) x (c - a) points along the normal.
void addTriangle(TextMesh &mesh, uint32_t a, uint32_t b, uint32_t c) {
    // Only the normal of corner a is looked at, so the three corners should share one. For a
    // (0,0), b (1,0), c (0,1) the cross product is +z; with vertex normals along -z the dot
    // product is -1 and the order becomes a, c, b.
    const Vertex &va = mesh.vertices[a], &vb = mesh.vertices[b], &vc = mesh.vertices[c];
    Vector3 u = sub(vb, va), v = sub(vc, va);
    Vector3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    if (n.x * va.nx + n.y * va.ny + n.z * va.nz < 0) std::swap(b, c);
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

uint32_t addVertex(TextMesh &mesh, double x, double y, float z, float nx, float ny, float nz) {
    Vertex v;
    v.x = float(x), v.y = float(y), v.z = z;
    v.nx = nx, v.ny = ny, v.nz = nz;
    mesh.vertices.push_back(v);
    return uint32_t(mesh.vertices.size() - 1);
}

// Decodes one UTF-8 character; a broken sequence gives U+FFFD.
char32_t nextChar(std::string_view text, size_t *at) {
    // Expects *at to be inside the text. The byte is made unsigned, as the shifts below need for
    // values from 0x80 up.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(*at);
    // The leading bits tell how many bytes follow: 110 one, 1110 two, 11110 three. A byte that
    // can't start a character gives -1.
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // Stepping over the first byte before the checks makes each call advance, so a loop over
    // broken text still ends.
    ++*at;
    if (more < 0) return 0xFFFD;
    char32_t value = more == 0 ? c : more == 1 ? (c & 0x1F) : more == 2 ? (c & 0x0F) : (c & 0x07);
    for (int i = 0; i < more; ++i) {
        // The byte that doesn't fit is not consumed and is read as the start of the next
        // character. For the good pair C3 A9, C3 leaves 3 and the result is 3 << 6 | 0x29 = 0xE9.
        if (*at >= text.size() || (byte(*at) & 0xC0) != 0x80) return 0xFFFD;
        value = value << 6 | (byte((*at)++) & 0x3F);
    }
    return value;
}

// What findFont() learned about the face. embolden and matrix describe a bold or slant that the
// file itself lacks and that createTextMesh() must apply to the outlines; index picks the face in
// a file that holds several.
struct FontFile {
    std::string path, style;
    int index = 0;
    bool embolden = false;
    bool hasMatrix = false;
    FcMatrix matrix{};
};

bool findFont(const TextFont &font, FontFile *out) {
    // A configuration of its own, loaded for each call and given back at the end.
    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(font.faceName.c_str()));
    // Weights from 600 up ask for bold and all others for regular, so 500 gives regular and 700
    // bold.
    FcPatternAddInteger(pattern, FC_WEIGHT, font.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // fontconfig expects both substitutions, in this order, before a match; they apply the
    // configured aliases and fill in what the pattern leaves open.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    bool found = false;
    if (match) {
        FcChar8 *file = nullptr, *style = nullptr;
        FcBool bold = FcFalse;
        FcMatrix *matrix = nullptr;
        // The strings and the matrix belong to match, so they are copied out before it is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            out->path = reinterpret_cast<const char *>(file);
            found = true;
        }
        if (FcPatternGetString(match, FC_STYLE, 0, &style) == FcResultMatch && style)
            out->style = reinterpret_cast<const char *>(style);
        // If the pattern has no index, the 0 from FontFile stays.
        FcPatternGetInteger(match, FC_INDEX, 0, &out->index);
        if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &bold) == FcResultMatch) out->embolden = bold;
        if (FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
            out->matrix = *matrix;
            out->hasMatrix = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

} // namespace

HResult createTextMesh(const TextFont &font, std::string_view text, float deviation, float extrusion,
                       TextMesh *out, std::string *error) {
    // Written as negated comparisons so that NaN is refused too. A deviation of 0 would be a
    // division by zero in Flattener::segments().
    if (!out || !(deviation > 0) || !(extrusion >= 0)) return kInvalidCall;
    *out = TextMesh{};
    FontFile file;
    if (!findFont(font, &file)) {
        if (error) *error = "No font found for \"" + font.faceName + "\"";
        return kFail;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) {
        if (error) *error = "The font library could not be started";
        return kFail;
    }
    // Declared before faceOwner, so that on return the face is released first and the library
    // after it.
    std::unique_ptr<FT_LibraryRec_, FT_Error (*)(FT_Library)> libraryOwner(library, FT_Done_FreeType);
    FT_Face face = nullptr;
    // The em size is a divisor below, hence the check for 0. A face that opened but is refused
    // here is released together with the library.
    if (FT_New_Face(library, file.path.c_str(), file.index, &face) || !face->units_per_EM ||
        !FT_IS_SCALABLE(face)) {
        if (error) *error = "The font file " + file.path + " could not be read";
        return kFail;
    }
    std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)> faceOwner(face, FT_Done_Face);
    out->fontFile = file.path;
    out->fontStyle = file.style;

    // The zeroed shift and delta make FreeType pass the coordinates on unchanged.
    FT_Outline_Funcs funcs{};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;
    const double em = face->units_per_EM;
    double penX = 0; // in font units
    for (size_t at = 0; at < text.size();) {
        char32_t ch = nextChar(text, &at);
        // A character the font lacks gives glyph 0, the font's own mark for a missing glyph.
        FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(ch));
        // Unscaled loading keeps outline and advance in font units, as penX is. A glyph that can't
        // be loaded is skipped and doesn't move the pen.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
        FT_GlyphSlot slot = face->glyph;
        double advance = double(slot->metrics.horiAdvance);
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) {
            penX += advance; // a blank
            continue;
        }
        FT_Outline &outline = slot->outline;
        // A face fontconfig makes bold or slanted by itself.
        if (file.embolden) FT_Outline_EmboldenXY(&outline, FT_Pos(em / 24), FT_Pos(em / 48));
        if (file.hasMatrix) {
            // FreeType's matrix is 16.16 fixed point, where 65536 stands for 1: a slant of 0.2
            // becomes 13107.
            FT_Matrix m{FT_Fixed(file.matrix.xx * 65536), FT_Fixed(file.matrix.xy * 65536),
                        FT_Fixed(file.matrix.yx * 65536), FT_Fixed(file.matrix.yy * 65536)};
            FT_Outline_Transform(&outline, &m);
        }
        // Which side of its path a contour fills: the sides' normals point away from it.
        bool fillsRight = FT_Outline_Get_Orientation(&outline) == FT_ORIENTATION_TRUETYPE;
        // Moved to the pen only after the matrix, which would otherwise transform the distance
        // along the line as well.
        FT_Outline_Translate(&outline, FT_Pos(std::lround(penX)), 0);
        Flattener flat;
        flat.scale = 1 / em;
        flat.deviation = deviation;
        FT_Outline_Decompose(&outline, &funcs, &flat);
        penX += advance;
        // Side walls wrap from the last point to the first by themselves, so a closing point that
        // repeats the first is removed.
        for (Contour &c : flat.contours)
            if (c.size() > 1 && c.front().x == c.back().x && c.front().y == c.back().y) c.pop_back();

        Filler filler;
        if (!fill(flat.contours, &filler)) {
            // On this failure the mesh holds the characters before this one, and its box has not
            // been worked out.
            if (error) *error = "The outline of a character could not be filled";
            return kFail;
        }
        // The face at z = 0 faces +z, the one at -extrusion faces -z (the
        // viewer of a camera at -z looking along +z);
        // points no triangle uses (repeated ones) are left out.
        std::vector<uint32_t> place(filler.points.size(), UINT32_MAX);
        // Renumbers the points in order of first use: triangle 4, 2, 7 sets place[4] = 0, place[2]
        // = 1 and place[7] = 2. The pointers stay good because filler gets no more points.
        std::vector<const TessPoint *> used;
        for (uint32_t i : filler.triangles)
            if (place[i] == UINT32_MAX) place[i] = uint32_t(used.size()), used.push_back(&filler.points[i]);
        // The faces need separate vertices because their normals differ. front and back are where
        // each set starts in the mesh, which already holds the earlier characters.
        uint32_t front = uint32_t(out->vertices.size());
        for (const TessPoint *p : used) addVertex(*out, p->xyz[0], p->xyz[1], -extrusion, 0, 0, -1);
        uint32_t back = uint32_t(out->vertices.size());
        for (const TessPoint *p : used) addVertex(*out, p->xyz[0], p->xyz[1], 0, 0, 0, 1);
        // The same three corners serve both faces; addTriangle() turns one of the two round.
        for (size_t i = 0; i + 2 < filler.triangles.size(); i += 3) {
            uint32_t a = place[filler.triangles[i]], b = place[filler.triangles[i + 1]], c = place[filler.triangles[i + 2]];
            addTriangle(*out, front + a, front + b, front + c);
            addTriangle(*out, back + a, back + b, back + c);
        }
        // The sides: one flat quad along each edge.
        if (extrusion > 0)
            for (const Contour &c : flat.contours) {
                if (c.size() < 3) continue;
                for (size_t i = 0; i < c.size(); ++i) {
                    // The remainder closes the contour: after the last point comes the first.
                    const Point2 &p = c[i], &q = c[(i + 1) % c.size()];
                    double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
                    if (len == 0) continue;
                    // The edge direction turned a quarter towards the unfilled side. When the
                    // right is filled, an edge going up, (0,1), gets the normal (-1,0), to its
                    // left. A hole runs the other way round, so its normals point into the hole.
                    float nx = float((fillsRight ? -dy : dy) / len), ny = float((fillsRight ? dx : -dx) / len);
                    // Four vertices of its own for each edge, so neighbouring walls don't share
                    // normals and are shaded flat. A contour of 4 points gives 16 vertices and 8
                    // triangles.
                    uint32_t a = addVertex(*out, p.x, p.y, 0, nx, ny, 0);
                    uint32_t b = addVertex(*out, q.x, q.y, 0, nx, ny, 0);
                    uint32_t cc = addVertex(*out, q.x, q.y, -extrusion, nx, ny, 0);
                    uint32_t d = addVertex(*out, p.x, p.y, -extrusion, nx, ny, 0);
                    addTriangle(*out, a, b, cc);
                    addTriangle(*out, a, cc, d);
                }
            }
    }
    for (size_t i = 0; i < out->vertices.size(); ++i) {
        const Vertex &v = out->vertices[i];
        // The first vertex starts the box; growing it from zeros would pull the origin into a box
        // that doesn't contain it.
        if (i == 0) out->min = out->max = {v.x, v.y, v.z};
        out->min = {std::min(out->min.x, v.x), std::min(out->min.y, v.y), std::min(out->min.z, v.z)};
        out->max = {std::max(out->max.x, v.x), std::max(out->max.y, v.y), std::max(out->max.z, v.z)};
    }
    return kOk;
}

HResult drawTextMesh(Device3D &device, const TextMesh &mesh) {
    // An empty mesh, from no text or only blanks, makes no call to the device and counts as drawn.
    if (mesh.indices.empty()) return kOk;
    return device.drawPrimitive(PrimitiveType::TriangleList, mesh.vertices, mesh.indices, kVertexNormal);
}

} // namespace gfx3d
