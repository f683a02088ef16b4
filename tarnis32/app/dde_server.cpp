/*
 * Offers the diagram's DDE blocks to other programs under the service name "Tarnis". Blocks enter
 * and leave the shared list ddeBlocks through the app services, and a caller's topic and item are
 * looked up there for each request, poke or advise. Requests read the block's inputs as text,
 * pokes write its outputs or its data buffer, and execute opens a diagram or runs a table command.
 * initDdeServer wires these functions to the server object, which exists only between a successful
 * start and shutDownDdeServer. The text and topic functions are also used by the blocks when they
 * act as clients.
 */
#include "tarnis32/app/dde_server.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/dde_text.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/settings_file.h"
#include "tnuser.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

using tn::ipc::Caller;
using tn::ipc::Result;
using tn::ipc::Status;

namespace {

constexpr const char *kServiceName = "Tarnis";
// Valid without a block behind it: it can be listed and takes commands, but has no items.
constexpr const char *kSystemTopic = "system";

// The same bits of the record's flags as in dde_blocks.cpp; the two lists must agree.
enum : uint8_t {
    kClientConnected = 0x08,
    kDataArrived = 0x20,
};

struct ClipboardFormat {
    const char *name;
    int number;
};
// "Csv" and "Link" have no system number here: they travel by name.
const ClipboardFormat kFormats[] = {
    {"CF_TEXT", 1}, {"Csv", 0xC001}, {"Link", 0xC002}, {"CF_VB_LINK", 0xBF00}};

// Null while no server runs; isDdeServerUp and the handlers rely on that.
std::unique_ptr<tn::ipc::Server> server;
// In the order the blocks were added, which decides between blocks with the same topic. The nodes
// are not owned here, so a block must be removed before it is deleted.
std::vector<Node *> ddeBlocks;

DdeBlockRecord *recordOf(Node *node) {
    return node ? static_cast<DdeBlockRecord *>(node->typeRecord) : nullptr;
}

bool equalsNoCase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A field filled to its last byte has no NUL, so the length is bounded by size.
std::string fieldText(const char *field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// The last block of the List with the topic (and one of whose four items is
// item, when given).
Node *findBlock(const std::string &topic, const std::string *item) {
    for (auto it = ddeBlocks.rbegin(); it != ddeBlocks.rend(); ++it) {
        DdeBlockRecord *r = recordOf(*it);
        if (!r || ddeNodeTopic(*it) != topic) continue;
        if (!item) return *it;
        const char *items[] = {r->sendItem, r->receiveItem, r->item3, r->item4};
        // Unused fields are skipped, so an empty item name finds no block.
        for (const char *i : items)
            if (i[0] && fieldText(i, 64) == *item) return *it;
    }
    return nullptr;
}

Result checkTopic(const std::string &topic) {
    if (topic == kSystemTopic || findBlock(topic, nullptr)) return {};
    return {Status::UnknownTopic, "unknown topic '" + topic + "'"};
}

Result findItem(const std::string &topic, const std::string &item, Node **block) {
    Result r = checkTopic(topic);
    if (!r.ok()) return r;
    *block = topic == kSystemTopic ? nullptr : findBlock(topic, &item);
    // The system topic always ends here, for it has no block. On success block is therefore not
    // null, and callers use it untested.
    if (!*block) return {Status::UnknownItem, "unknown item '" + item + "' of topic '" + topic + "'"};
    return {};
}

// The value text of a block: its matrix input, or its inputs as one row
// (or one column with several columns set).
} // namespace

std::string ddeBlockValueText(Node *node) {
    DdeBlockRecord *r = recordOf(node);
    r->flags |= kDataArrived;
    bool running = modelHooks().isSimRunning && modelHooks().isSimRunning();
    if (isMatrixType(node->dataType)) {
        // Inputs are read only during a run; otherwise ddeValueText is told so by its last
        // argument and gets no elements.
        SIGNAL *in = running ? getInputSignal(node, 1) : nullptr;
        MATRIX *m = in && isMatrixType(in->type) ? in->v.m : nullptr;
        if (!m) return running ? std::string() : ddeValueText(nullptr, 0, 0, false);
        // A column count of 0 stands for a plain vector and is taken as one column.
        int rows = m->rows, cols = m->cols ? m->cols : 1;
        return ddeValueText(m->elements, rows, cols, true);
    }
    int n = int(node->inputs.count);
    std::vector<double> values(size_t(std::max(n, 0)));
    if (running)
        for (int i = 0; i < n; ++i) values[size_t(i)] = getInputValue(node, i + 1);
    // Three inputs go out as 3 rows of 1 with severalColumns set, else as 1 row of 3.
    return r->severalColumns ? ddeValueText(values.data(), n, 1, running)
                             : ddeValueText(values.data(), 1, n, running);
}

// Received text into the block's outputs: a matrix output by rows, else
// one value per output.
Result ddeStoreReceivedText(Node *node, const std::string &text) {
    MATRIX *m = nullptr;
    // Only a single output can take a matrix; with several, each gets one number.
    if (node->outputs.count == 1) {
        SIGNAL *out = getWartSignal(static_cast<Wart *>(node->outputs.items[0]));
        if (out && isMatrixType(out->type)) m = out->v.m;
    }
    DdeParseResult parsed;
    if (m) {
        int rows = m->rows, cols = m->cols ? m->cols : 1;
        parsed = parseDdeReceivedText(text.data(), text.size(), rows * cols, [&](int i, double v) {
            // The text runs by rows while the elements lie by columns. In a matrix of 2 rows and 3
            // columns, value 4 (counted from 0) is row 1, column 1, and goes to element 1 + 1 * 2
            // = 3.
            m->elements[size_t(i / cols) + size_t(i % cols) * size_t(rows)] = v;
        });
    } else {
        parsed = parseDdeReceivedText(
            text.data(), text.size(), int(node->outputs.count), [&](int i, double v) {
                if (SIGNAL *out = getWartSignal(static_cast<Wart *>(node->outputs.items[i])))
                    doubleToSignal(out, v);
            });
    }
    if (parsed.badNumber) {
        // At most 40 characters of the text are quoted, and the value is counted from 1: after two
        // stored values the message names value 3.
        std::string rest = text.substr(parsed.badAt, 40);
        return {Status::NotProcessed, "'" + rest + "' is no number (value " +
                                          std::to_string(parsed.stored + 1) + ")"};
    }
    return {};
}

namespace {

// Narrower than findClipboardFormat: "Link" is a known format, but no values are given out in it.
bool formatServed(const std::string &format) {
    return format == "CF_TEXT" || format == "Csv" || format == "CF_VB_LINK";
}

// "[open(path)]" or "[open("path")]" of the desktop's open request.
bool openCommandPath(const std::string &command, std::string *path) {
    // The size is tested first, so that the lengths taken below cannot go under zero. The word
    // "open" may be in either case; [open("a.tn")] and [open(a.tn)] both give a.tn, and an empty
    // path is refused.
    const std::string head = "[open(", tail = ")]";
    if (command.size() < head.size() + tail.size() || !equalsNoCase(command.substr(0, head.size()), "[open(") ||
        command.compare(command.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    *path = command.substr(head.size(), command.size() - head.size() - tail.size());
    if (path->size() >= 2 && path->front() == '"' && path->back() == '"')
        *path = path->substr(1, path->size() - 2);
    return !path->empty();
}

void postToMainFrame(int command) {
    // Queued, so the command runs from the event loop after the present call has returned; the
    // frame is looked up only then, as it may have gone meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [command] {
            if (CMainFrame *frame = getMainFrame()) frame->postCommand(command);
        },
        Qt::QueuedConnection);
}

void installHook() { hostStartupHooks().initDdeServer = [] { initDdeServer(); }; }
// Its initialiser runs at program start and sets the hook, so host startup can call initDdeServer
// without naming this module.
const bool hookInstalled = (installHook(), true);

} // namespace

namespace {

// The path of the diagram whose block list holds the block; the current
// diagram's when none does.
std::string diagramPathOf(const Node *node) {
    for (const CTarnisvcDoc *doc : CTarnisvcDoc::documents()) {
        const List *nodes = doc->globalNodes;
        // Ids count from 1 within one diagram, so several documents can hold the same id;
        // comparing the pointer tells which one has this very block.
        if (nodes && node->id >= 1 && node->id <= nodes->count && nodes->items[node->id - 1] == node)
            return doc->path;
    }
    const char *path = getDiagramPath();
    return path ? path : "";
}

// The topic is what follows the first bar, cut to the part after the last backslash:
// "Tarnis|C:\models\a.tn" gives "a.tn". A forward slash does not cut, so "Tarnis|/models/a.tn"
// keeps its whole path. Text without a bar has no topic.
std::string topicOfText(const std::string &text) {
    size_t bar = text.find('|');
    if (bar == std::string::npos) return {};
    std::string topic = text.substr(bar + 1);
    size_t slash = topic.rfind('\\');
    return slash == std::string::npos ? topic : topic.substr(slash + 1);
}

} // namespace

std::string ddeOwnServerTopic(const Node *node) {
    return std::string(getProductName()) + "|" + diagramPathOf(node);
}

std::string ddeServerTopicText(const Node *node) {
    const DdeBlockRecord *r = recordOf(const_cast<Node *>(node));
    if (!r) return {};
    std::string text = fieldText(r->serverTopic, sizeof r->serverTopic);
    // Only kind 79 falls back to its own diagram as topic; other kinds with an empty field stay
    // without one.
    if (text.empty() && node->kind == 79) text = ddeOwnServerTopic(node);
    return text;
}

std::string ddeNodeTopic(const Node *node) { return topicOfText(ddeServerTopicText(node)); }

// Works from the record alone, so it lacks the fallback for kind 79 that ddeNodeTopic has.
std::string ddeBlockTopic(const DdeBlockRecord *record) {
    return topicOfText(fieldText(record->serverTopic, sizeof record->serverTopic));
}

// The name must match in case too; 0 means unknown.
int findClipboardFormat(const char *name) {
    if (!name) return 0;
    for (const ClipboardFormat &f : kFormats)
        if (std::strcmp(f.name, name) == 0) return f.number;
    return 0;
}

// Topic, item and format are checked in that order, and the first that fails decides the status;
// text is written only on success.
Result ddeServeRequest(const std::string &topic, const std::string &item, const std::string &format,
                       std::string *text) {
    Node *block = nullptr;
    Result r = findItem(topic, item, &block);
    if (!r.ok()) return r;
    if (!formatServed(format))
        return {Status::UnknownFormat, "format '" + format + "' is not served for requests"};
    *text = ddeBlockValueText(block);
    return {};
}

Result ddeServePoke(const std::string &topic, const std::string &item, const std::string &format,
                    const std::string &text) {
    Node *block = nullptr;
    Result r = findItem(topic, item, &block);
    if (!r.ok()) return r;
    if (!findClipboardFormat(format.c_str()))
        return {Status::UnknownFormat, "unknown format '" + format + "'"};
    DdeBlockRecord *record = recordOf(block);
    // Tested before the value formats: item4 takes raw data in any known format, "Link" included,
    // and leaves the outputs alone.
    if (item == fieldText(record->item4, sizeof record->item4)) {
        // The whole of the data, however long.
        void *grown = text.size() < 0x7fffffff ? galloc(unsigned(text.size() + 1)) : nullptr;
        // The new buffer is obtained before the old one is freed, so a failure keeps the earlier
        // data.
        if (!grown) return {Status::Failed, "no memory for " + std::to_string(text.size()) + " bytes"};
        // The extra byte copies the closing NUL.
        std::memcpy(grown, text.c_str(), text.size() + 1);
        gfreeIfSet(record->dataBuffer);
        record->dataBuffer = grown;
        return {};
    }
    if (format != "CF_TEXT" && format != "Csv")
        return {Status::UnknownFormat, "format '" + format + "' holds no values"};
    r = ddeStoreReceivedText(block, text);
    // This flag ends the wait of a block that is stepping in synchronousWait; text with a bad
    // number leaves it unset.
    if (r.ok()) record->flags |= kDataArrived;
    return r;
}

Result ddeServeExecute(const std::string &topic, const std::string &command) {
    Result r = checkTopic(topic);
    if (!r.ok()) return r;
    std::string path;
    // Opening works on the system topic only; on a block's topic the same text goes on to the
    // command table.
    if (topic == kSystemTopic && openCommandPath(command, &path)) {
        // Opened while the call is served, its failure in the reply: no box
        // for a file that is not there, and a box the open does show runs
        // no other call inside it (the server serves one at a time).
        std::error_code error;
        // With an error code passed, the file tests report trouble as false instead of throwing.
        if (!std::filesystem::is_regular_file(path, error))
            return {Status::Failed,
                    "cannot open '" + path + "': " +
                        (std::filesystem::exists(path, error) ? "it is not a regular file"
                                                              : "no such file")};
        // The caller chose the diagram: libraries beside it load only as
        // one outside the plug-in directories would.
        markRemotelyOpenedDiagram(path);
        if (!openDocumentByName(path.c_str())) return {Status::Failed, "cannot open '" + path + "'"};
        return {};
    }
    // Only the command table: the text never reaches a shell.
    if (execCommandString(command.c_str())) return {};
    return {Status::NotProcessed, "'" + command + "' is not a command"};
}

// Gives 1 when the server runs, also on a repeated call, and 0 in a batch run or on failure. After
// a failure server stays null, so a later call tries again.
int initDdeServer() {
    if (server) return 1;
    // Done before the batch test, because the blocks need their step functions there as well.
    installDdeBlocks();
    if (theApp() && theApp()->isBatchRun()) return 0;
    setMainCommandPoster(postToMainFrame);
    tn::ipc::ServerHandlers h;
    h.forEachTopic = [](const std::function<void(const std::string &)> &each) {
        each(kSystemTopic);
        // Two blocks with one topic pass it twice; blocks without a topic are left out.
        for (Node *node : ddeBlocks)
            if (recordOf(node)) {
                std::string topic = ddeNodeTopic(node);
                if (!topic.empty()) each(topic);
            }
    };
    h.connected = [](const Caller &, const std::string &topic) {
        if (Node *block = findBlock(topic, nullptr)) recordOf(block)->flags |= kClientConnected;
    };
    h.disconnected = [](const Caller &, const std::string &topic) {
        // The flag stays while another conversation on the topic lasts. Once server is null the
        // test is passed over and the flags are cleared.
        if (server && server->hasConversation(topic)) return;
        for (Node *node : ddeBlocks)
            if (ddeNodeTopic(node) == topic) recordOf(node)->flags &= uint8_t(~kClientConnected);
    };
    h.request = [](const Caller &, const std::string &topic, const std::string &item,
                   const std::string &format, std::string *text) {
        return ddeServeRequest(topic, item, format, text);
    };
    h.poke = [](const Caller &, const std::string &topic, const std::string &item,
                const std::string &format, const std::string &text) {
        return ddeServePoke(topic, item, format, text);
    };
    h.execute = [](const Caller &, const std::string &topic, const std::string &command) {
        return ddeServeExecute(topic, command);
    };
    // Only decides whether the link is allowed; the updates are sent later by notifyDdeAdvise.
    h.adviseStart = [](const Caller &, const std::string &topic, const std::string &item,
                       const std::string &format) -> Result {
        Node *block = nullptr;
        Result r = findItem(topic, item, &block);
        if (!r.ok()) return r;
        if (!formatServed(format)) return {Status::UnknownFormat, "format '" + format + "' is not served"};
        return {};
    };
    // Said on the standard error, not in a box: a second instance of the
    // program, or a desktop without a session bus, still starts unhindered.
    std::string error;
    server = tn::ipc::Server::start(kServiceName, std::move(h), &error);
    if (!server) {
        // A prefix test: rfind from position 0 can match only at the start.
        if (error.rfind("no session bus", 0) == 0)
            std::fprintf(stderr, "Can't access DDE subsystem (%s)\n", error.c_str());
        else
            std::fprintf(stderr, "Unable to register Tarnis with DDE Name Service (%s)\n", error.c_str());
        return 0;
    }
    // The bus connection goes before the application object does.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { shutDownDdeServer(); });
    return 1;
}

void shutDownDdeServer() { server.reset(); }

bool isDdeServerUp() { return server != nullptr; }

// Adding a block again changes nothing, its place in the order included.
void addDdeBlock(Node *node) {
    if (std::find(ddeBlocks.begin(), ddeBlocks.end(), node) == ddeBlocks.end()) ddeBlocks.push_back(node);
}

void removeDdeBlock(Node *node) {
    // Ends the block's own client conversation first, which deletes the object held in its record.
    endDdeBlockConversation(node);
    ddeBlocks.erase(std::remove(ddeBlocks.begin(), ddeBlocks.end(), node), ddeBlocks.end());
}

// Called from a block's step; links are told under the block's topic and its sendItem, and without
// a server nothing happens.
void notifyDdeAdvise(Node *node) {
    DdeBlockRecord *r = recordOf(node);
    if (!server || !r) return;
    server->notifyAdvise(ddeNodeTopic(node), fieldText(r->sendItem, sizeof r->sendItem));
}

// The model reaches the block list through these services; both ways of taking a block out do the
// same full removal.
void QtAppServices::addToSpecialGroup(Node *node) { addDdeBlock(node); }
void QtAppServices::disconnectDdeBlock(Node *node) { removeDdeBlock(node); }
void QtAppServices::deleteDdeBlockLink(Node *node) { removeDdeBlock(node); }
