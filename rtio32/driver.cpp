/*
 * Holds one back end and one shared command block for the process, and runs board commands through
 * them. A caller fills the block's parameters and calls sendCommand, which adds code and board,
 * lets the back end execute the block and leaves the answer in the same block. Results must
 * therefore be taken out before the next command reuses it. A nonzero status is turned into text
 * and reported on the way.
 */
#include "rtio32/driver.h"

#include <cstdio>
#include <iterator>

#include "tnuser.h"

namespace {

std::unique_ptr<RtBackend> &backendSlot() {
    static std::unique_ptr<RtBackend> backend;
    return backend;
}

// Indexed by command code, so the order is fixed and placeholders keep later names in place.
const char *const kCommandNames[] = {
    "Init",      "Set Scan",         "?",           "Read one analog", "Read All Analog",
    "Int Read",  "DMA READ",         "Stop Int and DMA", "Status",     "copy",
    "Init Counter", "Write Counter", "Read Counter", "?2",              "?3",
    "Write Analog", "Write All Analog", "Set Trig",  "?4",              "?5",
    "?6",        "Write Dig",        "Read Dig",    "Set Gain",        "GetBoardInfo",
    "Wait for EOSP", "Init Sample Per."};

const char *const kErrorTexts[] = {
    "OK",          "No Driver Init",       "Invalid Func #",   "Bad I/O port",
    "Bad Interrupt Level", "Bad DMA Level", "??",              "Channel out of range",
    "Bad recycle mode", "Data not ready",  "Bad frequency",    "Bad conversion count",
    "Bad counter mode", "Bad digital out channel", "Bad D->A channel", "Bad counter read",
    "Bad A->D start", "DMA Active",        "DMA wrap",         "??",
    "Bad A-D gain code"};

} // namespace

DriverCommandBlock &commandBlock() {
    static DriverCommandBlock block;
    return block;
}

RtBackend *rtBackend() { return backendSlot().get(); }

void setRtBackend(std::unique_ptr<RtBackend> backend) { backendSlot() = std::move(backend); }

bool driverAvailable() { return backendSlot() != nullptr; }

std::string commandName(int code) {
    if (code >= 0 && code < int(std::size(kCommandNames))) return kCommandNames[code];
    // Code 28 lies past the 27 table entries; code 27 has no name and gives "Command 27".
    if (code == RT_READ_ENCODER) return "Read Encoder";
    return "Command " + std::to_string(code);
}

std::string errorText(int status) {
    if (!driverAvailable()) return "Kestrel.sys has not been started";
    // The low byte is read as signed and its sign dropped: 0xF9 is -7 and gives entry 7, "Channel
    // out of range".
    int code = int(int8_t(status & 0xFF));
    if (code < 0) code = -code;
    if (code < int(std::size(kErrorTexts))) return kErrorTexts[code];
    char text[32];
    std::snprintf(text, sizeof text, "Code=%d", code);
    return text;
}

int sendCommand(int board, int code) {
    DriverCommandBlock &block = commandBlock();
    block.code = code;
    block.board = board;
    block.status = driverAvailable() ? rtBackend()->execute(block) : 1;
    if (block.status != 0)
        debMsg("RT command %s failed (board %d, error %s)", commandName(code).c_str(), board,
               errorText(block.status).c_str());
    return block.status;
}
