/*
 * Implements the VRML field values: single values (SF...), lists of them (MF...) and the matrix
 * used for rotations. Text goes in through setValue() and comes out through text() and getValue(),
 * with number parsing and formatting done by the helpers at the top. Setters mark a field through
 * changed_, and many skip the mark when the value stays the same, so a reader of the flag sees
 * real changes. MField owns the elements given to add() and copies other lists by cloning their
 * elements. makeField() creates fields from the numeric type codes that also index the name table.
 */
#include "scenix/field.h"

#include "scenix/vector_math.h"
#include "scenix/vrml_node.h"

#include "tnuser.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Indexed by the FieldType code, so the order must match the enum: fieldTypeName() reads by code,
// and typeFromName() returns the index it finds.
const char *const typeNames[kFieldTypeCount] = {
    "None",    "SFBool",  "SFFloat",    "SFInt32", "SFVec2f", "SFVec3f",    "SFString",
    "SFColor", "SFTime",  "SFRotation", "SFImage", "SFNode",  "MFFloat",    "MFInt32",
    "MFVec2f", "MFVec3f", "MFString",   "MFColor", "MFTime",  "MFRotation", "MFNode"};

// A fixed set of blanks, which keeps parsing independent of the C locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Cuts the text to fit and ends it with a zero: "abcdef" into a buffer of 4 gives "abc". With a
// null buffer or a size of 0 or less nothing is written.
char *copyText(const std::string &text, char *out, int size) {
    if (!out || size <= 0) return out;
    size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return out;
}

// Seconds since the clock's epoch, in steps of a millisecond: 1234567 ms gives 1234.567.
double defaultClock() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return double(ms / 1000) + double(ms % 1000) * 0.001;
}

TimeSource timeSource = defaultClock;

// Guards the static_casts in the equals() methods. b may be null, a may not.
bool sameType(const Field *a, const Field *b) {
    return b && a->getType() == b->getType();
}

// Clamps before the cast, since converting a double outside the int32_t range is undefined in C++.
// 3.9 gives 3, -3.9 gives -3, 1e10 gives INT32_MAX and NaN gives 0.
int32_t truncToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Scans count numbers; true only when all of them scan.
bool scanNumbers(const char *text, float *out, int count) {
    if (!text) return false;
    const char *p = text;
    for (int i = 0; i < count; ++i) {
        double d;
        if (!scanNumber(p, d)) return false;
        out[i] = static_cast<float>(d);
    }
    return true;
}

bool anyNaN(const float *v, int n) {
    for (int i = 0; i < n; ++i)
        if (std::isnan(v[i])) return true;
    return false;
}

} // namespace

const char *fieldTypeName(uint32_t code) {
    return code < kFieldTypeCount ? typeNames[code] : "";
}

// The search starts at 1 because 0 is the answer for unknown names, which "None" therefore shares.
uint32_t typeFromName(const char *name) {
    if (!name || !*name) return 0;
    for (uint32_t i = 1; i < kFieldTypeCount; ++i)
        if (std::strcmp(typeNames[i], name) == 0) return i;
    return 0;
}

// Six significant digits as with printf's %g, but independent of the locale: 0.1f gives "0.1" and
// 1234567 gives "1.23457e+06".
std::string formatG(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string formatF(double value) {
    // Large enough for the longest double in fixed notation: a sign, 309 digits, the point and 6
    // decimals.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

// Moves p past the number on success; on failure p and out stay untouched. Blanks and the sign are
// handled here because from_chars accepts neither leading blanks nor a plus sign.
bool scanNumber(const char *&p, double &out) {
    const char *s = p;
    while (isBlank(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // from_chars would take a minus sign itself, so without this test "--5" would be read as 5.
    if (*s == '+' || *s == '-') return false;
    const char *end = s + std::strlen(s);
    double value = 0;
    auto r = std::from_chars(s, end, value, std::chars_format::general);
    // from_chars leaves value unchanged in this case, so the result is chosen from the exponent's
    // sign: 1e999 gives HUGE_VAL and 1e-999 gives 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: what strtod answers.
        const char *e = s;
        while (e < r.ptr && *e != 'e' && *e != 'E')
            ++e;
        value = (e < r.ptr && e[1] == '-') ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = negative ? -value : value;
    p = r.ptr;
    return true;
}

// Text that is no number gives 0, so the SFFloat and SFTime text setters store 0 for it, while the
// vector setters keep their old value.
double textToDouble(const char *text) {
    double d = 0;
    if (!text || !scanNumber(text, d)) return 0;
    return d;
}

// Reads leading digits and stops at the first other character: "12abc" gives 12, "3.9" gives 3 and
// "abc" gives 0.
int textToInt(const char *text) {
    if (!text) return 0;
    while (isBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Holding the value at INT_MAX + 1 stops long digit strings from overflowing long long,
        // yet leaves room for "-2147483648"; the final clamp brings the positive case down to
        // INT_MAX.
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// ---- Field ---------------------------------------------------------------

void Field::setValue(const char *) {}

char *Field::getValue(char *out, int size) const {
    return copyText(text(), out, size);
}

bool Field::equals(const Field *) const {
    return false;
}

// ---- SFBool .. SFTime ----------------------------------------------------

void SFBool::setValue(bool value) {
    if ((value_ != 0) == value) return;
    value_ = value;
    changed_ = 1;
}

// The match is exact and case-sensitive; any other text leaves the value and the flag as they
// were.
void SFBool::setValue(const char *text) {
    if (!text) return;
    if (std::strcmp(text, "TRUE") == 0)
        setValue(true);
    else if (std::strcmp(text, "FALSE") == 0)
        setValue(false);
}

bool SFBool::equals(const Field *other) const {
    return sameType(this, other) && static_cast<const SFBool *>(other)->value_ == value_;
}

// The caller owns the copy. The name is set separately because the constructor takes just the
// value; the other clone() methods here work the same way.
Field *SFBool::clone() const {
    auto *f = new SFBool(value_);
    f->setName(getName());
    return f;
}

// The cast is unchecked, so src must really be an SFBool; the other assign() methods make the same
// demand for their own types.
void SFBool::assign(const Field &src) {
    setValue(static_cast<const SFBool &>(src).getValue());
}

void SFFloat::setValue(float value) {
    // NaN is refused because it never equals itself: once stored, it would make later comparisons
    // fail and mark the field changed again and again.
    if (std::isnan(value) || value == value_) return;
    value_ = value;
    changed_ = 1;
}

void SFFloat::setValue(const char *text) {
    setValue(static_cast<float>(textToDouble(text)));
}

bool SFFloat::equals(const Field *other) const {
    return sameType(this, other) && static_cast<const SFFloat *>(other)->value_ == value_;
}

Field *SFFloat::clone() const {
    auto *f = new SFFloat(value_);
    f->setName(getName());
    return f;
}

void SFFloat::assign(const Field &src) {
    setValue(static_cast<const SFFloat &>(src).getValue());
}

void SFInt32::setValue(int32_t value) {
    if (value == value_) return;
    value_ = value;
    changed_ = 1;
}

void SFInt32::setValue(const char *text) {
    setValue(static_cast<int32_t>(textToInt(text)));
}

bool SFInt32::equals(const Field *other) const {
    return sameType(this, other) && static_cast<const SFInt32 *>(other)->value_ == value_;
}

Field *SFInt32::clone() const {
    auto *f = new SFInt32(value_);
    f->setName(getName());
    return f;
}

void SFInt32::assign(const Field &src) {
    setValue(static_cast<const SFInt32 &>(src).getValue());
}

void SFVec2f::setValue(float x, float y) {
    float v[2] = {x, y};
    if (anyNaN(v, 2) || (x == v_[0] && y == v_[1])) return;
    v_[0] = x, v_[1] = y;
    changed_ = 1;
}

void SFVec2f::setValue(const char *text) {
    float v[2];
    // Both numbers must scan, otherwise the old pair stays; "1" alone changes nothing.
    if (scanNumbers(text, v, 2)) setValue(v[0], v[1]);
}

bool SFVec2f::equals(const Field *other) const {
    if (!sameType(this, other)) return false;
    const float *o = static_cast<const SFVec2f *>(other)->v_;
    return o[0] == v_[0] && o[1] == v_[1];
}

std::string SFVec2f::text() const {
    return formatG(v_[0]) + " " + formatG(v_[1]);
}

Field *SFVec2f::clone() const {
    auto *f = new SFVec2f(v_);
    f->setName(getName());
    return f;
}

void SFVec2f::assign(const Field &src) {
    setValue(static_cast<const SFVec2f &>(src).get());
}

void Vec3Field::setValue(float x, float y, float z) {
    float v[3] = {x, y, z};
    if (anyNaN(v, 3) || (x == v_[0] && y == v_[1] && z == v_[2])) return;
    v_[0] = x, v_[1] = y, v_[2] = z;
    changed_ = 1;
}

void Vec3Field::setValue(const char *text) {
    float v[3];
    if (scanNumbers(text, v, 3)) setValue(v);
}

bool Vec3Field::equals(const Field *other) const {
    if (!sameType(this, other)) return false;
    const float *o = static_cast<const Vec3Field *>(other)->v_;
    return o[0] == v_[0] && o[1] == v_[1] && o[2] == v_[2];
}

std::string Vec3Field::text() const {
    return formatG(v_[0]) + " " + formatG(v_[1]) + " " + formatG(v_[2]);
}

void Vec3Field::assign(const Field &src) {
    setValue(static_cast<const Vec3Field &>(src).get());
}

// Changes the components directly, so unlike setValue() it sets the flag even for a zero vector
// and does not filter NaN. sub() and scale() behave alike.
void SFVec3f::add(const float v[3]) {
    v_[0] += v[0], v_[1] += v[1], v_[2] += v[2];
    changed_ = 1;
}

void SFVec3f::sub(const float v[3]) {
    v_[0] -= v[0], v_[1] -= v[1], v_[2] -= v[2];
    changed_ = 1;
}

void SFVec3f::scale(float s) {
    v_[0] *= s, v_[1] *= s, v_[2] *= s;
    changed_ = 1;
}

void SFVec3f::normalize() {
    float n = ::length(v_);
    // A zero vector has no direction; it is left as it is, without a division by zero and without
    // a change mark.
    if (n == 0) return;
    v_[0] /= n, v_[1] /= n, v_[2] /= n;
    changed_ = 1;
}

Field *SFVec3f::clone() const {
    auto *f = new SFVec3f(v_);
    f->setName(getName());
    return f;
}

void SFColor::setValue(const char *text) {
    if (!text) return;
    float v[3];
    if (scanNumbers(text, v, 3)) Vec3Field::setValue(v);
    // Set for any non-null text, even when it does not scan or repeats the present colour, unlike
    // the other three-component fields.
    changed_ = 1;
}

Field *SFColor::clone() const {
    auto *f = new SFColor(v_);
    f->setName(getName());
    return f;
}

// Marks the field changed on every call, without comparing the old text.
void SFString::setValue(const char *text) {
    value_.set(text);
    changed_ = 1;
}

bool SFString::equals(const Field *other) const {
    return sameType(this, other) && static_cast<const SFString *>(other)->value_ == value_;
}

Field *SFString::clone() const {
    auto *f = new SFString(value_.get());
    f->setName(getName());
    return f;
}

void SFString::assign(const Field &src) {
    setValue(static_cast<const SFString &>(src).getValue());
}

// Replaces the clock behind SFTime::now() for the whole program; null brings back the system
// clock.
void setTimeSource(TimeSource source) {
    timeSource = source ? source : defaultClock;
}

double SFTime::now() {
    return timeSource();
}

void SFTime::setValue(double value) {
    if (std::isnan(value) || value == value_) return;
    value_ = value;
    changed_ = 1;
}

void SFTime::setValue(const char *text) {
    setValue(textToDouble(text));
}

bool SFTime::equals(const Field *other) const {
    return sameType(this, other) && static_cast<const SFTime *>(other)->value_ == value_;
}

Field *SFTime::clone() const {
    auto *f = new SFTime(value_);
    f->setName(getName());
    return f;
}

void SFTime::assign(const Field &src) {
    setValue(static_cast<const SFTime &>(src).getValue());
}

// ---- SFRotation ------------------------------------------------------------

SFRotation::SFRotation(float x, float y, float z, float angle)
    : Field(FieldType::SFRotation), axis_(x, y, z), angle_(angle) {
    float a[3] = {x, y, z};
    ::normalize(a);
    axis_.setValue(a);
    // Setting the normalised axis may have marked axis_ as changed, which must not look like an
    // edit made after construction.
    axis_.clearChanged();
}

void SFRotation::getValue(float out[4]) const {
    axis_.getValue(out);
    out[3] = angle_;
}

// Normalises the axis and always sets changed_, even when the rotation stays the same. The angle
// is in radians, as getMatrix() passes it straight to cos and sin.
void SFRotation::setValue(float x, float y, float z, float angle) {
    float a[3] = {x, y, z};
    ::normalize(a);
    axis_.setValue(a);
    angle_ = angle;
    changed_ = 1;
}

void SFRotation::setValue(const char *text) {
    float v[4];
    if (scanNumbers(text, v, 4)) setValue(v[0], v[1], v[2], v[3]);
}

bool SFRotation::equals(const Field *other) const {
    if (!sameType(this, other)) return false;
    auto *o = static_cast<const SFRotation *>(other);
    // Compares the normalised axes, so rotations given as 0 0 2 and 0 0 1 with the same angle are
    // equal.
    return o->axis_.equals(&axis_) && o->angle_ == angle_;
}

std::string SFRotation::text() const {
    return axis_.text() + " " + formatG(angle_);
}

Field *SFRotation::clone() const {
    auto *f = new SFRotation(axis_.getX(), axis_.getY(), axis_.getZ(), angle_);
    f->setName(getName());
    return f;
}

void SFRotation::assign(const Field &src) {
    auto &r = static_cast<const SFRotation &>(src);
    setValue(r.axis_.get(), r.angle_);
}

void SFRotation::getMatrix(SFMatrix &out) const {
    float c = std::cos(angle_), s = std::sin(angle_), t = 1 - c;
    float x = axis_.getX(), y = axis_.getY(), z = axis_.getZ();
    // The axis-angle formula laid out for row vectors, with the images of the x, y and z axes in
    // m[0..2], m[4..6] and m[8..10]. A quarter turn about z puts 1 in m[1], so transform() takes
    // (1, 0, 0) to (0, 1, 0).
    float m[16] = {c + x * x * t,
                   x * y * t + z * s,
                   x * z * t - y * s,
                   0,
                   x * y * t - z * s,
                   c + y * y * t,
                   y * z * t + x * s,
                   0,
                   x * z * t + y * s,
                   y * z * t - x * s,
                   c + z * z * t,
                   0,
                   0,
                   0,
                   0,
                   1};
    out.setValue(m);
}

// The result turns by other first and then by the old value of this rotation, following
// SFMatrix::multiply(). Both matrices are built before this object is overwritten, so other may be
// the same object.
void SFRotation::multiply(const SFRotation &other) {
    SFMatrix mine, theirs;
    getMatrix(mine);
    other.getMatrix(theirs);
    SFMatrix result;
    result.setValue(mine.get());
    result.multiply(theirs);
    result.getRotation(*this);
}

void SFRotation::transform(const float in[3], float out[3]) const {
    SFMatrix m;
    getMatrix(m);
    m.transform(in, out);
}

// ---- SFNode ------------------------------------------------------------------

bool SFNode::equals(const Field *other) const {
    // Compares node pointers, not contents: two nodes with equal values still differ.
    return sameType(this, other) && static_cast<const SFNode *>(other)->node_ == node_;
}

std::string SFNode::text() const {
    return node_ ? node_->getName() : "";
}

// ---- SFMatrix --------------------------------------------------------------

SFMatrix::SFMatrix() : Field(FieldType::None) {
    // The indices divisible by 5 (0, 5, 10, 15) are the diagonal.
    for (int i = 0; i < 16; ++i)
        m_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void SFMatrix::setValue(const float m[16]) {
    std::memcpy(m_, m, sizeof m_);
    changed_ = 1;
}

void SFMatrix::setIdentity() {
    for (int i = 0; i < 16; ++i)
        m_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void SFMatrix::setScale(float x, float y, float z) {
    setIdentity();
    m_[0] = x, m_[5] = y, m_[10] = z;
    changed_ = 1;
}

void SFMatrix::setTranslation(float x, float y, float z) {
    // The offsets sit in the last row, and setIdentity() must run first because it overwrites all
    // 16 elements.
    setIdentity();
    m_[12] = x, m_[13] = y, m_[14] = z;
    changed_ = 1;
}

void SFMatrix::setRotation(const float axis[3], float angle) {
    // The temporary SFRotation normalises the axis, so axis need not have unit length.
    SFRotation r(axis[0], axis[1], axis[2], angle);
    r.getMatrix(*this);
}

// Puts other in front: a point goes through other first, then through the old matrix. With a shift
// by 1 along x here and a scale by 2 in other, x = 1 becomes 2 and then 3. The product is built in
// r, so other may be this matrix.
void SFMatrix::multiply(const SFMatrix &other) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += other.m_[i * 4 + k] * m_[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(m_, r, sizeof m_);
    changed_ = 1;
}

void SFMatrix::transform(const float in[3], float out[3]) const {
    // The temporary allows in and out to be the same array. The fourth column is not used, so no
    // perspective division takes place.
    float r[3];
    for (int j = 0; j < 3; ++j)
        r[j] = in[0] * m_[j] + in[1] * m_[4 + j] + in[2] * m_[8 + j] + m_[12 + j];
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

// Goes from the matrix to a quaternion and then to axis and angle. It expects a pure rotation,
// since scale would distort the diagonal sum. For a quarter turn about z, w2 is (0 + 0 + 1 + 1) /
// 4 = 0.5, the angle is acos(0), or pi / 2, and the axis comes out as 0 0 1.
void SFMatrix::getRotation(SFRotation &out) const {
    auto m = [this](int i, int j) { return double(m_[i * 4 + j]); };
    double w2 = (m(0, 0) + m(1, 1) + m(2, 2) + 1) / 4;
    double x, y, z, w;
    if (w2 > 0) {
        w = std::sqrt(w2);
        x = (m(1, 2) - m(2, 1)) / (4 * w);
        y = (m(2, 0) - m(0, 2)) / (4 * w);
        z = (m(0, 1) - m(1, 0)) / (4 * w);
    } else {
        // A half turn: the quaternion from the largest diagonal element.
        if (m(0, 0) >= m(1, 1) && m(0, 0) >= m(2, 2)) {
            // Starting from the largest diagonal element keeps the divisor 4 * x away from zero;
            // max() stops rounding from making the root's argument negative. A half turn about x
            // has the diagonal 1, -1, -1 and gives x = 1, y = z = w = 0.
            x = std::sqrt(std::max(0.0, 1 + m(0, 0) - m(1, 1) - m(2, 2))) / 2;
            y = (m(0, 1) + m(1, 0)) / (4 * x);
            z = (m(0, 2) + m(2, 0)) / (4 * x);
            w = (m(1, 2) - m(2, 1)) / (4 * x);
        } else if (m(1, 1) >= m(2, 2)) {
            y = std::sqrt(std::max(0.0, 1 + m(1, 1) - m(0, 0) - m(2, 2))) / 2;
            x = (m(0, 1) + m(1, 0)) / (4 * y);
            z = (m(1, 2) + m(2, 1)) / (4 * y);
            w = (m(2, 0) - m(0, 2)) / (4 * y);
        } else {
            z = std::sqrt(std::max(0.0, 1 + m(2, 2) - m(0, 0) - m(1, 1))) / 2;
            x = (m(0, 2) + m(2, 0)) / (4 * z);
            y = (m(1, 2) + m(2, 1)) / (4 * z);
            w = (m(0, 1) - m(1, 0)) / (4 * z);
        }
        // A quaternion and its negative are the same rotation, so the sign is flipped to keep w
        // from being negative.
        if (w < 0) x = -x, y = -y, z = -z, w = -w;
        w2 = w * w;
    }
    // Rounding can push 2 * w2 - 1 slightly past 1, where acos would give NaN; the clamp prevents
    // that.
    double angle = std::acos(std::clamp(2 * w2 - 1, -1.0, 1.0));
    double s = std::sin(angle);
    // Dividing by the sine of the whole angle merely scales the axis, which SFRotation::setValue()
    // normalises again. acos gives 0 to pi, so the sine does not flip the direction.
    if (angle != 0 && s != 0)
        out.setValue(float(x / s), float(y / s), float(z / s), float(angle));
    else if (angle != 0)
        out.setValue(float(x), float(y), float(z), float(angle));
    else
        out.setValue(0, 0, 1, 0);
}

// ---- MField ------------------------------------------------------------------

MField::~MField() {
    for (auto &e : entries_)
        if (e.owned) delete e.field;
}

Field *MField::get(int i) const {
    if (i < 0 || i >= size()) return nullptr;
    return entries_[size_t(i)].field;
}

// Takes ownership: the 1 marks the entry as owned, so clear() and the destructor delete the
// element.
void MField::add(Field *element) {
    entries_.push_back({1, element});
    changed_ = 1;
}

// Pointers obtained earlier from get() dangle afterwards when their entries were owned.
void MField::clear() {
    for (auto &e : entries_)
        if (e.owned) delete e.field;
    entries_.clear();
    changed_ = 1;
}

char *MField::getValue(char *out, int size) const {
    if (!out) return out;
    if (size <= 0) return out;
    std::string text;
    for (size_t i = 0; i < entries_.size(); ++i) {
        std::string piece = entries_[i].field->text();
        if (piece.size() > 127) piece.resize(127);
        // Stops at an element that would not fit whole, counting two characters for the separator.
        // With size 10 the elements 1, 2, 3, 4 give "1, 2, 3", because 7 + 1 + 2 reaches 10.
        if (text.size() + piece.size() + 2 >= size_t(size)) break;
        if (i) text += ", ";
        text += piece;
    }
    return copyText(text, out, size);
}

// Hands the comma-separated pieces to the elements already present; it neither adds nor removes
// any. "5,6" on three elements sets the first two and leaves the third, and surplus pieces are
// ignored. A piece is cut to 127 characters.
void MField::setValue(const char *text) {
    if (!text) return;
    const char *p = text;
    for (size_t k = 0; k < entries_.size() && *p; ++k) {
        const char *comma = std::strchr(p, ',');
        size_t n = comma ? size_t(comma - p) : std::strlen(p);
        std::string piece(p, std::min<size_t>(n, 127));
        entries_[k].field->setValue(piece.c_str());
        changed_ = 1;
        if (!comma) break;
        p = comma + 1;
    }
}

void MField::setValue(const Field *other) {
    // The self test matters because clear() would delete the very elements about to be cloned; the
    // type test makes the cast below valid.
    if (!other || other == this || other->getType() != type_) return;
    auto *source = static_cast<const MField *>(other);
    clear();
    for (auto &e : source->entries_)
        if (Field *copy = e.field->clone()) add(copy);
}

std::string MField::text() const {
    std::string text;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i) text += ", ";
        text += entries_[i].field->text();
    }
    return text;
}

float MFFloat::getValue(int i) const {
    auto *e = element(i);
    return e ? e->getValue() : 0.0f;
}

// Leaves the list alone when it already holds these values within the tolerance of approxEqual(),
// so repeated equal input does not set changed_. Otherwise all elements are replaced, and pointers
// to the old ones become invalid.
void MFFloat::setFromDoubles(int n, const double *d) {
    if (n < 0) n = 0;
    if (size() == n) {
        bool same = true;
        for (int k = 0; k < n && same; ++k)
            same = approxEqual(element(k)->getValue(), float(d[k]));
        if (same) return;
    }
    clear();
    for (int k = 0; k < n; ++k)
        addValue(float(d[k]));
}

int32_t MFInt32::getValue(int i) const {
    auto *e = element(i);
    return e ? e->getValue() : 0;
}

void MFInt32::setFromDoubles(int n, const double *d) {
    if (n < 0) n = 0;
    if (size() == n) {
        bool same = true;
        for (int k = 0; k < n && same; ++k)
            same = element(k)->getValue() == truncToInt(d[k]);
        if (same) return;
    }
    clear();
    for (int k = 0; k < n; ++k)
        addValue(truncToInt(d[k]));
}

double MFTime::getValue(int i) const {
    auto *e = element(i);
    return e ? e->getValue() : 0.0;
}

// Rebuilds the list on every call, without comparing, so changed_ is set each time; n of 0 or less
// leaves it empty.
void MFTime::setFromDoubles(int n, const double *d) {
    clear();
    for (int k = 0; k < n; ++k)
        addValue(d[k]);
}

// Null marks an index outside the list, which sets it apart from an empty string.
const char *MFString::getValue(int i) const {
    auto *e = element(i);
    return e ? e->getValue() : nullptr;
}

void MFVec2f::getValue(int i, float out[2]) const {
    // For an index outside the list out is left untouched, so the caller must fill it beforehand
    // if it may be read; the getters for vectors, colours and rotations below do likewise.
    if (auto *e = element(i)) e->getValue(out);
}

void MFVec3f::getValue(int i, float out[3]) const {
    if (auto *e = element(i)) e->getValue(out);
}

void MFColor::getValue(int i, float out[3]) const {
    if (auto *e = element(i)) e->getValue(out);
}

void MFRotation::getValue(int i, float out[4]) const {
    if (auto *e = element(i)) e->getValue(out);
}

namespace {

// Rows of a column-major matrix as elements of width components; true when
// the field already holds them (within the tolerance).
template <class F, class Read>
bool rowsMatch(const F &field, int rows, int width, const double *d, Read read) {
    // Comparing the sizes first keeps the reads below within the list, which matters because
    // read() would leave have unset otherwise.
    if (field.size() != rows) return false;
    for (int r = 0; r < rows; ++r) {
        float have[4];
        read(field, r, have);
        for (int c = 0; c < width; ++c)
            if (!approxEqual(have[c], float(d[c * rows + r]))) return false;
    }
    return true;
}

int matrixRows(const MATRIX *m) {
    // A null matrix or a row count below 1 counts as empty, which makes the setters clear the
    // field.
    return m && m->rows > 0 ? m->rows : 0;
}

} // namespace

// Needs 2 * rows values in d, column by column. An equal matrix returns early and leaves the
// elements and changed_ alone; the three-component versions follow the same pattern with 3 * rows
// values.
void MFVec2f::setFromMatrix(int rows, const double *d) {
    if (rows < 0) rows = 0;
    auto read = [](const MFVec2f &f, int r, float *out) { f.getValue(r, out); };
    if (rowsMatch(*this, rows, 2, d, read)) return;
    clear();
    for (int r = 0; r < rows; ++r)
        addValue(float(d[r]), float(d[rows + r]));
}

void MFVec3f::setFromMatrix(int rows, const double *d) {
    if (rows < 0) rows = 0;
    auto read = [](const MFVec3f &f, int r, float *out) { f.getValue(r, out); };
    if (rowsMatch(*this, rows, 3, d, read)) return;
    clear();
    for (int r = 0; r < rows; ++r)
        addValue(float(d[r]), float(d[rows + r]), float(d[2 * rows + r]));
}

void MFColor::setFromMatrix(int rows, const double *d) {
    if (rows < 0) rows = 0;
    auto read = [](const MFColor &f, int r, float *out) { f.getValue(r, out); };
    if (rowsMatch(*this, rows, 3, d, read)) return;
    clear();
    for (int r = 0; r < rows; ++r)
        addValue(float(d[r]), float(d[rows + r]), float(d[2 * rows + r]));
}

void MFRotation::setFromMatrix(int rows, const double *d) {
    if (rows < 0) rows = 0;
    auto read = [](const MFRotation &f, int r, float *out) { f.getValue(r, out); };
    // SFRotation stores normalised axes, so a row with an axis such as 0 0 2 does not match the
    // stored 0 0 1 and makes the list be rebuilt.
    if (rowsMatch(*this, rows, 4, d, read)) return;
    clear();
    for (int r = 0; r < rows; ++r)
        addValue(float(d[r]), float(d[rows + r]), float(d[2 * rows + r]), float(d[3 * rows + r]));
}

void MFVec2f::setFromMatrix(const MATRIX *m) {
    // A null m passes null elements along with 0 rows, and no loop then reads them. The column
    // count is not checked, so the matrix must have at least as many columns as an element has
    // components.
    setFromMatrix(matrixRows(m), m ? m->elements : nullptr);
}
void MFVec3f::setFromMatrix(const MATRIX *m) {
    setFromMatrix(matrixRows(m), m ? m->elements : nullptr);
}
void MFColor::setFromMatrix(const MATRIX *m) {
    setFromMatrix(matrixRows(m), m ? m->elements : nullptr);
}
void MFRotation::setFromMatrix(const MATRIX *m) {
    setFromMatrix(matrixRows(m), m ? m->elements : nullptr);
}

char *SFImage::getValue(char *out, int size) const {
    // Yields an empty text: an image field has no text form here.
    return copyText({}, out, size);
}

uint32_t elementTypeOf(uint32_t code) {
    if (code >= uint32_t(FieldType::MFFloat) && code <= uint32_t(FieldType::MFRotation))
        return code - 10;
    if (code == uint32_t(FieldType::SFImage)) return uint32_t(FieldType::SFInt32);
    return 0;
}

// The caller owns the new field. Code None makes an SFMatrix, which carries that type code itself;
// MFNode and unknown codes give null, so the result must be tested.
Field *makeField(uint32_t code) {
    switch (static_cast<FieldType>(code)) {
    case FieldType::None:
        return new SFMatrix;
    case FieldType::SFBool:
        return new SFBool;
    case FieldType::SFFloat:
        return new SFFloat;
    case FieldType::SFInt32:
        return new SFInt32;
    case FieldType::SFVec2f:
        return new SFVec2f;
    case FieldType::SFVec3f:
        return new SFVec3f;
    case FieldType::SFString:
        return new SFString;
    case FieldType::SFColor:
        return new SFColor;
    case FieldType::SFTime:
        return new SFTime;
    case FieldType::SFRotation:
        return new SFRotation;
    case FieldType::SFImage:
        return new SFImage;
    case FieldType::SFNode:
        return new SFNode;
    case FieldType::MFFloat:
        return new MFFloat;
    case FieldType::MFInt32:
        return new MFInt32;
    case FieldType::MFVec2f:
        return new MFVec2f;
    case FieldType::MFVec3f:
        return new MFVec3f;
    case FieldType::MFString:
        return new MFString;
    case FieldType::MFColor:
        return new MFColor;
    case FieldType::MFTime:
        return new MFTime;
    case FieldType::MFRotation:
        return new MFRotation;
    case FieldType::MFNode:
        return nullptr;
    }
    return nullptr;
}
