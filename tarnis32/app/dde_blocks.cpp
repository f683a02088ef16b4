// The DDE blocks as clients of other servers: connecting, the exchange of
// every step and the synchronous wait.
#include "tarnis32/app/dde_server.h"

#include "platform/core/process.h"
#include "tarnis32/app/application.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/settings_file.h"
#include "tnuser.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>

using tn::ipc::Conversation;
using tn::ipc::Result;

namespace {

enum : uint8_t {
    kClientConnected = 0x08,
    kSynchronous = 0x10,
    kDataArrived = 0x20,
    kCustomInterval = 0x40,
};

DdeBlockRecord *recordOf(Node *node) {
    return node ? static_cast<DdeBlockRecord *>(node->typeRecord) : nullptr;
}

std::string field(const char *text) { return std::string(text, strnlen(text, 64)); }

std::string afterLastBackslash(const std::string &text) {
    size_t slash = text.rfind('\\');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

Conversation *conversationOf(DdeBlockRecord *r) { return static_cast<Conversation *>(r->conversation); }

bool inError(Node *node) { return node->flags & NF_ERROR; }

// "DDE error (0x%X): %s" with the DDE error nearest to the failure.
void reportFailure(Node *node, const Result &result, const char *transaction) {
    int code = tn::ipc::nearestDdeError(result, transaction);
    if (!inError(node))
        nodeErrMsg(node, "DDE error (0x%X): %s", unsigned(code), tn::ipc::ddeErrorName(code));
}

// Handles messages until data arrived or the data time-out (whole seconds,
// 5 when that gives 0) has passed; then five more. True when data came.
bool synchronousWait(Node *node, DdeBlockRecord *r) {
    int seconds = int(r->dataTimeout);
    if (seconds <= 0) seconds = 5;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool arrived = false;
    for (;;) {
        bool handled = pumpSimMessagesNow() != 0;
        if (r->flags & kDataArrived) {
            arrived = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        // Nothing came: the wait sleeps rather than spin.
        if (!handled) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 5; ++i) pumpSimMessagesNow();
    if (arrived) r->flags &= uint8_t(~kDataArrived);
    (void)node;
    return arrived;
}

// Whether the server program may be started: in a batch run only with
// "allowDdeServerStart=1"; otherwise once the user agreed for that program,
// which "tarnis.ini" remembers.
bool mayStartServer(const std::string &program, const std::string &topic) {
    if (theApp() && theApp()->isBatchRun()) {
        int allowed = 0;
        return readIniInt("allowDdeServerStart", &allowed) && allowed == 1;
    }
    std::string key = "allowDdeServer_" + tn::ipc::escapeName(program);
    int agreed = 0;
    if (readIniInt(key.c_str(), &agreed) && agreed == 1) return true;
    char question[400];
    std::snprintf(question, sizeof question,
                  "The DDE server '%s' is not running.\nStart the program '%s' with the topic '%s'?",
                  program.c_str(), program.c_str(), topic.c_str());
    if (appServices().messageBox(question, "Tarnis", MB_YESNO) != IDYES) return false;
    writeIniInt(key.c_str(), 1);
    return true;
}

// Starts the program found on PATH with the topic as its one argument and
// tries to connect until the transaction time-out has passed.
Result startServerAndConnect(Conversation *c, const std::string &program, const std::string &topic,
                             Result failed) {
    if (program.empty() || program.find('/') != std::string::npos) return failed;
    if (!mayStartServer(program, topic)) return failed;
    if (startProcess(program, {program, topic}) < 0) {
        std::fprintf(stderr, "The DDE server program '%s' could not be started\n", program.c_str());
        return failed;
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(tn::ipc::kTransactionTimeoutMs);
    Result r = failed;
    while (std::chrono::steady_clock::now() < deadline) {
        r = c->connect(tn::ipc::kAdviseRequestTimeoutMs);
        if (r.ok() || r.status != tn::ipc::Status::NotFound) return r;
        for (int i = 0; i < 5; ++i) pumpSimMessagesNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return r;
}

// Synchronous blocks whose advise link on the receive item is up.
std::unordered_set<const DdeBlockRecord *> &advisedBlocks() {
    static std::unordered_set<const DdeBlockRecord *> blocks;
    return blocks;
}

// A synchronous block's data comes through an advise link on its receive
// item: each update goes to the outputs and ends the wait. An update
// without data is fetched with the advise-data time-out.
void startAdviseLink(Node *node, DdeBlockRecord *r) {
    if (advisedBlocks().count(r)) return;
    Conversation *c = conversationOf(r);
    Result started = c->startAdvise(
        field(r->receiveItem), "CF_TEXT",
        [node, r](const std::string &item, const std::string &format, const std::string &data) {
            Conversation *link = conversationOf(r);
            if (!link) return;
            std::string text = data;
            if (text.empty() &&
                !link->request(item, format, &text, tn::ipc::kAdviseRequestTimeoutMs).ok())
                return;
            Result stored = ddeStoreReceivedText(node, text);
            if (!stored.ok()) {
                if (!inError(node)) nodeErrMsg(node, "%s", stored.message.c_str());
                return;
            }
            r->flags |= kDataArrived;
        });
    if (!started.ok()) {
        reportFailure(node, started, "advise");
        return;
    }
    advisedBlocks().insert(r);
    // A new link has had no update yet: the current value starts it.
    std::string text;
    if (c->request(field(r->receiveItem), "CF_TEXT", &text, tn::ipc::kAdviseRequestTimeoutMs).ok() &&
        ddeStoreReceivedText(node, text).ok())
        r->flags |= kDataArrived;
}

int startHook(Node *block, int *) {
    startDdeBlock(block);
    return START_THEN_DEFAULT;
}

} // namespace

void installDdeBlocks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    installDdeSizing();
    modelHooks().endDdeConversation = endDdeBlockConversation;
    for (const char *name : {"DDE", "DDEreceive", "DDEsend"}) bindStepFunction(name, stepDdeBlock);
    KindRunHooks hooks;
    hooks.start = startHook;
    for (int kind : {77, 78, 79}) setKindRunHooks(kind, hooks);
}

int connectDdeBlock(Node *node) {
    DdeBlockRecord *r = recordOf(node);
    if (!r || inError(node)) return 0;
    if (Conversation *c = conversationOf(r); c && c->connected()) return 1;
    std::string text = ddeServerTopicText(node);
    size_t bar = text.find('|');
    std::string server = afterLastBackslash(text.substr(0, bar));
    std::string topic = bar == std::string::npos ? std::string() : afterLastBackslash(text.substr(bar + 1));
    if (!conversationOf(r)) r->conversation = new Conversation(server, topic);
    Result connected = conversationOf(r)->connect();
    // A diagram names the server program: it is started only as agreed.
    if (connected.status == tn::ipc::Status::NotFound)
        connected = startServerAndConnect(conversationOf(r), server, topic, connected);
    if (connected.ok()) return 1;
    if (connected.status == tn::ipc::Status::NotFound) {
        char message[160];
        std::snprintf(message, sizeof message, "DDE server '%s' not found", server.c_str());
        appServices().messageBox(message, "Tarnis", MB_OK);
    }
    std::fprintf(stderr, "Failed DDE connect to %s (%s)\n", text.c_str(), connected.message.c_str());
    nodeErrMsg(node, "Failed DDE connect to %s", text.c_str());
    return 0;
}

void endDdeBlockConversation(Node *node) {
    DdeBlockRecord *r = recordOf(node);
    if (!r || !r->conversation) return;
    advisedBlocks().erase(r);
    delete conversationOf(r);
    r->conversation = nullptr;
}

void startDdeBlock(Node *node) {
    DdeBlockRecord *r = recordOf(node);
    if (!r || !isDdeServerUp()) return;
    r->lastUpdate = -2 * r->updateInterval;
    if ((node->outputs.count && !node->inputs.count) || r->poke) connectDdeBlock(node);
}

void stepDdeBlock(Node *node) {
    DdeBlockRecord *r = recordOf(node);
    if (!r) return;
    if (r->flags & kCustomInterval) {
        double now = 0;
        getSimTime(&now);
        if (r->lastUpdate + r->updateInterval > now) return;
        r->lastUpdate = now;
    } else {
        getSimTime(&r->lastUpdate);
    }
    if (node->inputs.count) {
        // Without a server of ours (no session bus, or a batch run) nobody
        // can advise or poke a block that waits for data: said once, and no
        // wait.
        if (!r->poke && node->outputs.count && !isDdeServerUp()) {
            static std::unordered_set<const Node *> told;
            if (told.insert(node).second)
                nodeWarnMsg(node, "No DDE server runs here (no session bus, or a batch run): "
                                  "the DDE block gets no data");
            return;
        }
        if (r->poke) {
            if (!connectDdeBlock(node)) return;
            Result poked = conversationOf(r)->poke(field(r->sendItem), "CF_TEXT", ddeBlockValueText(node));
            if (!poked.ok()) reportFailure(node, poked, "poke");
        } else {
            notifyDdeAdvise(node);
        }
        if (node->outputs.count)
            synchronousWait(node, r);
        else
            for (int i = 0; i < 5; ++i) pumpSimMessagesNow();
        return;
    }
    if (!node->outputs.count || !connectDdeBlock(node)) return;
    if (r->flags & kSynchronous) {
        startAdviseLink(node, r);
        if (inError(node)) return;
        if (!synchronousWait(node, r) && !inError(node))
            nodeErrMsg(node, "Synchronous DDE link %s!%s timed out", ddeServerTopicText(node).c_str(),
                       field(r->receiveItem).c_str());
        return;
    }
    if (r->flags & kClientConnected) return;  // data comes by poke
    std::string text;
    Result asked = conversationOf(r)->request(field(r->receiveItem), "CF_TEXT", &text);
    if (!asked.ok()) {
        if (!inError(node))
            nodeErrMsg(node, "DDE Server %s failed XTYP_REQUEST for item '%s' with code %x",
                       ddeServerTopicText(node).c_str(), field(r->receiveItem).c_str(),
                       unsigned(tn::ipc::nearestDdeError(asked, "request")));
        return;
    }
    Result stored = ddeStoreReceivedText(node, text);
    if (!stored.ok() && !inError(node)) nodeErrMsg(node, "%s", stored.message.c_str());
}
