/*
 * Ties the controls of the histogram dialog to byte offsets in HistogramRecord, then uses the same
 * rows to copy those fields between two records. Both work through a DlgFieldDesc array that ends
 * at a row of kind 0, so a table needs no separate length.
 */
#include "tarnis32/model/display_fields.h"

#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int KIND_HISTOGRAM_BLOCK = 6;

DlgFieldDesc row(int kind, int id, size_t offset, intptr_t extra = 0) {
    DlgFieldDesc d{};
    d.kind = int8_t(kind);
    d.controlId = id;
    d.offset = int32_t(offset);
    d.extra = extra;
    return d;
}

// Bytes a field takes in the record. A text field has no fixed size: its row carries the buffer's
// size in extra. An unknown kind, or a text without a size, gives 0, which makes
// copyDlgFieldValues skip the row.
size_t fieldSize(const DlgFieldDesc &d) {
    switch (d.kind) {
    case DLG_FIELD_DOUBLE: return sizeof(double);
    case DLG_FIELD_UINT:
    case DLG_FIELD_COMBO: return sizeof(int32_t);
    case DLG_FIELD_CHECK: return 1;
    case DLG_FIELD_TEXT: return d.extra > 0 ? size_t(d.extra) : 0;
    default: return 0;
    }
}

} // namespace

const DlgFieldDesc *getHistogramSettings(const Node *block) {
    using R = HistogramRecord;
    // Built on the first call and shared by all histogram blocks, since the rows hold offsets and
    // no block's address. The empty last row has kind 0 and ends every walk.
    static const DlgFieldDesc table[] = {
        row(DLG_FIELD_DOUBLE, HISTOGRAM_MIN_BIN, offsetof(R, binLow)),
        row(DLG_FIELD_DOUBLE, HISTOGRAM_MAX_BIN, offsetof(R, binHigh)),
        row(DLG_FIELD_DOUBLE, HISTOGRAM_MAX_HEIGHT, offsetof(R, rangeHigh)),
        row(DLG_FIELD_UINT, HISTOGRAM_BIN_COUNT, offsetof(R, binCount)),
        row(DLG_FIELD_TEXT, HISTOGRAM_HORIZONTAL_LABEL, offsetof(R, horizontalLabel), sizeof(R::horizontalLabel)),
        row(DLG_FIELD_TEXT, HISTOGRAM_VERTICAL_LABEL, offsetof(R, verticalLabel), sizeof(R::verticalLabel)),
        row(DLG_FIELD_CHECK, HISTOGRAM_AUTOSCALE, offsetof(R, autoscale)),
        row(DLG_FIELD_CHECK, HISTOGRAM_OUT_OF_RANGE, offsetof(R, showOutOfRange)),
        DlgFieldDesc{},
    };
    return block && block->kind == KIND_HISTOGRAM_BLOCK ? table : nullptr;
}

// Both records must have the layout the table was made for, and must not overlap. Text buffers are
// copied whole, past their terminator too.
void copyDlgFieldValues(const DlgFieldDesc *table, void *to, const void *from) {
    if (!table || !to || !from) return;
    for (const DlgFieldDesc *d = table; d->kind != 0; ++d)
        if (size_t n = fieldSize(*d))
            std::memcpy(static_cast<char *>(to) + d->offset, static_cast<const char *>(from) + d->offset, n);
}
