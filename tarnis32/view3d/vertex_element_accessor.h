// Reads and writes one element of a vertex in vertex buffers laid out by a
// vertex declaration, converting between the element's type and four
// floats.
#pragma once

#include <cstdint>

// One entry of a vertex declaration; the list ends with kDeclEnd.
struct D3DVERTEXELEMENT9 {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};

enum DeclType : uint8_t {
    kDeclFloat1 = 0,
    kDeclFloat2,
    kDeclFloat3,
    kDeclFloat4,
    kDeclColor,
    kDeclUByte4,
    kDeclShort2,
    kDeclShort4,
    kDeclUByte4N,
    kDeclShort2N,
    kDeclShort4N,
    kDeclUShort2N,
    kDeclUShort4N,
    kDeclUDec3,
    kDeclDec3N,
    kDeclFloat16_2,
    kDeclFloat16_4,
    kDeclUnused,
};

constexpr D3DVERTEXELEMENT9 kDeclEnd{0xFF, 0, kDeclUnused, 0, 0, 0};
constexpr int kMaxVertexStreams = 16;

// Bytes an element of the type takes (0 for an unknown type).
unsigned declTypeSize(uint8_t type);
// The bytes one vertex takes in the stream: the end of its last element.
unsigned declVertexSize(const D3DVERTEXELEMENT9 *declaration, unsigned stream);

class VertexElementAccessor {
public:
    VertexElementAccessor();
    // Binds a declaration ending with kDeclEnd (the accessor keeps the pointer).
    void SetDeclaration(const D3DVERTEXELEMENT9 *declaration);
    // A stride of 0 takes the declaration's vertex size for the stream.
    void SetStream(unsigned stream, void *data, unsigned stride);
    // Up to four floats of the element of a vertex; a null element reads
    // (0, 0, 0, 1).
    void ReadElement(const D3DVERTEXELEMENT9 *element, int vertex, float *out, unsigned count) const;
    // Writes up to four values (the rest as 0, 0, 0, 1); a null element writes nothing.
    void WriteElement(const D3DVERTEXELEMENT9 *element, int vertex, const float *values, unsigned count);

    const D3DVERTEXELEMENT9 *declaration() const { return declaration_; }
    unsigned elementCount() const { return elementCount_; }

private:
    uint8_t *address(const D3DVERTEXELEMENT9 *element, int vertex) const;

    const D3DVERTEXELEMENT9 *declaration_ = nullptr;
    unsigned elementCount_ = 0;
    uint8_t *data_[kMaxVertexStreams] = {};
    unsigned stride_[kMaxVertexStreams];
};

// The element's four floats from its bytes, and back.
void decodeVertexElement(uint8_t type, const uint8_t *bytes, float out[4]);
void encodeVertexElement(uint8_t type, const float values[4], uint8_t *bytes);
