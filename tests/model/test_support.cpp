#include "test_support.h"

#include <fstream>
#include <random>
#include <sstream>

TempDirTest::TempDirTest() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("tarnis-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    previous = std::filesystem::current_path();
    closeLogFile();
    std::filesystem::current_path(dir);
}

TempDirTest::~TempDirTest() {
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

void DiagramTest::SetUp() {
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    setSelection(nullptr);
    setNodeCreateMode(0);
}

void DiagramTest::TearDown() {
    List *nodes = getGlobalNodes();
    while (nodes->count > 0)
        if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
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
    types.push_back(std::move(row));
    return types.back().get();
}

Node *DiagramTest::make(int kind, int inputs, int outputs) {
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
