// Reads arbitrary bytes as a MAT file: every array read fits its matrix and
// the size limit.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/mat_file.h"
#include "tnuser.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned) override { return IDOK; }
};

SilentServices services;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Runs once, on the first input: the services, options and path then serve the whole process,
    // and the process id keeps parallel runs in one folder apart.
    static std::string path = [] {
        setAppServices(&services);
        AppOptions &= ~uint32_t(AO_QUIET);
        return "fuzz-" + std::to_string(getpid()) + ".mat";
    }();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    MATRIX *m = nullptr;
    if (openMatFile(path.c_str())) {
        // Each pass reuses m. A zero cols counts as one, so 3 rows and 0 cols make 3 * 1 * 8 = 24
        // bytes; long long keeps large sizes from wrapping in int.
        for (int i = 0; i < 8 && readMatFile(&m); ++i)
            if (m && (long long)m->rows * (m->cols ? m->cols : 1) * 8 > MAT_DATA_LIMIT) __builtin_trap();
    }
    closeMatFile();
    gfreeIfSet(m);
    std::remove(path.c_str());
    return 0;
}
