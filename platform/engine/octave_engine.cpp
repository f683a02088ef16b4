/*
 * Runs an interpreter as a child process and turns each request into program text sent over one
 * socket, with the printed text read back as the answer. open forks the child and proves it alive
 * with a first eval; getVariable and putVariable build their text and pass it through eval. eval
 * sends the wrapped text, then readUntilMarker collects output up to the end marker, keeping later
 * bytes in pending_ for the next call. Requests therefore run strictly one after another. A failed
 * exchange closes the session, and calls then return false until open is used again.
 */
#include "platform/engine/octave_engine.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace tn::engine {

namespace {

// Ends each reply. Evaluated text must not print this line itself, because readUntilMarker stops
// at the first one it finds.
constexpr const char *kMarker = "<<tn-engine-done-7f3a>>";

// Seventeen significant digits bring a double back exactly: 0.1 goes out as 0.10000000000000001.
std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : "Inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

} // namespace

OctaveEngine::~OctaveEngine() {
    close();
}

// The variable calls splice a name unquoted into program text, so this check has to come before
// they build it. The ASCII ranges keep the answer independent of the locale.
bool OctaveEngine::isIdentifier(const std::string &name) {
    if (name.empty() || name.size() > 63) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

// The brackets join the pieces into one string: a'b, a line end and c become ['a''b' char(10)
// 'c']. A raw line end would break the literal. Backslashes pass unchanged, as single quotes do
// not interpret them.
std::string OctaveEngine::quoted(const std::string &text) {
    std::string out = "['";
    for (char c : text) {
        if (c == '\'')
            out += "''";
        else if (c == '\n')
            out += "' char(10) '";
        else if (c == '\r')
            out += "' char(13) '";
        else
            out += c;
    }
    out += "']";
    return out;
}

bool OctaveEngine::open(const std::string &program) {
    // A running session is kept as it is, whatever program is named.
    if (isOpen()) return true;
    // One socket carries both directions: a write to a child that died
    // fails instead of raising SIGPIPE in the program.
    int sv[2];
    // Both ends close on exec; the dup2 copies on 0, 1 and 2 do not carry that flag, so the child
    // keeps just those.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    std::vector<std::string> args = {program, "--quiet", "--norc", "--no-history", "--no-window-system"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // argv points into args, which must stay unchanged until execvp. Building it before the fork
    // leaves the child nothing to allocate.
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return false;
    }
    if (pid == 0) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        // Error output shares the socket, so it arrives within the printed text.
        dup2(sv[1], 2);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the parent. The parent
        // then reads end of stream, and the first eval fails.
        _exit(127);
    }
    ::close(sv[1]);
    pid_ = pid;
    channel_ = sv[0];
    // Bytes left from an earlier session would otherwise be taken for the first answer.
    pending_.clear();
    // The session is usable once it answers a first text.
    std::string printed;
    if (!eval("more off;", &printed)) {
        close();
        return false;
    }
    return true;
}

void OctaveEngine::close() {
    // End of input first: the child leaves on its own.
    if (channel_ >= 0) shutdown(channel_, SHUT_WR);
    // Polls every 10 ms for about three seconds, then kills and reaps the child so that no zombie
    // stays. Nothing reads the socket meanwhile, so a child stuck writing output leaves by the
    // signal.
    if (pid_ > 0) {
        int status = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    if (channel_ >= 0) {
        ::close(channel_);
        channel_ = -1;
    }
}

bool OctaveEngine::send(const std::string &text) {
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::send(channel_, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

bool OctaveEngine::readUntilMarker(std::string *printed) {
    // The line end that disp adds is part of the match. With "ans = 4" and its line end before the
    // marker, printed gets 8 bytes and 32 are erased. Searching the whole of pending_ also finds a
    // marker split between two reads.
    std::string line = std::string(kMarker) + "\n";
    for (;;) {
        size_t at = pending_.find(line);
        if (at != std::string::npos) {
            if (printed) *printed = pending_.substr(0, at);
            pending_.erase(0, at + line.size());
            return true;
        }
        char buffer[8192];
        ssize_t n = ::recv(channel_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the child closed its end. The wait itself has no time limit, so long-running
        // text holds the caller.
        if (n <= 0) return false;
        pending_.append(buffer, size_t(n));
    }
}

bool OctaveEngine::eval(const std::string &text, std::string *printed) {
    if (!isOpen()) return false;
    // The text runs through eval so that a syntax error is caught like any
    // other; the marker follows whatever it printed.
    // Nothing after it may touch ans: the flushes' answers go to a variable
    // that is cleared at once.
    std::string program = "try\n eval(" + quoted(text) +
                          ");\ncatch tnEngineError\n disp(['??? ' tnEngineError.message]);\n"
                          " clear tnEngineError;\nend\ntnEngineFlushed = fflush(stdout); disp('" +
                          kMarker + "'); tnEngineFlushed = fflush(stdout); clear tnEngineFlushed;\n";
    if (!send(program) || !readUntilMarker(printed)) {
        // The child died or stopped answering: the session is over.
        close();
        return false;
    }
    return true;
}

bool OctaveEngine::getVariable(const std::string &name, EngineMatrix *out) {
    if (!isIdentifier(name)) return false;
    std::string printed;
    // The reply is a header line, then one value per line down the columns: [1 3; 2 4] gives "2 2
    // 1", then 1, 2, 3, 4.
    std::string query = "if exist('" + name + "', 'var') == 1, tnEngineV = " + name +
                        "; printf('%d %d %d\\n', size(tnEngineV, 1), size(tnEngineV, 2), "
                        "isa(tnEngineV, 'double')); if isa(tnEngineV, 'double'), "
                        "printf('%.17g\\n', real(tnEngineV(:))); end; clear tnEngineV; "
                        "else disp('none'); end";
    if (!eval(query, &printed)) return false;
    std::istringstream in(printed);
    std::string first;
    if (!std::getline(in, first) || first == "none") return false;
    // Filled aside, so a false return leaves *out untouched.
    EngineMatrix m;
    int isDouble = 0;
    if (std::sscanf(first.c_str(), "%d %d %d", &m.rows, &m.cols, &isDouble) != 3) return false;
    if (m.rows < 0 || m.cols < 0) return false;
    m.isDouble = isDouble != 0;
    if (m.isDouble) {
        size_t count = size_t(m.rows) * size_t(m.cols);
        m.values.reserve(count);
        std::string line;
        while (m.values.size() < count && std::getline(in, line)) {
            const char *s = line.c_str();
            double v;
            if (!strcasecmp(s, "nan") || !strcasecmp(s, "-nan"))
                v = NAN;
            else if (!strcasecmp(s, "inf"))
                v = INFINITY;
            else if (!strcasecmp(s, "-inf"))
                v = -INFINITY;
            else
                v = std::strtod(s, nullptr);
            m.values.push_back(v);
        }
        if (m.values.size() != count) return false;
    }
    *out = std::move(m);
    return true;
}

bool OctaveEngine::putVariable(const std::string &name, int rows, int cols, const double *values) {
    if (!isIdentifier(name) || rows < 0 || cols < 0) return false;
    // With cols at 0 the count becomes rows, so values must be null or hold that many doubles.
    // Null sends zeros.
    if (cols == 0) cols = 1;
    size_t count = size_t(rows) * size_t(cols);
    // reshape fills by columns, so 1, 2, 3, 4 as 2 x 2 puts 1 and 2 in the first column.
    std::string text = name + " = reshape([";
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += number(values ? values[i] : 0.0);
    }
    text += "], " + std::to_string(rows) + ", " + std::to_string(cols) + ");";
    std::string printed;
    if (!eval(text, &printed)) return false;
    // The closing semicolon keeps a successful assignment silent, so an error is the first thing
    // printed.
    return printed.rfind("??? ", 0) != 0;
}

} // namespace tn::engine
