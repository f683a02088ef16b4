/*
 * Wraps the dlopen family behind opaque handles and finds the running program's directory through
 * /proc. Failed opens report a code and a text, while failed look-ups return null or an empty
 * string.
 */
#include "platform/core/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

void *openDynamicLibrary(const char *path, LibraryError *error, std::string *text) {
    // Fills whichever outputs the caller gave and returns null, so each failure is a single
    // return.
    auto fail = [&](LibraryError code, const char *why) -> void * {
        if (error) *error = code;
        if (text) *text = why ? why : "";
        return nullptr;
    };
    if (!path || !*path) return fail(LibraryError::NotFound, "No file name");
    std::error_code ec;
    // The error_code overload keeps a file system error from throwing; it counts as no such file.
    if (!std::filesystem::is_regular_file(path, ec))
        return fail(LibraryError::NotFound, "No such file");
    dlerror();
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(LibraryError::BadLibrary, dlerror());
    if (error) *error = LibraryError::None;
    if (text) text->clear();
    return handle;
}

void *findDynamicSymbol(void *handle, const char *name) {
    if (!handle || !name) return nullptr;
    dlerror();
    void *address = dlsym(handle, name);
    dlerror(); // a failed look-up leaves nothing behind
    return address;
}

int closeDynamicLibrary(void *handle) {
    return handle ? dlclose(handle) : 0;
}

std::string getDynamicLibraryPath(void *handle) {
    if (!handle) return {};
    struct link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
}

std::string getProgramDirectory() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = 0;
    return std::filesystem::path(buffer).parent_path().string();
}
