/*
 * Drives the RT entry points against the simulated back end and checks their results, the messages
 * sent to the host and the log of commands the board received. A run goes from RTPreConfig()
 * through RTConfigChan() and RTStartUp() to the steps, with setRTData() before and getRTData()
 * after each RTTimeStep(). The fixture does the first part and then empties log and messages, so a
 * test sees only what it causes itself. Profile, boards and messages outlive a test, which is why
 * the section is emptied and the driver reopened at the end. The last two tests have no fixture
 * and set up the profile themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/ini_profile.h"
#include "rtio32/boards.h"
#include "rtio32/driver.h"
#include "rtio32/rtio_state.h"
#include "rtio32/sim_board.h"
#include "rtio32/thermocouple.h"
#include "support.h"
#include "tnrtio.h"

namespace {

// Bit 0 of flags marks an input. Class 0 is analog, 1 thermocouple, -1 counter and -2 digital; the
// type selects a range for analog channels and the couple for thermocouples.
RtChannelRecord channel(bool input, int channelClass, int number, int type = 0, int board = 0) {
    RtChannelRecord r{};
    r.flags = input ? 0x01 : 0x00;
    r.channelClass = channelClass;
    r.channel = number;
    r.channelType = int8_t(type);
    r.board = uint8_t(board);
    // Static, so that r.name still points at live storage after the return; the records share this
    // one buffer.
    static char title[] = "probe";
    r.name = title;
    return r;
}

// The step is in seconds, and bit 0 of flags asks for a board to pace the run.
RtRunRecord run(double step, bool paced) {
    RtRunRecord r{};
    r.flags = paced ? 1 : 0;
    r.timeStep = step;
    return r;
}

class SimulatedBoardTest : public ::testing::Test {
  protected:
    // May be called again inside a test to replace the setup of SetUp(): the section is emptied
    // first, so no key of the earlier configuration remains. The back end is chosen by a profile
    // key, so the writes must come before reopenRtio(). Clearing the log last drops the commands
    // that RTPreConfig() itself sent.
    void configure(const char *boards, const char *extraKey = nullptr, const char *value = nullptr) {
        programProfile().writeString(kRealTimeSection, nullptr, nullptr);
        programProfile().writeString(kRealTimeSection, "backend", "simulated");
        programProfile().writeString(kRealTimeSection, "BoardConfig", boards);
        if (extraKey) programProfile().writeString(kRealTimeSection, extraKey, value);
        reopenRtio();
        ASSERT_EQ(RTPreConfig(), 1);
        ASSERT_NE(simulatedBoard(), nullptr);
        simulatedBoard()->clearLog();
        hostMessages().clear();
    }
    void SetUp() override { configure("b0=51,0,0,30,0,768,0"); }
    void TearDown() override {
        programProfile().writeString(kRealTimeSection, nullptr, nullptr);
        reopenRtio();
    }
    const std::vector<std::string> &log() { return simulatedBoard()->log(); }
    // Each line starts with its expected text (the rest of the block keeps
    // the parameters of earlier commands).
    void expectLog(const std::vector<std::string> &expected) {
        // A differing count has to stop here, because the loop uses positions of the expected list
        // to index the log.
        ASSERT_EQ(log().size(), expected.size());
        // rfind() from position 0 can match only at the start of a line, so it returns 0 for a
        // prefix and npos otherwise.
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(log()[k].rfind(expected[k], 0), 0u) << log()[k];
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Cutting at " b=" leaves the bare command name, without board and parameters.
        for (const std::string &line : log()) out.push_back(line.substr(0, line.find(" b=")));
        return out;
    }
};

TEST_F(SimulatedBoardTest, ConfiguringChannelsPerClass) {
    RtChannelRecord digital = channel(true, -2, 3);
    RtChannelRecord counterOut = channel(false, -1, 1);
    RtChannelRecord analogIn = channel(true, 0, 5, 1);
    RtChannelRecord analogOut = channel(false, 0, 2, 2);
    RtChannelRecord thermo = channel(true, 1, 7, 3);
    for (RtChannelRecord *r : {&digital, &counterOut, &analogIn, &analogOut, &thermo})
        EXPECT_EQ(RTConfigChan(r), 1);
    EXPECT_EQ(digital.spare, 12);
    EXPECT_EQ(thermo.muxGain, 1);
    const BoardRecord &b = boardRecord(0);
    EXPECT_TRUE(b.runFlags & RUN_DIGITAL_IN);
    // Only the analog input and the thermocouple count for the input span; digital channel 3 does
    // not pull the lowest down from 5.
    EXPECT_EQ(b.lowestInput, 5);
    EXPECT_EQ(b.highestInput, 7);
    EXPECT_EQ(b.highestOutput, 2);
    EXPECT_EQ(b.channelRange[5], 1);
    EXPECT_EQ(b.channelOutputRange[2], 2);
    // The lines follow the order of the loop above. The digital input and the analog output send
    // nothing while they are configured.
    expectLog({"Write Counter b=0 p=1,65535,", "Set Gain b=0 p=5,1,0,", "Set Gain b=0 p=7,0,0,"});
}

TEST_F(SimulatedBoardTest, DamagedRecordsAreRefusedNamingTheBlock) {
    struct Case {
        RtChannelRecord record;
        const char *fault;
    } cases[] = {
        {channel(true, 0, 48), "channel"},     {channel(true, 0, 0, 0, 16), "board"},
        {channel(true, 0, 0, 3), "channel type"}, {channel(false, -1, 10), "counter channel"},
        {channel(true, 1, 0, 7), "channel type"}, {channel(true, 5, 0), "channel class"},
    };
    // Each record has one value out of range, so the message can be checked for that field:
    // channel 48 follows the last one, 47, and thermocouple type 7 follows the last one, 6.
    for (Case &c : cases) {
        hostMessages().clear();
        EXPECT_EQ(RTConfigChan(&c.record), 0) << c.fault;
        ASSERT_EQ(hostMessages().size(), 1u);
        EXPECT_NE(hostMessages()[0].find("\"probe\""), std::string::npos) << hostMessages()[0];
        EXPECT_NE(hostMessages()[0].find(c.fault), std::string::npos) << hostMessages()[0];
        // A refused record gives no value later either, even if the caller ignores the failed
        // configuration.
        double v = 0;
        EXPECT_EQ(getRTData(&c.record, &v), 0);
    }
}

TEST_F(SimulatedBoardTest, TheLowerOfTwoPacingBoardsPaces) {
    configure("b0=51,0,0,30,0,768,0;b1=51,0,0,30,0,784,0");
    RtChannelRecord in0 = channel(true, 0, 0, 0, 0), in1 = channel(true, 0, 4, 0, 1);
    RTConfigChan(&in0);
    RTConfigChan(&in1);
    simulatedBoard()->clearLog();
    RtRunRecord paced = run(0.01, true), unpaced = run(0.01, false);
    EXPECT_EQ(RTStartUp(&paced), 1);
    EXPECT_EQ(timingBoard(), 0);
    // Board 0 alone gets the sample period, 0.01 s as 10000 microseconds. Both boards get a scan
    // from their lowest to their highest input, here 0 to 0 and 4 to 4.
    expectLog({"Init Sample Per. b=0 p=10000,0,", "Set Scan b=0 p=0,0,", "Set Scan b=1 p=4,4,"});
    // Without pacing asked no board paces; without channels nothing starts.
    EXPECT_EQ(RTStartUp(&unpaced), 0);
    // Preconfiguring again drops the channels configured above. A step after the refused start
    // answers 0 as well.
    RTPreConfig();
    EXPECT_EQ(RTStartUp(&paced), 0);
    EXPECT_EQ(RTTimeStep(), 0);
}

TEST_F(SimulatedBoardTest, StepWritesDigitalThenReadsAnalogAndDigitalThenWaits) {
    // Outputs and inputs use the same channel numbers because the simulated board feeds an output
    // back to the input of that number.
    RtChannelRecord dout = channel(false, -2, 2), din = channel(true, -2, 2);
    RtChannelRecord aout = channel(false, 0, 1, 0), ain = channel(true, 0, 1, 0);
    for (RtChannelRecord *r : {&dout, &din, &aout, &ain}) RTConfigChan(r);
    RtRunRecord paced = run(0.001, true);
    ASSERT_EQ(RTStartUp(&paced), 1);
    simulatedBoard()->clearLog();
    EXPECT_EQ(setRTData(&dout, 1.0), 1);
    EXPECT_EQ(setRTData(&aout, 1.25), 1);
    double d = -1, a = -1;
    // Inputs come at the end of the step: nothing yet.
    EXPECT_EQ(getRTData(&din, &d), 1);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(RTTimeStep(), 1);
    // The analog write comes first although the digital output was set before it: setRTData()
    // sends analog values at once, while digital ones wait for the step.
    std::vector<std::string> expected = {"Write Analog", "Write Dig", "Read All Analog", "Read Dig",
                                         "Wait for EOSP"};
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(getRTData(&din, &d), 1);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(getRTData(&ain, &a), 1);
    // Through a 12-bit output and a 12-bit input on -5 to 5 V.
    EXPECT_NEAR(a, 1.25, 10.0 / 4095);
    EXPECT_EQ(boardRecord(0).counterValues[0], 1);
}

TEST_F(SimulatedBoardTest, OutputsAreClampedAndZeroedAtTheEnd) {
    configure("b0=51,0,0,30,0,768,0", "setOutputsToZero", "1");
    RtChannelRecord out = channel(false, 0, 3, 1); // 0 to 10 V
    RTConfigChan(&out);
    setRTData(&out, 25.0);
    EXPECT_NEAR(simulatedBoard()->outputVolts(0, 3), 10.0, 1e-9);
    setRTData(&out, -3.0);
    EXPECT_NEAR(simulatedBoard()->outputVolts(0, 3), 0.0, 1e-9);
    // Leaves the output at 7 V, so that the zero found after the shutdown must come from the
    // shutdown.
    setRTData(&out, 7.0);
    EXPECT_EQ(RTShutDown(), 1);
    // Written as the raw value below 0 V, as the conversion truncates.
    for (int c = 0; c <= 3; ++c)
        EXPECT_NEAR(simulatedBoard()->outputVolts(0, c), 0.0, 10.0 / 4095) << c;
    std::vector<std::string> written = names();
    // Three writes come from setRTData() and four from the shutdown, which zeroes channels 0 up to
    // the highest configured output, 3.
    EXPECT_EQ(std::count(written.begin(), written.end(), std::string("Write Analog")), 3 + 4);
}

TEST_F(SimulatedBoardTest, AFailedCommandIsNamedAndTheValueCountsAsBad) {
    RtChannelRecord in = channel(true, 0, 0);
    RTConfigChan(&in);
    RtRunRecord r = run(0.01, false);
    // The result is not checked, since an unpaced start answers 0 and the steps still read the
    // board.
    RTStartUp(&r);
    // The command goes on failing with error 7 until the call with 0 below lifts it.
    simulatedBoard()->failCommand(RT_READ_ALL_ANALOG, 7);
    hostMessages().clear();
    RTTimeStep();
    ASSERT_EQ(hostMessages().size(), 1u);
    EXPECT_EQ(hostMessages()[0],
              "RT command Read All Analog failed (board 0, error Channel out of range)");
    double v = 0;
    // A failed read must not pass off an older value as current; the next good step makes the
    // channel readable again without a new start.
    EXPECT_EQ(getRTData(&in, &v), 0);
    simulatedBoard()->failCommand(RT_READ_ALL_ANALOG, 0);
    RTTimeStep();
    EXPECT_EQ(getRTData(&in, &v), 1);
}

TEST_F(SimulatedBoardTest, InitGoesOnlyToChangedBoards) {
    // The first start initialised board 0; a range change alone does not.
    simulatedBoard()->clearLog();
    // Only the two range fields differ from the first configuration.
    programProfile().writeString(kRealTimeSection, "BoardConfig", "b0=51,1,1,30,0,768,0");
    RTPreConfig();
    EXPECT_TRUE(log().empty());
    // The settling time changes from 30 to 40 and shows up as the third parameter of Init. Board 1
    // has no kind and gets no command.
    programProfile().writeString(kRealTimeSection, "BoardConfig", "b0=51,1,1,40,0,768,0;b1=0;");
    RTPreConfig();
    expectLog({"Init b=0 p=768,0,40,51,512"});
}

TEST_F(SimulatedBoardTest, CountersAndCodeGeneratorTexts) {
    RtChannelRecord out = channel(false, -1, 1), in = channel(true, -1, 1);
    RTConfigChan(&out);
    RTConfigChan(&in);
    // Counters hold whole numbers, so 42.9 is truncated to 42.
    setRTData(&out, 42.9);
    double v = 0;
    EXPECT_EQ(getRTData(&in, &v), 1);
    EXPECT_EQ(v, 42.0);
    // Restarted by the read: nothing counted since.
    EXPECT_EQ(getRTData(&in, &v), 1);
    EXPECT_EQ(v, 0.0);

    RtChannelRecord analog = channel(true, 0, 0, 0);
    int flags = 0;
    // The text carries the low end and the span of the range, not its two ends: -5 to 5 V gives -5
    // and 10.
    EXPECT_STREQ(rtInfo(1, &analog, &flags), ",-5,10,0");
    EXPECT_EQ(flags, 0x03);
    RtChannelRecord output = channel(false, 0, 0, 1);
    EXPECT_STREQ(rtInfo(1, &output, &flags), ",0,10");
    EXPECT_STREQ(rtInfo(5, &analog, &flags), "Test");
    EXPECT_STREQ(rtInfo(1, &in, &flags), "");
}

TEST_F(SimulatedBoardTest, ThermocoupleReadsItsTemperature) {
    // 5@6 makes channel 6 the cold junction of channel 5. RTPreConfig() reads the profile again,
    // so the driver need not be reopened.
    programProfile().writeString(kRealTimeSection, "BoardConfig", "b0=51,0,0,30,0,768,0,5@6");
    RTPreConfig();
    // K at 10 mV with 25 °C at its cold junction (0.6 V on channel 6).
    simulatedBoard()->setInputVolts(0, 5, 0.01);
    simulatedBoard()->setInputVolts(0, 6, 0.6);
    RtChannelRecord tc = channel(true, 1, 5, 3);
    ASSERT_EQ(RTConfigChan(&tc), 1);
    RtRunRecord r = run(0.01, false);
    RTStartUp(&r);
    RTTimeStep();
    double t = 0;
    EXPECT_EQ(getRTData(&tc, &t), 1);
    // Both voltages as the 12-bit input on -5 to 5 V delivers them.
    auto quantised = [](double v) { return -5.0 + 10.0 * std::round((v + 5.0) * 4095 / 10) / 4095; };
    // The expected value has to go through the same rounding as the board's. 0.01 V lies at step
    // 2051.595 and comes back from step 2052 as about 0.01099 V, which for type K is far more than
    // the tolerance of 1e-3 degrees; 0.6 V comes back as about 0.5995 V.
    EXPECT_NEAR(t, linearizeThermocouple(float(quantised(0.01)), float(quantised(0.6)), 3), 1e-3);
    EXPECT_GT(t, 200.0);
}

TEST(NoBackEnd, AnswersAsWithoutADriver) {
    programProfile().writeString(kRealTimeSection, nullptr, nullptr);
    reopenRtio();
    hostMessages().clear();
    EXPECT_EQ(RTPreConfig(), 1);
    RtChannelRecord r = channel(true, 0, 0);
    EXPECT_EQ(RTConfigChan(&r), 0);
    double v = 1;
    EXPECT_EQ(getRTData(&r, &v), 0);
    EXPECT_EQ(setRTData(&r, 1.0), 0);
    EXPECT_EQ(RTShutDown(), 0);
    RTPrintErr();
    ASSERT_FALSE(hostMessages().empty());
    EXPECT_EQ(hostMessages().back(), "Kestrel.sys has not been started");
    EXPECT_EQ(errorText(0), "Kestrel.sys has not been started");
    // The init string is available without a back end and then carries defaults such as address
    // 768 and settling time 30.
    EXPECT_STREQ(RTGetInitStr(), "b0=0,0,0,30,0,768,102");
}

TEST(ErrorTexts, StatusCodes) {
    programProfile().writeString(kRealTimeSection, "backend", "simulated");
    reopenRtio();
    RTPreConfig();
    EXPECT_EQ(errorText(-7), "Channel out of range");
    // A status without a text falls back to its number, although 25 does have a name as a command.
    EXPECT_EQ(errorText(25), "Code=25");
    // With a back end open 0 reads OK; without one the same 0 gives the text that the driver has
    // not been started.
    EXPECT_EQ(errorText(0), "OK");
    EXPECT_EQ(commandName(25), "Wait for EOSP");
    // There is no TearDown() here, so the test removes the simulated back end itself.
    programProfile().writeString(kRealTimeSection, nullptr, nullptr);
    reopenRtio();
}

} // namespace
