/*
 * Builds and tears down what the model tests run in: a temporary working directory, a hand-made
 * diagram of blocks, and a diagram read from and written to text. The file fixture stacks on the
 * plain one: the model is opened first, then globals are saved and a root compound made, and
 * teardown deletes the diagram before the model closes. Diagram state lives in globals, so
 * startDiagram sets it afresh and endDiagram clears it.
 */
#include "test_support.h"

#include "support/model_scope.h"

#include <fstream>
#include <random>
#include <sstream>

TempDirTest::TempDirTest() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("tarnis-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    previous = std::filesystem::current_path();
    // The log is closed before the directory changes, so that the next message opens it in the new
    // directory rather than going on in the old one.
    closeLogFile();
    std::filesystem::current_path(dir);
}

TempDirTest::~TempDirTest() {
    // The log must be closed and the directory left before removal, since some systems refuse to
    // delete an open file or the current directory. The error code keeps a failed removal from
    // throwing out of the destructor.
    closeLogFile();
    std::filesystem::current_path(previous);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#include "tarnis32/model/compound.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/path_macros.h"
#include "platform/core/global_memory.h"

#include <cstring>

void DiagramTest::SetUp() {
    modelscope::openModel();
}

void DiagramTest::TearDown() {
    modelscope::closeModel();
}

const NodeGenInfo *DiagramTest::type(int kind, int inputs, int outputs, std::vector<double> defaults) {
    auto row = std::make_unique<NodeGenInfo>();
    row->name = "test";
    row->kind = kind;
    row->inputs = uint8_t(inputs);
    row->outputs = uint8_t(outputs);
    if (!defaults.empty()) {
        auto list = std::make_unique<std::vector<NodeGenParam>>();
        for (double d : defaults) list->push_back({"p", d});
        row->paramCount = int(list->size());
        row->params = list->data();
        params.push_back(std::move(list));
    }
    // Nodes and tests hold plain pointers to the rows and their parameter lists. Both are kept
    // behind unique_ptr, so the addresses stay valid when these vectors grow, until the fixture
    // itself is destroyed.
    types.push_back(std::move(row));
    return types.back().get();
}

Node *DiagramTest::make(int kind, int inputs, int outputs) {
    // A negative count is passed on to makeNode as it is, while the type row gets 1 in its place.
    return makeNode(type(kind, inputs < 0 ? 1 : inputs, outputs < 0 ? 1 : outputs), 0, 0, inputs, outputs);
}

Node *DiagramTest::makeCompound(std::vector<Node *> members) {
    Node *compound = make(KIND_COMPOUND, 0, 0);
    auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
    record->members = static_cast<List *>(galloc(sizeof(List)));
    for (Node *member : members) {
        addListMember(record->members, member);
        member->parent = compound;
        member->flags |= NF_IN_COMPOUND;
    }
    return compound;
}

void DiagramFileTest::SetUp() {
    DiagramTest::SetUp();
    initCatalogue();
    reserveGlobalNodes(64);
    setCanvasCharMetrics(8, 16);
    savedSettings = simSettings;
    savedDefaults = modelDefaults();
    startDiagram();
}

void clearFileRecordHooks() {
    diagramWriterHooks() = DiagramWriterHooks{};
    for (int c : {'A', 'B', 'C', 'D', 'E', 'L', 'M', 'O', 'R', 'S', 'T', 'W', 'X', 'Z', 't', 'p'})
        setBlockRecordReader(c, nullptr);
    modelHooks().destroyPlotParams = nullptr;
}

void DiagramFileTest::TearDown() {
    endDiagram();
    clearFileRecordHooks();
    DiagramTest::TearDown();
    simSettings = savedSettings;
    modelDefaults() = savedDefaults;
}

void DiagramFileTest::startDiagram() {
    simSettings = savedSettings;
    modelDefaults() = savedDefaults;
    resetConnectorClasses();
    newLocalAliasMap();
    resetDiagramFileSettings();
    diagramProtection() = DiagramProtection{};
    setGridPositions(false);
    setRootCompound(nullptr);
    root = makeRootCompound();
}

void DiagramFileTest::endDiagram() {
    // The blocks are deleted through the global node list below. Emptying the root's member list
    // first keeps the root from still naming blocks that are gone when it is deleted last.
    if (List *members = compoundMembers(root)) members->count = 0;
    setCurrentGroup(nullptr);
    setCurrentCompound(nullptr);
    List *nodes = getGlobalNodes();
    while (nodes->count > 0)
        if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
    deleteNode(root, 0);
    root = nullptr;
    setRootCompound(nullptr);
    resetConnectorClasses();
}

void DiagramFileTest::restart() {
    endDiagram();
    startDiagram();
}

int DiagramFileTest::read(const std::string &text, int mode) {
    GlobalHandle memory = globalAlloc(text.size() + 1);
    std::memcpy(globalLock(memory), text.data(), text.size());
    globalUnlock(memory);
    int result = stringOpen(memory) ? readDiagram(mode, nullptr, nullptr) : -1;
    stringClose();
    globalFree(memory);
    return result;
}

std::string DiagramFileTest::write() {
    GlobalHandle memory = globalAlloc(64);
    if (!stringOpen(memory)) return {};
    writeDiagram();
    putString("cEOF\n");
    FileSlot *slot = getFileSlot(0);
    // The text is copied out by its length while the slot is still open; closing it and freeing
    // the memory come after.
    std::string text(slot->text, slot->position);
    stringClose();
    globalFree(memory);
    return text;
}
