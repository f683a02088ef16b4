/*
 * Gives each C interpreter test a temporary directory, an open model and a reset interpreter, and
 * builds the blocks and signal cells its expressions read. SetUp must come before the helpers,
 * since their blocks go into the model it opens. Cells, type rows and matrices belong to the
 * fixture, so TearDown detaches the cells from the blocks, deletes the blocks and only then frees
 * the matrices.
 */
#include "cint_test_support.h"

#include "support/model_scope.h"

#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <fstream>
#include <random>
#include <sstream>

void CintTest::SetUp() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() /
          ("tarnis-cint-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    previousDir = std::filesystem::current_path();
    closeLogFile();
    std::filesystem::current_path(dir); // sim.log lands here
    setAppServices(&services);
    modelscope::openModel();
    setExpressionNode(nullptr);
    cintResetAll();
    cintAllowProcessFunctions(false);
    cintSetStepLimit(0);
}

void CintTest::TearDown() {
    setExpressionNode(nullptr);
    cintResetAll();
    List *nodes = getGlobalNodes();
    // Each call takes one entry off the list, so the loop ends even if an entry is null.
    while (nodes->count > 0)
        if (Node *node = static_cast<Node *>(removeLastMember(nodes))) {
            node->inSignals.count = 0; // the test owns the cells
            deleteNode(node, 0);
        }
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
    for (MATRIX *m : matrices)
        gfree(m);
    setAppServices(nullptr);
    closeLogFile();
    std::filesystem::current_path(previousDir);
    // With an error code, a directory that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string CintTest::errors() {
    // The first call only asks for the length; the second passes one more for the terminator,
    // which std::string keeps room for.
    std::string text(size_t(getCintError(nullptr, 0)), '\0');
    getCintError(text.data(), int(text.size()) + 1);
    return text;
}

// Each row has its own allocation, so the pointer stays valid while the vector grows.
const NodeGenInfo *CintTest::type(int kind, int inputs, int outputs) {
    auto row = std::make_unique<NodeGenInfo>();
    row->name = "test";
    row->kind = kind;
    row->inputs = uint8_t(inputs);
    row->outputs = uint8_t(outputs);
    types.push_back(std::move(row));
    return types.back().get();
}

SIGNAL *CintTest::variable(const char *name) {
    Node *source = makeNode(type(30, 0, 1), 0, 0, 0, 1);
    Node *v = makeNode(type(KIND_VARIABLE, 1, 1), 0, 0, 1, 1);
    setNodeName(v, name);
    Wart *output = static_cast<Wart *>(source->outputs.items[0]);
    Wart *input = static_cast<Wart *>(v->inputs.items[0]);
    // The link is made by hand in both directions: the input names its source, and the output
    // lists the input.
    input->source = output;
    addListMember(&output->fanOut, input);
    if (SharedOutputRecord *record = sharedOutputOf(v)) record->driver = output;
    source->output.type = T_DOUBLE;
    return &source->output;
}

Node *CintTest::expressionBlock(std::vector<SIGNAL *> inputs) {
    int n = int(inputs.size());
    Node *block = makeNode(type(86, n, 1), 0, 0, n, 1);
    for (SIGNAL *s : inputs)
        addListMember(&block->inSignals, s);
    setExpressionNode(block);
    return block;
}

SIGNAL *CintTest::cell(double value) {
    cells.push_back(std::make_unique<SIGNAL>());
    SIGNAL *s = cells.back().get();
    s->type = T_DOUBLE;
    s->v.d = value;
    return s;
}

SIGNAL *CintTest::intCell(int value, int type) {
    SIGNAL *s = cell(0);
    s->type = uint8_t(type);
    s->v.i = value;
    return s;
}

// Values fill the columns in turn: 2 x 2 with {1, 2, 3, 4} has 1, 2 in its first column. Pass at
// most rows x cols of them.
SIGNAL *CintTest::matrixCell(int rows, int cols, std::vector<double> values) {
    SIGNAL *s = cell(0);
    MATRIX *m = matDecl(rows, cols);
    for (size_t i = 0; i < values.size(); ++i)
        m->elements[i] = values[i];
    matrices.push_back(m);
    s->type = T_MAT_DOUBLE;
    s->v.m = m;
    return s;
}

std::string readText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
