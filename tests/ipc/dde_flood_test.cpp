// A flood of failing D-Bus calls: 5,000 opens of diagrams that do not
// exist, sent at once to the program started through its own start-up
// path. Each is answered with its failure, no message box opens inside
// another call, and the program stays up and answers afterwards.
#include "platform/core/process.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts the program as a child process, waits for its bus service, sends it 5,000 Execute calls
// that must fail, and then checks every reply. Afterwards the program must still exist and must
// exit on request. The child gets its surroundings from this process, so the environment and
// current directory are set before it starts, all inside a work directory that is removed at the
// end.
const QString kService = QStringLiteral("org.tarnis.dde.Tarnis");
const QString kInterface = QStringLiteral("org.tarnis.dde.Topic");

QDBusMessage executeCall(const QString &command) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/system"),
                                                       kInterface, QStringLiteral("Execute"));
    call << command;
    return call;
}

TEST(DdeFlood, EveryFailingOpenIsAnsweredAndTheProgramStaysUp) {
    const char *program = std::getenv("TN_PROGRAM");
    if (!program || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs TN_PROGRAM and a private session bus";
    // QCoreApplication keeps references to argc and argv, so both are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "tn_dde_flood_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    fs::path work = fs::temp_directory_path() / ("tn_dde_flood_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "home");
    // XDG_RUNTIME_DIR points here as well, and that directory is meant to be open to its owner
    // only.
    fs::permissions(work / "home", fs::perms::owner_all);
    const std::string home = (work / "home").string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The diagram names sent later are relative, and this new directory holds only "home", so none
    // of them can exist.
    fs::current_path(work);
    int pid = startProcess(program, {program, "-nb"});
    ASSERT_GT(pid, 0);
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < deadline) {
        // interface() is null when there is no bus connection, hence the test before its use.
        up = bus.interface() && bus.interface()->isServiceRegistered(kService);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << "the program's service never came";

    constexpr int kCalls = 5000;
    std::vector<QDBusPendingCall> calls;
    calls.reserve(kCalls);
    // asyncCall does not wait, so all calls are sent before the first reply is looked at. The
    // limit of 120 seconds is generous because the last call may have to wait for 4,999 others.
    for (int i = 0; i < kCalls; ++i)
        calls.push_back(bus.asyncCall(
            executeCall(QStringLiteral("[open(missing_%1.tnx)]").arg(i)), 120000));
    int failedAsExpected = 0;
    for (int i = 0; i < kCalls; ++i) {
        calls[size_t(i)].waitForFinished();
        QDBusMessage reply = calls[size_t(i)].reply();
        // The reply must name its own file: call 17 has to mention missing_17.tnx, so swapped
        // replies count as failures. Only the first mismatch is reported: if call 3 fails, the
        // count stays behind i from then on and the last branch is not taken again.
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorMessage().contains(QStringLiteral("missing_%1.tnx': no such file").arg(i)))
            ++failedAsExpected;
        else if (failedAsExpected == i)
            ADD_FAILURE() << "call " << i << ": " << reply.errorName().toStdString() << " "
                          << reply.errorMessage().toStdString();
    }
    EXPECT_EQ(failedAsExpected, kCalls);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid_t(pid), 0), 0) << "the program is gone";
    // It still answers, and ends when asked.
    QDBusMessage last = bus.call(executeCall(QStringLiteral("File.Exit")), QDBus::Block, 30000);
    EXPECT_NE(last.type(), QDBusMessage::ErrorMessage) << last.errorMessage().toStdString();
    // Waits up to 100 * 100 ms, ten seconds, before the program is killed.
    for (int i = 0; i < 100 && kill(pid_t(pid), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (kill(pid_t(pid), 0) == 0) {
        ADD_FAILURE() << "the program did not exit";
        kill(pid_t(pid), SIGKILL);
    }
    // Leaves the work directory before deleting it, so that the process does not stay in a
    // directory that is gone.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
}

} // namespace
