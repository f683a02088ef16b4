// Building generated code through the scripts beside the run-time library.
#include "tarnis32/codegen/codegen.h"

#include "platform/core/process.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#ifndef TN_CGEN_DIR
#define TN_CGEN_DIR ""
#endif

std::string codeGenRuntimeDir() {
    // Installed beside the program; the build tree's copy otherwise.
    if (const char *dir = std::getenv("TARNIS_CGEN_DIR"); dir && *dir) return dir;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        std::filesystem::path beside = std::filesystem::path(self).parent_path() / "cgen";
        std::error_code error;
        if (std::filesystem::exists(beside / "cgen.h", error)) return beside.string();
    }
    return TN_CGEN_DIR;
}

int runBuildScript(const char *script, const std::string &dir, const std::string &baseName,
                   int heapSize, int stackSize, const std::string &options, std::string *output) {
    std::string path = (std::filesystem::path(codeGenRuntimeDir()) / script).string();
    std::vector<std::string> args = {path, baseName, std::to_string(heapSize),
                                     std::to_string(stackSize), options};
    return runProgramAndWait(path, args, dir, output);
}
