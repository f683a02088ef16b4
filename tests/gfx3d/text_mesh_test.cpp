// Text meshes from the installed fonts (fontconfig picks the face, as it
// does for any other program): their shape, closure and winding, drawn on
// the recording device.
#include "platform/gfx3d/recording_device.h"
#include "platform/gfx3d/text_mesh.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gfx3d;

namespace {

TextMesh make(const char *text, TextFont font = {"Helvetica"}, float deviation = 0.001f, float extrusion = 0.1f) {
    TextMesh mesh;
    std::string error;
    EXPECT_EQ(createTextMesh(font, text, deviation, extrusion, &mesh, &error), kOk) << error;
    return mesh;
}

Vector3 cross(Vector3 u, Vector3 v) { return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x}; }
Vector3 at(const TextMesh &m, uint32_t i) { return {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z}; }
Vector3 minus(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The front face's area and the enclosed volume (positive when every
// triangle faces outwards).
void measure(const TextMesh &m, double *frontArea, double *volume) {
    *frontArea = *volume = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Vector3 a = at(m, m.indices[i]), b = at(m, m.indices[i + 1]), c = at(m, m.indices[i + 2]);
        Vector3 n = cross(minus(b, a), minus(c, a));
        *volume += dot(a, cross(b, c)) / 6.0;
        if (m.vertices[m.indices[i]].nz < -0.5f) *frontArea += std::fabs(n.z) / 2;
    }
}

bool frontCovers(const TextMesh &m, float x, float y) {
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        if (m.vertices[m.indices[i]].nz > -0.5f) continue;
        Vector3 a = at(m, m.indices[i]), b = at(m, m.indices[i + 1]), c = at(m, m.indices[i + 2]);
        auto side = [&](Vector3 p, Vector3 q) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
        float s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
        if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return true;
    }
    return false;
}

} // namespace

// A sans-serif I is a bar: two faces of two triangles and four side quads,
// standing on the baseline, under one em high, extruded towards -z.
TEST(TextMesh, SansSerifIIsABox) {
    TextMesh m = make("I");
    EXPECT_EQ(m.vertices.size(), 4u + 4u + 4u * 4u);
    EXPECT_EQ(m.indices.size(), 3u * (2 + 2 + 4 * 2));
    EXPECT_NEAR(m.min.y, 0, 1e-6);
    EXPECT_GT(m.max.y, 0.6f);
    EXPECT_LT(m.max.y, 0.8f);
    EXPECT_GE(m.min.x, 0);
    EXPECT_LT(m.max.x - m.min.x, 0.2f);
    EXPECT_FLOAT_EQ(m.min.z, -0.1f);
    EXPECT_FLOAT_EQ(m.max.z, 0);
    RecordingDevice device;
    device.beginScene();
    ASSERT_EQ(drawTextMesh(device, m), kOk);
    EXPECT_EQ(device.calls("drawPrimitive"), std::vector<std::string>{"drawPrimitive 4 36 1"});
    EXPECT_EQ(device.lastVertices.size(), m.vertices.size());
    EXPECT_EQ(device.drawnVertices, 36u);
}

// Every triangle faces along its normal and the sides close the solid:
// the volume is the front's area times the depth, for curved letters with
// holes as for straight ones.
TEST(TextMesh, SolidIsClosedAndFacesOutwards) {
    for (const char *text : {"I", "o", "AB", "g8%"}) {
        TextMesh m = make(text);
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            Vector3 a = at(m, m.indices[i]), b = at(m, m.indices[i + 1]), c = at(m, m.indices[i + 2]);
            const Vertex &v = m.vertices[m.indices[i]];
            ASSERT_GE(dot(cross(minus(b, a), minus(c, a)), {v.nx, v.ny, v.nz}), 0) << text << " triangle " << i / 3;
        }
        double area = 0, volume = 0;
        measure(m, &area, &volume);
        EXPECT_GT(area, 0.01) << text;
        EXPECT_NEAR(volume, area * 0.1, area * 0.1 * 1e-3) << text;
    }
}

// The hole of an o stays open; its ring is filled.
TEST(TextMesh, HolesStayOpen) {
    TextMesh m = make("o");
    float cx = (m.min.x + m.max.x) / 2, cy = (m.min.y + m.max.y) / 2;
    EXPECT_FALSE(frontCovers(m, cx, cy));
    EXPECT_TRUE(frontCovers(m, m.min.x + 0.02f, cy));
}

// The curves are cut finer for a smaller deviation; the pen moves on by
// each character's advance, blanks included.
TEST(TextMesh, DeviationAndAdvance) {
    size_t coarse = make("O", {"Helvetica"}, 0.05f).vertices.size();
    size_t fine = make("O", {"Helvetica"}, 0.001f).vertices.size();
    EXPECT_GT(fine, 2 * coarse);
    TextMesh a = make("A"), ab = make("AB"), spaced = make(" I");
    EXPECT_GT(ab.max.x, a.max.x + 0.4f);
    EXPECT_GT(spaced.min.x, 0.2f);
    EXPECT_NEAR(make("AB").vertices.size(), a.vertices.size() + make("B").vertices.size(), 0);
}

// Bold and italic faces: a bold I is wider, an italic one leans right.
TEST(TextMesh, WeightAndSlantChooseTheFace) {
    struct Case {
        TextFont font;
        const char *style;
    };
    for (const Case &c : {Case{{"Courier", 700, true}, "Bold"}, Case{{"Times New Roman", 400, true}, "Italic"},
                          Case{{"Helvetica", 700, false}, "Bold"}}) {
        TextMesh m = make("I", c.font);
        EXPECT_NE(m.fontStyle.find(c.style), std::string::npos) << c.font.faceName << ": " << m.fontStyle;
        TextFont plain{c.font.faceName};
        TextMesh p = make("I", plain);
        if (c.font.weight >= 700 && !c.font.italic) {
            EXPECT_GT(m.max.x - m.min.x, (p.max.x - p.min.x) * 1.1f) << c.font.faceName;
        }
        if (c.font.italic) {
            // The mean x of the top points lies right of that of the bottom ones.
            double top = 0, bottom = 0;
            int nt = 0, nb = 0;
            for (const Vertex &v : m.vertices) {
                if (v.y > m.max.y - 0.02f) top += v.x, ++nt;
                if (v.y < m.min.y + 0.02f) bottom += v.x, ++nb;
            }
            ASSERT_GT(nt * nb, 0);
            EXPECT_GT(top / nt, bottom / nb + 0.05) << c.font.faceName;
        }
    }
}

TEST(TextMesh, RefusedArgumentsAndEmptyText) {
    TextMesh m;
    EXPECT_EQ(createTextMesh({"Helvetica"}, "A", 0.001f, 0.1f, nullptr), kInvalidCall);
    EXPECT_EQ(createTextMesh({"Helvetica"}, "A", 0, 0.1f, &m), kInvalidCall);
    EXPECT_EQ(createTextMesh({"Helvetica"}, "A", 0.001f, -1, &m), kInvalidCall);
    EXPECT_EQ(createTextMesh({"Helvetica"}, "", 0.001f, 0.1f, &m), kOk);
    EXPECT_TRUE(m.vertices.empty());
    RecordingDevice device;
    EXPECT_EQ(drawTextMesh(device, m), kOk);
    EXPECT_TRUE(device.calls("drawPrimitive").empty());
    // A broken UTF-8 byte draws the replacement glyph or nothing, never fails.
    EXPECT_EQ(createTextMesh({"Helvetica"}, "A\xff" "B", 0.001f, 0.1f, &m), kOk);
    EXPECT_FALSE(m.vertices.empty());
    // Without depth: the two faces, no sides.
    TextMesh flat = make("I", {"Helvetica"}, 0.001f, 0);
    EXPECT_EQ(flat.vertices.size(), 8u);
}
