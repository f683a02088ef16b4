// The exports of the real-time I/O library: channel set-up and exchange,
// the run's start, steps and end, and the code generator's texts.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/core/ini_profile.h"
#include "rtio32/boards.h"
#include "rtio32/driver.h"
#include "rtio32/rtio_state.h"
#include "rtio32/sim_board.h"
#include "rtio32/thermocouple.h"
#include "tnrtio.h"
#include "tnuser.h"

namespace {

// Digital and counter channels have their own switch cases; analog and thermocouple channels share
// the default branches, which is sound only after recordFault has refused other classes.
enum { CLASS_DIGITAL = -2, CLASS_COUNTER = -1, CLASS_ANALOG = 0, CLASS_THERMOCOUPLE = 1 };
constexpr int kThermocoupleTypes = 7;

// The settings last used for RT_INIT on a board. An entry with valid false makes initBoard send
// the command again.
struct InitCache {
    int32_t type = 0, settling = 0, base = 0;
    bool valid = false;
};

bool gLoaded = false;
bool gChannelsRegistered = false;
bool gSetOutputsToZero = false;
// Board whose sample clock paces the run, or -1 when none does; RTTimeStep waits only when it is
// set.
int gTimingBoard = -1;
int gMuxSettlingMillis = 4;
InitCache gCache[RT_BOARDS];
bool gReadFailed[RT_BOARDS]; // the step's Read All Analog of the board failed

bool isInput(const RtChannelRecord &r) { return (r.flags & 0x01) != 0; }

const char *titleOf(const RtChannelRecord &r) { return r.name && *r.name ? r.name : "rt-Data"; }

// Why a record cannot be used on its board, or null when it can.
const char *recordFault(const RtChannelRecord &r) {
    // Checked before anything else because the board number is used further down to look up the
    // board's record.
    if (r.board >= RT_BOARDS) return "board";
    if (r.channel < 0 || r.channel >= RT_CHANNELS) return "channel";
    if ((r.flags & 0x04) && r.muxSubchannel >= 16) return "multiplexer sub-channel";
    // Looked up from the type code, not taken from the record's descriptor pointer, so the check
    // follows the current type code.
    const BoardDescriptor &d = *findDescriptor(boardRecord(r.board).typeCode);
    switch (r.channelClass) {
    case CLASS_DIGITAL:
        return r.channel < 32 ? nullptr : "channel"; // a bit of the 32-bit digital word
    case CLASS_COUNTER:
        return r.channel < RT_KEPT_COUNTERS ? nullptr : "counter channel";
    case CLASS_ANALOG: {
        // The type is an index into the gain table when the kind has one, otherwise into its input
        // ranges. RTConfigChan makes the same choice when it picks a gain code.
        int types = isInput(r) ? (gainCount(d.gains) ? gainCount(d.gains) : rangeCount(d.inputRanges))
                               : rangeCount(d.outputRanges);
        return r.channelType >= 0 && r.channelType < types ? nullptr : "channel type";
    }
    case CLASS_THERMOCOUPLE:
        if (!isInput(r) || !rangeCount(d.inputRanges)) return "channel class";
        return r.channelType >= 0 && r.channelType < kThermocoupleTypes ? nullptr : "channel type";
    default:
        return "channel class";
    }
}

bool usable(const RtChannelRecord *r) { return r && !recordFault(*r); }

void initBoard(int n) {
    if (!driverAvailable()) return;
    BoardRecord &b = boardRecord(n);
    InitCache &cache = gCache[n];
    // Without a type code or base address the slot counts as empty. Clearing the cache ensures
    // that a board configured here later is initialised.
    if (!b.typeCode || !b.baseAddress) {
        cache = InitCache{};
        return;
    }
    // Done before the cache check, since initDriver resets the number to -1 and an unchanged board
    // must still be counted.
    if (n > highestBoard()) highestBoard() = n;
    // RTPreConfig comes here for each board before a run; with type, base address and settling
    // time unchanged, no second RT_INIT is sent.
    if (cache.valid && cache.type == b.typeCode && cache.base == b.baseAddress &&
        cache.settling == b.settlingMicros)
        return;
    cache = InitCache{b.typeCode, b.settlingMicros, b.baseAddress, true};
    // The bipolar bit follows the selected range: a low end of -5 sets it, 0 clears it. A kind
    // without input ranges keeps the bit as it was. This must precede the copy of boardFlags into
    // param[5].
    if (const RangeEntry *range = boardInputRange(b)) {
        if (range->low < 0)
            b.boardFlags |= BF_BIPOLAR_IN;
        else
            b.boardFlags &= ~uint32_t(BF_BIPOLAR_IN);
    }
    DriverCommandBlock &cb = commandBlock();
    cb.param[0] = b.baseAddress;
    cb.param[1] = b.optionWord;
    cb.param[2] = b.settlingMicros;
    cb.param[4] = b.typeCode;
    cb.param[5] = int32_t(b.boardFlags);
    sendCommand(n, RT_INIT);
}

void openBackend() {
    // A back end already in place is kept. Otherwise only the ini value "simulated", in any letter
    // case, installs one; with other values driverAvailable stays false and the callers give up.
    if (rtBackend()) return;
    std::string name = programProfile().getString(kRealTimeSection, "backend", "");
    if (!equalsNoCase(name, "simulated")) return;
    auto board = std::make_unique<SimulatedBoard>();
    board->readInputSettings(programProfile().getString(kRealTimeSection, "simulatedInputs", ""));
    setRtBackend(std::move(board));
}

uint8_t gainCodeOfBoardRange(const BoardRecord &b) {
    const RangeEntry *range = boardInputRange(b);
    return range ? range->gainCode : 0;
}

// One analog input read on its own, with the board's selected range.
bool singleRead(int n, int channel, double &volts) {
    // Bypasses the values stored by RTTimeStep and asks the board at once. On failure volts is
    // left untouched, so callers must test the answer.
    BoardRecord &b = boardRecord(n);
    const RangeEntry *range = boardInputRange(b);
    if (!range) return false;
    DriverCommandBlock &cb = commandBlock();
    cb.param[0] = channel;
    cb.param[1] = gainCodeOfBoardRange(b);
    if (sendCommand(n, RT_READ_ONE_ANALOG) != 0) return false;
    volts = rawToVolts(*b.descriptor, *range, gainFor(b, channel), cb.data[0]);
    return true;
}

bool multiplexedRead(int n, int channel, int subchannel, double &volts) {
    BoardRecord &b = boardRecord(n);
    // The sub-channel replaces the low four bits of the digital outputs: word 0xA5 with
    // sub-channel 3 becomes 0xA3. recordFault keeps sub-channels below 16, so the upper bits
    // survive. The stored digitalOutputWord is not changed.
    uint32_t word = uint32_t(subchannel) | (b.digitalOutputWord & ~0x0Fu);
    DriverCommandBlock &cb = commandBlock();
    cb.param[0] = int32_t(word & 0xFFFF);
    cb.param[1] = int32_t(word >> 16);
    if (sendCommand(n, RT_WRITE_DIG) != 0) return false;
    // The newly selected input needs time to settle before it is converted, so each multiplexed
    // read blocks its caller for at least this long.
    std::this_thread::sleep_for(std::chrono::milliseconds(gMuxSettlingMillis));
    return singleRead(n, channel, volts);
}

bool writeAnalog(int n, int channel, double x) {
    BoardRecord &b = boardRecord(n);
    const RangeEntry *range = outputRangeFor(b, channel);
    if (!range) return false;
    const BoardDescriptor &d = *b.descriptor;
    // Clamping comes first so that the raw value cannot leave the converter's scale. For a range
    // from -10 with span 20, an unsigned kind and a full scale of 4095, 5 V becomes 15 after the
    // shift, then 15 * 4095 / 20 = 3071.25, sent as 3071. Signed kinds skip the shift, and zero
    // volts stays raw 0.
    x = std::fmin(std::fmax(x, range->low), range->low + range->span);
    if (!(d.flags & BD_SIGNED)) x -= range->low;
    DriverCommandBlock &cb = commandBlock();
    cb.param[0] = channel;
    cb.param[1] = int32_t(std::trunc(x * outputFullScale(d) / range->span));
    return sendCommand(n, RT_WRITE_ANALOG) == 0;
}

// A number with up to 6 decimals, no trailing zeros, no zero before the point.
std::string codeNumber(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The fixed six decimals guarantee a point, which stops the removal of zeros: "100.000000"
    // becomes "100." and then "100". Further down, "0.5" becomes ".5" and "-0.25" becomes "-.25".
    if (s.back() == '.') s.pop_back();
    if (s == "-0" || s.empty()) return "0";
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    return s;
}

} // namespace

void initDriver() {
    readBoardConfig();
    for (int n = 0; n < RT_BOARDS; ++n) {
        BoardRecord &b = boardRecord(n);
        // Defaults fill only what the saved configuration left at zero, so they must come after
        // readBoardConfig. Base addresses are 16 apart: board 2 gets 768 + 32 = 800.
        if (!b.baseAddress) b.baseAddress = 768 + 16 * n;
        if (!b.settlingMicros) b.settlingMicros = 30;
    }
    // Must come before the initBoard loop, because initBoard returns at once without a back end.
    openBackend();
    highestBoard() = -1;
    for (int n = 0; n < RT_BOARDS; ++n) initBoard(n);
}

void ensureRtioLoaded() {
    if (gLoaded) return;
    gLoaded = true;
    // initDriver fills only zero fields and reads the saved text over the records, so it has to
    // start from reset boards.
    resetBoards();
    initDriver();
}

void reopenRtio() {
    setRtBackend(nullptr);
    // A new back end has seen no RT_INIT, so the cache must be emptied along with the old one. The
    // next ensureRtioLoaded call then resets the boards and reads the configuration again.
    for (InitCache &c : gCache) c = InitCache{};
    gLoaded = false;
    gChannelsRegistered = false;
    gTimingBoard = -1;
}

int timingBoard() { return gTimingBoard; }

extern "C" {

// Begins the sequence of a run: this call, RTConfigChan for each channel, RTStartUp, then
// RTTimeStep with getRTData and setRTData, and finally RTShutDown. It discards the channel set-up
// of the previous run.
int RTPreConfig(void) {
    ensureRtioLoaded();
    gSetOutputsToZero = programProfile().getInt(kRealTimeSection, "setOutputsToZero", 0) != 0;
    for (int n = 0; n < RT_BOARDS; ++n) {
        BoardRecord &b = boardRecord(n);
        b.runFlags &= uint8_t(~(RUN_DIGITAL_IN | RUN_DIGITAL_OUT));
        // Lowest above highest marks an empty scan window. The first input closes the gap: channel
        // 5 gives 5 to 5, and channel 0 gives 0 to 0 because the highest already stands at 0.
        b.lowestInput = RT_CHANNELS;
        b.highestInput = 0;
        // Starts at -1 since 0 is a valid output channel; RTShutDown skips boards that still have
        // -1.
        b.highestOutput = -1;
        gReadFailed[n] = false;
    }
    gChannelsRegistered = false;
    readBoardConfig();
    for (int n = 0; n < RT_BOARDS; ++n) initBoard(n);
    return 1;
}

int RTConfigChan(RtChannelRecord *r) {
    ensureRtioLoaded();
    if (!r) return 0;
    // Refreshed because the code below and the later reads and writes use this pointer for ranges
    // and flags, and the type code may have changed since it was set.
    if (r->board < RT_BOARDS)
        boardRecord(r->board).descriptor = findDescriptor(boardRecord(r->board).typeCode);
    if (!driverAvailable()) initDriver();
    if (!driverAvailable()) return 0;
    // Refused before the board's run state is touched, so a damaged record neither widens a scan
    // nor counts as a registered channel.
    if (const char *fault = recordFault(*r)) {
        debMsg("The real-time channel of block \"%s\" is damaged: %s out of range (board %d, "
               "channel %d, class %d, type %d)",
               titleOf(*r), fault, int(r->board), int(r->channel), int(r->channelClass),
               int(r->channelType));
        return 0;
    }
    if (r->spare == 0) r->spare = 12;
    gChannelsRegistered = true;
    BoardRecord &b = boardRecord(r->board);
    const BoardDescriptor &d = *b.descriptor;
    int c = r->channel;
    DriverCommandBlock &cb = commandBlock();
    switch (r->channelClass) {
    case CLASS_DIGITAL:
        // Only marks the direction as used. RTTimeStep exchanges the whole 32-bit word once per
        // board, however many bits are registered.
        b.runFlags |= isInput(*r) ? RUN_DIGITAL_IN : RUN_DIGITAL_OUT;
        break;
    case CLASS_COUNTER:
        if (!isInput(*r)) {
            b.counterValues[c] = 0;
            cb.param[0] = c;
            cb.param[1] = 65535;
            sendCommand(r->board, RT_WRITE_COUNTER);
        }
        break;
    default:
        if (isInput(*r)) {
            b.channelRange[c] = uint8_t(r->channelType);
            // The window spans all inputs of the board, so channels lying between them are scanned
            // too: inputs 2 and 6 make RTTimeStep read five values.
            if (c < b.lowestInput) b.lowestInput = int8_t(c);
            if (c > b.highestInput) b.highestInput = int8_t(c);
            // A gain table takes precedence over ranges per channel. Kinds with neither get no
            // command here; those with BD_BOARD_GAIN receive one gain for the whole board in
            // RTStartUp.
            if (gainCount(d.gains)) {
                cb.param[0] = c;
                cb.param[1] = d.gains[r->channelType].gainCode;
                cb.param[2] = r->board;
                sendCommand(r->board, RT_SET_GAIN);
            } else if (d.flags & BD_INPUT_PER_CHANNEL) {
                cb.param[0] = c;
                cb.param[1] = d.inputRanges[r->channelType].gainCode;
                cb.param[2] = r->board;
                sendCommand(r->board, RT_SET_GAIN);
            }
            if (r->channelClass == CLASS_THERMOCOUPLE && r->muxGain == 0) r->muxGain = 1;
        } else {
            b.channelOutputRange[c] = uint8_t(r->channelType);
            if (c > b.highestOutput) b.highestOutput = int8_t(c);
        }
        break;
    }
    return 1;
}

// The answer tells whether a board clock paces the run, not whether the scans were set up: they
// are sent even when 0 is returned for want of a clock.
int RTStartUp(const RtRunRecord *run) {
    ensureRtioLoaded();
    if (!gChannelsRegistered || !run) return 0;
    if (!driverAvailable()) initDriver();
    gTimingBoard = -1;
    DriverCommandBlock &cb = commandBlock();
    for (int n = 0; n <= highestBoard(); ++n) {
        BoardRecord &b = boardRecord(n);
        b.descriptor = findDescriptor(b.typeCode);
        const BoardDescriptor &d = *b.descriptor;
        // The first board with counters whose clock starts becomes the timing board. If its
        // command fails, the next such board is tried.
        if (gTimingBoard < 0 && d.counters && (run->flags & 0x01)) {
            // Clock ticks per step, passed as two 16-bit halves: 1,000,000 Hz and a step of 0.1
            // give 100000, sent as 34400 low and 1 high.
            int64_t period = int64_t(double(d.clockHz) * run->timeStep);
            cb.param[0] = int32_t(period & 0xFFFF);
            cb.param[1] = int32_t(period >> 16);
            // A clock that did not start cannot pace the run.
            if (sendCommand(n, RT_INIT_SAMPLE_PERIOD) == 0) gTimingBoard = n;
        }
        if (b.highestInput >= b.lowestInput) {
            cb.param[0] = b.lowestInput;
            cb.param[1] = b.highestInput;
            sendCommand(n, RT_SET_SCAN);
            if (d.flags & BD_BOARD_GAIN) {
                // Here -1 stands where RTConfigChan passes a channel number, as the gain applies
                // to the board as a whole.
                cb.param[0] = -1;
                cb.param[1] = gainCodeOfBoardRange(b);
                cb.param[2] = n;
                sendCommand(n, RT_SET_GAIN);
            }
        }
    }
    return gTimingBoard >= 0 ? 1 : 0;
}

// Digital outputs go out first, then inputs are read, and the wait for the sample period comes
// last. A failed command does not change the answer 1.
int RTTimeStep(void) {
    if (!driverAvailable() || !gChannelsRegistered) return 0;
    DriverCommandBlock &cb = commandBlock();
    int highest = highestBoard();
    for (int n = 0; n <= highest; ++n) {
        BoardRecord &b = boardRecord(n);
        if (!(b.runFlags & RUN_DIGITAL_OUT)) continue;
        cb.param[0] = int32_t(b.digitalOutputWord & 0xFFFF);
        cb.param[1] = int32_t(b.digitalOutputWord >> 16);
        sendCommand(n, RT_WRITE_DIG);
    }
    for (int n = 0; n <= highest; ++n) {
        BoardRecord &b = boardRecord(n);
        if (b.highestInput < b.lowestInput) continue;
        int count = b.highestInput - b.lowestInput + 1;
        cb.param[0] = count;
        cb.param[2] = 1;
        // On failure the old inputValues stay in place, and this mark keeps getRTData from passing
        // them off as new.
        gReadFailed[n] = sendCommand(n, RT_READ_ALL_ANALOG) != 0;
        if (gReadFailed[n]) continue;
        for (int j = 0; j < count; ++j) {
            // Data words count from the start of the scan: with a lowest input of 2, data[3]
            // belongs to channel 5.
            int c = b.lowestInput + j;
            if (const RangeEntry *range = inputRangeFor(b, c))
                b.inputValues[c] = float(rawToVolts(*b.descriptor, *range, gainFor(b, c), cb.data[j]));
        }
    }
    for (int n = 0; n <= highest; ++n) {
        BoardRecord &b = boardRecord(n);
        if (!(b.runFlags & RUN_DIGITAL_IN)) continue;
        // The word comes back as two 16-bit halves in the parameters; after a failure the previous
        // word remains.
        if (sendCommand(n, RT_READ_DIG) == 0)
            b.digitalInputWord = (uint32_t(cb.param[1]) << 16) | (uint32_t(cb.param[0]) & 0xFFFF);
    }
    if (gTimingBoard >= 0 && sendCommand(gTimingBoard, RT_WAIT_FOR_EOSP) == 0)
        boardRecord(gTimingBoard).counterValues[0] = uint16_t(cb.param[1] & 0xFFFF);
    return 1;
}

// Digital and plain analog values come from what RTTimeStep stored. Counters, multiplexed inputs
// and cold junctions send commands during this call and so reuse the shared block.
int getRTData(RtChannelRecord *r, double *value) {
    if (!value || !usable(r) || !driverAvailable()) return 0;
    BoardRecord &b = boardRecord(r->board);
    const BoardDescriptor &d = *b.descriptor;
    int c = r->channel;
    DriverCommandBlock &cb = commandBlock();
    switch (r->channelClass) {
    case CLASS_DIGITAL:
        *value = (b.digitalInputWord >> c) & 1u;
        return 1;
    case CLASS_COUNTER:
        if (d.flags & BD_ENCODERS) {
            cb.param[0] = c;
            if (sendCommand(r->board, RT_READ_ENCODER) != 0) return 0;
            // The encoder count is a signed 24-bit number: 0xFFFFFF is 16777215, and subtracting
            // 16777216 gives -1.
            int32_t count = cb.param[0] & 0xFFFFFF;
            if (count & 0x800000) count -= 0x1000000;
            *value = count;
            return 1;
        }
        cb.param[0] = c;
        cb.param[1] = 1;
        if (sendCommand(r->board, RT_READ_COUNTER) != 0) return 0;
        *value = double(uint32_t(cb.param[1]) & 0xFFFF);
        // The read left its count in param[1], so the parameters are set afresh. The counter is
        // initialised again after each reading; if that fails the answer is 0, although value has
        // already been stored.
        cb.param[0] = c;
        cb.param[1] = 0;
        cb.param[2] = 2;
        return sendCommand(r->board, RT_INIT_COUNTER) == 0 ? 1 : 0;
    default: {
        double v = 0;
        // A multiplexed value is read now and divided by the multiplexer's gain, with 0 counting
        // as 1. Other inputs use the last scan.
        if (r->flags & 0x04) {
            if (!multiplexedRead(r->board, c, r->muxSubchannel, v)) return 0;
            v /= r->muxGain ? r->muxGain : 1;
        } else {
            if (gReadFailed[r->board]) return 0;
            v = b.inputValues[c];
        }
        if (r->channelClass == CLASS_THERMOCOUPLE) {
            double cold = 0;
            // The cold junction is a second input on the same board, read on its own so that it
            // need not lie in the scan window. The remainder keeps its number below 48.
            if (!singleRead(r->board, b.cjcChannel[c] % RT_CHANNELS, cold)) return 0;
            v = linearizeThermocouple(float(v), float(cold), r->channelType);
        }
        *value = v;
        return 1;
    }
    }
}

int setRTData(RtChannelRecord *r, double x) {
    if (!usable(r) || !driverAvailable()) return 0;
    BoardRecord &b = boardRecord(r->board);
    int c = r->channel;
    switch (r->channelClass) {
    case CLASS_DIGITAL:
        // Changes only the stored word; the next RTTimeStep sends it. The shift is valid because
        // usable admits digital channels below 32 only.
        if (x != 0)
            b.digitalOutputWord |= 1u << c;
        else
            b.digitalOutputWord &= ~(1u << c);
        return 1;
    case CLASS_COUNTER: {
        double t = std::trunc(x);
        // Clamped before the conversion because a double outside the int range has no defined
        // result; NaN and infinities become 0.
        int n = std::isfinite(t) ? int(std::fmax(-2147483648.0, std::fmin(2147483647.0, t))) : 0;
        // Only the low 16 bits are compared, and an equal value sends nothing: 70000 is kept as
        // 4464, so a following 4464 is not written.
        if (uint16_t(n) == b.counterValues[c]) return 1;
        b.counterValues[c] = uint16_t(n);
        DriverCommandBlock &cb = commandBlock();
        cb.param[0] = c;
        cb.param[1] = n;
        return sendCommand(r->board, RT_WRITE_COUNTER) == 0 ? 1 : 0;
    }
    default:
        // Without this, fmax in writeAnalog would drop the NaN and put out the low end of the
        // range. Infinities need no such step, as clamping takes them to the ends.
        if (std::isnan(x)) x = 0;
        return writeAnalog(r->board, c, x) ? 1 : 0;
    }
}

int RTShutDown(void) {
    if (!driverAvailable()) return 0;
    if (gSetOutputsToZero) {
        for (int n = 0; n < RT_BOARDS; ++n) {
            BoardRecord &b = boardRecord(n);
            if (!b.typeCode || b.highestOutput < 0) continue;
            // Covers every channel up to the highest registered one, gaps included. Zero is
            // clamped like other values, so a range that starts above 0 gets its low end.
            for (int c = 0; c <= b.highestOutput; ++c) writeAnalog(n, c, 0.0);
        }
    }
    gTimingBoard = -1;
    return 1;
}

int RTPrintErr(void) {
    // Status 0 gives "OK" while a back end is present and the driver-missing text otherwise.
    debMsg("%s", errorText(0).c_str());
    return 0;
}

const char *rtInfo(int kind, RtChannelRecord *r, int *flags) {
    // The returned pointer refers to this string, which the next call overwrites; callers must
    // copy the text and not free it.
    static std::string text;
    text.clear();
    ensureRtioLoaded();
    if (!driverAvailable()) initDriver();
    // Asking for information also registers the channel, with the commands and state changes that
    // brings. A refused record gives an empty text.
    if (!r || !RTConfigChan(r)) return text.c_str();
    const BoardRecord &b = boardRecord(r->board);
    const BoardDescriptor &d = *b.descriptor;
    if (kind == 5) {
        text = d.name;
    } else if (kind == 1 && r->channelClass == CLASS_ANALOG) {
        const RangeEntry *table = isInput(*r) ? d.inputRanges : d.outputRanges;
        int n = rangeCount(table);
        if (n) {
            // With a gain table the type indexes gains and may exceed the range rows, in which
            // case row 0 is used.
            const RangeEntry &range = table[r->channelType < n ? r->channelType : 0];
            double scale = range.span;
            if (gainCount(d.gains)) scale /= d.gains[r->channelType].gain;
            text = "," + codeNumber(range.low) + "," + codeNumber(scale);
            if (isInput(*r)) text += "," + std::to_string(int(range.gainCode));
        }
        if (flags) *flags = int(d.flags);
    }
    return text.c_str();
}

char *RTGetInitStr(void) { return initialBoardConfig(); }

} // extern "C"
