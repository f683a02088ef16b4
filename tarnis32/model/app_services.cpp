/*
 * Supplies the behaviour of a run with nobody at the screen and the switch between that and an
 * installed application. Callers reach the current implementation through one shared pointer,
 * which starts at the batch object. A message box writes its text to the log and standard error,
 * derives an answer from the type bits alone, and logs that answer after the question. Text sizes
 * come from counting characters and lines, then multiplying by the fixed character cell, so no
 * font is consulted.
 */
#include "tarnis32/model/app_services.h"

#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

uint32_t AppOptions = 0;
bool diagramModified = false;

namespace {
BatchAppServices batchServices;
AppServices *currentServices = &batchServices;
} // namespace

AppServices &appServices() { return *currentServices; }

// References obtained earlier from appServices() still point at the previous object, so its owner
// must install another, or null, before destroying it.
void setAppServices(AppServices *services) {
    currentServices = services ? services : &batchServices;
}

int unattendedAnswer(unsigned type) {
    // Bits 8 and 9 hold the default button counted from zero: MB_YESNOCANCEL with MB_DEFBUTTON2 is
    // 0x103, giving 1 and so IDNO.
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

namespace {
const char *buttonName(int id) {
    switch (id) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    default:
        return "?";
    }
}
} // namespace

void logUnattendedMessage(const char *text) {
    std::string line = text ? text : "";
    // The empty test comes first because back() on an empty string is undefined; null or empty
    // text logs a blank line.
    if (line.empty() || line.back() != '\n') line += '\n';
    logText(line.c_str());
}

int answerUnattended(unsigned type) {
    int answer = unattendedAnswer(type);
    // The log says which way a question went; a plain message has no choice.
    if ((type & 0xF) != MB_OK) {
        std::string line = std::string("(answered ") + buttonName(answer) + ")\n";
        logText(line.c_str());
    }
    return answer;
}

int BatchAppServices::messageBox(const char *text, const char *caption, unsigned type) {
    std::string line = text ? text : "";
    if (line.empty() || line.back() != '\n') line += '\n';
    logText(line.c_str());
    std::fprintf(stderr, "%s: %s", caption, line.c_str());
    return answerUnattended(type);
}

namespace {
// Characters of the longest line and the number of lines of a text.
void textCells(const char *text, int *columns, int *lines) {
    *columns = 0;
    *lines = 0;
    // Empty text has zero lines, so its height is 0, while calcNodeWidth still adds the margins.
    if (!text || !*text) return;
    int column = 0;
    *lines = 1;
    // A carriage return takes no column, and a final line feed opens another line: "abc\r\nde\n"
    // gives 3 columns and 3 lines.
    for (const char *c = text; *c; ++c) {
        if (*c == '\n') {
            ++*lines;
            column = 0;
        } else if (*c != '\r') {
            *columns = std::max(*columns, ++column);
        }
    }
}
} // namespace

// The text rule of the canvas: the text and a margin of one character on
// each side, and a tab column on each side that has tabs.
int BatchAppServices::calcNodeWidth(Node *node, const char *text) {
    int columns, lines;
    textCells(text, &columns, &lines);
    // With 8-unit characters, "Gain" on a block with inputs and outputs is (4 + 2) * 8 + 16 + 16 =
    // 80 wide.
    int width = (columns + 2) * charWidth();
    if (node->outputs.count > 0) width += 2 * charWidth();
    if (node->inputs.count > 0 || node->enableWart) width += 2 * charWidth();
    return width;
}

void BatchAppServices::measureNodeText(Node *, const char *text, RECT *extent) {
    int columns, lines;
    textCells(text, &columns, &lines);
    *extent = RECT{0, 0, columns * charWidth(), lines * lineHeight()};
}

int BatchAppServices::getTextHeight(Node *, const char *text) {
    int columns, lines;
    textCells(text, &columns, &lines);
    return lines * lineHeight();
}

// A picture is a packed bitmap: its information header's width and height.
int BatchAppServices::getScaledBitmapSize(Node *node, int slot, int *height) {
    *height = 0;
    if (!node->images || slot < 0 || slot >= node->imageCount) return 0;
    const void *picture = static_cast<const NodeImageSlot *>(node->images)[slot].picture;
    if (!picture) return 0;
    int32_t header[3];
    // Copying avoids any alignment demand on the picture data. The three values are header size,
    // width and height; a negative height marks rows stored top-down, hence the sign change.
    std::memcpy(header, picture, sizeof header);
    *height = header[2] < 0 ? -header[2] : header[2];
    return header[1];
}

const char *getProductName() { return "Tarnis"; }
const char *getVersionString() { return "7.0A4"; }
