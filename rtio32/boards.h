// The board kinds the library knows, the configuration of the 16 boards
// and its saved text, the BoardConfig.
#pragma once

#include <cstdint>
#include <string>

struct RangeEntry {
    double low;
    double span; // -1 ends a table
    uint8_t gainCode;
};

struct GainEntry {
    double gain; // 0 ends a table
    uint8_t gainCode;
};

enum : uint32_t {
    BD_INPUT_PER_CHANNEL = 0x01,
    BD_OUTPUT_PER_CHANNEL = 0x02,
    BD_MILLIAMPS = 0x04,
    BD_SIGNED = 0x10,
    BD_BOARD_GAIN = 0x20,
    BD_INPUT_16BIT = 0x40,
    BD_ENCODERS = 0x80,
    BD_OUTPUT_16BIT = 0x100,
};

enum : uint32_t {
    BF_BIPOLAR_IN = 0x200,
    BF_BIPOLAR_OUT = 0x400,
    BF_DIFFERENTIAL = 0x1000,
    BF_SINGLE_ENDED = 0x2000,
};

struct BoardDescriptor {
    const char *name;
    int32_t typeCode;
    uint8_t counters;
    const RangeEntry *inputRanges;
    const RangeEntry *outputRanges;
    const GainEntry *gains;
    uint32_t flags;
    uint8_t digitalInputs;
    uint8_t digitalOutputs;
    float clockHz;
};

enum { RT_BOARDS = 16, RT_CHANNELS = 48, RT_KEPT_COUNTERS = 10 };

struct BoardRecord {
    uint8_t runFlags; // bit 1 digital inputs used, bit 2 digital outputs used
    int32_t driverInterrupt;
    int32_t unitIndex;
    int32_t baseAddress;
    int32_t optionWord;
    int32_t typeCode;
    int32_t settlingMicros;
    int8_t lowestInput, highestInput;
    int8_t highestOutput;
    uint8_t inputRange, outputRange;
    uint32_t digitalInputWord;
    uint32_t digitalOutputWord;
    float inputValues[RT_CHANNELS];
    uint8_t channelRange[RT_CHANNELS];
    uint8_t channelOutputRange[RT_CHANNELS];
    int32_t muxGain[RT_CHANNELS];
    uint8_t cjcChannel[RT_CHANNELS];
    uint32_t boardFlags;
    uint16_t counterValues[RT_KEPT_COUNTERS];
    const BoardDescriptor *descriptor;
};

enum : uint8_t { RUN_DIGITAL_IN = 0x02, RUN_DIGITAL_OUT = 0x04 };

// The row of a type code; the "<unused>" row for an unknown code.
const BoardDescriptor *findDescriptor(int typeCode);
// Every row in table order, and their count.
const BoardDescriptor *boardTable();
int boardTableSize();
// Number of entries of a range or gain table (0 for none).
int rangeCount(const RangeEntry *ranges);
int gainCount(const GainEntry *gains);
// "low to high", each with up to 4 decimals.
std::string rangeText(const RangeEntry &range);

BoardRecord &boardRecord(int board);
// The highest board number in use, -1 for none.
int &highestBoard();
// All boards back to their state at load.
void resetBoards();

// Reads a BoardConfig text into the boards; entries that break off end it.
void parseBoardConfig(const char *text);
// The BoardConfig text of the boards (and forgets the cache of boards
// without a kind).
std::string formatBoardConfig();
// Through the ini file: key "BoardConfig" of section "RealTime".
void readBoardConfig();
void writeBoardConfig();

// The initial BoardConfig buffer, 8192 bytes and the terminator.
enum { RT_CONFIG_TEXT_SIZE = 8192 };
char *initialBoardConfig();

// The ini section of the library.
constexpr const char *kRealTimeSection = "RealTime";

// ---- Conversions --------------------------------------------------------------

// The input range that converts channel's raw values: the channel's own
// with ranges per channel, else the board's; null when the kind has none.
const RangeEntry *inputRangeFor(const BoardRecord &board, int channel);
// The board's selected input range, whatever the channel.
const RangeEntry *boardInputRange(const BoardRecord &board);
// The gain of the channel's gain-table entry; 1 without a gain table.
double gainFor(const BoardRecord &board, int channel);
// The output range written with: the channel's own with ranges per
// channel, else the board's; null when the kind has none.
const RangeEntry *outputRangeFor(const BoardRecord &board, int channel);
// Volts of a raw input value converted with range and gain.
double rawToVolts(const BoardDescriptor &kind, const RangeEntry &range, double gain, int32_t raw);
// Full scale of the kind's converters.
int inputFullScale(const BoardDescriptor &kind);
int outputFullScale(const BoardDescriptor &kind);
