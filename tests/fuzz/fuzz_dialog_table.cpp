// Reads arbitrary bytes as a dialog table: whatever the file holds, every
// kept column has a header, a kind and one text and one number per row, the
// scan and the read agree on the rows, and the caption rule stays in bounds.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/dialog_table.h"
#include "tnuser.h"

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
    std::string text(reinterpret_cast<const char *>(data), size);
    DialogTableScan scan;
    scanDialogTable(text, "fuzz.txt", &scan);
    if (int(scan.kinds.size()) != scan.columns) __builtin_trap();
    DialogTable table;
    if (parseDialogTable(text, "fuzz.txt", &table)) {
        if (table.rows != scan.lines - 1 || table.columns() > scan.columns || table.columns() == 0)
            __builtin_trap();
        if (table.kinds.size() != table.headers.size() || table.texts.size() != table.headers.size() ||
            table.numbers.size() != table.headers.size())
            __builtin_trap();
        for (size_t c = 0; c < table.headers.size(); ++c)
            if (int(table.texts[c].size()) != table.rows || int(table.numbers[c].size()) != table.rows)
                __builtin_trap();
        for (int r = 0; r < table.rows; ++r)
            if (expandDialogTableCaption(text.c_str(), table.rowName(r).c_str()).size() > 4095) __builtin_trap();
    }
    return 0;
}
