// The diagram-file form of a dialog binding table: the numeric fields of a
// record on the current line of the current file. A file format, so it
// lives with the model and needs no dialog.
#include "tnuser.h"

#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"

namespace {

template <typename T> T &fieldAt(void *record, const DlgFieldDesc &row) {
    return *reinterpret_cast<T *>(static_cast<char *>(record) + row.offset);
}
template <typename T> const T &fieldAt(const void *record, const DlgFieldDesc &row) {
    return *reinterpret_cast<const T *>(static_cast<const char *>(record) + row.offset);
}

} // namespace

extern "C" {

void writeDlgFields(const DlgFieldDesc *table, const void *record) {
    if (!table) return;
    for (const DlgFieldDesc *row = table; row->kind != 0; ++row) {
        if (row != table) filePrint(",");
        switch (row->kind) {
        case DLG_FIELD_DOUBLE:
            filePrint("%g", fieldAt<double>(record, *row));
            break;
        case DLG_FIELD_UINT:
            filePrint("%d", fieldAt<int32_t>(record, *row));
            break;
        case DLG_FIELD_CHECK:
            filePrint("%d", int(fieldAt<int8_t>(record, *row)));
            break;
        default:
            return;
        }
    }
}

void readDlgFields(const DlgFieldDesc *table, void *record) {
    if (!table) return;
    for (const DlgFieldDesc *row = table; row->kind != 0; ++row) {
        if (row != table && getLastC() == '\n') return;
        switch (row->kind) {
        case DLG_FIELD_DOUBLE:
            fieldAt<double>(record, *row) = readDouble();
            getC();
            break;
        case DLG_FIELD_UINT:
            fieldAt<int32_t>(record, *row) = readInt();
            break;
        case DLG_FIELD_CHECK:
            fieldAt<uint8_t>(record, *row) = uint8_t(readInt() & 0xFF);
            break;
        default:
            return;
        }
    }
}

} // extern "C"
