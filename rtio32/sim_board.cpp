/*
 * Runs driver commands in memory in place of a real-time board. execute() logs a command, applies
 * any forced failure, checks that the board has a descriptor and hands the block to run(), which
 * works on that board's Board state. Analog outputs are kept as volts and turned into raw values
 * again when an input is read, unless setInputVolts() has put a fixed voltage on that channel. For
 * paced runs RT_INIT_SAMPLE_PERIOD must come before RT_WAIT_FOR_EOSP, since it sets the period and
 * the starting deadline.
 */
#include "rtio32/sim_board.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kChannelOutOfRange = 7;
constexpr int kInvalidFunction = 2;
constexpr int kNoDriverInit = 1;

int64_t nowNanos() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The deadline is absolute, so a sleep broken by a signal (EINTR) resumes with the same t and does
// not run longer. A deadline already past returns at once.
void sleepUntil(int64_t nanos) {
    timespec t{time_t(nanos / 1000000000), long(nanos % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

bool validChannel(int c) { return c >= 0 && c < RT_CHANNELS; }

} // namespace

SimulatedBoard::SimulatedBoard() = default;

SimulatedBoard *simulatedBoard() { return dynamic_cast<SimulatedBoard *>(rtBackend()); }

// Bad board or channel numbers are ignored. Nothing in the class clears inputSet again, so the
// channel stays cut off from the loop-back, though later calls can change its voltage.
void SimulatedBoard::setInputVolts(int board, int channel, double volts) {
    if (board < 0 || board >= RT_BOARDS || !validChannel(channel)) return;
    boards_[board].inputVolts[channel] = volts;
    boards_[board].inputSet[channel] = true;
}

// One code can be set to fail at a time: a second call replaces the first.
void SimulatedBoard::failCommand(int code, int status) {
    failCode_ = status ? code : -1;
    failStatus_ = status;
}

double SimulatedBoard::outputVolts(int board, int channel) const {
    if (board < 0 || board >= RT_BOARDS || !validChannel(channel)) return 0.0;
    return boards_[board].outputVolts[channel];
}

// Applies entries from left to right and stops at the first one that does not parse, leaving the
// earlier ones in force. "0:1=2.5,0:2=-1" puts 2.5 V on channel 1 and -1 V on channel 2 of board
// 0. An entry that parses but names a bad channel is dropped by setInputVolts(), and reading goes
// on.
void SimulatedBoard::readInputSettings(const std::string &text) {
    const char *p = text.c_str();
    while (*p) {
        char *end = nullptr;
        long board = std::strtol(p, &end, 10);
        if (end == p || *end != ':') return;
        p = end + 1;
        long channel = std::strtol(p, &end, 10);
        if (end == p || *end != '=') return;
        p = end + 1;
        double volts = std::strtod(p, &end);
        if (end == p) return;
        setInputVolts(int(board), int(channel), volts);
        p = end;
        if (*p != ',') return;
        ++p;
    }
}

double SimulatedBoard::inputVoltsOf(const Board &b, int channel) const {
    return b.inputSet[channel] ? b.inputVolts[channel] : b.outputVolts[channel];
}

// The raw value whose conversion comes nearest to volts, clipped to the
// converter's scale.
int32_t SimulatedBoard::inputRaw(const BoardRecord &record, const RangeEntry &range, double gain,
                                 double volts) const {
    const BoardDescriptor &d = *record.descriptor;
    int full = inputFullScale(d);
    double v = gainCount(d.gains) ? volts * gain : volts;
    // Signed converters centre on zero and ignore range.low. With full 4095 and a span of 20 V, 5
    // V gives 1023.75, rounded to 1024; the clip limits are then -2048 and 2047, because integer
    // division makes full / 2 equal 2047.
    if (d.flags & BD_SIGNED) {
        double raw = std::round(v * full / range.span);
        return int32_t(std::fmax(-full / 2 - 1, std::fmin(full / 2, raw)));
    }
    // Unsigned converters count up from the low end: with full 4095, low -10 and span 20, 0 V
    // gives 2047.5, which std::round takes to 2048.
    double raw = std::round((v - range.low) * full / range.span);
    return int32_t(std::fmax(0, std::fmin(full, raw)));
}

int SimulatedBoard::execute(DriverCommandBlock &block) {
    char line[160];
    std::snprintf(line, sizeof line, "%s b=%d p=%d,%d,%d,%d,%d,%d", commandName(block.code).c_str(),
                  block.board, block.param[0], block.param[1], block.param[2], block.param[4],
                  block.param[5], block.param[6]);
    // Logged before any check, so failed and rejected commands show in log() too.
    log_.push_back(line);
    if (block.code == failCode_) return failStatus_;
    if (block.board < 0 || block.board >= RT_BOARDS) return kNoDriverInit;
    const BoardRecord &record = boardRecord(block.board);
    if (!record.descriptor || record.descriptor->typeCode == 0) return kNoDriverInit;
    return run(block, boards_[block.board], record);
}

int SimulatedBoard::run(DriverCommandBlock &block, Board &b, const BoardRecord &record) {
    const BoardDescriptor &d = *record.descriptor;
    int32_t *p = block.param;
    switch (block.code) {
    case RT_INIT:
    case RT_SET_GAIN:
        return 0;
    case RT_SET_SCAN:
        if (!validChannel(p[0]) || !validChannel(p[1]) || p[0] > p[1]) return kChannelOutOfRange;
        b.scanLowest = p[0];
        b.scanHighest = p[1];
        return 0;
    case RT_READ_ALL_ANALOG: {
        int count = p[0];
        // The count, not scanHighest, decides how many channels are read, starting at scanLowest
        // (0 until RT_SET_SCAN). The limit keeps c inside the channel arrays.
        if (count < 1 || b.scanLowest + count > RT_CHANNELS || !rangeCount(d.inputRanges))
            return kChannelOutOfRange;
        for (int j = 0; j < count; ++j) {
            int c = b.scanLowest + j;
            block.data[j] = inputRaw(record, *inputRangeFor(record, c), gainFor(record, c),
                                     inputVoltsOf(b, c));
        }
        return 0;
    }
    case RT_READ_ONE_ANALOG: {
        int c = p[0];
        if (!validChannel(c) || !rangeCount(d.inputRanges)) return kChannelOutOfRange;
        // A single read converts with the board's range, whereas the scan above looks up a range
        // per channel.
        block.data[0] =
            inputRaw(record, *boardInputRange(record), gainFor(record, c), inputVoltsOf(b, c));
        return 0;
    }
    case RT_WRITE_ANALOG: {
        int c = p[0];
        const RangeEntry *range = outputRangeFor(record, c);
        if (!validChannel(c) || !range) return kChannelOutOfRange;
        int full = outputFullScale(d);
        // Unsigned boards use the low 16 bits of p[1], signed ones its whole signed value. With
        // full 4095, low -10 and span 20, raw 4095 is stored as 10 V.
        double raw = (d.flags & BD_SIGNED) ? double(p[1]) : double(uint32_t(p[1]) & 0xFFFF);
        double v = raw * range->span / full;
        if (!(d.flags & BD_SIGNED)) v += range->low;
        b.outputVolts[c] = v;
        return 0;
    }
    case RT_WRITE_DIG:
        // The two parameters are the low and high halves of one 32-bit word: 0x1234 and 0xABCD are
        // kept as 0xABCD1234.
        b.digitalOut = (uint32_t(p[0]) & 0xFFFF) | (uint32_t(p[1]) << 16);
        return 0;
    case RT_READ_DIG:
        p[0] = int32_t(b.digitalOut & 0xFFFF);
        p[1] = int32_t(b.digitalOut >> 16);
        return 0;
    case RT_INIT_COUNTER:
    case RT_WRITE_COUNTER:
        if (!validChannel(p[0]) || p[0] >= d.counters) return kChannelOutOfRange;
        b.counters[p[0]] = uint32_t(p[1]);
        return 0;
    case RT_READ_COUNTER:
        if (!validChannel(p[0]) || p[0] >= d.counters) return kChannelOutOfRange;
        p[1] = int32_t(b.counters[p[0]] & 0xFFFF);
        return 0;
    case RT_READ_ENCODER:
        if (!validChannel(p[0]) || p[0] >= d.counters) return kChannelOutOfRange;
        // The count, cut to 24 bits, overwrites the channel number in p[0]; RT_READ_COUNTER
        // answers in p[1] with 16 bits.
        p[0] = int32_t(b.counters[p[0]] & 0xFFFFFF);
        return 0;
    case RT_INIT_SAMPLE_PERIOD: {
        // The tick count arrives as a low and a high 16-bit part: p[0] = 0 and p[1] = 1 mean 65536
        // ticks, or 65.536 ms at a clock of 1 MHz.
        int64_t ticks = int64_t(uint32_t(p[0]) & 0xFFFF) | (int64_t(p[1]) << 16);
        if (ticks <= 0 || d.clockHz <= 0) return 10; // "Bad frequency"
        b.periodNanos = int64_t(double(ticks) * 1e9 / d.clockHz);
        b.deadline = nowNanos();
        return 0;
    }
    case RT_WAIT_FOR_EOSP:
        if (b.periodNanos <= 0) return 10;
        // The deadline moves on from the previous deadline, not from the present time, so late
        // calls add no drift. A run that has fallen behind gets waits that return at once until it
        // has caught up.
        b.deadline += b.periodNanos;
        sleepUntil(b.deadline);
        ++b.counters[0];
        p[1] = int32_t(b.counters[0] & 0xFFFF);
        return 0;
    default:
        return kInvalidFunction;
    }
}
