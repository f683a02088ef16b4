/*
 * Runs an external fitting program on a data file, waits for it and reports where its result is
 * expected. Both the program and the result path come from the ini file, with built-in fallbacks.
 * A program that cannot be started leads to a message box and the result 2, and resultPath is then
 * left unset.
 */
#include "tarnis32/dialogs/dynamic_model_fit.h"

#include "platform/core/process.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/settings_file.h"
#include "tnuser.h"

#include <cstdio>

namespace {

constexpr int kIniValueSize = 513;

std::string iniOr(const char *key, const char *fallback) {
    char value[kIniValueSize] = {};
    return readIniString(key, value, sizeof value) ? std::string(value) : std::string(fallback);
}

} // namespace

int runModelFittingProgram(const std::string &dataFile, std::string *resultPath) {
    std::string program = iniOr("FITWRIGHT_PATH", "\\tarnis40\\fitwrt.exe");
    // An argument vector: a data path with blanks stays one argument.
    if (runProgramAndWait(program, {program, dataFile}, "") < 0) {
        // An ini value has at most 512 characters, so the extra 200 leave room for the fixed text
        // around the path.
        char message[kIniValueSize + 200];
        std::snprintf(message, sizeof message,
                      "The model-fitting program '%s' could not be started.\n"
                      "Set FITWRIGHT_PATH in tarnis.ini to your fitting program.",
                      program.c_str());
        appServices().messageBox(message, "Dynamic Model Wizard", MB_OK | MB_ICONEXCLAMATION);
        return 2;
    }
    if (resultPath) *resultPath = iniOr("FITWRIGHT_RESULT_FILE", "\\tarnis40\\fitwrt.m");
    return 1;
}
