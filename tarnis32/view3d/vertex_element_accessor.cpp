/*
 * Converts vertex elements between their packed storage types and four floats. The accessor finds
 * an element's bytes from the stream's base pointer, the stride and the element's offset, then
 * hands them to the decode or encode function, which switches on the type. The declaration and the
 * buffers stay the caller's and must outlive their use here, as only pointers are kept. The
 * declaration comes before any stream whose stride is to be derived from it.
 */
#include "tarnis32/view3d/vertex_element_accessor.h"

#include "platform/gfx3d/math3d.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// Copying the bytes avoids a typed read through a pointer that may not be aligned for T.
template <typename T> T load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> void store(uint8_t *p, T v) { std::memcpy(p, &v, sizeof v); }

// Nearest integer within [lo, hi] (halves away from zero; NaN gives 0).
long roundClamped(float v, long lo, long hi) {
    // NaN has to be caught before the clamp, which would pass it on to an integer conversion that
    // is undefined for it.
    if (std::isnan(v)) return 0;
    double r = std::round(static_cast<double>(v));
    return static_cast<long>(std::clamp(r, static_cast<double>(lo), static_cast<double>(hi)));
}

float clampf(float v, float lo, float hi) { return std::isnan(v) ? 0 : std::clamp(v, lo, hi); }

// The default covers the four-component types and unknown ones; the latter do no harm, as the
// decode and encode switches skip them.
int components(uint8_t type) {
    switch (type) {
    case kDeclFloat1: return 1;
    case kDeclFloat2:
    case kDeclShort2:
    case kDeclShort2N:
    case kDeclUShort2N:
    case kDeclFloat16_2: return 2;
    case kDeclFloat3:
    case kDeclUDec3:
    case kDeclDec3N: return 3;
    default: return 4;
    }
}

} // namespace

unsigned declTypeSize(uint8_t type) {
    switch (type) {
    case kDeclFloat1: return 4;
    case kDeclFloat2: return 8;
    case kDeclFloat3: return 12;
    case kDeclFloat4: return 16;
    case kDeclShort4:
    case kDeclShort4N:
    case kDeclUShort4N:
    case kDeclFloat16_4: return 8;
    case kDeclColor:
    case kDeclUByte4:
    case kDeclShort2:
    case kDeclUByte4N:
    case kDeclShort2N:
    case kDeclUShort2N:
    case kDeclUDec3:
    case kDeclDec3N:
    case kDeclFloat16_2: return 4;
    default: return 0;
    }
}

// Takes the furthest end, not the sum, so gaps and the order of entries do not matter: three
// floats at offset 0 and a colour at offset 12 give 16. A null declaration or an unused stream
// gives 0.
unsigned declVertexSize(const D3DVERTEXELEMENT9 *decl, unsigned stream) {
    unsigned size = 0;
    for (const D3DVERTEXELEMENT9 *e = decl; e && e->Stream != 0xFF; ++e)
        if (e->Stream == stream) size = std::max(size, e->Offset + declTypeSize(e->Type));
    return size;
}

void decodeVertexElement(uint8_t type, const uint8_t *b, float out[4]) {
    // Types with fewer than four components leave the rest at these defaults, and an unknown type
    // leaves all four.
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    int n = components(type);
    switch (type) {
    case kDeclFloat1:
    case kDeclFloat2:
    case kDeclFloat3:
    case kDeclFloat4:
        for (int i = 0; i < n; ++i) out[i] = load<float>(b + 4 * i);
        break;
    case kDeclColor:
        // The colour is stored blue, green, red, alpha, while the floats run red first, so bytes 0
        // and 2 change places.
        out[0] = b[2] / 255.0f, out[1] = b[1] / 255.0f, out[2] = b[0] / 255.0f, out[3] = b[3] / 255.0f;
        break;
    case kDeclUByte4:
        for (int i = 0; i < 4; ++i) out[i] = b[i];
        break;
    case kDeclUByte4N:
        for (int i = 0; i < 4; ++i) out[i] = b[i] / 255.0f;
        break;
    case kDeclShort2:
    case kDeclShort4:
        for (int i = 0; i < n; ++i) out[i] = load<int16_t>(b + 2 * i);
        break;
    case kDeclShort2N:
    case kDeclShort4N:
        // The lowest value, -32768, is raised to -32767 so that the result never falls below -1.
        for (int i = 0; i < n; ++i) out[i] = std::max<int>(load<int16_t>(b + 2 * i), -32767) / 32767.0f;
        break;
    case kDeclUShort2N:
    case kDeclUShort4N:
        for (int i = 0; i < n; ++i) out[i] = load<uint16_t>(b + 2 * i) / 65535.0f;
        break;
    case kDeclUDec3: {
        uint32_t v = load<uint32_t>(b);
        // Three ten-bit fields from the lowest bit up; the top two bits are ignored.
        for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((v >> (10 * i)) & 0x3FF);
        break;
    }
    case kDeclDec3N: {
        uint32_t v = load<uint32_t>(b);
        for (int i = 0; i < 3; ++i) {
            int field = static_cast<int>((v >> (10 * i)) & 0x3FF);
            // Restores the sign of a ten-bit field: 1023 becomes -1, and 512 becomes -512, which
            // the next line raises to -511 and so to -1.0.
            if (field >= 512) field -= 1024;
            out[i] = std::max(field, -511) / 511.0f;
        }
        break;
    }
    case kDeclFloat16_2:
    case kDeclFloat16_4:
        for (int i = 0; i < n; ++i) out[i] = gfx3d::halfToFloat(load<uint16_t>(b + 2 * i));
        break;
    default: break;
    }
}

// Values out of a type's range are clamped rather than wrapped, except for the float types. An
// unknown type writes nothing.
void encodeVertexElement(uint8_t type, const float v[4], uint8_t *b) {
    int n = components(type);
    switch (type) {
    case kDeclFloat1:
    case kDeclFloat2:
    case kDeclFloat3:
    case kDeclFloat4:
        for (int i = 0; i < n; ++i) store<float>(b + 4 * i, v[i]);
        break;
    case kDeclColor: {
        // An input of 0.5 gives 127.5, which rounds to 128.
        auto byte = [](float c) { return static_cast<uint8_t>(roundClamped(clampf(c, 0, 1) * 255, 0, 255)); };
        b[0] = byte(v[2]), b[1] = byte(v[1]), b[2] = byte(v[0]), b[3] = byte(v[3]);
        break;
    }
    case kDeclUByte4:
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(roundClamped(v[i], 0, 255));
        break;
    case kDeclUByte4N:
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(roundClamped(clampf(v[i], 0, 1) * 255, 0, 255));
        break;
    case kDeclShort2:
    case kDeclShort4:
        for (int i = 0; i < n; ++i) store<int16_t>(b + 2 * i, static_cast<int16_t>(roundClamped(v[i], -32768, 32767)));
        break;
    case kDeclShort2N:
    case kDeclShort4N:
        for (int i = 0; i < n; ++i)
            store<int16_t>(b + 2 * i, static_cast<int16_t>(roundClamped(clampf(v[i], -1, 1) * 32767, -32767, 32767)));
        break;
    case kDeclUShort2N:
    case kDeclUShort4N:
        for (int i = 0; i < n; ++i)
            store<uint16_t>(b + 2 * i, static_cast<uint16_t>(roundClamped(clampf(v[i], 0, 1) * 65535, 0, 65535)));
        break;
    case kDeclUDec3: {
        uint32_t packed = 0;
        // The clamp to 1023 also keeps a large value from spilling into the neighbouring field.
        for (int i = 0; i < 3; ++i) packed |= static_cast<uint32_t>(roundClamped(v[i], 0, 1023)) << (10 * i);
        store<uint32_t>(b, packed);
        break;
    }
    case kDeclDec3N: {
        uint32_t packed = 0;
        for (int i = 0; i < 3; ++i) {
            long field = roundClamped(clampf(v[i], -1, 1) * 511, -511, 511);
            // The mask cuts the sign extension of a negative value to ten bits: -0.5 gives -256,
            // stored as 768, which decoding turns back into -256.
            packed |= (static_cast<uint32_t>(field) & 0x3FF) << (10 * i);
        }
        store<uint32_t>(b, packed);
        break;
    }
    case kDeclFloat16_2:
    case kDeclFloat16_4:
        for (int i = 0; i < n; ++i) store<uint16_t>(b + 2 * i, gfx3d::floatToHalf(v[i]));
        break;
    default: break;
    }
}

// The strides have no initializer in the class, so they are cleared here.
VertexElementAccessor::VertexElementAccessor() { std::fill(std::begin(stride_), std::end(stride_), 0u); }

void VertexElementAccessor::SetDeclaration(const D3DVERTEXELEMENT9 *declaration) {
    declaration_ = declaration;
    elementCount_ = 0;
    for (const D3DVERTEXELEMENT9 *e = declaration; e && e->Stream != 0xFF; ++e) ++elementCount_;
}

// A stride of 0 is resolved now, from the current declaration; setting another declaration later
// does not change it. A stream number beyond the table is ignored.
void VertexElementAccessor::SetStream(unsigned stream, void *data, unsigned stride) {
    if (stream >= kMaxVertexStreams) return;
    data_[stream] = static_cast<uint8_t *>(data);
    stride_[stream] = stride ? stride : declVertexSize(declaration_, stream);
}

// Vertex 2 with stride 16 and offset 12 lies at byte 44. The buffer's length is not known here, so
// the caller must keep the vertex inside it. A stream without data gives null.
uint8_t *VertexElementAccessor::address(const D3DVERTEXELEMENT9 *e, int vertex) const {
    if (!e || e->Stream >= kMaxVertexStreams || !data_[e->Stream]) return nullptr;
    return data_[e->Stream] + static_cast<ptrdiff_t>(vertex) * stride_[e->Stream] + e->Offset;
}

void VertexElementAccessor::ReadElement(const D3DVERTEXELEMENT9 *element, int vertex, float *out,
                                        unsigned count) const {
    // Decoding fills four floats, so it works on a local array and the caller's may be as short as
    // count. The defaults are also what a stream without data reads as.
    float v[4] = {0, 0, 0, 1};
    if (const uint8_t *p = address(element, vertex)) decodeVertexElement(element->Type, p, v);
    std::copy_n(v, std::min(count, 4u), out);
}

void VertexElementAccessor::WriteElement(const D3DVERTEXELEMENT9 *element, int vertex, const float *values,
                                         unsigned count) {
    uint8_t *p = address(element, vertex);
    if (!p) return;
    // Components beyond count are overwritten with these defaults, not kept: writing three values
    // to a four-float element sets its fourth to 1.
    float v[4] = {0, 0, 0, 1};
    std::copy_n(values, std::min(count, 4u), v);
    encodeVertexElement(element->Type, v, p);
}
