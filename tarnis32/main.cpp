// The Tarnis program. Until the application frame exists it runs diagrams
// from its command line without a display: it reads the diagram, runs it
// from start to end and prints the final output values of its blocks.
#include "tnuser.h"

#include "platform/core/file_io.h"
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" const char *tarnisVersion(void);

namespace {

// Bits of AppOptions the command line sets besides the run's.
enum : uint32_t {
    AO_NO_SPLASH = 0x1,
    AO_MINIMISED = 0x2,
    AO_HIDDEN = 0x4,
    AO_CREATE_FILES = 0x80,
    AO_SILENT_PRINT = 0x2000,
    AO_REMOTE_OPERATION = 0x4000,
};

void printUsage() {
    std::printf("Tarnis %s - block diagram modelling and simulation\n"
                "usage: tarnis32 [options] diagram[.tnx]\n"
                "  -b             messages go to sim.log instead of message boxes\n"
                "  -r             run the diagram\n"
                "  -re            run it without the end-of-run message and exit\n"
                "  -ne            no end-of-run message\n"
                "  -I<digit>      integration method 170 + digit\n"
                "  --help         show this text\n"
                "  --version      show the version\n"
                "Without a display the diagram is run from start to end and the final\n"
                "values of its blocks' outputs are printed.\n",
                tarnisVersion());
}

struct CommandLine {
    std::string fileName;
    int pendingOperand = 0; // 1: operand of -s, 2: operand of -se
    int startFlags = 0;     // bit 0: -L
    int method = 0;         // from -I<c>, 0 when not given
    bool readOnly = false;
};

// One argument; a flag without its leading '-'.
void parseParam(CommandLine &line, const char *text, bool isFlag) {
    if (line.pendingOperand == 1) {
        AppOptions |= AO_SILENT_PRINT;
        line.pendingOperand = 0;
        return;
    }
    if (line.pendingOperand == 2) {
        line.pendingOperand = 0;
        return;
    }
    if (!isFlag) {
        // A path with blanks may come unquoted in several arguments.
        if (!line.fileName.empty()) line.fileName += ' ';
        line.fileName += text;
        if (AppOptions & AO_CREATE_FILES)
            if (IoFile *file = openIoFile(text, IoAccess::Write, IoCreate::Truncate))
                closeIoFile(file);
        return;
    }
    switch (text[0]) {
    case 'b':
        AppOptions |= AO_QUIET;
        return;
    case 'c':
        AppOptions |= AO_CREATE_FILES;
        return;
    case 'C':
        return; // the writer's class-name conversion has no use without a frame
    case 'd':
        ++simSettings.debugLevel;
        return;
    case 'f':
        if (std::strcmp(text, "fakeRemoteOp") == 0) AppOptions |= AO_REMOTE_OPERATION;
        return;
    case 'h':
        AppOptions |= AO_NO_SPLASH | AO_HIDDEN;
        return;
    case 'i':
        AppOptions |= AO_NO_SPLASH | AO_MINIMISED;
        return;
    case 'I':
        if (text[1]) line.method = int(static_cast<unsigned char>(text[1])) + 122;
        return;
    case 'L':
        line.startFlags |= 1;
        return;
    case 'n':
        if (text[1] == 'b') AppOptions |= AO_NO_SPLASH;
        if (text[1] == 'e') AppOptions |= AO_NO_END_MESSAGE;
        return;
    case 'o':
        AppOptions |= AO_OPTIMIZE;
        return;
    case 'r':
        AppOptions |= AO_RUN_AT_START;
        if (std::strcmp(text, "re") == 0) AppOptions |= AO_NO_END_MESSAGE | AO_EXIT_AFTER_RUN;
        return;
    case 's':
        line.pendingOperand = text[1] == 'e' ? 2 : 1;
        return;
    case 'x':
        line.readOnly = true;
        return;
    default:
        debMsg("Unknown command line arg: %s", text);
        return;
    }
}

// What the host start-up makes before the first diagram: the catalogue,
// the engine's hooks, the root compound and the system-variable blocks.
void startHost() {
    initCatalogue();
    installEngineHooks();
    installDiagramLoader();
    makeRootCompound();
    int previous = setNodeCreateMode(1);
    SystemVariableCell *table = getSystemVariableTable();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        if (!table[i].block) {
            table[i].block = makeConstNode();
            setNodeName(table[i].block, table[i].name);
        }
    setNodeCreateMode(previous);
    listSystemVariables();
    // The preference "Notify Simulation End" starts on.
    simSettings.notifySimEnd = 1;
}

// The final value of each block's outputs, one line per output.
void printResults() {
    List *nodes = getGlobalNodes();
    if (!nodes) return;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        Node *b = static_cast<Node *>(nodes->items[i]);
        if (!b || b->outputs.count == 0 || b->kind == KIND_COMPOUND) continue;
        const char *type = b->genInfo && b->genInfo->name ? b->genInfo->name : "?";
        std::string label = b->name && b->name[0] ? std::string(b->name) : std::string(type);
        label += "<" + std::to_string(b->id) + ">";
        for (unsigned n = 1; n <= b->outputs.count; ++n) {
            SIGNAL *cell = (b->flags2 & NF2_SHARED_OUTPUT) ? getOutputSignal(b, int(n)) : &b->output;
            if (!cell) continue;
            double value = 0;
            switch (cell->type) {
            case T_INT:
            case T_LONG:
                value = cell->v.i;
                break;
            case T_MAT_DOUBLE:
            case T_MAT_COMPLEX:
            case T_STRING:
            case T_POINTER:
                continue;
            default:
                value = cell->v.d;
                break;
            }
            if (b->outputs.count > 1)
                std::printf("%s.o%u = %.10g\n", label.c_str(), n, value);
            else
                std::printf("%s = %.10g\n", label.c_str(), value);
        }
    }
}

// Reads and runs the diagram; the program's exit status.
int runDiagram(const CommandLine &line) {
    std::string path = line.fileName;
    if (path.find('.') == std::string::npos) path += ".tnx";
    openLogFile();
    if (!loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr)) {
        std::fprintf(stderr, "tarnis32: cannot read the diagram %s\n", path.c_str());
        logMsg("Cannot read the diagram %s\n", path.c_str());
        closeLogFile();
        return 1;
    }
    if (line.method >= METHOD_EULER && line.method <= METHOD_BDF)
        simSettings.integrationMethod = int16_t(line.method);
    if (line.readOnly) simSettings.viewOptions |= VIEW_READ_ONLY;

    int status = 0;
    {
        CommandFrame frame;
        CintProcessPermission processFunctions;
        try {
            startSimulation();
        } catch (const RunAbort &) {
            status = 2;
        }
    }
    if (status == 0 && (orderingFailed() || !lastRunStarted())) status = 2;
    if (status != 0) {
        std::fprintf(stderr, "tarnis32: the diagram %s could not be run\n", path.c_str());
        logMsg("The diagram %s could not be run\n", path.c_str());
    }
    printResults();
    std::fflush(stdout);
    releaseIntegrationMethod();
    closeLogFile();
    return status;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tarnis %s\n", tarnisVersion());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage();
            return 0;
        }
    }
    startHost();
    CommandLine line;
    // Only '-' marks a flag here: '/' begins absolute paths.
    for (int i = 1; i < argc; ++i) {
        bool isFlag = argv[i][0] == '-' && argv[i][1];
        parseParam(line, isFlag ? argv[i] + 1 : argv[i], isFlag);
    }
    if (line.fileName.empty()) {
        printUsage();
        return 0;
    }
    return runDiagram(line);
}
