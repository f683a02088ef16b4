// The generator's state during one generation and the text it writes.
#pragma once

#include "tnuser.h"

#include <map>
#include <set>
#include <string>
#include <vector>

struct List;

// Text of the generated file, with the column the next character lands in.
class CgWriter {
  public:
    void put(const std::string &text);
    void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Breaks a line that has grown beyond 128 characters.
    void checkLineLength();
    size_t column() const { return column_; }
    const std::string &text() const { return text_; }
    void clear() {
        text_.clear();
        column_ = 0;
    }

  private:
    std::string text_;
    size_t column_ = 0;
};

struct CodeGenState {
    CgWriter out;
    int declPhase = 0; // 1 file level, 2 inside a function
    bool generating = false;
    int integrationMethod = 0; // 0 Euler .. 3 Runge-Kutta 4
    bool tickCountUsed = false;
    bool firstPassUsed = false;
    bool itmpDeclared = false;
    bool matVarsNeeded = false;   // "initMatVars" was written
    bool rtUsed = false;          // a real-time I/O block was written
    std::set<Node *> visited;     // written in the current function
    std::set<Node *> emitted;     // the value lives in its variable
    std::set<Node *> declared;    // variables declared
    std::set<Node *> counters;    // step counters declared
    std::set<Node *> assigned;    // variables assigned
    std::set<Node *> errorBlocks; // blocks written with an error marker
    std::set<Node *> inStatement; // blocks whose statements are being written
    std::set<Node *> clockPending; // unit delays whose clocks are being written
    std::map<Node *, int> stateIndex;
    std::map<Node *, int> delayIndex;
    std::map<Node *, int> sampleHoldIndex;
    std::map<Node *, int> timeDelayIndex;
    std::string lastNestingPath; // the compound path a comment named last
    Node *currentSubsystem = nullptr;  // the subsystem whose function is written
    std::set<Node *> emptySubsystems; // subsystems without a function
    Node *rootCompound = nullptr;     // the compound generated as a block
    bool interfaceMode = false;       // ... a block the program loads back
    // A simulation object's step-to-step state: each instance's own slots,
    // with the type and initial value of each.
    std::vector<std::pair<std::string, std::string>> instanceLocals;
    int instanceMatrices = 0;             // ... its matrix variables
    std::vector<double> instanceBuffers;  // ... its buffers' intervals
    // Compounds of the step function whose last local passes follow the pass.
    std::vector<Node *> deferredSubsystems;
    bool typedPorts = false;          // ... some port of which carries no double
};

CodeGenState &cgContext();
inline CgWriter &cgOut() {
    return cgContext().out;
}

// ---- Between the parts of the generator ----------------------------------------------

// An expression of the simulator's interpreter as C that computes the same
// value ("$N" standing for input N); false with the reason when the text is
// not one expression the program can compute.
bool cgTranslateCintExpression(Node *block, const char *text, std::string *out,
                               std::string *why);

// "sim->FIELD" (read as a double) for a system variable's name, else null.
const char *cgSystemVariableField(const char *name);
// The run-time library (or the C library) has a function or macro of that
// name for a block to be written as a call of.
bool cgRuntimeProvides(const char *name);
// A display that only shows its inputs in a window: no code in a program.
bool cgOnlyShows(Node *block);
// Whether an event display of the diagram writes its events to a file.
bool cgEventsReachAFile();
// The C name of a variable block's variable: one identifier for each name.
std::string cgVariableName(Node *variable);
// True for a name of C, of the headers generated code includes or of the
// generated program itself.
bool cgIsReservedName(const std::string &name);
// The block that names a diagram-wide variable's one C variable.
Node *cgGlobalVariableAnchor(Node *variable);
// The reference to output n of a block (n = -1: the block's own variable).
std::string outputRef(Node *block, int n);
bool needsOutputVariable(Node *block);
bool cgIsMatrixBlock(Node *block);
// A matrix unit delay whose initial value is a matrix: its values are a
// table, set at the run's first pass of the top-level step function.
bool cgDelayStartsFromMatrix(Node *block);
void emitDelayStartMatrices(const std::vector<Node *> &delays);
void emitDelayStarts(const std::vector<Node *> &delays);
// The file-level matrix variables of the blocks and their "initMatVars".
void emitMatrixDeclarations(const std::vector<Node *> &blocks);
// The catalogue name of the block's type ("" when unknown).
const char *cgTypeName(Node *block);
// The value text of a number: "%.14g", a "." added to a text of digits.
std::string numberText(double value);
std::string numberText15(double value);

// Writes block's value for output n, or the block as a statement (n = 0).
void cgEmitBlock(Node *block, int n);
// Writes what feeds input n; 1 when a source was written. A scaled integer
// feeding a double input is written as its real value, as the simulator's
// inserted conversion gives it.
int emitInputExpression(Node *block, int n);
// The same, a scaled integer as it stands: for the forms that move it
// between formats or to a real value themselves.
int emitRawInputExpression(Node *block, int n);
// The statement that computes a block's variable (nothing for blocks
// without one).
void emitBlockStatement(Node *block);
void emitUnitDelayLatch(Node *block);
// The state blocks' updates, then the resets of resettable integrators.
void emitStateUpdates(const std::vector<Node *> &states);
void emitSampleHoldLatch(Node *block);
// "simTimeDelay( index, delay, signal);": the ring takes its sample.
void emitTimeDelayCall(Node *block);

// Complex scalars (cg_complex.cpp). A block whose output is complex.
bool cgIsComplexBlock(Node *block);
// "CGCPLX(re,im)" of a cell; a real cell's imaginary part is 0.
std::string complexValueText(const SIGNAL *cell);
// A complex signal in a block whose text would drop its imaginary part, or
// a matrix in a time delay: the block is marked in error, named, and an
// error marker written.
bool cgRefuseComplex(Node *block);
// The complex const and time delay's value texts.
bool cgEmitComplexForm(Node *block);
// complexToReIm and magPhase: the part output n gives.
bool cgEmitComplexSplit(Node *block, int n);

// Real-time I/O blocks (cg_realtime.cpp): rt-DataIn and rt-DataOut.
bool cgIsRealTimeBlock(Node *block);
// " rtReadAnalogVal(board,channel)/* board */", or the write with the inputs.
void emitRealTimeCall(Node *block);
// The real-time library's texts: 1 the channel's calibration, 5 the board's name.
std::string rtInfo(int code, Node *block);
// The local declarations a block needs inside the step function.
void declareStaticState(Node *block);
// Writes text with each marker and the digits after it replaced by the
// expression of that input (no digits: the enable connector).
void substituteInputs(Node *block, const std::string &text, char marker);

// ---- Subsystem compounds ------------------------------------------------------------

// The blocks of a global list that no subsystem compound holds, and those
// whose nearest enclosing subsystem compound is the given one (the
// compound's own copy of the list).
std::vector<Node *> cgTopLevelMembers(const List *list);
std::vector<Node *> cgSubsystemMembers(const List *list, Node *compound);
// "static CGDOUBLE vNAME[]={..};" with its VECTOR (integer: an IVECTOR), the
// index of each block its position; the name, or "0" without blocks.
std::string emitDelayVector(const std::vector<Node *> &blocks, std::map<Node *, int> &index,
                            const char *name, bool integer);
// "static TIME_DELAY_INFO NAME[]={..};", the index of each block its
// position; the name, or "0" without blocks.
std::string emitTimeDelayTable(const std::vector<Node *> &blocks, const char *name);
// A compound with its own step or an enable connector, run as a function.
bool cgIsSubsystem(Node *block);
// Every subsystem compound of the lists, nested ones first.
std::vector<Node *> cgSubsystems();
std::string subsystemHandle(Node *compound);
std::string subsystemStateName(Node *compound);
std::string subsystemSignalRef(Node *compound, int port, bool input);
// The name without directory and ".bmp", white space runs one blank.
std::string cgDisplayName(const char *name);
// Writes the value on a port tab of a subsystem compound; false for
// other blocks.
bool cgEmitSubsystemPort(Node *compound, Wart *tab);
// An input or enable tab of a subsystem compound.
bool cgIsSubsystemInputTab(Node *compound, Wart *tab);
// Input n of a block of the subsystem whose function is being written,
// wired from outside it without a tab: written as the record's input
// slot the caller fills; false otherwise.
bool cgEmitDirectSubsystemInput(Node *block, int n);
// The step counter of a compound with its own step (static state).
void cgDeclareSubsystemCounter(Node *compound);
// A compound faster than the run, called by the top level: at the first
// step its readers see its first local pass and its others run at the end
// of the step, as the simulator's run after the run start's readers.
bool cgDefersPasses(Node *compound);
// Those passes, before the top level's latches.
void emitDeferredPasses();
// The guarded call of a subsystem compound at its place in a list.
void emitSubsystemCall(Node *compound);
// The subsystems' records and functions (file level).
void emitSubsystemFunctions();
// Their records made ready (main function).
void emitSubsystemInit();
// The target "Simulation Object" with a compound to generate.
bool cgSimulationObject();
// Each instance steps a record of its own made from the file's: a
// simulation object, or a compound generated as a block the program loads
// back (any number of them in a diagram). Its state is reached through the
// running record, never through the file's statics.
bool cgInstanceRecords();
// A subsystem's place in the template table of a simulation object (-1 for
// a compound without a record).
int cgSimObjectSequence(Node *compound);
// The number of subsystem records of an instance (0 without instance records).
int cgSimObjectSubsystemCount();
// State a step function keeps from step to step: "static TYPE NAME=INIT;",
// or with instance records NAME made a slot of each instance's own.
void cgDeclareStatic(const char *type, const std::string &name, const std::string &init);
// The instance's slots made and set to their initial values (SS entry).
void emitInstanceLocals();
// "static SIM_STATE *_subsystemTemplates[] = {...0};" with instance records.
void emitSubsystemTemplates();
// The hidden export block that takes every output of the compound being
// generated that is driven inside it, input n from output n (made once);
// appended to list when it got a connection.
Node *makeCgOutputSink(Node *compound, List *list);

// ---- A compound generated as a block ----------------------------------------------

// Writes the block's input for an input tab of the generated compound
// ("1" for its enable tab); false for other tabs.
bool cgEmitRootInput(Node *compound, Wart *tab);
// "DLL_SIG_DECL", "DLL_FUNC_DEF", "DLL_EVENT_DEF" and the block's flags.
void emitInterfaceHeads(const std::string &entry, const char *description,
                        const std::string &resultPath);
// A port's signal as its description gives it: the type, then a string's
// two size words, a matrix's rows and columns or a scaled integer's radix
// point and word length (else 0, 0).
struct CgPortFormat {
    int type = T_DOUBLE;
    int a = 0;
    int b = 0;
};
CgPortFormat cgPortFormat(Wart *source);
// Why the compound cannot become a block (a port that carries a signal its
// signal records do not, or any typed port of a simulation object); empty
// when it can.
std::string cgTypedPortMessage(Node *compound);
// The output that feeds output port n (1-based) as wired.
Wart *cgWiredOutputSource(Node *compound, int n);
// The output that feeds input port n from outside as wired.
Wart *cgWiredInputSource(Node *compound, int n);
// The type port n of the generated compound carries.
int cgRootPortType(Node *compound, int n, bool input);
// Some port of the compound carries another signal than a double.
bool cgHasTypedPorts(Node *compound);
// An input tab of the compound generated as a block that carries a matrix.
bool cgIsMatrixRootInput(Wart *tab);
// The member of a signal record's value a type is read through ("Int", "m",
// "scaledInt.val"); "Double" for a port without a type.
const char *cgSignalMemberName(int type);
// The table of the plug-in blocks inside the compound that take events in
// generated code ("cgUserDllEventFuncTabV").
void emitEventTable(Node *root);
// The port descriptions "outArgInfo%d" and "inArgInfo%d" of the compound.
void emitArgumentDescriptions(Node *compound);
// "  sim->outSig[n] = ..." for each output driven inside the compound.
void emitOutputAssignments(Node *compound);
// "\nEXPORT32 void PASCAL EXPORT NAMESS(SIM_STATE *pSim, CGLONG *runCount)\n".
void emitEntryHeader(const std::string &entry, const char *suffix, bool prototype);

// ---- Plug-in blocks ----------------------------------------------------------------

// The block's own C text (which 0: its value or statement), or null.
const char *userBlockCode(Node *block, int which);
bool hasOwnCode(Node *block);
// Own code for its single output: written as an expression.
bool isInlineUserBlock(Node *block);
std::string userBlockFunctionName(Node *block);
std::string userBlockParamRef(Node *block);
std::string userOutputRef(Node *block, int n);
// Where the block keeps output n in its own C (TBF_CODEGEN_PORT_STORAGE),
// or null.
const char *userPortStorage(Node *block, int n);
void declareUserBlockArrays(Node *block);
void emitUserBlock(Node *block);
// A user block whose ports the generated code cannot carry (a matrix, or
// the signal records of a block called through its step entry) is named,
// counted in error and written as an error marker: true when it was.
bool cgRefuseUserBlock(Node *block);
// The entries of the user blocks called through their libraries, each
// looked up in the library the program loaded at its first call.
void emitUserBlockEntries();
// The snippets plug-in blocks answer for the code (include, start,
// post-start, end, post-end); for start and end without an answer a call
// of the library's "SS" or "SE" export when it has one.
void emitUserBlockSnippets(int code);
// Says so when the plug-in blocks of the diagram ask for different targets.
void checkUserBlockTargets();
// The selected add-on target's text for one of its code-generation events.
void emitTargetText(int code);
// The end-of-step call of a plug-in block that holds state.
void emitUserStateCall(Node *block);
// "/* compound path */" before a block's statement when the path changed.
void emitNestingComment(Node *block);
// The parameter initialiser of a block called through its step entry
// (declaration section).
void emitUserBlockParams(Node *block);
