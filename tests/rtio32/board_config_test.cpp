/*
 * Feeds board entries as text to the parser and checks the resulting records, the text written
 * back from them, and the lookups of board kinds and ranges. The records and the profile are
 * shared by the whole program, so SetUp() empties the real-time section, reopens the driver state
 * and resets the boards before each test. A test that parses several texts resets the boards
 * between them.
 */
#include <gtest/gtest.h>

#include "platform/core/ini_profile.h"
#include "rtio32/boards.h"
#include "rtio32/rtio_state.h"
#include "support.h"

namespace {

class BoardConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        programProfile().writeString(kRealTimeSection, nullptr, nullptr);
        reopenRtio();
        resetBoards();
    }
};

TEST_F(BoardConfig, EntryWithGainsAndColdJunctionsRoundTrips) {
    // The kind is 18, and behind the interrupt 102 come the pairs: 3:10 gives channel 3 the gain
    // 10, 5@7 makes channel 7 the cold junction of channel 5.
    const char *entry = "b2=18,1,0,30,0,784,102,3:10,5@7";
    parseBoardConfig(entry);
    const BoardRecord &b = boardRecord(2);
    EXPECT_STREQ(b.descriptor->name, "Metra Byte DAS-16");
    EXPECT_EQ(b.inputRange, 1);
    EXPECT_EQ(b.baseAddress, 784);
    EXPECT_EQ(b.driverInterrupt, 102);
    EXPECT_EQ(b.muxGain[3], 10);
    EXPECT_EQ(b.cjcChannel[5], 7);
    std::string text = formatBoardConfig();
    // Boards without a kind are written as a bare 0, five characters each, so b2 ends at character
    // twelve.
    EXPECT_EQ(text.substr(0, 12), "b0=0;b1=0;b2");
    EXPECT_NE(text.find(entry), std::string::npos) << text;
    // What was written reads back the same.
    resetBoards();
    parseBoardConfig(text.c_str());
    EXPECT_EQ(formatBoardConfig(), text);
    EXPECT_EQ(boardRecord(2).cjcChannel[5], 7);
}

TEST_F(BoardConfig, BoardSixteenEndsReading) {
    // Board 16 is one past the last number, so the b3 entry behind it is not read although it is
    // valid.
    parseBoardConfig("b1=51,0,0,30,0,800,0;b16=51,0,0,30,0,900,0;b3=51,0,0,30,0,816,0");
    EXPECT_EQ(boardRecord(1).typeCode, 51);
    EXPECT_EQ(boardRecord(3).typeCode, 0);
    EXPECT_EQ(highestBoard(), 1);
}

TEST_F(BoardConfig, WithoutAKeyBoardZeroHasNoKindAndTheDefaults) {
    initDriver();
    EXPECT_EQ(boardRecord(0).typeCode, 0);
    EXPECT_EQ(boardRecord(0).baseAddress, 768);
    EXPECT_EQ(boardRecord(0).settlingMicros, 30);
    // Default addresses lie 16 apart: 768 + 5 * 16 = 848.
    EXPECT_EQ(boardRecord(5).baseAddress, 768 + 80);
}

TEST_F(BoardConfig, BrokenEntriesKeepWhatWasRead) {
    struct Case {
        const char *text;
        int board1Type, board2Type;
    } cases[] = {
        {"b1=51,0,0,30,0,800,0;b2=18,1,0", 51, 18}, // kind read, the rest missing
        {"b1=51,0,0,30,0,800,0;b2=", 51, 0},
        {"b1=51,0,0,30,0,800,0,5,3:x;b2=18,0,0,30,0,784,0", 51, 18},
        {"b1=51,0,0", 51, 0},
        {"garbage", 0, 0},
    };
    for (const Case &c : cases) {
        resetBoards();
        parseBoardConfig(c.text);
        EXPECT_EQ(boardRecord(1).typeCode, c.board1Type) << c.text;
        EXPECT_EQ(boardRecord(2).typeCode, c.board2Type) << c.text;
    }
    // A channel outside 0 to 47 ends the pairs without writing.
    resetBoards();
    parseBoardConfig("b1=51,0,0,30,0,800,0,5,99:3,4:2");
    EXPECT_EQ(boardRecord(1).muxGain[4], 0);
}

TEST_F(BoardConfig, KindsAndRanges) {
    // An unknown kind yields a placeholder descriptor, not null.
    EXPECT_STREQ(findDescriptor(999)->name, "<unused>");
    EXPECT_EQ(boardTableSize(), 48);
    const BoardDescriptor *das16 = findDescriptor(18);
    EXPECT_EQ(rangeCount(das16->inputRanges), 9);
    EXPECT_EQ(rangeText(das16->inputRanges[0]), "-10 to 10");
    EXPECT_EQ(rangeText(findDescriptor(1)->inputRanges[4]), "-0.3125 to 0.3125");
    EXPECT_EQ(gainCount(findDescriptor(42)->gains), 7);
}

} // namespace
