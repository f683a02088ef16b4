/*
 * Holds the table of board kinds and one record per board, and converts between the records and a
 * line of configuration text. readBoardConfig fetches the text from the profile and
 * parseBoardConfig fills gBoards from it, linking each record to its row of kBoards;
 * writeBoardConfig goes the other way through formatBoardConfig. The range and gain lookups
 * combine a record's indexes with the lists of its descriptor, and rawToVolts applies the result
 * to a reading. Parsing changes only what the text names, so resetBoards has to come first for a
 * clean start.
 */
#include "rtio32/boards.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/ini_profile.h"
#include "rtio32/driver.h"

namespace {

// Ends a range list, as rangeCount stops at a span of -1. A range is its low end and its span, so
// {-5, 10, 0} runs from -5 to 5. Gain lists end with a gain of 0 instead.
constexpr RangeEntry kEnd{0, -1, 0};

const RangeEntry kPcl711In[] = {{-5, 10, 0}, {-2.5, 5, 1}, {-1.25, 2.5, 2}, {-0.625, 1.25, 3},
                                {-0.3125, 0.625, 4}, kEnd};
const RangeEntry kUni5And10[] = {{0, 5, 0}, {0, 10, 0}, kEnd};
const RangeEntry kPcl812In[] = {{-5, 10, 0}, {-10, 20, 1}, kEnd};
const GainEntry kGains1To16[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {0, 0}};
const RangeEntry kDti2811In[] = {{-5, 10, 0}, {0, 5, 1}, {-2.5, 5, 2}, kEnd};
const RangeEntry kDti2811Out[] = {{-5, 10, 0}, {0, 5, 0}, {-2.5, 5, 0}, kEnd};
const GainEntry kGains1To500[] = {{1, 0}, {10, 1}, {100, 2}, {500, 3}, {0, 0}};
const RangeEntry kDas16In[] = {{-10, 20, 0}, {-5, 10, 1}, {-2.5, 5, 3}, {-1, 2, 5}, {-0.5, 1, 9},
                               {0, 10, 1},   {0, 5, 3},   {0, 2, 5},    {0, 1, 9},   kEnd};
const RangeEntry kDas16Out[] = {{0, 5, 0}, {0, 10, 0}, {-5, 10, 0}, {-10, 20, 0}, kEnd};
const RangeEntry kDas1602In[] = {{-10, 20, 0}, {-5, 10, 1}, {-2.5, 5, 2}, {-1.25, 2.5, 3},
                                 {0, 10, 0},   {0, 5, 1},   {0, 2.5, 2},  {0, 1.25, 3}, kEnd};
const RangeEntry kLabPcRanges[] = {{0, 10, 0}, {-5, 10, 1}, kEnd};
const GainEntry kLabPcGains[] = {{1, 0}, {2, 2}, {5, 3}, {10, 4}, {20, 5}, {50, 6}, {100, 7}, {0, 0}};
const RangeEntry kRti815In[] = {{-5, 10, 0}, {0, 10, 1}, {-10, 20, 2}, kEnd};
const RangeEntry kRti815Out[] = {{0, 10, 0}, {-10, 20, 0}, kEnd};
const RangeEntry kBipolar10Out[] = {{-10, 20, 0}, kEnd};
const RangeEntry kCurrentOut[] = {{4, 16, 0}, {0, 20, 0}, kEnd};
// The simulated board's own kind.
const RangeEntry kTestIn[] = {{-5, 10, 0}, {-10, 20, 1}, {0, 10, 2}, kEnd};
const RangeEntry kTestOut[] = {{-5, 10, 0}, {0, 10, 0}, {-10, 20, 0}, kEnd};

// Rows beyond the telling ones keep their name and code; their columns
// come from board manuals not at hand.
#define ROW(name, code) {name, code, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0.0f}

// The first row must stay first: findDescriptor falls back to it, and its type code 0 marks a
// board without a kind. Rows are not sorted by code, so a kind is found by searching and not by
// index. The short rows have null lists, for which the range lookups return null and gainFor
// returns 1.
const BoardDescriptor kBoards[] = {
    ROW("<unused>", 0),
    {"Advantech PCL-711S", 1, 0, kPcl711In, kUni5And10, nullptr, 0, 16, 16, 0.0f},
    ROW("Advantech PCL-812", 2),
    {"Advantech PCL-812PG", 3, 1, kPcl812In, kUni5And10, kGains1To16, 0x01, 16, 16, 2000000.0f},
    ROW("Advantech PCL-718", 4),
    ROW("Advantech PCL-818", 5),
    {"DTI 2811-PGL", 8, 0, kDti2811In, kDti2811Out, kGains1To500, 0x02, 8, 8, 0.0f},
    ROW("DTI 2811-PGH", 9),
    ROW("DAS8", 10),
    ROW("DAS8-PGA", 11),
    ROW("DAS8/A0", 12),
    ROW("Metra Byte DAS8-LT", 13),
    ROW("CBI DAS8-PGH", 14),
    ROW("CBI DAS8-PGL", 15),
    ROW("CBI DAS8-AOH", 16),
    ROW("CBI DAS8-AOL", 17),
    ROW("CBI DAS8/JR", 41),
    ROW("DAS48-PGA", 26),
    {"Metra Byte DAS-16", 18, 2, kDas16In, kDas16Out, nullptr, 0x20, 4, 4, 1000000.0f},
    ROW("CBI DAS16", 19),
    ROW("CBI DAS16/Jr", 20),
    ROW("CBI DAS16/330", 21),
    ROW("DAS1601/12", 27),
    ROW("DAS1602/12", 28),
    {"DAS1602/16", 29, 1, kDas1602In, kDas16Out, nullptr, 0x62, 4, 4, 1000000.0f},
    ROW("DAC02", 22),
    ROW("Metra Byte DDA06", 23),
    ROW("CBI DDA06/16", 50),
    ROW("CBI DAC16", 24),
    ROW("DIO24", 25),
    ROW("DIO24-in", 32),
    ROW("DIO24-out", 33),
    ROW("PDISO-8", 34),
    ROW("CBI PCM-DAS08", 30),
    ROW("CBI PCM-DAS16/12", 39),
    ROW("CBI PCM-DAS16/16", 40),
    ROW("CBI PCM-DAC02", 37),
    ROW("CBI PCM-DAC08", 38),
    {"CBI DAC16i", 31, 0, nullptr, kCurrentOut, nullptr, 0x04, 0, 0, 0.0f},
    {"TECH-80", 36, 4, nullptr, nullptr, nullptr, 0x80, 0, 0, 0.0f},
    {"Test", 51, 2, kTestIn, kTestOut, nullptr, 0x03, 16, 16, 1000000.0f},
    ROW("IBM-DACA", 35),
    {"National Instruments LAB-PC+", 42, 3, kLabPcRanges, kLabPcRanges, kLabPcGains, 0, 0, 0,
     2000000.0f},
    ROW("National Instruments DAQCard-1200", 43),
    ROW("National Instruments PC-AO-2DC", 44),
    ROW("National Instruments DAQCard-AO-2DC", 45),
    {"Analog Devices RTI 815", 48, 5, kRti815In, kRti815Out, kGains1To500, 0x10, 8, 8, 100000.0f},
    {"PMD Mfio3a", 46, 0, nullptr, kBipolar10Out, nullptr, 0x130, 8, 8, 0.0f},
};
#undef ROW

BoardRecord gBoards[RT_BOARDS];
int gHighestBoard = -1;
// The default for a profile without an entry. Parsed, it gives board 0 type 0, both ranges 0,
// settling 30, option word 0, base address 768 and interrupt 102.
char gInitialConfig[RT_CONFIG_TEXT_SIZE + 1] = "b0=0,0,0,30,0,768,102";

// Reads a decimal number at *p; false when none is there.
bool readNumber(const char *&p, long &value) {
    char *end = nullptr;
    value = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
    return true;
}

bool skipChar(const char *&p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

void appendf(std::string &out, const char *format, long a, long b = 0) {
    char text[48];
    std::snprintf(text, sizeof text, format, a, b);
    out += text;
}

} // namespace

// An unknown code gives the first row, not null, so formatBoardConfig later writes such a board as
// one without a kind.
const BoardDescriptor *findDescriptor(int typeCode) {
    for (const BoardDescriptor &row : kBoards)
        if (row.typeCode == typeCode) return &row;
    return &kBoards[0];
}

const BoardDescriptor *boardTable() { return kBoards; }
int boardTableSize() { return int(std::size(kBoards)); }

int rangeCount(const RangeEntry *ranges) {
    int n = 0;
    while (ranges && ranges[n].span != -1) ++n;
    return n;
}

int gainCount(const GainEntry *gains) {
    int n = 0;
    while (gains && gains[n].gain != 0) ++n;
    return n;
}

// Prints both ends with four decimals and strips what is not needed: {-5, 10} goes from "-5.0000"
// over "-5." to "-5" and reads "-5 to 5". The zeros of 10 survive because stripping stops at the
// point.
std::string rangeText(const RangeEntry &range) {
    auto number = [](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.4f", v);
        std::string s = text;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s == "-0" ? std::string("0") : s;
    };
    return number(range.low) + " to " + number(range.low + range.span);
}

// A number out of range wraps round instead of failing, which holds only while RT_BOARDS is a
// power of two: RT_BOARDS itself then gives board 0.
BoardRecord &boardRecord(int board) { return gBoards[board & (RT_BOARDS - 1)]; }

int &highestBoard() { return gHighestBoard; }

void resetBoards() {
    for (int b = 0; b < RT_BOARDS; ++b) {
        gBoards[b] = BoardRecord{};
        // This and the -1 below are values that no channel number can have.
        gBoards[b].lowestInput = RT_CHANNELS;
        gBoards[b].highestOutput = -1;
        gBoards[b].descriptor = &kBoards[0];
    }
    gHighestBoard = -1;
}

// Reads entries of the form "bN=type,input range,output range,settling,option word,base address",
// then optionally the interrupt and channel pairs. Each round searches for the next 'b', so
// whatever is left of an entry is skipped. Where a required number is missing, parsing ends and
// the entries read so far stay in force.
void parseBoardConfig(const char *text) {
    const char *p = text ? text : "";
    for (int entry = 0; entry < RT_BOARDS; ++entry) {
        p = std::strchr(p, 'b');
        if (!p) return;
        ++p;
        long number = 0;
        if (!readNumber(p, number) || number < 0 || number >= RT_BOARDS) return;
        BoardRecord &b = gBoards[number];
        if (number > gHighestBoard) gHighestBoard = int(number);
        long v[6];
        if (!skipChar(p, '=') || !readNumber(p, v[0])) return;
        b.typeCode = int32_t(v[0]);
        b.descriptor = findDescriptor(b.typeCode);
        // The writer gives a board without a kind as "bN=0;": a whole entry.
        if (b.typeCode == 0 && (*p == ';' || *p == 0)) continue;
        // All five numbers are read before any is stored, so a broken entry leaves these fields as
        // they were, though its type is already set.
        for (int k = 1; k < 6; ++k)
            if (!skipChar(p, ',') || !readNumber(p, v[k])) return;
        b.inputRange = uint8_t(v[1]);
        b.outputRange = uint8_t(v[2]);
        b.settlingMicros = int32_t(v[3]);
        b.optionWord = int32_t(v[4]);
        b.baseAddress = int32_t(v[5]);
        // The interrupt may be left out; an entry that ends here is complete.
        if (!skipChar(p, ',')) continue;
        long irq = 0;
        if (!readNumber(p, irq)) return;
        b.driverInterrupt = int32_t(irq);
        if (!skipChar(p, ',')) continue;
        // A ':' pair sets a gain and an '@' pair a cjcChannel value: ",3:10,5@1" stores 10 in
        // muxGain[3] and 1 in cjcChannel[5]. A bad pair ends only this list, and the next board is
        // still read.
        while (*p && *p != ';') {
            long channel = 0, value = 0;
            if (!readNumber(p, channel) || channel < 0 || channel >= RT_CHANNELS) break;
            char join = *p;
            if ((join != ':' && join != '@') || !(++p, readNumber(p, value))) break;
            if (join == ':')
                b.muxGain[channel] = int32_t(value);
            else
                b.cjcChannel[channel] = uint8_t(value);
            if (!skipChar(p, ',')) break;
        }
    }
}

// Also changes state: boards without a known kind get type code 0, and gHighestBoard is set anew
// from the boards that have one.
std::string formatBoardConfig() {
    int highest = -1;
    for (int n = 0; n < RT_BOARDS; ++n)
        if (gBoards[n].descriptor && gBoards[n].descriptor->typeCode != 0) highest = n;
    std::string out;
    for (int n = 0; n < RT_BOARDS; ++n) {
        BoardRecord &b = gBoards[n];
        if (!b.descriptor || b.descriptor->typeCode == 0) {
            b.typeCode = 0;
            appendf(out, "b%ld=0;", n);
            continue;
        }
        char text[128];
        std::snprintf(text, sizeof text, "b%d=%d,%d,%d,%d,%d,%d,%d", n, b.typeCode,
                      b.inputRange, b.outputRange, b.settlingMicros, b.optionWord,
                      b.baseAddress, b.driverInterrupt);
        out += text;
        // Zeros are not written, so reading the text back restores them only in a record that was
        // reset before.
        for (int c = 0; c < RT_CHANNELS; ++c)
            if (b.muxGain[c]) appendf(out, ",%ld:%ld", c, b.muxGain[c]);
        for (int c = 0; c < RT_CHANNELS; ++c)
            if (b.cjcChannel[c]) appendf(out, ",%ld@%ld", c, b.cjcChannel[c]);
        // The last board with a kind gets no ';'. A "bN=0;" directly behind it still parses, since
        // the number before it stops at the 'b' and the search goes on from there.
        if (n < highest) out += ";";
    }
    gHighestBoard = highest;
    if (out.size() > RT_CONFIG_TEXT_SIZE) out.resize(RT_CONFIG_TEXT_SIZE);
    return out;
}

void readBoardConfig() {
    std::string text = programProfile().getString(kRealTimeSection, "BoardConfig", gInitialConfig);
    parseBoardConfig(text.c_str());
}

void writeBoardConfig() {
    std::string text = formatBoardConfig();
    programProfile().writeString(kRealTimeSection, "BoardConfig", text.c_str());
}

char *initialBoardConfig() { return gInitialConfig; }

namespace {

// An index outside the list falls back to its first range: index 5 in the two ranges of kPcl812In
// gives -5 to 5. Null comes back only for a missing or empty list.
const RangeEntry *rangeAt(const RangeEntry *ranges, int index) {
    int n = rangeCount(ranges);
    if (n == 0) return nullptr;
    return &ranges[index >= 0 && index < n ? index : 0];
}

} // namespace

const RangeEntry *boardInputRange(const BoardRecord &board) {
    return board.descriptor ? rangeAt(board.descriptor->inputRanges, board.inputRange) : nullptr;
}

const RangeEntry *inputRangeFor(const BoardRecord &board, int channel) {
    const BoardDescriptor *d = board.descriptor;
    if (!d) return nullptr;
    if ((d->flags & BD_INPUT_PER_CHANNEL) && channel >= 0 && channel < RT_CHANNELS)
        return rangeAt(d->inputRanges, board.channelRange[channel]);
    return boardInputRange(board);
}

// channelRange serves here as an index into the gain list: 3 in kGains1To16 gives 8, and 9, past
// its five gains, gives the first one, 1. A kind without gains has a gain of 1.
double gainFor(const BoardRecord &board, int channel) {
    const BoardDescriptor *d = board.descriptor;
    int n = d ? gainCount(d->gains) : 0;
    if (n == 0 || channel < 0 || channel >= RT_CHANNELS) return 1.0;
    int index = board.channelRange[channel];
    return d->gains[index < n ? index : 0].gain;
}

const RangeEntry *outputRangeFor(const BoardRecord &board, int channel) {
    const BoardDescriptor *d = board.descriptor;
    if (!d) return nullptr;
    if ((d->flags & BD_OUTPUT_PER_CHANNEL) && channel >= 0 && channel < RT_CHANNELS)
        return rangeAt(d->outputRanges, board.channelOutputRange[channel]);
    return rangeAt(d->outputRanges, board.outputRange);
}

int inputFullScale(const BoardDescriptor &kind) {
    return (kind.flags & BD_INPUT_16BIT) ? 65535 : 4095;
}

int outputFullScale(const BoardDescriptor &kind) {
    return (kind.flags & BD_OUTPUT_16BIT) ? 65535 : 4095;
}

// Scales the low 16 bits of raw over the span. On an unsigned 12-bit kind with range -5 to 5, raw
// 0 gives -5 and raw 4095 gives 10 - 5 = 5 volts.
double rawToVolts(const BoardDescriptor &kind, const RangeEntry &range, double gain, int32_t raw) {
    double r = (kind.flags & BD_SIGNED) ? double(int16_t(raw)) : double(uint16_t(raw));
    double v = range.span * r / inputFullScale(kind);
    // A signed reading has its zero at 0 volts already, so only an unsigned one is moved up from
    // the low end of the range.
    if (!(kind.flags & BD_SIGNED)) v += range.low;
    // Leads back to the voltage before amplification: 5 volts at a gain of 10 become 0.5. The gain
    // must not be 0, which gainFor never returns, as 0 ends the list.
    if (gainCount(kind.gains)) v /= gain;
    return v;
}
