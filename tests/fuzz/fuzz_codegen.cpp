// Generates C from a small diagram whose texts are arbitrary bytes: an
// expression block's text, a variable's name, an export's file name, a
// compound's name with its block's entry name and a label. What is written
// must keep every text inside its comment or string, and a sample of the
// files is compiled: any compiler complaint is a fault. Fields are
// separated by NUL bytes.
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/model/variables.h"

#include "platform/core/global_memory.h"
#include "platform/core/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each input runs one cycle: its bytes are split into fields, startModel sets up an empty model, a
// fixed diagram takes the fields as its texts, generateCode writes model.c, and endModel takes the
// model apart. The generated file is then scanned by textsStayInPlace and now and then handed to
// compiles; a failed check aborts the process. The model, its settings and the selection are
// process-wide, so each startModel needs its endModel before the next input.
class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned type) override {
        return unattendedAnswer(type);
    }
};

SilentServices services;
// Copied before the first input runs; endModel puts it back, so that one input's settings do not
// reach the next.
const SimSettings initialSettings = simSettings;

// Gives null for a type the catalogue does not know, which wire passes over; initCatalogue must
// have run.
Node *block(const char *type) {
    NodeGenInfo *row = getNodeGenInfoFromName(type);
    return row ? makeNode(row, 0, 0, -1, -1) : nullptr;
}

// n is the input of the receiving block, counted from 1: the export block is wired at 1 and 2.
void wire(Node *from, Node *to, int n = 1) {
    if (from && to) nodeConnect(from, 1, 0, to, n, 1);
}

void startModel() {
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    setRootCompound(nullptr);
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    setSelection(nullptr);
    makeRootCompound();
    // The create mode is changed only while the system variables get their constant blocks, then
    // put back for the blocks of the diagram.
    int previous = setNodeCreateMode(1);
    SystemVariableCell *table = getSystemVariableTable();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
        table[i].block = makeConstNode();
        setNodeName(table[i].block, table[i].name);
    }
    setNodeCreateMode(previous);
    simSettings.startTime = 0;
    simSettings.timeStep = 0.1;
    simSettings.stepInUse = 0.1;
    // With a step of 0.1 from 0, the simulated span is five steps.
    simSettings.endTime = 0.5;
    simSettings.integrationMethod = METHOD_EULER;
}

// The order matters: run lists and run states go while their blocks still exist, then the system
// variables' blocks, the remaining blocks, and the root compound last. Each global pointer is
// cleared after its object is freed, so nothing stale is left for the next startModel.
void endModel() {
    clearExecutionLists();
    clearCompoundRunStates();
    SystemVariableCell *table = getSystemVariableTable();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        if (table[i].block) {
            deleteNode(table[i].block, 0);
            table[i].block = nullptr;
        }
    clearSelection();
    List *nodes = getGlobalNodes();
    // A member leaves the list before it is deleted, so the count falls and the loop ends even if
    // an entry is null.
    while (nodes->count > 0)
        if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
    if (Node *root = getRootCompound()) deleteNode(root, 0);
    setRootCompound(nullptr);
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    // Freed before the settings are overwritten, since the assignment would lose the only pointer
    // used here to reach it.
    gfreeIfSet(simSettings.comment);
    simSettings = initialSettings;
    codeGenSettings() = CodeGenSettings{};
}

// Every comment and string of the text closes on its line, and no line
// but the header's includes is for the preprocessor.
bool textsStayInPlace(const std::string &text) {
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            lineStart = true;
            continue;
        }
        // Leading spaces keep lineStart true, so an indented # is judged too; "#define" at the
        // start of a line fails.
        if (lineStart && c == '#' && text.compare(i, 9, "#include ") != 0) return false;
        if (c != ' ') lineStart = false;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            if (end == std::string::npos || text.find('\n', i) < end) return false;
            i = end + 1;
        } else if (c == '"' || c == '\'') {
            size_t k = i + 1;
            // A backslash skips the character after it, so an escaped quote does not close the
            // string. The skip can carry k past the end, which is why the size is tested before
            // text[k] is read.
            while (k < text.size() && text[k] != c && text[k] != '\n')
                k += text[k] == '\\' ? 2 : 1;
            if (k >= text.size() || text[k] != c) return false;
            i = k;
        }
    }
    return true;
}

// A compile is slow beside a generation: one in every so many files, a
// bounded number of them in a run.
bool compiles(const std::filesystem::path &file) {
    std::string log;
    // Only the syntax and types are checked, with no object file written. A call to an undeclared
    // function is made an error, because a mere warning would leave the exit status at 0.
    std::vector<std::string> argv = {"cc",  "-fsyntax-only", "-Werror=implicit-function-declaration",
                                     "-I" + codeGenRuntimeDir(), file.string()};
    int status = runProgramAndWait("cc", argv, file.parent_path().string(), &log);
    // Without a compiler there is nothing to check against.
    if (status < 0 || status == 127) return true;
    if (status != 0) std::fprintf(stderr, "%s\n", log.c_str());
    return status == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::filesystem::path dir;
    static bool ready = [] {
        setAppServices(&services);
        initCatalogue();
        installTypeRecords();
        installEngineHooks();
        // mkdtemp writes the chosen name into the array, so it cannot be a literal. If it fails,
        // dir stays empty and every input returns early.
        char pattern[] = "/tmp/tn_fuzz_codegen_XXXXXX";
        if (const char *made = mkdtemp(pattern)) dir = made;
        // The scratch folder goes with the process, and the interpreter's
        // matrices with it (the last input's are still held as temporaries).
        std::atexit([] {
            // dir was constructed before this handler was registered, so it is destroyed only
            // after the handler has run.
            cintResetAll();
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return true;
    }();
    (void)ready;
    if (dir.empty()) return 0;
    // The bytes x, 0, 0, y give "x", "" and "y", with the other fields empty. Whatever follows the
    // sixth zero byte is ignored.
    std::vector<std::string> fields(6);
    size_t field = 0;
    for (size_t i = 0; i < size && field < fields.size(); ++i) {
        if (data[i] == 0)
            ++field;
        else
            fields[field] += char(data[i]);
    }

    startModel();
    Node *sine = block("sinusoid");
    Node *e = block("expression");
    setNodeName(e, fields[0].c_str());
    wire(sine, e);
    Node *area = block("integrator");
    wire(e, area);
    Node *variable = block("variable");
    setNodeName(variable, fields[1].c_str());
    wire(sine, variable);
    Node *out = block("export");
    setNodeName(out, fields[2].c_str());
    setTabCounts(out, 2, 0);
    wire(area, out, 1);
    wire(variable, out, 2);
    Node *label = block("label");
    setNodeName(label, fields[5].c_str());
    Node *gain = block("gain");
    wire(sine, gain);
    Node *shown = block("display");
    wire(gain, shown);
    // Only gain may be selected here, so that the compound holds that one block and its wires to
    // sine and shown cross the compound's border.
    clearSelection();
    setNodeSelected(gain, 1);
    Node *compound = makeCompoundFromSelection(nullptr);
    clearSelection();
    if (compound) setNodeName(compound, fields[3].c_str());

    std::filesystem::path file = dir / "model.c";
    std::error_code ignored;
    // The checks below take the file's existence as proof that this input wrote it, so the
    // previous one must go first.
    std::filesystem::remove(file, ignored);
    int errors = generateCode(file.c_str(), fields[4].c_str(), fields[3].c_str());
    static int written = 0, compiled = 0;
    if (errors == 0 && std::filesystem::exists(file)) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        if (!textsStayInPlace(text.str())) {
            std::fprintf(stderr, "a diagram text left its place:\n%s\n", text.str().c_str());
            std::abort();
        }
        int budget = std::getenv("TN_FUZZ_COMPILES") ? std::atoi(std::getenv("TN_FUZZ_COMPILES")) : 40;
        // written counts every file that passed the scan, compiled or not: numbers 0, 200, 400 and
        // so on are tried. With a budget of 40 the last is number 7800.
        if (written++ % 200 == 0 && compiled < budget) {
            ++compiled;
            if (!compiles(file)) {
                std::fprintf(stderr, "generated C that does not compile:\n%s\n", text.str().c_str());
                std::abort();
            }
        }
    } else if (errors > 0 && std::filesystem::exists(file)) {
        std::fprintf(stderr, "a refused diagram wrote C\n");
        std::abort();
    }
    endModel();
    return 0;
}
