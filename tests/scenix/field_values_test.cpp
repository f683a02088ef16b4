// Text forms, change flags and arithmetic of the field classes.
#include "scenix/field.h"
#include "scenix/vector_math.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The buffer starts with a known text, so a getValue() that writes nothing shows up in the result.
// A size below 1024 tests the cutting of long texts; a larger one would overrun the buffer.
std::string textOf(const Field &f, int size = 1024) {
    char buf[1024] = "unchanged";
    return f.getValue(buf, size);
}

TEST(FieldValues, TypeNamesRoundTrip) {
    EXPECT_EQ(typeFromName("SFBool"), 1u);
    EXPECT_EQ(typeFromName("MFNode"), 20u);
    EXPECT_EQ(typeFromName("SFImage"), 10u);
    // Names are matched with their case, and 0 is the answer for an unknown, empty or null name.
    EXPECT_EQ(typeFromName("sfbool"), 0u);
    EXPECT_EQ(typeFromName(""), 0u);
    EXPECT_EQ(typeFromName(nullptr), 0u);
    // Starts at 1 because 0 stands for no type. The round trip also shows that no two codes share
    // a name.
    for (uint32_t code = 1; code < kFieldTypeCount; ++code)
        EXPECT_EQ(typeFromName(fieldTypeName(code)), code);
}

// Each class: its plain default text, a text set into it, what it reads
// back, and whether the set raised the change flag.
struct TextCase {
    uint32_t type;
    const char *initial;
    const char *set;
    const char *after;
    bool raised;
};

class FieldText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FieldText, ReadsWritesAndFlags) {
    const TextCase &c = GetParam();
    // Code 0 is in the table too, so the factory must return an object even for the untyped field.
    std::unique_ptr<Field> f(makeField(c.type));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getType(), c.type);
    EXPECT_FALSE(f->isChanged()) << "constructors leave the flag down";
    EXPECT_EQ(textOf(*f), c.initial);
    f->setValue(c.set);
    EXPECT_EQ(textOf(*f), c.after);
    EXPECT_EQ(f->isChanged(), c.raised);
}

// A vector text with too few numbers changes nothing: "1" leaves type 4 at 0 0. Type 7 keeps its
// value on "1 0" as well but raises the flag, and does so even for an equal value. Type 9 stores a
// unit axis, so 0 0 2 1 reads back as 0 0 1 1. Types 10, 11 and 0 ignore text altogether.
INSTANTIATE_TEST_SUITE_P(
    AllClasses, FieldText,
    ::testing::Values(
        TextCase{1, "TRUE", "FALSE", "FALSE", true}, TextCase{1, "TRUE", "true", "TRUE", false},
        TextCase{1, "TRUE", "TRUE", "TRUE", false}, TextCase{2, "0", "1.5e3", "1500", true},
        TextCase{2, "0", "0.1", "0.1", true}, TextCase{2, "0", "x", "0", false},
        TextCase{3, "0", " -42", "-42", true}, TextCase{4, "0 0", "1 2", "1 2", true},
        TextCase{4, "0 0", "1", "0 0", false}, TextCase{5, "0 0 0", "1 0", "0 0 0", false},
        TextCase{5, "0 0 0", "1 2.5 -3", "1 2.5 -3", true},
        TextCase{7, "1 1 1", "1 0", "1 1 1", true}, TextCase{7, "1 1 1", "1 1 1", "1 1 1", true},
        TextCase{6, "", "a\\b c", "a\\b c", true},
        TextCase{8, "-1.000000", "12.25", "12.250000", true},
        TextCase{9, "0 0 1 0", "0 0 2 1", "0 0 1 1", true},
        TextCase{9, "0 0 1 0", "1 0 0", "0 0 1 0", false}, TextCase{10, "", "1 2 3", "", false},
        TextCase{11, "", "node", "", false}, TextCase{0, "", "1 2", "", false}));

TEST(FieldValues, SettersRaiseTheFlagOnlyOnChange) {
    SFVec3f v;
    v.setValue(1, 2, 3);
    EXPECT_TRUE(v.isChanged());
    v.clearChanged();
    v.setValue(1, 2, 3);
    EXPECT_FALSE(v.isChanged());
    // Y is already 2, so the single-component setter compares before it raises the flag, just like
    // the full one.
    v.setY(2);
    EXPECT_FALSE(v.isChanged());
    v.setZ(4);
    EXPECT_TRUE(v.isChanged());

    SFFloat f(1);
    f.setValue(std::nanf(""));
    EXPECT_EQ(f.getValue(), 1.0f);
    EXPECT_FALSE(f.isChanged()) << "a NaN is never stored";

    SFString s("a");
    s.setValue("a");
    EXPECT_TRUE(s.isChanged()) << "strings always raise";

    SFVec3f zero;
    // The member leaves a zero vector as it is, whereas the free normalize() tested further down
    // turns one into 0 0 1.
    zero.normalize();
    EXPECT_FALSE(zero.isChanged());
    EXPECT_EQ(zero.text(), "0 0 0");

    SFTime t;
    // Floats near 1e9 lie 64 apart, so the quarter second survives only in a double.
    t.setValue(1000000000.25);
    EXPECT_EQ(t.getValue(), 1000000000.25) << "times keep double precision";
}

TEST(FieldValues, ApproxEqual) {
    // The tolerance is relative. One float step passes both at 1 (about 1.2e-7) and at 1e6
    // (0.0625), while a relative difference of about 1e-6 fails at either size. Near zero this
    // leaves no slack, so 0 and 1e-30 differ.
    struct Case {
        float a, b;
        bool equal;
    } cases[] = {{1, 1, true},
                 {1, 1.0000001f, true},
                 {1, 1.000001f, false},
                 {0, 0, true},
                 {0, 1e-30f, false},
                 {-2, -2, true},
                 {1e6f, 1e6f + 0.0625f, true},
                 {1e6f, 1e6f + 1, false}};
    for (auto &c : cases)
        EXPECT_EQ(approxEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(FieldValues, MultiValueText) {
    MFFloat m;
    m.addValue(1), m.addValue(2), m.addValue(3);
    // Seven characters and the terminating zero just fit into 8. With one byte less the last value
    // is dropped whole, together with its separator.
    EXPECT_EQ(textOf(m, 8), "1, 2, 3");
    EXPECT_EQ(textOf(m, 7), "1, 2");
    EXPECT_EQ(textOf(m, 3), "");
    char buf[4] = "abc";
    m.getValue(buf, -1);
    EXPECT_STREQ(buf, "abc") << "a negative size writes nothing";
    m.clearChanged();
    // A shorter text overwrites from the front and keeps the rest: 4,5 over 1, 2, 3 gives 4, 5, 3.
    // The list does not shrink.
    m.setValue("4,5");
    EXPECT_EQ(m.text(), "4, 5, 3");
    EXPECT_TRUE(m.isChanged());
    EXPECT_EQ(m.size(), 3);
    EXPECT_EQ(m.get(3), nullptr);
    EXPECT_EQ(m.get(-1), nullptr);
    // Out of range, get() answers null, but getValue() has to return a number and answers 0; the
    // string list below answers null.
    EXPECT_EQ(m.getValue(7), 0.0f);

    MFString s;
    s.addValue("one");
    EXPECT_STREQ(s.getValue(0), "one");
    EXPECT_EQ(s.getValue(1), nullptr);
    MFString copy;
    copy.setValue(&s);
    EXPECT_EQ(copy.text(), "one");
    MFFloat other;
    other.addValue(9);
    other.setValue(&s);
    EXPECT_EQ(other.text(), "9") << "a list of another type copies nothing";
}

TEST(FieldValues, BulkSetters) {
    MFFloat f;
    const double d[] = {1, 2, 3};
    f.setFromDoubles(3, d);
    EXPECT_TRUE(f.isChanged());
    f.clearChanged();
    f.setFromDoubles(3, d);
    EXPECT_FALSE(f.isChanged());
    // As a float the first value is one step above 1, which approxEqual() accepts.
    const double near[] = {1.0000001, 2, 3};
    f.setFromDoubles(3, near);
    EXPECT_FALSE(f.isChanged()) << "within the tolerance";
    const double other[] = {1, 2, 4};
    f.setFromDoubles(3, other);
    EXPECT_TRUE(f.isChanged());
    EXPECT_EQ(f.text(), "1, 2, 4");

    MFInt32 i;
    // Conversion truncates toward zero, so 1.9 and -2.7 are stored as 1 and -2. The second set,
    // 1.2 and -2.1, truncates to the same numbers and therefore counts as no change.
    const double id[] = {1.9, -2.7};
    i.setFromDoubles(2, id);
    EXPECT_EQ(i.text(), "1, -2");
    i.clearChanged();
    const double id2[] = {1.2, -2.1};
    i.setFromDoubles(2, id2);
    EXPECT_FALSE(i.isChanged()) << "compared truncated";

    MFTime t;
    const double td[] = {5};
    t.setFromDoubles(1, td);
    t.clearChanged();
    t.setFromDoubles(1, td);
    EXPECT_TRUE(t.isChanged()) << "times are always replaced";

    // Column-major rows x 3: rows (1,2,3) and (4,5,6).
    MFVec3f v;
    // Element (r, c) is at c * 2 + r, so row 0 takes positions 0, 2 and 4.
    const double m[] = {1, 4, 2, 5, 3, 6};
    v.setFromMatrix(2, m);
    EXPECT_EQ(v.text(), "1 2 3, 4 5 6");
    v.clearChanged();
    v.setFromMatrix(2, m);
    EXPECT_FALSE(v.isChanged());

    MFVec2f v2;
    const double m2[] = {1, 3, 2, 4};
    v2.setFromMatrix(2, m2);
    EXPECT_EQ(v2.text(), "1 2, 3 4");

    MFRotation r;
    // The axis 0 0 2 is stored as 0 0 1 and the angle is kept. A second set compares the given 2
    // with the stored 1 and so sees a change each time.
    const double mr[] = {0, 0, 2, 1.5};
    r.setFromMatrix(1, mr);
    EXPECT_EQ(r.text(), "0 0 1 1.5");
    r.clearChanged();
    r.setFromMatrix(1, mr);
    EXPECT_TRUE(r.isChanged()) << "an axis not of unit length never compares equal";
}

TEST(FieldValues, VectorHelpersAndBoundingBox) {
    float z[3] = {0, 0, 0};
    // A zero vector has no direction, so the helper answers with the z axis and callers get a unit
    // vector.
    normalize(z);
    EXPECT_EQ(z[2], 1.0f);
    float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3];
    cross(a, b, c);
    EXPECT_EQ(c[2], 1.0f);
    EXPECT_NEAR(angleBetween(a, b), M_PI / 2, 1e-6);
    float p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0}, p3[3] = {2, 2, 0}, n[3];
    planeNormal(p1, p2, p3, n);
    EXPECT_EQ(n[2], 1.0f);

    BoundingBox box;
    float centre[3], half[3];
    box.getCenter(centre), box.getHalfExtents(half);
    EXPECT_EQ(centre[0], 0.0f);
    // A half extent of -1 marks a box that holds no points yet, which a box around a single point,
    // with extent 0, could not be mistaken for.
    EXPECT_EQ(half[0], -1.0f);
    float bc[3] = {1, 2, 3}, bh[3] = {1, 1, 2};
    // The box enters as its eight corners. Centre 2 with half extent 1 puts the lowest y at 1.
    box.addBox(bc, bh);
    EXPECT_EQ(box.getPointCount(), 8);
    box.getCenter(centre), box.getHalfExtents(half);
    EXPECT_EQ(centre[2], 3.0f);
    EXPECT_EQ(half[2], 2.0f);
    EXPECT_EQ(box.minCorner[1], 1.0f);
}

// GLM keeps column-vector matrices by columns, so its g[i][j] is our row-vector
// matrix's element (i, j).
void expectMatrix(const SFMatrix &m, const glm::mat4 &g) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.at(r, c), g[r][c], 1e-5) << r << "," << c;
}

TEST(FieldValues, MatrixAndRotationAgainstGlm) {
    // A quarter turn, two axes that are not of unit length, one of them with an angle near a half
    // turn, and a half turn about y.
    const float axes[][4] = {
        {0, 0, 1, 1.5707963f}, {1, 2, 3, 0.7f}, {-1, 0.5f, 0.2f, 2.9f}, {0, 1, 0, 3.14159265f}};
    for (auto &a : axes) {
        SFRotation r(a[0], a[1], a[2], a[3]);
        SFMatrix m;
        r.getMatrix(m);
        glm::mat4 g = glm::rotate(glm::mat4(1), a[3], glm::vec3(a[0], a[1], a[2]));
        expectMatrix(m, g);
        // Axis and angle are not compared directly, because the opposite axis with the opposite
        // angle is the same turn. The matrix built from them again has to agree.
        SFRotation back;
        m.getRotation(back);
        SFMatrix again;
        back.getMatrix(again);
        expectMatrix(again, g);
    }
    SFMatrix t, i;
    t.setTranslation(1, 2, 3);
    // A new matrix is the identity, so the product must be the plain translation.
    i.multiply(t);
    expectMatrix(i, glm::translate(glm::mat4(1), glm::vec3(1, 2, 3)));
    SFMatrix rot;
    const float zAxis[3] = {0, 0, 1};
    rot.setRotation(zAxis, float(M_PI / 2));
    float p[3] = {1, 0, 0}, q[3];
    rot.transform(p, q);
    EXPECT_NEAR(q[0], 0, 1e-6);
    EXPECT_NEAR(q[1], 1, 1e-6);

    // At a half turn the rotation matrix is symmetric, so the differences of its off-diagonal
    // elements, the usual source of the axis, vanish. Either sign of the axis describes the same
    // turn, hence the fabs(); 1 1 0 at unit length has x = 0.7071.
    SFRotation half(1, 1, 0, float(M_PI));
    SFMatrix hm;
    half.getMatrix(hm);
    SFRotation recovered;
    hm.getRotation(recovered);
    EXPECT_NEAR(recovered.getAngle(), M_PI, 1e-3);
    EXPECT_NEAR(std::fabs(recovered.axis().getX()), std::sqrt(0.5), 1e-3)
        << "a half turn keeps its axis";

    // Turns about the same axis add their angles: 0.5 + 0.25.
    SFRotation r1(0, 0, 1, 0.5f), r2(0, 0, 1, 0.25f);
    r1.multiply(r2);
    EXPECT_NEAR(r1.getAngle(), 0.75, 1e-5);
}

double fixedClock() {
    return 1234.5;
}

TEST(FieldValues, TimeComesFromTheLibraryClock) {
    setTimeSource(fixedClock);
    EXPECT_EQ(SFTime::now(), 1234.5);
    // Null puts the library's own clock back, which is needed because the source is shared with
    // later tests. Seconds since 1970 are above 1e9 today, so the result cannot come from the
    // stub.
    setTimeSource(nullptr);
    EXPECT_GT(SFTime::now(), 1e9);
}

} // namespace
