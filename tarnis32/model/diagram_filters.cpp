/*
 * Loads the filter libraries named in the program settings and lets them read foreign model files.
 * loadDiagramFilters asks each library for its file types, which addEntries cuts into a small
 * table. After installDiagramFilters has set the loader's hook, readByFilter announces a file to
 * the libraries, looks up its extension and calls the matching library's reader. The tables, the
 * status record and the main window are shared by these functions, so the window has to be set
 * before loading for the libraries to receive it.
 */
#include "tarnis32/model/diagram_filters.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/messages.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The first entryCount places are in use. Each fileType is a host heap copy that
// freeDiagramFilters releases.
FilterEntry entries[MAX_DIAGRAM_FILTERS];
int entryCount = 0;
// A library stands here once, however many file types it offers, so events reach it once and it is
// freed once.
void *modules[MAX_DIAGRAM_FILTERS];
int moduleCount = 0;
FilterStatus status;
TnWindow mainWindow = nullptr;

bool sameNoCase(const char *a, const char *b) {
    return equalsNoCase(a, b);
}

// Contains, without regard to ASCII case.
bool containsNoCase(const char *text, const char *part) {
    size_t n = std::strlen(part);
    // The view limits each comparison to n characters, and the length test keeps it from running
    // past the end of text.
    for (const char *c = text; *c; ++c)
        if (std::strlen(c) >= n && equalsNoCase(std::string_view(c, n), part)) return true;
    return false;
}

void addModule(void *module) {
    for (int i = 0; i < moduleCount; ++i)
        if (modules[i] == module) return;
    if (moduleCount < MAX_DIAGRAM_FILTERS) modules[moduleCount++] = module;
}

// Cuts "description|pattern|description|pattern|" into entries.
void addEntries(void *module, const char *text) {
    // "Model|*.mdl|Text|*.txt" becomes two entries: "Model|*.mdl" with extension mdl, and
    // "Text|*.txt" with extension txt.
    std::string all = text;
    size_t at = 0;
    while (entryCount < MAX_DIAGRAM_FILTERS && at < all.size()) {
        size_t bar1 = all.find('|', at);
        if (bar1 == std::string::npos) break;
        size_t bar2 = all.find('|', bar1 + 1);
        // The last pattern may lack its closing bar; it then runs to the end of the text.
        if (bar2 == std::string::npos) bar2 = all.size();
        std::string pair = all.substr(at, bar2 - at);
        std::string pattern = all.substr(bar1 + 1, bar2 - bar1 - 1);
        FilterEntry &entry = entries[entryCount++];
        entry.module = module;
        entry.fileType = gstrdup(pair.c_str());
        // A pattern without a dot keeps an empty extension. findFilterForFile passes over such an
        // entry, though isFilterExtension still searches its text.
        entry.ext[0] = 0;
        size_t dot = pattern.find('.');
        if (dot != std::string::npos)
            std::snprintf(entry.ext, sizeof entry.ext, "%s", pattern.substr(dot + 1, 3).c_str());
        at = bar2 + 1;
    }
}

// The hook of the diagram loader: -1 when no filter takes the file.
int readByFilter(const char *path) {
    // The event goes out before the lookup, so libraries can hear of a file that no entry matches.
    // Its answer is not used.
    sendFilterEvent(mainWindow, WM_TNX_FILTER_BEGIN, &status, path);
    const FilterEntry *entry = findFilterForFile(path);
    if (!entry) return -1;
    // Reduced to 0 or 1, so a negative answer from a library can't be mistaken for the -1 that
    // means no filter took the file.
    int result = readFileByFilter(path, entry) ? 1 : 0;
    // Scripts see how far an import got.
    if (AppOptions & AO_QUIET) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Blocks converted: %d, partially converted: %d, placeholders: %d\n",
                      int(status.converted), int(status.partiallyConverted), int(status.replaced));
        logText(line);
        std::fputs(line, stderr);
    }
    return result;
}

} // namespace

void setFilterMainWindow(TnWindow window) {
    mainWindow = window;
}

void loadDiagramFilters() {
    // The Simulink model filter built beside the program by default; a
    // default library that is not there is passed over without a word.
    const char *builtIn = "mdlport";
    // The \x01 default tells a missing setting from one that is present but empty. Missing means
    // the built-in name; empty loads no filter.
    std::string list = programProfile().getString("Tarnis", "diagramFilters32", "\x01");
    bool byDefault = list == "\x01";
    if (byDefault) list = builtIn;
    if (list.size() > 255) list.resize(255);
    size_t start = 0;
    // After the last name, start becomes size + 1, which ends the loop.
    while (!list.empty() && start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        // Tested before the library is loaded. A full table ends the whole run, and the filters
        // loaded so far stay in use.
        if (entryCount >= MAX_DIAGRAM_FILTERS) {
            winMsg("(%s) Too many diagram filters", name.c_str());
            return;
        }
        void *module = loadUserDll(name.c_str(), 0);
        if (!module) {
            if (!lastDllWasRefused() && !byDefault) winMsg("Missing %s filter dll", name.c_str());
            continue;
        }
        auto init = reinterpret_cast<filterInitFn>(findDllProc(module, "_filterInit"));
        // A library without this function can't name its file types, so it is released at once and
        // never enters the tables.
        if (!init) {
            freeUserDll(module);
            continue;
        }
        // Listed even when init returns null: such a library offers no file types but can still
        // receive events.
        addModule(module);
        if (const char *text = init(mainWindow)) addEntries(module, text);
    }
}

const FilterEntry *findFilterForFile(const char *path) {
    if (!path) return nullptr;
    const char *dot = std::strrchr(path, '.');
    const char *slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a directory, so "/a.b/model" has no extension.
    if (!dot || (slash && dot < slash)) return nullptr;
    // The table is in load order, so when two filters offer the same extension the one named
    // earlier in the settings wins.
    for (int i = 0; i < entryCount; ++i)
        if (entries[i].ext[0] && sameNoCase(entries[i].ext, dot + 1)) return &entries[i];
    return nullptr;
}

int isFilterExtension(const char *text) {
    if (!text) return 0;
    for (int i = 0; i < entryCount; ++i)
        if (entries[i].fileType && containsNoCase(entries[i].fileType, text)) return 1;
    return 0;
}

int sendFilterEvent(TnWindow window, int event, void *data, const char *path) {
    // Libraries are asked in load order, and one without the function is passed over.
    for (int i = 0; i < moduleCount; ++i)
        if (auto fn = reinterpret_cast<filterEventFn>(findDllProc(modules[i], "_filterEvent")))
            if (fn(window, event, data, path)) return 1;
    return 0;
}

int readFileByFilter(const char *path, const FilterEntry *entry) {
    auto read =
        entry ? reinterpret_cast<readFileFn>(findDllProc(entry->module, "_readFile")) : nullptr;
    if (!read) {
        mBox(MB_ICONWARNING, "No .mab filter installed");
        return 0;
    }
    return read(path);
}

FilterStatus *getFilterStatus() {
    // This is the shared record itself, the same one readByFilter passes with its event, so
    // changes through the pointer are seen there.
    return &status;
}

void setFilterLogFile(const char *path) {
    std::snprintf(status.logFile, sizeof status.logFile, "%s", path ? path : "");
}

int getFilterCount() {
    return entryCount;
}

const FilterEntry *getFilterEntry(int index) {
    return index >= 0 && index < entryCount ? &entries[index] : nullptr;
}

void freeDiagramFilters() {
    // Entries point into the libraries, so they are cleared before the libraries are freed. With
    // both counts back at zero, the filters can be loaded again.
    for (int i = 0; i < entryCount; ++i) {
        gfreeIfSet(entries[i].fileType);
        entries[i] = FilterEntry{};
    }
    entryCount = 0;
    for (int i = 0; i < moduleCount; ++i) {
        freeUserDll(modules[i]);
        modules[i] = nullptr;
    }
    moduleCount = 0;
}

void installDiagramFilters() {
    diagramLoaderHooks().readByFilter = readByFilter;
}
