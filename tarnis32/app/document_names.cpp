/*
 * Holds the current diagram's path, title and directory in fixed buffers and moves the process's
 * working directory along with them. The getters hand out the buffers themselves, so a pointer
 * kept by a caller shows whatever a later setter writes. The chdir functions report success as 1
 * and leave the working directory alone when the wanted directory is empty or cannot be entered.
 */
#include "tarnis32/app/document_names.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/text_helpers.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

char pathBuffer[DIAGRAM_NAME_SIZE] = "Diagram1";
char titleBuffer[DIAGRAM_NAME_SIZE] = "Diagram1";
char directoryBuffer[DIAGRAM_NAME_SIZE] = "";
char savedWorkingDir[DIAGRAM_NAME_SIZE] = "";
char workingDir[DIAGRAM_NAME_SIZE] = "";
char baseNameBuffer[DIAGRAM_NAME_SIZE] = "";

// Text beyond 255 characters is cut, and the buffer is always terminated. The string parameter
// lets callers pass a buffer's own text, because it is copied before the buffer is written.
void copyName(char *buffer, const std::string &text) {
    std::snprintf(buffer, DIAGRAM_NAME_SIZE, "%s", text.c_str());
}

bool changeDirectory(const char *directory) {
    if (!directory || !directory[0]) return false;
    std::error_code error;
    std::filesystem::current_path(mapOldPath(directory), error);
    return !error;
}

// Where the file name begins: after the last separator.
size_t fileNameStart(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

void setDiagramDir(const char *directory) {
    copyName(directoryBuffer, directory ? mapOldPath(directory) : std::string());
    if (directoryBuffer[0]) changeDirectory(directoryBuffer);
    // With the directory now current, the bare title is enough as a path.
    copyName(pathBuffer, titleBuffer);
}

const char *getDiagramDir() {
    return directoryBuffer;
}

void setDiagramPath(const char *path) {
    std::string mapped = path ? mapOldPath(path) : std::string();
    copyName(pathBuffer, mapped);
    // For "/work/pump.tnx" start is 6, giving directory "/work" and title "pump.tnx". For
    // "/pump.tnx" start is 1 and the directory is "/". A bare "pump.tnx" empties the directory
    // buffer and leaves the working directory as it was.
    size_t start = fileNameStart(mapped);
    // The root keeps its slash; other directories lose the trailing one.
    size_t length = start > 1 ? start - 1 : start;
    std::snprintf(directoryBuffer, DIAGRAM_NAME_SIZE, "%.*s", int(length), mapped.c_str());
    std::snprintf(titleBuffer, DIAGRAM_NAME_SIZE, "%s", mapped.c_str() + start);
    if (directoryBuffer[0]) changeDirectory(directoryBuffer);
}

const char *getDiagramPath() {
    return pathBuffer;
}

void setDiagramPathOnly(const char *path) {
    std::string mapped = path ? mapOldPath(path) : std::string();
    copyName(pathBuffer, mapped);
    copyName(titleBuffer, mapped.substr(fileNameStart(mapped)));
}

void setDiagramTitle(const char *title) {
    copyName(titleBuffer, title ? title : "");
}

const char *getDiagramTitle() {
    return titleBuffer;
}

// The directory buffer and the working directory stay as they are.
void resetDiagramNames() {
    copyName(pathBuffer, "Diagram1");
    copyName(titleBuffer, "Diagram1");
}

void getVariantOfBaseFile(char *out, const char *suffix) {
    if (!out) return;
    std::string path = pathBuffer;
    size_t dot = path.rfind('.');
    // In "/runs.v2/pump" the last dot is at 5 but the name starts at 9, so nothing is cut.
    if (dot != std::string::npos && dot >= fileNameStart(path)) path.resize(dot);
    if (suffix) path += suffix;
    copyName(out, path);
}

const char *getBaseName(const char *path) {
    std::string name = path ? mapOldPath(path) : std::string();
    name = name.substr(fileNameStart(name));
    // "pump.v2.tnx" gives "pump" here, while getVariantOfBaseFile would keep "pump.v2".
    if (size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    copyName(baseNameBuffer, name);
    return baseNameBuffer;
}

char *removeFileSuffix(char *name) {
    if (!name) return nullptr;
    char *dot = std::strchr(name, '.');
    if (dot) *dot = 0;
    return dot;
}

int chdirToDiagramDir() {
    return changeDirectory(directoryBuffer) ? 1 : 0;
}

int chdirToInstallDir() {
    // Kept for the life of the process, unlike codeGenDir below, which is read again on each call.
    static std::string installDir = programProfile().getString("Tarnis", "instdir");
    return changeDirectory(installDir.c_str()) ? 1 : 0;
}

int chdirToCodeGenDir() {
    std::string directory = programProfile().getString("Tarnis", "codeGenDir");
    return changeDirectory(directory.c_str()) ? 1 : 0;
}

// There is one slot, so a second save replaces the first. If the directory cannot be determined
// the slot becomes empty and chdirToSavedDir returns 0.
void saveWorkingDir() {
    std::error_code error;
    copyName(savedWorkingDir, std::filesystem::current_path(error).string());
}

int chdirToSavedDir() {
    return changeDirectory(savedWorkingDir) ? 1 : 0;
}

const char *getWorkingDir() {
    std::error_code error;
    copyName(workingDir, std::filesystem::current_path(error).string());
    return workingDir;
}

int askRetry(const char *verb, const char *fileName) {
    char text[600];
    std::snprintf(text, sizeof text, "Cannot %s `%s'. Try again?", verb ? verb : "",
                  fileName ? fileName : "");
    return appServices().messageBox(text, getProductName(), MB_YESNOCANCEL | MB_ICONQUESTION);
}
