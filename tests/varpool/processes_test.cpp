// The pool shared by separate programs (tests/varpool/peer) through the
// library's exports, each test in a runtime folder, and so a pool, of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "varpool/pool.h"

// Runs the peer program as separate processes and checks that they and this test work on one pool.
// startPeer hands on this process's environment, so a peer finds the same runtime folder and
// object name, and sends its output into a pipe; finishPeer drains the pipe and collects the exit
// status. Whether pool_ is attached matters throughout: while it is, the pool outlives the peers,
// and otherwise the last peer to end takes it away.
extern char **environ;

namespace {

struct Peer {
    pid_t pid = -1;
    int out = -1;
};

Peer startPeer(const std::vector<std::string> &args) {
    std::vector<std::string> all{TN_VARPOOL_PEER};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must therefore be complete before the
    // loop and outlive the spawn.
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Messages on standard error and printed answers share the pipe, so a test compares them as
    // one text in the order written.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    Peer peer;
    // posix_spawn returns an error number and may leave the pid undefined, hence the explicit -1
    // that finishPeer looks for.
    if (posix_spawn(&peer.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        peer.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // If this process kept the write end open, the read in finishPeer would never see the end of
    // the pipe.
    close(fds[1]);
    peer.out = fds[0];
    return peer;
}

// The peer's exit status (128 + signal when killed; -1 when it had to be
// stopped after 60 s) and what it wrote.
int finishPeer(Peer peer, std::string *output = nullptr) {
    if (peer.pid < 0) return -1;
    // One deadline covers the whole run; each round waits only for what is left of it, so a peer
    // that keeps writing cannot extend it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p{peer.out, POLLIN, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            kill(peer.pid, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, left) <= 0) continue;
        ssize_t n = read(peer.out, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(peer.out);
    int status = 0;
    // Needed after a kill too, or the ended peer would stay behind as a zombie.
    waitpid(peer.pid, &status, 0);
    if (output) *output = text;
    if (std::chrono::steady_clock::now() >= until) return -1;
    // A peer ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runPeer(const std::vector<std::string> &args, std::string *output = nullptr) {
    return finishPeer(startPeer(args), output);
}

bool objectExists(const std::string &name) {
    // Opened without O_CREAT, so asking never creates the object.
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// Uses the object name the library itself derives, so that peers meet the same pool. pool_ starts
// detached, and each test chooses when to attach.
class PoolProcesses : public ::testing::Test {
  protected:
    void SetUp() override { name_ = varpoolObjectName(); }
    void TearDown() override {
        pool_.detach();
        tn::core::removeSharedMemory(name_); // what a killed peer left
    }
    std::string name_;
    VariablePool pool_;
};

TEST_F(PoolProcesses, EightProgramsAtOnceNeitherLoseNorMixNames) {
    // Attached before the first peer starts, so that no peer is the last to leave and the names
    // remain for the checks.
    ASSERT_TRUE(pool_.attach(name_));
    std::vector<Peer> peers;
    // All eight are started before any is waited for, so their calls overlap.
    for (int id = 0; id < 8; ++id)
        peers.push_back(startPeer({"churn", std::to_string(id), "500"}));
    for (Peer &peer : peers) {
        std::string output;
        EXPECT_EQ(finishPeer(peer, &output), 0) << output;
    }
    std::set<std::string> names;
    pool_.resetGetVarList();
    char *name = nullptr;
    while (pool_.getNextVarName(&name))
        EXPECT_TRUE(names.insert(name).second) << name << " holds two slots";
    // Each program deletes its even-numbered names and keeps 250 of 500: 2000 own names and 50
    // shared ones.
    EXPECT_EQ(names.size(), 50u + 8 * 250);
    for (int id = 0; id < 8; ++id)
        for (int i = 1; i < 500; i += 2) {
            std::string own = "own" + std::to_string(id) + "_" + std::to_string(i);
            int slot = pool_.getVarEntry(own.c_str());
            ASSERT_GE(slot, 0) << own;
            double v = 0;
            pool_.getVal(slot, &v);
            // Number 7 of program 3 must hold 3007, so a value stored in another name's slot would
            // show.
            EXPECT_EQ(v, id * 1000.0 + i) << own;
            EXPECT_EQ(pool_.incUseCount(slot), 2) << own;
        }
    // A peer's 500 rounds over 50 names visit each 10 times; repeated adds leave the count alone,
    // so this increment answers 82.
    for (int j = 0; j < 50; ++j) {
        int slot = pool_.getVarEntry(("shared" + std::to_string(j)).c_str());
        ASSERT_GE(slot, 0);
        // Added once, then counted up by every program on each of its 10 visits.
        EXPECT_EQ(pool_.incUseCount(slot), 1 + 8 * 10 + 1);
    }
}

TEST_F(PoolProcesses, AValueOneProgramWritesTheOthersRead) {
    ASSERT_TRUE(pool_.attach(name_));
    ASSERT_EQ(runPeer({"set", "speed", "2.5"}), 0);
    std::string output;
    ASSERT_EQ(runPeer({"get", "speed"}, &output), 0);
    EXPECT_EQ(output, "0 2.5\n");
    int slot = pool_.getVarEntry("speed");
    ASSERT_EQ(slot, 0);
    // Now the other direction: this process writes and a new peer reads.
    pool_.setVal(slot, -1e300);
    ASSERT_EQ(runPeer({"get", "speed"}, &output), 0);
    EXPECT_EQ(output, "0 -1e+300\n");
}

TEST_F(PoolProcesses, AProgramKilledHoldingTheLockBlocksNoOne) {
    ASSERT_TRUE(pool_.attach(name_));
    std::string output;
    EXPECT_EQ(runPeer({"die-locked"}, &output), 128 + SIGKILL);
    // The peer prints this only once it holds the lock, so the kill surely came while it was held.
    EXPECT_EQ(output, "locked\n");
    // If the dead peer's lock stayed taken, this run would hang until finishPeer stopped it and
    // answered -1.
    EXPECT_EQ(runPeer({"set", "after", "1"}), 0);
    EXPECT_GE(pool_.addVar("mine"), 0);
    EXPECT_GE(pool_.getVarEntry("after"), 0);
}

TEST_F(PoolProcesses, TheLastProgramToLeaveRemovesThePool) {
    ASSERT_EQ(runPeer({"set", "kept", "5"}), 0);
    // The peer was the only one attached, so its normal end removed the object.
    EXPECT_FALSE(objectExists(name_));
    std::string output;
    ASSERT_EQ(runPeer({"get", "kept"}, &output), 0);
    // The new pool lacks the name: index -1, and the 0 is the peer's own starting value, left
    // unchanged.
    EXPECT_EQ(output, "-1 0\n");
    // While one stays attached the pool stays.
    ASSERT_TRUE(pool_.attach(name_));
    ASSERT_EQ(runPeer({"set", "kept", "5"}), 0);
    ASSERT_EQ(runPeer({"get", "kept"}, &output), 0);
    EXPECT_EQ(output, "0 5\n");
    pool_.detach();
    EXPECT_FALSE(objectExists(name_));
    // A child forked off a program was never counted: its end leaves the pool.
    ASSERT_EQ(runPeer({"fork-exit"}, &output), 0);
    EXPECT_EQ(output, "1\n");
    // The 1 was printed while the peer was still attached; its own end then removed the pool.
    EXPECT_FALSE(objectExists(name_));
}

TEST_F(PoolProcesses, AForeignObjectUnderTheNameIsRefused) {
    struct Case {
        const char *what;
        size_t size;
        uint32_t stamp;
        mode_t mode;
        const char *said;
    };
    const char *mismatch = "varpool: Shared mem buffer mismatch!\n0\n";
    // Each case spoils one property only, so the message shows which check refused the object.
    for (Case c :
         {Case{"another size", 4096, 0x30010, 0600, mismatch},
          Case{"another stamp", sizeof(VarpoolObject), 0x20010, 0600, mismatch},
          Case{"open to others", sizeof(VarpoolObject), 0x30010, 0644,
               "_tnxClientInit: error creating shared memory segment\n: Permission denied\n0\n"}}) {
        SCOPED_TRACE(c.what);
        tn::core::SharedMemory foreign;
        ASSERT_EQ(foreign.open(name_, c.size), tn::core::SharedMemoryStatus::created);
        *static_cast<uint32_t *>(foreign.data()) = c.stamp;
        int fd = shm_open(name_.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        // Set on the existing object, since fchmod applies the exact bits whatever the umask.
        fchmod(fd, c.mode);
        close(fd);
        std::string output;
        // init exits with 0 even when refused; the failure shows in the final 0 of the output.
        ASSERT_EQ(runPeer({"init"}, &output), 0);
        EXPECT_EQ(output, c.said);
        foreign.close();
        // The name must be free again, or the next case's open would not report created.
        tn::core::removeSharedMemory(name_);
    }
}

TEST_F(PoolProcesses, ThePoolIsTheUsersAlone) {
    ASSERT_TRUE(pool_.attach(name_));
    int fd = shm_open(name_.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());
    // The exact size matters, because a peer refuses an object of another size.
    EXPECT_EQ(static_cast<size_t>(st.st_size), sizeof(VarpoolObject));
}

TEST_F(PoolProcesses, WithoutAPoolTheExportsAnswerNoPool) {
    std::string output;
    // This command skips VarlinkInitialize, so the answers come from the exports with nothing
    // attached.
    ASSERT_EQ(runPeer({"unattached"}, &output), 0);
    EXPECT_EQ(output, "-1 -1 0\n");
}

} // namespace
