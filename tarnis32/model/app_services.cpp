#include "tarnis32/model/app_services.h"

#include "tarnis32/model/messages.h"

#include <cstdio>
#include <string>

uint32_t AppOptions = 0;
bool diagramModified = false;

namespace {
BatchAppServices batchServices;
AppServices *currentServices = &batchServices;
} // namespace

AppServices &appServices() { return *currentServices; }

void setAppServices(AppServices *services) {
    currentServices = services ? services : &batchServices;
}

int unattendedAnswer(unsigned type) {
    unsigned defaultButton = (type >> 8) & 0x3; // MB_DEFBUTTON2 / MB_DEFBUTTON3
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return defaultButton == 1 ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDIGNORE;
    case MB_YESNOCANCEL:
        return defaultButton == 1 ? IDNO : defaultButton == 2 ? IDCANCEL : IDYES;
    case MB_YESNO:
        return defaultButton == 1 ? IDNO : IDYES;
    case MB_RETRYCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

int BatchAppServices::messageBox(const char *text, const char *caption, unsigned type) {
    std::string line = text ? text : "";
    if (line.empty() || line.back() != '\n') line += '\n';
    logText(line.c_str());
    std::fprintf(stderr, "%s: %s", caption, line.c_str());
    return unattendedAnswer(type);
}

const char *getProductName() { return "Tarnis"; }
const char *getVersionString() { return "7.0A4"; }
