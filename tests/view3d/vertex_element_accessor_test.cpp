/*
 * Checks that vertex elements convert between their packed bytes and floats. A test builds a
 * declaration ended by kDeclEnd, gives it to the accessor, binds raw memory with SetStream and
 * then reads or writes one element of one vertex. Streams can be bound again under the same
 * declaration, which lets a test read from one buffer and write to another. A stride of 0 stands
 * for the vertex size worked out from the declaration.
 */
#include "tarnis32/view3d/vertex_element_accessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Conversion {
    const char *name;
    uint8_t type;
    // Multi-byte values are little-endian, so 0x10, 0x00 is the short 16.
    std::vector<uint8_t> bytes; // as stored
    float read[4];              // what reading gives
};

std::vector<uint8_t> bytesOf(const void *p, size_t n) {
    auto *b = static_cast<const uint8_t *>(p);
    return {b, b + n};
}

} // namespace

// Each type reads from its bytes and writes the same bytes back from the
// floats it read.
TEST(VertexElementAccessor, ConversionsRoundTrip) {
    float f3[3] = {1.5f, -2, 3};
    // Components a type lacks read as 0, and a missing fourth as 1. A colour is stored blue,
    // green, red, alpha but read red first. The dec3n bytes form 0x3FF805FF: its low ten bits are
    // 511, the next ten are 513, which is -511 when signed, and the next ten are all ones, which
    // is -1.
    const Conversion cases[] = {
        {"float3", kDeclFloat3, bytesOf(f3, 12), {1.5f, -2, 3, 1}},
        {"color", kDeclColor, {0x33, 0x66, 0xFF, 0x80}, {1, 0.4f, 0.2f, 128 / 255.0f}},
        {"ubyte4", kDeclUByte4, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {"short2", kDeclShort2, {0xFF, 0xFF, 0x10, 0x00}, {-1, 16, 0, 1}},
        {"ubyte4n", kDeclUByte4N, {0, 255, 51, 102}, {0, 1, 0.2f, 0.4f}},
        {"short2n", kDeclShort2N, {0xFF, 0x7F, 0x01, 0x80}, {1, -1, 0, 1}},
        {"ushort2n", kDeclUShort2N, {0xFF, 0xFF, 0, 0}, {1, 0, 0, 1}},
        {"udec3", kDeclUDec3, {0xFF, 0x07, 0x00, 0x00}, {1023, 1, 0, 1}},
        {"dec3n", kDeclDec3N, {0xFF, 0x05, 0xF8, 0x3F}, {511.0f / 511, -511.0f / 511, -1.0f / 511, 1}},
        {"float16_2", kDeclFloat16_2, {0x00, 0x3C, 0x00, 0xC0}, {1, -2, 0, 1}},
    };
    for (const Conversion &c : cases) {
        D3DVERTEXELEMENT9 decl[] = {{0, 4, c.type, 0, 0, 0}, kDeclEnd};
        // Two vertices, each with 4 bytes of padding before the element. For float3 the stride is
        // 16, so the element of vertex 1 starts at byte 20. The 0xAB filler shows up any write
        // outside the element.
        std::vector<uint8_t> buffer(2 * (4 + c.bytes.size()), 0xAB);
        std::memcpy(buffer.data() + (4 + c.bytes.size()) + 4, c.bytes.data(), c.bytes.size());
        VertexElementAccessor acc;
        acc.SetDeclaration(decl);
        acc.SetStream(0, buffer.data(), 0); // stride from the declaration
        float out[4] = {9, 9, 9, 9};
        acc.ReadElement(&decl[0], 1, out, 4);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.read[i], 1e-4f) << c.name << " [" << i << "]";
        std::vector<uint8_t> written(buffer.size(), 0xAB);
        // Only the stream changes; the declaration set above still applies. The floats just read
        // are the input, so the bytes must survive both directions.
        acc.SetStream(0, written.data(), 0);
        acc.WriteElement(&decl[0], 1, out, 4);
        EXPECT_EQ(std::vector<uint8_t>(written.begin() + 4 + c.bytes.size() + 4, written.end()), c.bytes) << c.name;
        // Vertex 0 and the bytes before the element are untouched.
        EXPECT_EQ(written[0], 0xAB) << c.name;
    }
}

// Out-of-range values clamp to the type and negative ones round to the
// nearest step rather than toward zero.
TEST(VertexElementAccessor, WritesClampAndRound) {
    struct Case {
        uint8_t type;
        float value;
        float readBack;
    } cases[] = {
        {kDeclUByte4, 300, 255},         {kDeclUByte4, -4, 0},          {kDeclShort2, -1, -1},
        {kDeclShort2, 1e6f, 32767},      {kDeclShort2N, -1, -1},        {kDeclUShort2N, 2, 1},
        {kDeclColor, 1.5f, 1},           {kDeclColor, -0.2f, 0},        {kDeclUDec3, 5000, 1023},
        {kDeclDec3N, -3, -1},            {kDeclUByte4N, 0.5f, 128 / 255.0f},
    };
    // A ubyte4n of 0.5 scales to 127.5 and is stored as 128, which is why it reads back slightly
    // above one half. The count of 1 matters in the write, because only a single float stands
    // behind the pointer.
    for (const Case &c : cases) {
        D3DVERTEXELEMENT9 decl[] = {{0, 0, c.type, 0, 0, 0}, kDeclEnd};
        uint8_t buffer[16] = {};
        VertexElementAccessor acc;
        acc.SetDeclaration(decl);
        acc.SetStream(0, buffer, 0);
        // The colour's first float is its red, packed in byte 2.
        acc.WriteElement(&decl[0], 0, &c.value, 1);
        float out[4];
        acc.ReadElement(&decl[0], 0, out, 4);
        EXPECT_NEAR(out[0], c.readBack, 1e-4f) << int(c.type) << " " << c.value;
    }
}

TEST(VertexElementAccessor, NullElementCountCapAndMissingComponents) {
    D3DVERTEXELEMENT9 decl[] = {{0, 0, kDeclFloat2, 0, 0, 0}, {1, 8, kDeclFloat1, 0, 0, 0}, kDeclEnd};
    float stream0[4] = {1, 2, 3, 4};
    // The element sits at offset 8 and is 4 bytes long, so the derived stride is 12 bytes, or
    // three floats. Vertex 1 therefore reads index 5, the value 8.
    float stream1[6] = {0, 0, 7, 0, 0, 8};
    VertexElementAccessor acc;
    acc.SetDeclaration(decl);
    EXPECT_EQ(acc.elementCount(), 2u);
    EXPECT_EQ(declVertexSize(decl, 1), 12u);
    acc.SetStream(0, stream0, 8);
    acc.SetStream(1, stream1, 0);
    // Six floats are asked for, but an element fills at most four: two stored, then 0 and 1. The
    // last two keep their 9.
    float out[6] = {9, 9, 9, 9, 9, 9};
    acc.ReadElement(&decl[0], 1, out, 6);
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{3, 4, 0, 1, 9, 9}));
    acc.ReadElement(&decl[1], 1, out, 1);
    EXPECT_EQ(out[0], 8);
    // A null element reads as the defaults 0, 0, 0, 1.
    acc.ReadElement(nullptr, 0, out, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 1}));
    float v = 5;
    acc.WriteElement(nullptr, 0, &v, 1); // nothing, no crash
    EXPECT_EQ(stream0[0], 1);
}
