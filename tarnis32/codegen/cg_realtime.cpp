// Real-time I/O blocks in generated code: a read or write call of the
// run-time library naming the channel's board and channel, with the
// calibration and board name the real-time library gives.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/codegen.h"

#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <cstdio>
#include <cstring>

namespace {

// The fields of the channel record the calls name. The stored record keeps
// the real-time library's layout: "Rc" gives the channel class and the
// channel, then the multiplexer sub-channel and the board; "Ra" begins with
// the channel type (the thermocouple type of a temperature channel); "Rf"
// is the second flag byte.
struct Channel {
    int kind = 0;
    int board = 0;
    int channel = 0;
    int mux = 0;
    int temperature = 0;
    int flags2 = 0;
    bool multiplexed = false;
};

Channel channelOf(Node *block) {
    Channel c;
    auto *r = static_cast<const RtChannelRecord *>(block->typeRecord);
    if (!r) return c;
    c.kind = r->channelClass;
    c.channel = r->channel;
    c.mux = r->muxSubchannel;
    c.board = r->board;
    c.temperature = r->channelType;
    c.flags2 = r->flags2;
    c.multiplexed = (r->flags & 0x04) != 0;
    return c;
}

const char *kindName(int kind) {
    switch (kind) {
    case -2:
        return "DigitalVal";
    case -1:
        return "FreqVal";
    case 1:
        return "TempVal";
    default:
        return "AnalogVal";
    }
}

} // namespace

// The real-time library's text for the block's channel: kind 1 the
// conversion arguments of an analog channel, kind 5 the board's name.
std::string rtInfo(int code, Node *block) {
    auto *r = static_cast<RtChannelRecord *>(block->typeRecord);
    if (!r) return "";
    int flags = 0;
    const char *text = ::rtInfo(code, r, &flags);
    return text ? text : "";
}

bool cgIsRealTimeBlock(Node *block) {
    const char *name = cgTypeName(block);
    return std::strcmp(name, "rt-DataIn") == 0 || std::strcmp(name, "rt-DataOut") == 0;
}

void emitRealTimeCall(Node *block) {
    CodeGenState &cg = cgContext();
    cg.rtUsed = true;
    bool input = std::strcmp(cgTypeName(block), "rt-DataIn") == 0;
    const char *operation = input ? "rtRead" : "rtWrite";
    Channel c = channelOf(block);
    char buffer[160];
    if (c.kind == 1)
        std::snprintf(buffer, sizeof buffer, " %sMux%s(%d,%d,%d,%d,%d", operation, "TempVal",
                      c.board, c.channel, c.mux, c.temperature, c.flags2);
    else if (c.multiplexed)
        std::snprintf(buffer, sizeof buffer, " %sMux%s(%d,%d,%d", operation, kindName(c.kind),
                      c.board, c.channel, c.mux);
    else
        std::snprintf(buffer, sizeof buffer, " %s%s(%d,%d", operation, kindName(c.kind), c.board,
                      c.channel);
    cg.out.put(buffer);
    cg.out.put(c.kind == 0 ? rtInfo(1, block) : std::string());
    if (input) {
        cg.out.put(")");
    } else {
        cg.out.put(",");
        for (uint32_t k = 1; k <= block->inputs.count; ++k) {
            if (k > 1) cg.out.put(", ");
            emitInputExpression(block, int(k));
        }
        cg.out.put(")");
    }
    cg.out.put("/* " + cgEscapeText(rtInfo(5, block).c_str(), CG_TEXT_COMMENT) + " */");
}
