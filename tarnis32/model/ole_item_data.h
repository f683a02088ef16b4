// What an OLE object block (kind 111) knows of its embedded item here,
// where no object server can run it: the item's data as read from its "Oi"
// record, byte for byte, with the table the item adds after the class
// library's own data (marker, geometry, block id), and the type name its
// placeholder shows.
#pragma once
#include "tnuser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The item's table, little-endian, 46 bytes at the end of its data.
constexpr size_t kOleItemTableSize = 46;
constexpr uint16_t kOleItemMarker = 0x5500;

struct OleItemTable {
    int32_t x = 10, y = 10;                     // top-left corner, diagram coordinates
    int32_t iconCx = 0, iconCy = 0;             // pixels
    int32_t iconExtentCx = 0, iconExtentCy = 0; // HIMETRIC
    int32_t contentCx = 0, contentCy = 0;       // pixels
    int32_t contentExtentCx = 0, contentExtentCy = 0;
    int32_t blockId = -1; // -1 when the item belongs to none
};

struct OleItemData {
    std::string header;         // the rest of the "Oi" line after "Oi"
    std::vector<uint8_t> bytes; // the data after that line, as read
    bool hasTable = false;      // the last 46 bytes are the table below
    OleItemTable table;
    std::string lineEnd; // a line end read after the table, written back with it
};

// Decodes the table at data[0..45]; false when the marker is not 0x5500 or
// a size or extent is negative (fields are read either way).
bool decodeOleItemTable(const uint8_t *data, size_t size, OleItemTable &out);
void encodeOleItemTable(const OleItemTable &table, uint8_t *data);

// The block's item, or null when it has none.
const OleItemData *oleItemData(const Node *block);
void setOleItemData(const Node *block, OleItemData data);
void forgetOleItemData(const Node *block);
void copyOleItemData(const Node *copy, const Node *block);

// The item number the class library stores first in its part of the data
// (after the object's class tag): it names the item's storage, "Embedding
// <n>", in the diagram's compound file. false when the data do not begin
// with a class tag or are too short.
bool oleItemNumber(const OleItemData &item, uint32_t *number);

// Reads the item record of slot 0 after its "Oi" (the rest of the line, then
// the item's bytes up to the next record of the diagram) into the block.
void readOleItemRecord(Node *block);
// Writes the block's item record: its bytes as read, the table's block id
// set to the block's id (1 while copies are written) and its position
// kept non-negative.
void writeOleItemRecord(const Node *block);
// Set while a copy for the clipboard is written.
void setWritingOleCopies(int on);

// 1 when the block carries an embedded item's data.
int oleBlockHasItem(const Node *block);
// "Mathcad Document" when the item's data name Mathcad, else "OLE Object".
std::string oleObjectTypeName(const Node *block);
