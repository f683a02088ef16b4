// A numeric engine session: one octave-cli child over pipes. Each text runs
// in try/catch up to an end marker; an error comes back as printed text
// starting "??? ". Matrices cross as 17-digit text, column by column.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tn::engine {

// A variable read from the session.
struct EngineMatrix {
    int rows = 0;
    int cols = 0;
    bool isDouble = false;        // class double (real part in values)
    std::vector<double> values;   // column-major; empty unless isDouble
};

class OctaveEngine {
  public:
    OctaveEngine() = default;
    ~OctaveEngine();
    OctaveEngine(const OctaveEngine &) = delete;
    OctaveEngine &operator=(const OctaveEngine &) = delete;

    // Starts program (found on PATH without a '/'); false when it cannot be
    // started or does not answer.
    bool open(const std::string &program);
    bool isOpen() const { return pid_ > 0; }
    // Ends the child (closing its input, then a signal when it lingers).
    void close();

    // Runs text; what it printed (an error as "??? message"). False when
    // the session is not open or died.
    bool eval(const std::string &text, std::string *printed);
    // The variable name's size, class and values; false when there is no
    // such variable, the name is not an identifier or the session failed.
    bool getVariable(const std::string &name, EngineMatrix *out);
    // name = the rows x cols column-major values (a matrix of 0 columns
    // goes as rows x 1); false on a bad name or a failed session.
    bool putVariable(const std::string &name, int rows, int cols, const double *values);

    // A MATLAB-style identifier: a letter, then letters, digits and '_'.
    static bool isIdentifier(const std::string &name);
    // text as a single-quoted literal, every quote doubled, line ends as
    // char(10) pieces.
    static std::string quoted(const std::string &text);

  private:
    bool send(const std::string &text);
    bool readUntilMarker(std::string *printed);

    pid_t pid_ = -1;
    int channel_ = -1;
    std::string pending_;
};

} // namespace tn::engine
