// The simulated board: a back end that runs every command from its board's
// descriptor, so runs with real-time blocks work without hardware. Analog
// outputs come back at the analog inputs of the same number, digital
// outputs at the digital inputs; counter 0 counts sample periods, and the
// sample clock is the machine's monotonic clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtio32/boards.h"
#include "rtio32/driver.h"

class SimulatedBoard : public RtBackend {
  public:
    SimulatedBoard();
    int execute(DriverCommandBlock &block) override;

    // An input voltage that stands in for the loop-back from now on.
    void setInputVolts(int board, int channel, double volts);
    // Makes every later command code fail with status (0 heals it).
    void failCommand(int code, int status);
    // Every command executed so far, as "Name b=board p=p0,p1,p2,p4,p5,p6".
    const std::vector<std::string> &log() const { return log_; }
    void clearLog() { log_.clear(); }
    // The last volts written to an analog output.
    double outputVolts(int board, int channel) const;
    // Reads "simulatedInputs" ("board:channel=volts,...") of section "RealTime".
    void readInputSettings(const std::string &text);

  private:
    struct Board {
        double outputVolts[RT_CHANNELS] = {};
        double inputVolts[RT_CHANNELS] = {};
        bool inputSet[RT_CHANNELS] = {};
        uint32_t digitalOut = 0;
        uint32_t counters[RT_CHANNELS] = {};
        int scanLowest = 0, scanHighest = -1;
        int64_t periodNanos = 0;
        int64_t deadline = 0;
    };
    int run(DriverCommandBlock &block, Board &b, const BoardRecord &record);
    int32_t inputRaw(const BoardRecord &record, const RangeEntry &range, double gain,
                     double volts) const;
    double inputVoltsOf(const Board &b, int channel) const;

    Board boards_[RT_BOARDS];
    int failCode_ = -1, failStatus_ = 0;
    std::vector<std::string> log_;
};

// The simulated board in use, or null when another back end (or none) is.
SimulatedBoard *simulatedBoard();
