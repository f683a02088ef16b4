// Reads arbitrary bytes as a text data table, in column and in table mode:
// whatever the file holds, nothing is stored beyond what was sized.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/text_data_file.h"
#include "tnuser.h"

#include <cstring>
#include <string>

namespace {

class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned) override { return IDOK; }
};

SilentServices services;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        setAppServices(&services);
        AppOptions &= ~uint32_t(AO_QUIET);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // The first byte picks the settings and the rest is the file's text. For example 0x47 gives
    // output mode 3, commas, start row 1, start column 0 and kind 56, with non-numeric data not
    // ignored.
    uint8_t mode = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    char name[64] = "fuzz.txt";
    DataBlockRecord record{};
    record.pointCount = 1024;
    record.outputMode = (mode & 1) ? 3 : 1;
    record.optionsB = (mode & 2) ? DBB_COMMA : 0;
    record.startRow = (mode >> 2) & 3;
    record.startColumn = (mode >> 4) & 3;
    Node node{};
    node.kind = (mode & 0x40) ? 56 : 7;
    // The node only points at the local name and record, so it must not be used after this call
    // returns.
    node.name = name;
    node.typeRecord = &record;
    setIgnoreNonNumericData(mode & 0x80);
    FileSlot *slot = ffileOpen(text.c_str(), -2, getFileSlot(1));
    if (!slot) return 0;
    readTextDataFile(slot, &node);
    ffileClose(slot);
    releaseFileSlot(slot);
    // Samples must fit both the storage their column claims and the record's point count as it
    // stands after the read.
    for (const DataColumn &column : record.columns)
        if (column.samples.count > column.samples.capacity || int(column.samples.count) > record.pointCount)
            __builtin_trap();
    if (record.table) {
        const MATRIX *t = record.table;
        // A zero cols or dim3 counts as one: 5 rows with both zero make 5 elements, which need the
        // MATRIX header plus 40 bytes.
        long elements = long(t->rows) * (t->cols ? t->cols : 1) * (t->dim3 ? t->dim3 : 1);
        if (elements > DATA_POINT_LIMIT || size_t(gsize(record.table)) < sizeof(MATRIX) + sizeof(double) * size_t(elements))
            __builtin_trap();
    }
    // The record itself is on the stack; this call is for what the read attached to it, so it has
    // to follow the checks above.
    freeDataBlockRecord(&record);
    return 0;
}
