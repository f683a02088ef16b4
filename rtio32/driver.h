// The one command block every board operation goes through, and the back
// end that executes it. Without a back end no command is run and every
// command answers status 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum RtCommandCode : int32_t {
    RT_INIT = 0,
    RT_SET_SCAN = 1,
    RT_READ_ONE_ANALOG = 3,
    RT_READ_ALL_ANALOG = 4,
    RT_INIT_COUNTER = 10,
    RT_WRITE_COUNTER = 11,
    RT_READ_COUNTER = 12,
    RT_WRITE_ANALOG = 15,
    RT_WRITE_DIG = 21,
    RT_READ_DIG = 22,
    RT_SET_GAIN = 23,
    RT_GET_BOARD_INFO = 24,
    RT_WAIT_FOR_EOSP = 25,
    RT_INIT_SAMPLE_PERIOD = 26,
    RT_READ_ENCODER = 28,
};

enum { RT_DATA_WORDS = 48 };

struct DriverCommandBlock {
    int32_t code = 0;
    int32_t board = 0;
    int32_t param[7] = {}; // param[3] is not used: the board has its own word
    int32_t data[RT_DATA_WORDS] = {};
    int32_t status = 0;
};

// Executes one command in the block and answers its status (0 = success).
class RtBackend {
  public:
    virtual ~RtBackend() = default;
    virtual int execute(DriverCommandBlock &block) = 0;
};

DriverCommandBlock &commandBlock();
// The back end in use, or null.
RtBackend *rtBackend();
// Replaces the back end; null leaves the library without one.
void setRtBackend(std::unique_ptr<RtBackend> backend);
bool driverAvailable();

// The name of a command in failure messages.
std::string commandName(int code);
// The text of a status; the driver-missing text without a back end.
std::string errorText(int status);
// Runs code for board with the parameters already in the block; a failure
// is reported at once through debMsg.
int sendCommand(int board, int code);
