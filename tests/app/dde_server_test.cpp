// What the program's DDE service answers, without a bus: topics of the
// blocks, formats, and commands that only the command table may run.
#include "tarnis32/app/dde_server.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/settings_file.h"
#include "wart_test_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The topic starts after the first bar, so "a|b|c" gives "b|c", and without a bar it is empty. A
// backslash path is cut to its last part, "t1", while a path with forward slashes is kept whole.
TEST(DdeServer, ABlockAnswersOnTheTopicAfterItsBar) {
    struct Case {
        const char *serverTopic, *topic;
    } cases[] = {
        {"Tarnis|/home/a user/d.tnx", "/home/a user/d.tnx"},
        {"excel|[Book1]Sheet1", "[Book1]Sheet1"},
        {"C:\\bin\\srv.exe|C:\\data\\t1", "t1"},
        {"a|b|c", "b|c"},
        {"server", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        DdeBlockRecord r{};
        // The record starts zeroed and the copy stops one short of its size, so the text always
        // ends in a null.
        std::strncpy(r.serverTopic, c.serverTopic, sizeof r.serverTopic - 1);
        EXPECT_EQ(ddeBlockTopic(&r), c.topic) << c.serverTopic;
    }
}

TEST(DdeServer, FormatsAreKnownByName) {
    EXPECT_EQ(findClipboardFormat("CF_TEXT"), 1);
    EXPECT_EQ(findClipboardFormat("CF_VB_LINK"), 0xBF00);
    // Registered names have no fixed number, so only a result other than 0, the answer for an
    // unknown name, can be expected. The search minds case, as "cf_text" shows.
    EXPECT_NE(findClipboardFormat("Csv"), 0);
    EXPECT_NE(findClipboardFormat("Link"), 0);
    EXPECT_EQ(findClipboardFormat("cf_text"), 0);
    EXPECT_EQ(findClipboardFormat(nullptr), 0);
}

std::vector<int> posted;

TEST(DdeServer, ExecuteRunsOnlyTheCommandTable) {
    // The poster records the commands instead of running them, so the list at the end shows
    // exactly what got through.
    setMainCommandPoster([](int command) { posted.push_back(command); });
    EXPECT_TRUE(ddeServeExecute("system", "simulate.go").ok());
    EXPECT_TRUE(ddeServeExecute("system", "Simulate.Stop").ok());
    // Case is ignored, but the whole text must match a command: a valid one with more after it is
    // refused, and the message quotes what was sent.
    tn::ipc::Result shell = ddeServeExecute("system", "Simulate.Go; rm -rf ~");
    EXPECT_EQ(shell.status, tn::ipc::Status::NotProcessed);
    EXPECT_NE(shell.message.find("rm -rf"), std::string::npos);
    EXPECT_EQ(ddeServeExecute("nowhere", "Simulate.Go").status, tn::ipc::Status::UnknownTopic);
    EXPECT_EQ(ddeServeExecute("system", "[open()]").status, tn::ipc::Status::NotProcessed);
    setMainCommandPoster(nullptr);
    EXPECT_EQ(posted, (std::vector<int>{55, 56}));

    std::string text = "kept";
    // A failed request must leave the caller's text as it was.
    EXPECT_EQ(ddeServeRequest("system", "Topics", "CF_TEXT", &text).status, tn::ipc::Status::UnknownItem);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(ddeServePoke("nowhere", "x", "CF_TEXT", "1").status, tn::ipc::Status::UnknownTopic);
}

} // namespace


namespace {

TEST(DdeLink, TheLinkTravelsThroughTheClipboardAsItsBytes) {
    warttest::ensureQtApplication();
    // Three strings, each ended by a null, and one more null to close: 7 + 12 + 10 + 1 = 30 bytes.
    // The length is given because the text would otherwise end at its first null.
    EXPECT_EQ(makeDdeLinkBytes("Tarnis|/home/d.tnx", "simDataIn"),
              std::string("Tarnis\0/home/d.tnx\0simDataIn\0\0", 30));
    ASSERT_EQ(copyDdeLinkToClipboard("excel|Sheet1", "R1C1:R2C2"), 1);
    std::string topic, item;
    ASSERT_EQ(pasteDdeLinkFromClipboard(&topic, &item), 1);
    // Copying puts the program's own service name in place of "excel" and keeps the topic after
    // the bar.
    EXPECT_EQ(topic, "Tarnis|Sheet1");
    EXPECT_EQ(item, "R1C1:R2C2");

    EXPECT_EQ(copyDdeLinkToClipboard("no bar", "item"), 0);
    EXPECT_EQ(copyDdeLinkToClipboard("a|b", ""), 0);
    EXPECT_EQ(copyDdeLinkToClipboard("", "item"), 0);
    // These 11 bytes are well formed but their item is empty, which is refused just like the text
    // below that has no terminators.
    EXPECT_EQ(readDdeLinkBytes(std::string("Tarnis\0t\0\0\0", 11), &topic, &item), 0);
    EXPECT_EQ(readDdeLinkBytes("Tarnis", &topic, &item), 0);
    QGuiApplication::clipboard()->setText("plain text");
    EXPECT_EQ(pasteDdeLinkFromClipboard(&topic, &item), 0);
}

} // namespace
