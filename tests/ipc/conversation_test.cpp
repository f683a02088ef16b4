// A server and its clients in one program on a private session bus: the
// client's calls are awaited through the pump, so they reach the program's
// own service.
#include "platform/ipc/conversation.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>

#include <chrono>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tn::ipc;

namespace {

// Runs a DDE-style server and its clients in one process over the session bus. The fixture's
// handlers answer from this record and log to it, so a test acts through a Conversation or a raw
// D-Bus call and then compares events and items. Server and clients share one thread, so an answer
// or notification arrives only while the event loop turns; that is why the tests wait in
// processEvents loops with a deadline. Name escaping and the time-out of a call are checked
// without the fixture.
struct Served {
    std::vector<std::string> events;
    std::map<std::string, std::string> items{{"value", "1\t2.5\r\n\r\n"}};
};

class ConversationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerHandlers h;
        // These are the only topics on offer; connecting to another one, such as "nowhere", ends
        // in UnknownTopic.
        h.forEachTopic = [](const std::function<void(const std::string &)> &each) {
            each("system");
            each("/home/a user/d.tnx");
        };
        h.connected = [this](const Caller &, const std::string &t) { served.events.push_back("connect " + t); };
        h.disconnected = [this](const Caller &, const std::string &t) {
            served.events.push_back("disconnect " + t);
        };
        // The format is judged before the item, so a request wrong in both reports UnknownFormat.
        // The text is written only on success.
        h.request = [this](const Caller &, const std::string &, const std::string &item,
                           const std::string &format, std::string *text) -> Result {
            if (format != "CF_TEXT" && format != "Csv")
                return {Status::UnknownFormat, "format '" + format + "' is not served"};
            auto it = served.items.find(item);
            if (it == served.items.end()) return {Status::UnknownItem, "no item '" + item + "'"};
            *text = it->second;
            return {};
        };
        h.poke = [this](const Caller &, const std::string &, const std::string &item,
                        const std::string &, const std::string &text) -> Result {
            // Poking an unknown name creates the item, which is how "big" comes into being.
            served.items[item] = text;
            return {};
        };
        h.execute = [this](const Caller &, const std::string &topic, const std::string &command) -> Result {
            if (topic != "system" || command != "Simulate.Go")
                return {Status::NotProcessed, "'" + command + "' is no command"};
            served.events.push_back("execute " + command);
            return {};
        };
        // Accepts each link without checking the item or logging an event; the tests decide
        // themselves when a value is announced.
        h.adviseStart = [](const Caller &, const std::string &, const std::string &,
                           const std::string &) { return Result{}; };
        std::string error;
        // The handlers are moved into the server, so h must not be used after this.
        server = Server::start("Tarnis Test", std::move(h), &error);
        ASSERT_TRUE(server) << error;
    }
    // Runs after a failed SetUp as well, when server is still null and the reset does nothing.
    void TearDown() override { server.reset(); }

    Served served;
    // Declared after served so that it is destroyed first: the handlers write to served through
    // this fixture.
    std::unique_ptr<Server> server;
};

TEST(ConversationNames, TopicsAndServicesAreEscapedToValidNames) {
    EXPECT_EQ(serviceBusName("Tarnis"), "org.tarnis.dde.Tarnis");
    // An escaped character becomes an underscore and its hex code: the space is 20, and the 2 that
    // follows it in the name makes "_202".
    EXPECT_EQ(serviceBusName("Excel 2"), "org.tarnis.dde.Excel_202");
    // An element of a bus name may not begin with a digit, hence the leading underscore.
    EXPECT_EQ(serviceBusName("3d"), "org.tarnis.dde._3d");
    EXPECT_EQ(topicObjectPath("system"), "/system");
    EXPECT_EQ(topicObjectPath("/home/a.tnx"), "/_2Fhome_2Fa_2Etnx");
    // An object path cannot have an empty element, so the empty topic gets a lone underscore.
    EXPECT_EQ(topicObjectPath(""), "/_");
    EXPECT_STREQ(ddeErrorName(kAdvAckTimeout), "ADVACKTIMEOUT");
    EXPECT_STREQ(ddeErrorName(kNotProcessed), "NotProcessed");
    EXPECT_STREQ(ddeErrorName(kUnfoundQueueId), "UNFOUND_QUEUE_ID");
    // An unknown code gives an empty string, not null, so the result can be printed without a
    // test.
    EXPECT_STREQ(ddeErrorName(0x4012), "");
}

TEST_F(ConversationTest, RequestPokeAndExecuteReachTheProgramsOwnService) {
    Conversation c("Tarnis Test", "/home/a user/d.tnx");
    ASSERT_TRUE(c.connect().ok());
    std::string text;
    ASSERT_TRUE(c.request("value", "CF_TEXT", &text).ok());
    EXPECT_EQ(text, "1\t2.5\r\n\r\n");

    std::string big(100000, 'x');  // no fixed size on the way
    ASSERT_TRUE(c.poke("big", "CF_TEXT", big).ok());
    EXPECT_EQ(served.items["big"], big);

    Conversation system("Tarnis Test", "system");
    ASSERT_TRUE(system.connect().ok());
    EXPECT_TRUE(system.execute("Simulate.Go").ok());
    // Text other than the one known command is refused, and the message quotes it back to the
    // caller.
    Result shell = system.execute("rm -rf /tmp/x; echo");
    EXPECT_EQ(shell.status, Status::NotProcessed);
    EXPECT_NE(shell.message.find("rm -rf"), std::string::npos);

    c.disconnect();
    // Requests and pokes log nothing, and the system conversation is still open here, so only the
    // first topic has a disconnect.
    EXPECT_EQ(served.events,
              (std::vector<std::string>{"connect /home/a user/d.tnx", "connect system",
                                        "execute Simulate.Go", "disconnect /home/a user/d.tnx"}));
}

TEST_F(ConversationTest, UnknownTopicItemFormatAndServiceGetTheirErrors) {
    Conversation nowhere("Tarnis Test", "nowhere");
    Result topic = nowhere.connect();
    EXPECT_EQ(topic.status, Status::UnknownTopic);
    EXPECT_NE(topic.message.find("nowhere"), std::string::npos);

    Conversation c("Tarnis Test", "/home/a user/d.tnx");
    ASSERT_TRUE(c.connect().ok());
    std::string text = "kept";
    Result item = c.request("simDataOut", "CF_TEXT", &text);
    EXPECT_EQ(item.status, Status::UnknownItem);
    EXPECT_NE(item.message.find("simDataOut"), std::string::npos);
    // A failed request must leave the caller's text as it was.
    EXPECT_EQ(text, "kept");
    // The item exists this time, so only the format can be at fault.
    Result format = c.request("value", "Link", &text);
    EXPECT_EQ(format.status, Status::UnknownFormat);
    EXPECT_NE(format.message.find("Link"), std::string::npos);

    Conversation missing("Nobody Here", "system");
    Result none = missing.connect();
    EXPECT_EQ(none.status, Status::NotFound);
    // The older error code depends on the operation as well as on the status, so the name of the
    // operation is passed along.
    EXPECT_EQ(nearestDdeError(none, "connect"), kNoConvEstablished);
    EXPECT_FALSE(missing.connected());
}

TEST_F(ConversationTest, AnAdviseLinkDeliversTheValueTextUntilItStops) {
    Conversation c("Tarnis Test", "/home/a user/d.tnx");
    ASSERT_TRUE(c.connect().ok());
    std::vector<std::string> got;
    ASSERT_TRUE(c.startAdvise("value", "CF_TEXT", [&](const std::string &item, const std::string &format,
                                                      const std::string &text) {
                     got.push_back(item + "|" + format + "|" + text);
                 }).ok());
    // Changed before the notification: the link must deliver 7, the value at that time, and not
    // the one from when it was started.
    served.items["value"] = "7\r\n\r\n";
    server->notifyAdvise("/home/a user/d.tnx", "value");
    // There is no link on this item, so this must not reach the callback.
    server->notifyAdvise("/home/a user/d.tnx", "other");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.empty() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(got, (std::vector<std::string>{"value|CF_TEXT|7\r\n\r\n"}));

    ASSERT_TRUE(c.stopAdvise("value", "CF_TEXT").ok());
    server->notifyAdvise("/home/a user/d.tnx", "value");
    // That nothing arrives can only be shown by waiting a while with the event loop running.
    auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < quiet)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Still one entry: neither the stopped link nor a late notice for "other" has added to it.
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(ConversationTest, AConversationEndsWhenItsCallerLeavesTheBus) {
    {
        // A named connection has a bus identity of its own, so it can leave while the test's
        // default connection stays.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "leaving");
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromStdString(serviceBusName("Tarnis Test")), "/system", kTopicInterface, "Connect");
        // A blocking call would stop the thread that has to answer it, so the call is sent without
        // waiting and the loop below lets the server run.
        QDBusPendingCall pending = other.asyncCall(call, kTransactionTimeoutMs);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pending.isFinished() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        ASSERT_FALSE(pending.isError()) << pending.error().message().toStdString();
        EXPECT_TRUE(server->hasConversation("system"));
    }
    // Qt closes a connection only when the last object referring to it is gone; the block above
    // ends first so that this really takes the caller off the bus.
    QDBusConnection::disconnectFromBus("leaving");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server->hasConversation("system") && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_FALSE(server->hasConversation("system"));
    EXPECT_EQ(served.events, (std::vector<std::string>{"connect system", "disconnect system"}));
}

// Takes every call and never answers.
class SilentObject : public QDBusVirtualObject {
  public:
    QString introspect(const QString &) const override { return {}; }
    // Returning true tells Qt that the message is dealt with. With false Qt would send an error
    // reply, and the caller would never reach its time-out.
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

TEST(ConversationTimeout, ACallThatGetsNoAnswerEndsAtItsTimeOut) {
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "silent");
    SilentObject silent;
    // SubPath brings calls to paths below the root here too, among them "/system". The object is
    // registered before the service name, so a caller who finds the name also finds the object.
    ASSERT_TRUE(other.registerVirtualObject("/", &silent, QDBusConnection::SubPath));
    ASSERT_TRUE(other.registerService(QString::fromStdString(serviceBusName("Silent"))));
    Conversation c("Silent", "system");
    auto started = std::chrono::steady_clock::now();
    Result r = c.connect(kAdviseRequestTimeoutMs);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, Status::Timeout);
    // The 50 ms of slack allow for a timer that fires slightly early.
    EXPECT_GE(waited, std::chrono::milliseconds(kAdviseRequestTimeoutMs - 50));
    // One Timeout result stands for three different codes, chosen by the operation named.
    EXPECT_EQ(nearestDdeError(r, "request"), kDataAckTimeout);
    EXPECT_EQ(nearestDdeError(r, "poke"), kPokeAckTimeout);
    EXPECT_EQ(nearestDdeError(r, "execute"), kExecAckTimeout);
    // Unregistered while silent still exists, since the connection holds a pointer to it.
    other.unregisterObject("/", QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus("silent");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Without a bus the run fails with exit code 1 and does not count as skipped.
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::puts("no session bus: run inside dbus-run-session");
        return 1;
    }
    return RUN_ALL_TESTS();
}
