// Field values of VRML97 nodes: one class per field type, each with its name,
// type code, value, text form and change flag. Setters raise the flag only
// when the stored value really changes; node classes take and clear it.
#pragma once

#include "scenix/vrml_string.h"

#include <cstdint>
#include <string>
#include <vector>

struct MATRIX;
class VrmlNode;
class SFMatrix;

enum class FieldType : uint32_t {
    None = 0,
    SFBool = 1,
    SFFloat = 2,
    SFInt32 = 3,
    SFVec2f = 4,
    SFVec3f = 5,
    SFString = 6,
    SFColor = 7,
    SFTime = 8,
    SFRotation = 9,
    SFImage = 10,
    SFNode = 11,
    MFFloat = 12,
    MFInt32 = 13,
    MFVec2f = 14,
    MFVec3f = 15,
    MFString = 16,
    MFColor = 17,
    MFTime = 18,
    MFRotation = 19,
    MFNode = 20,
};
constexpr uint32_t kFieldTypeCount = 21;

// "None" .. "MFNode"; "" for a code out of range.
const char *fieldTypeName(uint32_t code);
// The code of a type name, 0 for an unknown, empty or null name.
uint32_t typeFromName(const char *name);

// Number texts in the C locale whatever the process locale is: "%g", "%f",
// atof and atoi.
std::string formatG(double value);
std::string formatF(double value);
double textToDouble(const char *text);
int textToInt(const char *text);
// Reads one number after blanks as "%f" does; false when none stands there.
bool scanNumber(const char *&p, double &out);

class Field {
  public:
    explicit Field(FieldType type) : type_(static_cast<uint32_t>(type)) {}
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;
    virtual ~Field() = default;

    virtual void setValue(const char *text);
    // Writes the value's text into out (at most size - 1 bytes) and returns out.
    virtual char *getValue(char *out, int size) const;
    virtual bool equals(const Field *other) const;

    // The whole text, with no length limit.
    virtual std::string text() const { return {}; }
    // A new field of the same class, name and value, its flag clear; null for
    // the classes that hold no copyable value.
    virtual Field *clone() const { return nullptr; }
    // Takes src's value as a route delivers it (src has this field's type).
    virtual void assign(const Field &) {}

    const char *getName() const { return name_.get(); }
    void setName(const char *name) { name_.set(name); }
    uint32_t getType() const { return type_; }
    const char *getTypeName() const { return fieldTypeName(type_); }
    bool isChanged() const { return changed_ != 0; }
    void setChanged() { changed_ = 1; }
    void clearChanged() { changed_ = 0; }

  protected:
    VrmlString name_;
    uint32_t type_;
    uint8_t changed_ = 0;
};

class SFBool : public Field {
  public:
    explicit SFBool(int32_t value = 1) : Field(FieldType::SFBool), value_(value != 0) {}
    using Field::getValue;
    bool getValue() const { return value_ != 0; }
    void setValue(bool value);
    void setValue(const char *text) override;
    bool equals(const Field *other) const override;
    std::string text() const override { return value_ ? "TRUE" : "FALSE"; }
    Field *clone() const override;
    void assign(const Field &src) override;

  private:
    uint8_t value_;
};

class SFFloat : public Field {
  public:
    explicit SFFloat(float value = 0) : Field(FieldType::SFFloat), value_(value) {}
    using Field::getValue;
    float getValue() const { return value_; }
    void setValue(float value);
    void setValue(const char *text) override;
    bool equals(const Field *other) const override;
    std::string text() const override { return formatG(value_); }
    Field *clone() const override;
    void assign(const Field &src) override;

  private:
    float value_;
};

class SFInt32 : public Field {
  public:
    explicit SFInt32(int32_t value = 0) : Field(FieldType::SFInt32), value_(value) {}
    using Field::getValue;
    int32_t getValue() const { return value_; }
    void setValue(int32_t value);
    void setValue(const char *text) override;
    bool equals(const Field *other) const override;
    std::string text() const override { return std::to_string(value_); }
    Field *clone() const override;
    void assign(const Field &src) override;

  private:
    int32_t value_;
};

class SFVec2f : public Field {
  public:
    SFVec2f(float x = 0, float y = 0) : Field(FieldType::SFVec2f), v_{x, y} {}
    explicit SFVec2f(const float v[2]) : SFVec2f(v[0], v[1]) {}
    using Field::getValue;
    void getValue(float out[2]) const { out[0] = v_[0], out[1] = v_[1]; }
    const float *get() const { return v_; }
    float getX() const { return v_[0]; }
    float getY() const { return v_[1]; }
    void setValue(float x, float y);
    void setValue(const float v[2]) { setValue(v[0], v[1]); }
    void setValue(const char *text) override;
    bool equals(const Field *other) const override;
    std::string text() const override;
    Field *clone() const override;
    void assign(const Field &src) override;

  private:
    float v_[2];
};

// SFVec3f and SFColor share their storage and text; only the colour's text
// setter differs (it raises the flag for any text).
class Vec3Field : public Field {
  public:
    using Field::getValue;
    void getValue(float out[3]) const { out[0] = v_[0], out[1] = v_[1], out[2] = v_[2]; }
    const float *get() const { return v_; }
    void setValue(float x, float y, float z);
    void setValue(const float v[3]) { setValue(v[0], v[1], v[2]); }
    void setValue(const char *text) override;
    bool equals(const Field *other) const override;
    std::string text() const override;
    void assign(const Field &src) override;

  protected:
    Vec3Field(FieldType type, float x, float y, float z) : Field(type), v_{x, y, z} {}
    float v_[3];
};

class SFVec3f : public Vec3Field {
  public:
    SFVec3f(float x = 0, float y = 0, float z = 0) : Vec3Field(FieldType::SFVec3f, x, y, z) {}
    explicit SFVec3f(const float v[3]) : SFVec3f(v[0], v[1], v[2]) {}
    using Vec3Field::setValue;
    float getX() const { return v_[0]; }
    float getY() const { return v_[1]; }
    float getZ() const { return v_[2]; }
    void setX(float x) { setValue(x, v_[1], v_[2]); }
    void setY(float y) { setValue(v_[0], y, v_[2]); }
    void setZ(float z) { setValue(v_[0], v_[1], z); }
    void add(const float v[3]);
    void sub(const float v[3]);
    void scale(float s);
    void normalize();
    Field *clone() const override;
};

class SFColor : public Vec3Field {
  public:
    SFColor(float r = 1, float g = 1, float b = 1) : Vec3Field(FieldType::SFColor, r, g, b) {}
    explicit SFColor(const float v[3]) : SFColor(v[0], v[1], v[2]) {}
    using Vec3Field::setValue;
    void setValue(const char *text) override;
    float getR() const { return v_[0]; }
    float getG() const { return v_[1]; }
    float getB() const { return v_[2]; }
    Field *clone() const override;
};

class SFString : public Field {
  public:
    explicit SFString(const char *value = "") : Field(FieldType::SFString), value_(value) {}
    using Field::getValue;
    const char *getValue() const { return value_.get(); }
    // Always raises the flag.
    void setValue(const char *text) override;
    bool equals(const Field *other) const override;
    std::string text() const override { return value_.str(); }
    Field *clone() const override;
    void assign(const Field &src) override;

  private:
    VrmlString value_;
};

// Wall-clock time in seconds; one clock serves the whole library and tests
// may put their own in its place (null restores the system clock).
using TimeSource = double (*)();
void setTimeSource(TimeSource source);

class SFTime : public Field {
  public:
    explicit SFTime(double value = -1) : Field(FieldType::SFTime), value_(value) {}
    using Field::getValue;
    double getValue() const { return value_; }
    void setValue(double value);
    void setValue(const char *text) override;
    bool equals(const Field *other) const override;
    std::string text() const override { return formatF(value_); }
    Field *clone() const override;
    void assign(const Field &src) override;
    // Seconds with milliseconds from the library's clock.
    static double now();

  private:
    double value_;
};

class SFRotation : public Field {
  public:
    SFRotation(float x = 0, float y = 0, float z = 1, float angle = 0);
    using Field::getValue;
    void getValue(float out[4]) const;
    void getAxis(float out[3]) const { axis_.getValue(out); }
    const SFVec3f &axis() const { return axis_; }
    float getAngle() const { return angle_; }
    // Stores the axis normalized; always raises the flag.
    void setValue(float x, float y, float z, float angle);
    void setValue(const float axis[3], float angle) { setValue(axis[0], axis[1], axis[2], angle); }
    void setValue(const char *text) override;
    bool equals(const Field *other) const override;
    std::string text() const override;
    Field *clone() const override;
    void assign(const Field &src) override;

    void getMatrix(SFMatrix &out) const;
    // this = the rotation of (other's matrix x this matrix).
    void multiply(const SFRotation &other);
    void transform(const float in[3], float out[3]) const;

  private:
    SFVec3f axis_;
    float angle_;
};

class SFNode : public Field {
  public:
    explicit SFNode(VrmlNode *node = nullptr) : Field(FieldType::SFNode), node_(node) {}
    using Field::getValue;
    VrmlNode *getValue() const { return node_; }
    // Stores the node; the flag is left alone.
    void setValue(VrmlNode *node) { node_ = node; }
    void setValue(const char *) override {}
    bool equals(const Field *other) const override;
    // The node's DEF name, "" for none.
    std::string text() const override;

  private:
    VrmlNode *node_;
};

// A 4x4 matrix for transform arithmetic, row-major, rows the basis vectors and
// the translation (a point p maps to p x M). Its text is "".
class SFMatrix : public Field {
  public:
    SFMatrix();
    using Field::getValue;
    const float *get() const { return m_; }
    float at(int row, int col) const { return m_[row * 4 + col]; }
    void setValue(const float m[16]);
    void setValue(const char *) override {}
    void setIdentity();
    void setScale(float x, float y, float z);
    void setTranslation(float x, float y, float z);
    void setRotation(const float axis[3], float angle);
    // this = other x this.
    void multiply(const SFMatrix &other);
    void transform(const float in[3], float out[3]) const;
    void getRotation(SFRotation &out) const;

  private:
    float m_[16];
};

// One entry of a field list: owned entries are deleted with the list.
struct FieldEntry {
    uint8_t owned;
    Field *field;
};

class MField : public Field {
  public:
    ~MField() override;
    int size() const { return static_cast<int>(entries_.size()); }
    Field *get(int i) const;
    // Appends an owned element and raises the flag.
    void add(Field *element);
    // Deletes every element and raises the flag.
    void clear();

    using Field::getValue;
    using Field::setValue;
    // The elements' texts joined by ", ", each cut to 127 characters; an element
    // is written only while the text so far plus it plus 2 stays below size.
    char *getValue(char *out, int size) const override;
    // Pieces between commas go to the existing elements in turn.
    void setValue(const char *text) override;
    // Copies of other's element values when other is of this type.
    virtual void setValue(const Field *other);
    std::string text() const override;
    void assign(const Field &src) override { setValue(&src); }

  protected:
    explicit MField(FieldType type) : Field(type) {}
    std::vector<FieldEntry> entries_;
};

template <class Element> class MFieldOf : public MField {
  public:
    Element *element(int i) const { return static_cast<Element *>(get(i)); }

  protected:
    explicit MFieldOf(FieldType type) : MField(type) {}
};

class MFFloat : public MFieldOf<SFFloat> {
  public:
    MFFloat() : MFieldOf(FieldType::MFFloat) {}
    using MField::getValue;
    void addValue(float value) { add(new SFFloat(value)); }
    float getValue(int i) const;
    // Replaces the elements unless all n already equal d within the tolerance.
    void setFromDoubles(int n, const double *d);
};

class MFInt32 : public MFieldOf<SFInt32> {
  public:
    MFInt32() : MFieldOf(FieldType::MFInt32) {}
    using MField::getValue;
    void addValue(int32_t value) { add(new SFInt32(value)); }
    int32_t getValue(int i) const;
    void setFromDoubles(int n, const double *d);
};

class MFTime : public MFieldOf<SFTime> {
  public:
    MFTime() : MFieldOf(FieldType::MFTime) {}
    using MField::getValue;
    void addValue(double value) { add(new SFTime(value)); }
    double getValue(int i) const;
    // Always replaces the elements.
    void setFromDoubles(int n, const double *d);
};

class MFString : public MFieldOf<SFString> {
  public:
    MFString() : MFieldOf(FieldType::MFString) {}
    using MField::getValue;
    void addValue(const char *value) { add(new SFString(value)); }
    const char *getValue(int i) const;
};

class MFVec2f : public MFieldOf<SFVec2f> {
  public:
    MFVec2f() : MFieldOf(FieldType::MFVec2f) {}
    using MField::getValue;
    void addValue(float x, float y) { add(new SFVec2f(x, y)); }
    void getValue(int i, float out[2]) const;
    // Row r of a column-major rows x 2 matrix is element r.
    void setFromMatrix(int rows, const double *d);
    void setFromMatrix(const MATRIX *m);
};

class MFVec3f : public MFieldOf<SFVec3f> {
  public:
    MFVec3f() : MFieldOf(FieldType::MFVec3f) {}
    using MField::getValue;
    void addValue(float x, float y, float z) { add(new SFVec3f(x, y, z)); }
    void getValue(int i, float out[3]) const;
    void setFromMatrix(int rows, const double *d);
    void setFromMatrix(const MATRIX *m);
};

class MFColor : public MFieldOf<SFColor> {
  public:
    MFColor() : MFieldOf(FieldType::MFColor) {}
    using MField::getValue;
    void addValue(float r, float g, float b) { add(new SFColor(r, g, b)); }
    void getValue(int i, float out[3]) const;
    void setFromMatrix(int rows, const double *d);
    void setFromMatrix(const MATRIX *m);
};

class MFRotation : public MFieldOf<SFRotation> {
  public:
    MFRotation() : MFieldOf(FieldType::MFRotation) {}
    using MField::getValue;
    void addValue(float x, float y, float z, float angle) { add(new SFRotation(x, y, z, angle)); }
    void getValue(int i, float out[4]) const;
    void setFromMatrix(int rows, const double *d);
    void setFromMatrix(const MATRIX *m);
};

// The pixel values of a PixelTexture image, kept as SFInt32 elements; its
// text is "" and it copies nothing on a route.
class SFImage : public MFieldOf<SFInt32> {
  public:
    SFImage() : MFieldOf(FieldType::SFImage) {}
    using MField::getValue;
    void addValue(int32_t value) { add(new SFInt32(value)); }
    char *getValue(char *out, int size) const override;
    void setValue(const char *) override {}
    void setValue(const Field *) override {}
    std::string text() const override { return {}; }
    void assign(const Field &) override {}
};

// A field of the class of a type code with the plain constructor's value;
// null for MFNode and unknown codes.
Field *makeField(uint32_t code);
// The element type of a multi-value type (SFFloat for MFFloat, ...), 0 for others.
uint32_t elementTypeOf(uint32_t code);
