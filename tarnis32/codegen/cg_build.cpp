// Building generated code through the scripts beside the run-time library.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/codegen.h"

#include "platform/core/process.h"

#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#ifndef TN_CGEN_DIR
#define TN_CGEN_DIR ""
#endif

// The environment variable wins without a look for cgen.h; the directory beside the program counts
// only if it holds that header; TN_CGEN_DIR, possibly empty, is the last resort.
std::string codeGenRuntimeDir() {
    // Installed beside the program; the build tree's copy otherwise.
    if (const char *dir = std::getenv("TARNIS_CGEN_DIR"); dir && *dir) return dir;
    char self[4096];
    // readlink writes no terminating zero, so one byte is kept for it; on failure n is -1 and the
    // lookup falls through.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        std::filesystem::path beside = std::filesystem::path(self).parent_path() / "cgen";
        // With an error code, exists returns false on a file system error instead of throwing.
        std::error_code error;
        if (std::filesystem::exists(beside / "cgen.h", error)) return beside.string();
    }
    return TN_CGEN_DIR;
}

int runBuildScript(const char *script, const std::string &dir, const std::string &baseName,
                   int heapSize, int stackSize, const std::string &options, std::string *output) {
    std::string path = (std::filesystem::path(codeGenRuntimeDir()) / script).string();
    // The script's path leads the list; options stays one element, even when it is empty or
    // contains blanks.
    std::vector<std::string> args = {path, baseName, std::to_string(heapSize),
                                     std::to_string(stackSize), options};
    return runProgramAndWait(path, args, dir, output);
}

bool cgRuntimeProvides(const char *name) {
    if (!name || !*name) return false;
    // The C library's functions that blocks are written as.
    static const std::set<std::string> libm = {"sin",  "cos",  "tan",   "asin", "acos", "atan",
                                               "atan2", "sinh", "cosh", "tanh", "exp",  "log",
                                               "log10", "sqrt", "fabs", "pow",  "floor", "ceil",
                                               "fmod",  "abs",  "labs"};
    if (libm.count(name)) return true;
    // Every function and macro the run-time headers declare.
    static std::string dir;
    static std::set<std::string> declared;
    std::string now = codeGenRuntimeDir();
    // The headers are scanned again only when the directory changes between calls; edits within
    // the same directory go unnoticed. An empty directory equals the initial value, so nothing is
    // scanned.
    if (now != dir) {
        dir = now;
        declared.clear();
        for (const char *header : {"cgen.h", "cgendll.h"}) {
            // A header that cannot be opened reads as empty text and adds no names.
            std::ifstream in(std::filesystem::path(dir) / header);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (size_t i = 0; i < text.size();) {
                // The cast matters: isalpha is undefined for negative char values.
                unsigned char c = static_cast<unsigned char>(text[i]);
                if (!(std::isalpha(c) || c == '_')) {
                    ++i;
                    continue;
                }
                size_t start = i;
                while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                    ++i;
                size_t k = i;
                while (k < text.size() && text[k] == ' ')
                    ++k;
                // A word counts when only blanks separate it from a parenthesis: in "double f (int
                // n)" f is recorded, double and int are not. This is a plain text scan, so words
                // in header comments can match too.
                if (k < text.size() && text[k] == '(') declared.insert(text.substr(start, i - start));
            }
        }
    }
    // Without the headers there is nothing to check against.
    return declared.empty() || declared.count(name) > 0;
}
