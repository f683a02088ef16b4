#include "tarnis32/model/ole_item_data.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/kept_records.h"
#include "tarnis32/model/node.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

namespace {

std::unordered_map<const Node *, OleItemData> &items() {
    static std::unordered_map<const Node *, OleItemData> table;
    return table;
}

bool writingCopies = false;

int32_t int32At(const uint8_t *p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

void putInt32(uint8_t *p, int32_t value) {
    auto v = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A size or extent no screen or page reaches: the bytes are no table.
bool plausibleSize(int32_t v) {
    return v >= 0 && v < (1 << 24);
}

// A line that begins a record of the diagram rather than the item's data:
// blocks, tab attributes, connections, member lists and the end record.
bool beginsDiagramRecord(int c) {
    return c > 0 && std::strchr("NfIGc", c) != nullptr;
}

int peekRaw(FileSlot *slot) {
    int c = fgetRawC(slot);
    fungetC(c, slot);
    return c;
}

std::string restOfLine() {
    std::string text;
    for (int c = getC(); c != -1 && c != '\n'; c = getC())
        if (c != '\r') text += char(c);
    return text;
}

} // namespace

bool decodeOleItemTable(const uint8_t *data, size_t size, OleItemTable &out) {
    if (!data || size < kOleItemTableSize) return false;
    uint16_t marker = uint16_t(data[0] | data[1] << 8);
    const uint8_t *p = data + 2;
    int32_t *fields[] = {&out.x,
                         &out.y,
                         &out.iconCx,
                         &out.iconCy,
                         &out.iconExtentCx,
                         &out.iconExtentCy,
                         &out.contentCx,
                         &out.contentCy,
                         &out.contentExtentCx,
                         &out.contentExtentCy,
                         &out.blockId};
    for (int32_t *field : fields) {
        *field = int32At(p);
        p += 4;
    }
    if (marker != kOleItemMarker) return false;
    for (int32_t v : {out.iconCx, out.iconCy, out.iconExtentCx, out.iconExtentCy, out.contentCx,
                      out.contentCy, out.contentExtentCx, out.contentExtentCy})
        if (!plausibleSize(v)) return false;
    return out.blockId >= -1;
}

void encodeOleItemTable(const OleItemTable &table, uint8_t *data) {
    data[0] = uint8_t(kOleItemMarker & 0xff);
    data[1] = uint8_t(kOleItemMarker >> 8);
    uint8_t *p = data + 2;
    for (int32_t v : {table.x, table.y, table.iconCx, table.iconCy, table.iconExtentCx,
                      table.iconExtentCy, table.contentCx, table.contentCy, table.contentExtentCx,
                      table.contentExtentCy, table.blockId}) {
        putInt32(p, v);
        p += 4;
    }
}

const OleItemData *oleItemData(const Node *block) {
    auto it = items().find(block);
    return it == items().end() ? nullptr : &it->second;
}

void setOleItemData(const Node *block, OleItemData data) {
    if (block) items()[block] = std::move(data);
}

void forgetOleItemData(const Node *block) {
    items().erase(block);
}

void copyOleItemData(const Node *copy, const Node *block) {
    if (const OleItemData *item = oleItemData(block); item && copy) items()[copy] = *item;
}

bool oleItemNumber(const OleItemData &item, uint32_t *number) {
    const std::vector<uint8_t> &b = item.bytes;
    size_t end = item.hasTable ? b.size() - kOleItemTableSize : b.size();
    if (end < 2) return false;
    // The archive's class tag: a new class (0xFFFF, schema, name length,
    // name), a big class index (0x7FFF and four bytes) or a class index
    // with the high bit set.
    size_t at = 0;
    unsigned tag = b[0] | b[1] << 8;
    if (tag == 0xFFFF) {
        if (end < 6) return false;
        at = 6 + size_t(b[4] | b[5] << 8);
    } else if (tag == 0x7FFF) {
        at = 6;
    } else if (tag & 0x8000) {
        at = 2;
    } else {
        return false;
    }
    // A type word, then the item number.
    if (at + 8 > end) return false;
    *number = uint32_t(int32At(&b[at + 4]));
    return true;
}

void readOleItemRecord(Node *block) {
    OleItemData item;
    item.header = restOfLine();
    FileSlot *slot = getFileSlot(0);
    std::vector<uint8_t> &bytes = item.bytes;
    bool binary = false;
    for (;;) {
        int c = fgetRawC(slot);
        if (c == -1) {
            // Data running into the end of the input were cut short: no
            // item, said once, rather than a damaged item written back on
            // the next save.
            readerMessage(MB_OK | MB_ICONEXCLAMATION,
                          "the embedded object's data end with the file; the OLEobject block is "
                          "read without its object");
            return;
        }
        bytes.push_back(uint8_t(c));
        if (c == 0) binary = true;
        size_t n = bytes.size();
        OleItemTable table;
        if (n >= kOleItemTableSize &&
            decodeOleItemTable(&bytes[n - kOleItemTableSize], kOleItemTableSize, table)) {
            int next = peekRaw(slot);
            if (next == -1 || next == '\r' || next == '\n' || beginsDiagramRecord(next)) {
                while (next == '\r' || next == '\n') {
                    item.lineEnd += char(fgetRawC(slot));
                    if (next == '\n') break;
                    next = peekRaw(slot);
                }
                item.hasTable = true;
                // Items above or left of the canvas come back onto it.
                table.x = std::max(table.x, 0);
                table.y = std::max(table.y, 0);
                item.table = table;
                break;
            }
        }
        // Data in lines of text end where a line begins a diagram record;
        // they carry no table (a table always holds a zero byte).
        if (!binary && c == '\n' && beginsDiagramRecord(peekRaw(slot))) {
            readerMessage(MB_OK | MB_ICONEXCLAMATION,
                          "the embedded object's data hold no item table; they are kept as read");
            break;
        }
    }
    bool sized = item.hasTable;
    setOleItemData(block, std::move(item));
    // The block takes the item's size.
    if (sized) updateNodeSize(block);
}

void writeOleItemRecord(const Node *block) {
    const OleItemData *item = oleItemData(block);
    if (!item) return;
    putString(("Oi" + item->header).c_str());
    putC('\n');
    std::vector<uint8_t> bytes = item->bytes;
    if (item->hasTable && bytes.size() >= kOleItemTableSize) {
        OleItemTable table = item->table;
        table.blockId = writingCopies ? 1 : int32_t(block->id);
        encodeOleItemTable(table, &bytes[bytes.size() - kOleItemTableSize]);
    }
    FileSlot *slot = getFileSlot(0);
    for (uint8_t b : bytes)
        fputC(b, slot);
    putString(item->lineEnd.c_str());
}

void setWritingOleCopies(int on) {
    writingCopies = on != 0;
}

int oleBlockHasItem(const Node *block) {
    return oleItemData(block) ? 1 : 0;
}

std::string oleObjectTypeName(const Node *block) {
    if (const OleItemData *item = oleItemData(block)) {
        std::string text = item->header;
        text.append(item->bytes.begin(), item->bytes.end());
        for (char &c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (text.find("mathcad") != std::string::npos) return "Mathcad Document";
    }
    return "OLE Object";
}
