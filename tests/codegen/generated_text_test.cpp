// The text the generator writes for small diagrams.
#include "codegen/codegen_test_files.h"
#include "engine/run_test_fixture.h"

#include "platform/core/process.h"

#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/blocks/consumer_blocks.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/node_record_types.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

// Builds small diagrams in memory, or loads one from the test data, runs the C generator on them
// and checks the text it writes, the result it returns and the messages it posts; several tests
// also compile and run the text. A test wires blocks through block, sink and integrate, then calls
// generate, which writes to a temporary file, takes the text back and deletes the file. The
// generator's settings are shared state, so they go back to their defaults before and after a
// test. Tests that loop over a table call TearDown and SetUp between cases, so that each case
// starts on a diagram of its own.
class GeneratedTextTest : public RunFixture {
  protected:
    // The settings are reset after the base fixture is ready, so a target name or a callable entry
    // set by an earlier test cannot change the text of this one.
    void SetUp() override {
        RunFixture::SetUp();
        codeGenSettings() = CodeGenSettings{};
    }
    void TearDown() override {
        codeGenSettings() = CodeGenSettings{};
        RunFixture::TearDown();
    }

  public:
    // These helpers are public because the tables' lambdas take a GeneratedTextTest reference: a
    // test body is a member of a class derived from it, and through a reference to the base it
    // could not reach protected members.
    Node *block(const char *type) { return makeCatalogueBlock(type, nullptr); }
    // Ends a chain in a display, so that the block before it has a reader.
    Node *sink(Node *from) {
        Node *d = block("display");
        wire(from, d);
        return d;
    }
    // An integrator turns its input into an assignment to sim->derivIn[n], which gives the tests a
    // fixed place to look for the expression written for the block that feeds it. It also gives
    // the program a state, and with it an integration method.
    Node *integrate(Node *from) {
        Node *i = block("integrator");
        wire(from, i);
        sink(i);
        return i;
    }

    // Two vectors of two scalars summed with the given signs and split into
    // integrators.
    void matrixSum(bool firstMinus, bool secondMinus) {
        // The last two numbers given to makeNode are the counts of inputs and outputs: the bundle
        // takes two scalars and gives one vector, the split further down takes one vector and
        // gives two scalars.
        const NodeGenInfo *bundle = getNodeGenInfoFromName("scalarToVec");
        Node *a = makeNode(bundle, 0, 0, 2, 1);
        Node *b = makeNode(bundle, 0, 0, 2, 1);
        for (Node *v : {a, b}) {
            wire(block("sinusoid"), v, 1);
            wire(block("ramp"), v, 2);
        }
        Node *sum = block("summingJunction");
        wire(a, sum, 1);
        wire(b, sum, 2);
        // A minus is the label of the input it applies to, not a parameter of the sum. Minus on
        // the first input only gives one matSub; minus on both needs a matNeg before it.
        if (firstMinus) getInputWart(sum, 1)->label = '-';
        if (secondMinus) getInputWart(sum, 2)->label = '-';
        Node *split = makeNode(getNodeGenInfoFromName("vecToScalar"), 0, 0, 1, 2);
        wire(sum, split);
        integrate(split);
        Node *second = block("integrator");
        // The wire calls here name an input only, so the split's second output is joined by
        // nodeConnect: output 2 of the split to input 1 of the integrator.
        nodeConnect(split, 2, 0, second, 1, 1);
        sink(second);
    }

    // Generates with the given entry name; the text, and the result in *errors.
    std::string generate(const char *entry = "cgMain", int *errors = nullptr) {
        // ctest runs the tests of this file side by side.
        fs::path path = fs::temp_directory_path() /
                        ("tn_codegen_text_" + std::to_string(::getpid()) + ".c");
        // The result is 0 when the program was written, the number of blocks in error when some
        // were refused, and negative when generation stopped as a whole. It is passed on to
        // generatedText because a refused diagram leaves no C file, while tests still look for the
        // <cgerr> markers in the text they get back.
        int result = generateCode(path.c_str(), entry, nullptr);
        if (errors) *errors = result;
        std::string text = cgtest::generatedText(path, result);
        fs::remove(path);
        return text;
    }
};

// One diagram and what its text must hold. Each string is searched for from the start of the text,
// so a case proves that its strings occur or are missing, not the order they come in.
struct TextCase {
    const char *name;
    std::function<void(GeneratedTextTest &)> build;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(GeneratedTextTest, SmallDiagramsGiveTheirText) {
    // Variables are named by block number, as in t12 or vt12, and the cases do not fix these
    // numbers. The expected strings therefore break off just before a number or start just after
    // it: "  CGDOUBLE t" and " = (sin(sim->T)*3.);" are two halves of one line.
    std::vector<TextCase> cases = {
        {"the empty diagram",
         [](GeneratedTextTest &) {},
         {"#include \"math.h\"\n#include \"cgen.h\"\n", "extern CGDOUBLE Zed;\n",
          "static SIM_STATE tSim={0, 0.1, "
          "1,0,0.1,0,0,0,0,0,0,0,0\n,0,0,0,0,0,0,0,cgMain,0,0,0,0,0,0,0,.randomSeed=1};\n"
          "SIM_STATE *sim=&tSim;\n",
          "static void cgMain()\n{\n",
          "\nint main()\n{\n simInit( &tSim );\n  startSim();\n"
          "  return 0;\n}\n"},
         {"integIC0", "limitIntegOutput0", "\r"}},
        {"gain 1 disappears",
         [](GeneratedTextTest &t) {
             // A gain of 1 leaves no multiplication: the derivative is the sine itself, and "*1."
             // may not occur anywhere.
             Node *g = t.block("gain");
             setNodeParam(g, 1, 1.0);
             wire(t.block("sinusoid"), g);
             t.integrate(g);
         },
         {"  sim->derivIn[0] = sin(sim->T);\n", "static CGDOUBLE integIC0[]={\n0\n};\n"},
         {"*1."}},
        {"const 2 and -2",
         [](GeneratedTextTest &t) {
             // The two constants are written in different forms. As a factor, 2 becomes "2." with
             // a decimal point; as a term of a sum, -2 follows the plus as "-2" without one, which
             // the absent "-2." pins down.
             Node *two = t.block("const");
             setNodeParam(two, 1, 2.0);
             Node *minus = t.block("const");
             setNodeParam(minus, 1, -2.0);
             Node *product = t.block("*");
             wire(t.block("sinusoid"), product, 1);
             wire(two, product, 2);
             t.integrate(product);
             Node *sum = t.block("summingJunction");
             wire(t.block("ramp"), sum, 1);
             wire(minus, sum, 2);
             t.integrate(sum);
         },
         {"sin(sim->T)*2.", "(sim->T)+-2"},
         {"-2."}},
        {"summingJunction signs",
         [](GeneratedTextTest &t) {
             Node *sum = t.block("summingJunction");
             wire(t.block("sinusoid"), sum, 1);
             wire(t.block("ramp"), sum, 2);
             // The minus negates the term inside the sum and does not turn the plus into a
             // subtraction, hence "+(- (sim->T))".
             getInputWart(sum, 2)->label = '-';
             t.integrate(sum);
         },
         {"  sim->derivIn[0] = (sin(sim->T)+(- (sim->T)));\n"},
         {}},
        {"a shared output",
         [](GeneratedTextTest &t) {
             // The gain has two readers, so its value is computed once into a variable and both
             // derivatives read that variable. With a single reader the expression would stand in
             // the derivative's line, as the cases above show; the absent string rules that out
             // here.
             Node *g = t.block("gain");
             setNodeParam(g, 1, 3.0);
             wire(t.block("sinusoid"), g);
             t.integrate(g);
             t.integrate(g);
         },
         {"  CGDOUBLE t", " = (sin(sim->T)*3.);\n", "sim->derivIn[0] =  t", "sim->derivIn[1] =  t"},
         {"sim->derivIn[0] = (sin"}},
        {"a delay, a sample-and-hold and a pulse",
         [](GeneratedTextTest &t) {
             // Input 1 of the delay is its clock and input 2 its value. The initial value 0.5
             // lands in vdelayIC0, and the pulse train's parameter 2 becomes the second argument
             // of pulseTrain(0,0.2). The output is read through UNIT_DELAY, and the new value is
             // stored by a LATCH_UNIT_DELAY of its own.
             Node *delay = t.block("unitDelay");
             setNodeParam(delay, 1, 0.5);
             Node *pulse = t.block("pulseTrain");
             setNodeParam(pulse, 2, 0.2);
             wire(pulse, delay, 1);
             wire(t.block("ramp"), delay, 2);
             Node *hold = t.block("sampleHold");
             // A constant left at its default is 1, so the hold's condition is written as "if
             // (1.)" and a sample is taken each time the line runs.
             wire(t.block("const"), hold, 1);
             wire(delay, hold, 2);
             t.integrate(hold);
         },
         {"static CGDOUBLE vdelayIC0[]={0.5};\nstatic VECTOR delayIC0[1]={1,vdelayIC0};\n",
          "static VECTOR SHBufIC0[1]={1,vSHBufIC0};\n", " = pulseTrain(0,0.2);\n",
          " UNIT_DELAY( 0,  t", " , (sim->T));\n", "  LATCH_UNIT_DELAY( 0,  t",
          "  if (1.) SAMPLE_HOLD(0) =  t", "sim->derivIn[0] =  SAMPLE_HOLD(0) "},
         {"CGDOUBLE SAMPLE_HOLD"}},
        {"a time delay",
         [](GeneratedTextTest &t) {
             // Parameter 1 is the initial value and parameter 2 the buffer's length, so the record
             // reads {50,50,0,0.25}. An integrator fed directly by the delay uses
             // simDerivFromTimeDelay, which is why getTimeDelayVal must not occur.
             Node *delay = t.block("timeDelay");
             setNodeParam(delay, 1, 0.25);
             setNodeParam(delay, 2, 50.0);
             wire(t.block("const"), delay, 1);
             wire(t.block("sinusoid"), delay, 2);
             t.integrate(delay);
         },
         {"static TIME_DELAY_INFO timeDelayInfo0[]={\n{50,50,0,0.25}\n\n,{0}};\n",
          ",0,0,0,0,0,0,timeDelayInfo0,integIC0\n", "  sim->derivIn[0] = simDerivFromTimeDelay( 0, 0);\n",
          "  simTimeDelay( 0,1., sin(sim->T));\n"},
         {"getTimeDelayVal"}},
        {"pi, pi2 and a system variable in an expression",
         [](GeneratedTextTest &t) {
             // An expression block carries its formula as its name. Decimal integers are written
             // as doubles, so 1/2 becomes (1. / 2.) and is worth 0.5; as C integers it would be 0.
             Node *e = t.block("expression");
             setNodeName(e, "pi*$1 + 1/2 + $timeStep");
             wire(t.block("sinusoid"), e);
             t.integrate(e);
         },
         {"(((_NATURAL_CONSTANT_PI * ( t", " )) + (1. / 2.)) + sim->timeStep))"},
         {}},
        {"a matrix sum with a minus and a plus",
         [](GeneratedTextTest &t) { t.matrixSum(true, false); },
         {"  matSub( vt", ",  vt"},
         {"matNeg", "matAdd"}},
        {"a matrix sum with two minus signs",
         [](GeneratedTextTest &t) { t.matrixSum(true, true); },
         {"  matNeg( vt", "  matSub( vt"},
         {"matAdd"}},
        {"a transposed vector",
         [](GeneratedTextTest &t) {
             // The vector has two elements, so the split that reads its transpose needs two
             // outputs, though only the first goes on to an integrator.
             Node *vector = makeNode(getNodeGenInfoFromName("scalarToVec"), 0, 0, 2, 1);
             wire(t.block("sinusoid"), vector, 1);
             wire(t.block("ramp"), vector, 2);
             Node *transpose = t.block("transpose");
             wire(vector, transpose);
             Node *split = makeNode(getNodeGenInfoFromName("vecToScalar"), 0, 0, 1, 2);
             wire(transpose, split);
             t.integrate(split);
         },
         {"  matTranspose2( vt", ",  vt"},
         {"<cgerr"}},
        {"a buffer, its transforms and its spectrum",
         [](GeneratedTextTest &t) {
             Node *buffer = t.block("buffer");
             // The text asks for 8 samples at an interval of 0.02, and the count is also set in
             // the record by hand. The 0.02 returns in the initializer "={0.02}" and the 8 in
             // matDecl( 1, 8). The text is handed over as a heap copy, not as a literal.
             buffer->text = gstrdup("8;0.02");
             static_cast<BufferRecord *>(buffer->typeRecord)->count = 8;
             wire(t.block("sinusoid"), buffer);
             Node *fft = t.block("fft");
             wire(buffer, fft);
             Node *ifft = t.block("ifft");
             wire(fft, ifft);
             Node *psd = t.block("psd");
             wire(buffer, psd);
             // The inverse transform and the spectrum each get a reader of one element, so that
             // both branches end in a state.
             for (Node *m : {ifft, psd}) {
                 Node *split = makeNode(getNodeGenInfoFromName("vecToScalar"), 0, 0, 1, 1);
                 wire(m, split);
                 t.integrate(split);
             }
         },
         {"static BUFFER_INFO _bufferInfo", "={0.02};\n", "  matBuffer( vt",
          ", sin(sim->T), &_bufferInfo", "  matFft2( vt", "  matInverseFft2( vt",
          "  matPSD( vt", "matDecl( 1, 8);\n"},
         {"<cgerr"}},
        // The simulator's wave of the time, at the stages' times too.
        {"a square wave beside states",
         [](GeneratedTextTest &t) { t.integrate(t.block("squareWave")); },
         {"cgSquareWave(sim->T - sim->startTime - 0.999999999*0, 1)"},
         {"_squareCnt"}},
        {"Auto Restart",
         [](GeneratedTextTest &t) {
             // With automatic restart the program loops over whole runs. A run that ends with
             // stopRequested below 2 continues the loop, which raises runCount and starts again; 2
             // or more breaks out and returns.
             simSettings.autoRestart = 1;
             t.integrate(t.block("sinusoid"));
         },
         {"  for (; sim->stopRequested < 2; sim->runCount++) {\n  startSim();\n"
          "  if (sim->stopRequested < 2) continue;\n  break;\n  }\n  return 0;\n"},
         {}},
        {"callable from a user app",
         [](GeneratedTextTest &t) {
             // Code called from an application has no main: the step function loses its static,
             // sets sim itself, and an init function named after the periodic function, here
             // tickInit, takes the place of startSim.
             codeGenSettings().callableFromUserApp = 1;
             std::snprintf(codeGenSettings().periodicFunctionName, 65, "%s", "tick");
             t.integrate(t.block("sinusoid"));
         },
         {"\nvoid cgMain();\n", "\nvoid cgMain()\n{\n  sim = &tSim;\n",
          "\nvoid tickInit()\n{\n cgInitSubsystem( sim, &tSim );\n  rtInit();\n}\n"},
         {"startSim", "return 0", "static void cgMain"}},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.build(*this);
        // Starts at a value the generator must overwrite, so a 0 afterwards comes from
        // generateCode.
        int errors = -1;
        std::string text = generate("cgMain", &errors);
        EXPECT_EQ(errors, 0);
        for (const std::string &s : c.present)
            EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        for (const std::string &s : c.absent)
            EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
        // The test framework calls SetUp before the body and TearDown after it. Calling them here
        // in the opposite order keeps the pairs balanced: the last pass leaves a fresh fixture for
        // the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// Abort in a message of the generation's run start ends the generation: no
// C, no run said to have been aborted, nothing left running.
TEST_F(GeneratedTextTest, AbortInARunStartMessageEndsTheGeneration) {
    // The named table does not exist, so the import's run start posts a message, and the answer
    // set below is given to it.
    Node *in = block("import");
    setNodeName(in, "no_such_table.mat");
    sink(in);
    services.answer = IDABORT;
    int errors = 0;
    std::string text;
    {
        // The frame lives only as long as the generation; the results are declared outside the
        // braces so that they can be checked once it is gone.
        CommandFrame frame;
        text = generate("cgMain", &errors);
    }
    // -1 says the generation stopped as a whole, unlike a positive count of refused blocks, and
    // there is no text to show for it.
    EXPECT_EQ(errors, -1);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(isSimulationActive());
    // Without at least one message the loop below would check nothing, so the box is required
    // first.
    ASSERT_FALSE(services.boxes.empty());
    for (const std::string &box : services.boxes)
        EXPECT_EQ(box.find("Simulation aborted"), std::string::npos) << box;
}

// An import whose run start stops the simulator's run stops the program's
// at its start, with what the run start said.
TEST_F(GeneratedTextTest, AnImportWithoutAnIntervalStopsTheProgramAtItsStart) {
    // Three rows of one number each, with no interval between data points given anywhere. The file
    // must stay until generate returns, because the run start that reads it is part of the
    // generation.
    fs::path table = fs::temp_directory_path() / ("tn_codegen_rows_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(table) << "1\n2\n3\n";
    Node *in = block("import");
    setNodeName(in, table.c_str());
    sink(in);
    int errors = -2;
    std::string text = generate("cgMain", &errors);
    fs::remove(table);
    // The stop is not an error of the generation. It is written into the program as a
    // cgStopAtStart call that carries the message, and it stands in place of startSim.
    EXPECT_EQ(errors, 0);
    EXPECT_NE(text.find("  simInitImport( 0 );\n  cgStopAtStart(\"Data file has no data point interval\\n\");\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("startSim"), std::string::npos) << text;
}

TEST_F(GeneratedTextTest, TheEntryNameBecomesAnIdentifier) {
    integrate(block("sinusoid"));
    // A leading digit gets an underscore in front and the space becomes one, which gives
    // _2nd_entry. The name is needed twice: where the step function is defined and in the state
    // record's initializer, which points to it.
    std::string text = generate("2nd entry");
    EXPECT_NE(text.find("static void _2nd_entry()\n{\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",_2nd_entry,limitIntegOutput0,"), std::string::npos) << text;
}

// An entry named as C or the generated program names something would not
// build ("main" is the program's own): it is refused before anything is written.
TEST_F(GeneratedTextTest, AnEntryNamedAsCOrTheProgramIsRefused) {
    // One diagram serves all four names, since a refused entry leaves the generator with nothing
    // written. The names stand for different clashes: the program's own main, a keyword, a
    // function of the C library, and the generated state record.
    integrate(block("sinusoid"));
    for (const char *entry : {"main", "int", "sin", "tSim"}) {
        // Clearing the messages makes the count of one below apply to this name alone.
        services.boxes.clear();
        int errors = 0;
        EXPECT_EQ(generate(entry, &errors), "") << entry;
        EXPECT_LT(errors, 0) << entry;
        ASSERT_EQ(services.boxes.size(), 1u) << entry;
        EXPECT_NE(services.boxes[0].find(std::string("the entry name ") + entry), std::string::npos)
            << services.boxes[0];
    }
}

TEST_F(GeneratedTextTest, AdaptiveMethodsFallBackToRungeKutta4Once) {
    // Two integrators show that the message comes once for the program and not once for each
    // state. The method is the 3 in the tail of the state record's initializer; in the second half
    // of the test, without states, the same place holds 0.
    simSettings.integrationMethod = METHOD_BDF;
    integrate(block("sinusoid"));
    integrate(block("ramp"));
    std::string text = generate();
    EXPECT_NE(text.find(",0,3,0,0,.randomSeed=1};\n"), std::string::npos) << text;
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0],
              "Integration method too complex.\nCodeGen will use Runge Kutta 4.");
    // Without states the method is 0 and nothing is said.
    TearDown();
    SetUp();
    services.boxes.clear();
    // The method is set again after the reset, so the silence below is due to the missing states
    // and not to a different method. The sinusoid goes to a display this time, which adds no
    // state.
    simSettings.integrationMethod = METHOD_BDF;
    sink(block("sinusoid"));
    text = generate();
    EXPECT_NE(text.find(",0,0,0,0,.randomSeed=1};\n"), std::string::npos) << text;
    EXPECT_TRUE(services.boxes.empty());
}

// A complex time delay keeps a ring of complex samples from its complex
// initial value; its value is a complex variable split into its parts.
TEST_F(GeneratedTextTest, AComplexTimeDelayDelaysBothParts) {
    // A complex constant is written as a pair: "(1,2)" has real part 1 and imaginary part 2 and
    // comes out as CGCPLX(1,2).
    Node *value = block("const");
    setNodeDataType(value, T_COMPLEX_SCALAR);
    value->text = gstrdup("(1,2)");
    Node *sum = block("summingJunction");
    // The sum is declared complex as well, although its second input, the sinusoid, is real; both
    // are added in one complex expression.
    setNodeDataType(sum, T_COMPLEX_SCALAR);
    wire(value, sum, 1);
    wire(block("sinusoid"), sum, 2);
    Node *delay = block("timeDelay");
    setNodeDataType(delay, T_COMPLEX_SCALAR);
    // Initial value first, then the buffer's length after the semicolon. The record becomes
    // {40,40,0,0.5,-0.25,1}: the two lengths and the zero as in a real delay, then both parts of
    // the initial value.
    delay->text = gstrdup("(0.5,-0.25);40");
    wire(block("const"), delay, 1);
    wire(sum, delay, 2);
    Node *split = makeNode(getNodeGenInfoFromName("complexToReIm"), 0, 0, 1, 2);
    wire(delay, split);
    integrate(split);
    Node *second = block("integrator");
    // The split's first output is the real part and feeds derivIn[0]; the second, the imaginary
    // part, feeds derivIn[1].
    nodeConnect(split, 2, 0, second, 1, 1);
    sink(second);
    int errors = -1;
    std::string text = generate("cgMain", &errors);
    EXPECT_EQ(errors, 0);
    std::string t = "t" + std::to_string(delay->id);
    // The loop needs a list of one element type, so the plain literals in it are wrapped in
    // std::string to match the entries joined at run time.
    for (const std::string &s :
         {std::string("static TIME_DELAY_INFO timeDelayInfo0[]={\n{40,40,0,0.5,-0.25,1}\n"),
          "  CGCOMPLEX " + t + ";\n", "  " + t + " =  getTimeDelayValC( 0) ;\n",
          "  sim->derivIn[0] = cgReal( " + t + " );\n",
          "  sim->derivIn[1] = cgImag( " + t + " );\n",
          std::string("  simTimeDelayC( 0,1., (CGCPLX(1,2)+sin(sim->T)));\n")})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

// Where the text would drop a complex value's imaginary part, or a time
// delay would take a matrix, the block is named, marked and counted.
TEST_F(GeneratedTextTest, ComplexAndMatrixSignalsTheTextCannotCarryAreRefused) {
    struct Case {
        const char *name;
        // Returns the block that is expected to be refused, since the marker and the message both
        // carry its number.
        std::function<Node *(GeneratedTextTest &)> build;
        const char *what;
    } cases[] = {
        {"a complex quotient",
         [](GeneratedTextTest &t) {
             Node *value = t.block("const");
             setNodeDataType(value, T_COMPLEX_SCALAR);
             value->text = gstrdup("(1,2)");
             Node *quotient = t.block("/");
             // Only the dividend is complex. The quotient is marked complex too, and it is the
             // quotient that is refused, not the constant or the split around it.
             setNodeDataType(quotient, T_COMPLEX_SCALAR);
             wire(value, quotient, 1);
             wire(t.block("sinusoid"), quotient, 2);
             Node *split = makeNode(getNodeGenInfoFromName("complexToReIm"), 0, 0, 1, 2);
             wire(quotient, split);
             t.integrate(split);
             return quotient;
         },
         "a complex signal"},
        {"a matrix time delay",
         [](GeneratedTextTest &t) {
             Node *vector = makeNode(getNodeGenInfoFromName("scalarToVec"), 0, 0, 2, 1);
             wire(t.block("sinusoid"), vector, 1);
             wire(t.block("ramp"), vector, 2);
             // The delay's value input takes the two-element vector while its clock stays a
             // scalar, so the value alone is what the refusal is about.
             Node *delay = t.block("timeDelay");
             wire(t.block("const"), delay, 1);
             wire(vector, delay, 2);
             t.integrate(delay);
             return delay;
         },
         "a matrix"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *refused = c.build(*this);
        int errors = 0;
        std::string text = generate("cgMain", &errors);
        // Exactly one block is counted, although others come before and after it in the chain. The
        // refusal shows in four places: the count, the marker in the text, the flag on the block,
        // and a message that names the block and says what it carries.
        EXPECT_EQ(errors, 1);
        EXPECT_NE(text.find("<cgerr" + std::to_string(refused->id) + ">"), std::string::npos)
            << text;
        EXPECT_TRUE(refused->flags & NF_ERROR);
        bool named = false;
        for (const std::string &box : services.boxes)
            named |= box.find("block " + std::to_string(refused->id) + " carries " + c.what) !=
                     std::string::npos;
        EXPECT_TRUE(named);
        // The refused node belongs to the diagram that ends here, so it is read only above this
        // line.
        TearDown();
        SetUp();
    }
}

// The matrix operations call the run-time library on the block's matrix:
// products start from the last matrix input, quotients and powers are
// named by their operands' kinds, and the element sum is a scalar.
TEST_F(GeneratedTextTest, MatrixOperationsCallTheRunTimeLibrary) {
    // Gives a new vector of a sine and a ramp, with sources of its own at each call, so two
    // operands of one case never share a block.
    auto vectorOf = [this]() {
        Node *vector = makeNode(getNodeGenInfoFromName("scalarToVec"), 0, 0, 2, 1);
        wire(block("sinusoid"), vector, 1);
        wire(block("ramp"), vector, 2);
        return vector;
    };
    auto constant = [this](double value) {
        Node *c = block("const");
        setNodeParam(c, 1, value);
        return c;
    };
    // Makes a block with as many inputs as the case wires, for instance a product of three factors
    // or a case block with a selector and three values.
    auto withInputs = [this](const char *type, int inputs) {
        return makeNode(getNodeGenInfoFromName(type), 0, 0, inputs, 1);
    };
    // The name of a block's matrix variable. The expected lines add the blanks around it exactly
    // as the generator writes them, so those blanks matter to the match.
    auto ref = [](Node *b) { return "vt" + std::to_string(b->id); };
    // Each case wires the block under test and gives the lines it writes.
    struct Case {
        const char *name;
        // Sets the block under test and returns the lines expected for it. The lines hold block
        // numbers, so they can only be put together once the blocks exist. Where a line contains
        // an expression of no interest, it is returned as two pieces, before and after it.
        std::function<std::vector<std::string>(Node *&)> build;
    } cases[] = {
        {"a product of two vectors and a scalar",
         [&](Node *&op) {
             // The inputs are a, 3 and b. The last matrix input, b, is multiplied by a element by
             // element into the result, and the result is then scaled by 3 in place; the scalar
             // takes no part in the first call even though it stands between the vectors.
             Node *a = vectorOf(), *b = vectorOf();
             op = withInputs("*", 3);
             wire(a, op, 1);
             wire(constant(3), op, 2);
             wire(b, op, 3);
             return std::vector<std::string>{
                 "  matElementMul( " + ref(op) + ",  " + ref(b) + " ,  " + ref(a) + " );\n" +
                 "  matMulS( " + ref(op) + ", " + ref(op) + ", 3.);\n"};
         }},
        {"a scalar times a vector",
         [&](Node *&op) {
             // The scalar is the first input but the last argument: matMulS takes the result, the
             // matrix and then the factor.
             Node *a = vectorOf();
             op = withInputs("*", 2);
             wire(constant(2), op, 1);
             wire(a, op, 2);
             return std::vector<std::string>{"  matMulS( " + ref(op) + ",  " + ref(a) + " , 2.);\n"};
         }},
        {"a vector over a vector",
         [&](Node *&op) {
             // The last two letters of the quotient calls give the kinds of dividend and divisor
             // in that order: VV here, VS and SV in the two cases below.
             Node *a = vectorOf(), *b = vectorOf();
             op = block("/");
             wire(a, op, 1);
             wire(b, op, 2);
             return std::vector<std::string>{"  matDotDivVV( " + ref(op) + ",  " + ref(a) +
                                             " , " + ref(b) + " );\n"};
         }},
        {"a vector over a scalar",
         [&](Node *&op) {
             Node *a = vectorOf();
             op = block("/");
             wire(a, op, 1);
             wire(constant(4), op, 2);
             return std::vector<std::string>{"  matDotDivVS( " + ref(op) + ",  " + ref(a) + " ,4.);\n"};
         }},
        {"a scalar over a vector",
         [&](Node *&op) {
             Node *a = vectorOf();
             op = block("/");
             wire(constant(4), op, 1);
             wire(a, op, 2);
             return std::vector<std::string>{"  matDotDivSV( " + ref(op) + ", 4., " + ref(a) + " );\n"};
         }},
        {"a vector to the power of the parameter",
         [&](Node *&op) {
             // With a single input the exponent is the block's parameter 1, written as the last
             // argument. The next case gives the block two inputs, and the exponent is then the
             // second one.
             Node *a = vectorOf();
             op = block("pow");
             setNodeParam(op, 1, 0.1);
             wire(a, op, 1);
             return std::vector<std::string>{"  matPow( " + ref(op) + ",  " + ref(a) + " ,0.1);\n"};
         }},
        {"a scalar to the power of a vector",
         [&](Node *&op) {
             Node *a = vectorOf();
             op = withInputs("pow", 2);
             wire(constant(2), op, 1);
             wire(a, op, 2);
             return std::vector<std::string>{"  matPow( " + ref(op) + ", 2., " + ref(a) + " );\n"};
         }},
        {"a merge",
         [&](Node *&op) {
             Node *a = vectorOf(), *b = vectorOf();
             op = block("merge");
             // Input 1 selects, input 2 is taken when it is not zero and input 3 otherwise. The
             // result is an assignment of the chosen vector's variable; no library call is made.
             wire(block("step"), op, 1);
             wire(a, op, 2);
             wire(b, op, 3);
             // The step's value is a double: the simulator reads it as an integer.
             return std::vector<std::string>{"  " + ref(op) + " = (cgTruncInt(", ") )?( " + ref(a) +
                                             "  ):( " + ref(b) + " );\n"};
         }},
        {"a case of three vectors",
         [&](Node *&op) {
             Node *a = vectorOf(), *b = vectorOf(), *c = vectorOf();
             // Four inputs: the selector and three values, so "case k" takes input k+2. The
             // default repeats the line of case 1.
             op = withInputs("case", 4);
             wire(block("step"), op, 1);
             wire(a, op, 2);
             wire(b, op, 3);
             wire(c, op, 4);
             // An index out of range takes the second case, as in the simulator.
             return std::vector<std::string>{
                 "  switch (cgTruncInt(", ") ) {\n  case 0:  " + ref(op) + " = " + ref(a) +
                     " ; break;\n  case 1:  " + ref(op) + " = " + ref(b) +
                     " ; break;\n  case 2:  " + ref(op) + " = " + ref(c) +
                     " ; break;\n  default:  " + ref(op) + " = " + ref(b) + " ; break;\n  }\n"};
         }},
        {"a matrix delay and its latch",
         [&](Node *&op) {
             // The delay is written as two statements: one gives the block's matrix its current
             // contents, the other stores the new input under the clock, here the constant 1.
             Node *a = vectorOf();
             op = block("unitDelay");
             wire(constant(1), op, 1);
             wire(a, op, 2);
             return std::vector<std::string>{"  VUNIT_DELAY( 0, 1., " + ref(op) + ");\n",
                                             "  VLATCH_UNIT_DELAY( 0,  1. ,  " + ref(a) + " );\n"};
         }},
        {"an inverse",
         [&](Node *&op) {
             // A two-element vector is enough here because the text is only searched, not compiled
             // or run.
             Node *a = vectorOf();
             op = block("invert");
             wire(a, op);
             return std::vector<std::string>{"  matInverse( " + ref(op) + ",  " + ref(a) + " );\n"};
         }},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *op = nullptr;
        // Runs before the split is made, because op stays null until the case has set it.
        std::vector<std::string> lines = c.build(op);
        Node *split = makeNode(getNodeGenInfoFromName("vecToScalar"), 0, 0, 1, 2);
        wire(op, split);
        integrate(split);
        int errors = 0;
        std::string text = generate("cgMain", &errors);
        EXPECT_EQ(errors, 0);
        for (const std::string &line : lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_EQ(text.find("<cgerr"), std::string::npos) << text;
        TearDown();
        SetUp();
    }
    // The sum of a vector's elements is a scalar expression where it is read.
    Node *a = vectorOf();
    // This last check uses the fixture left by the loop's final SetUp. The sum has no variable and
    // no statement of its own: matSum stands inside the derivative's line.
    Node *sum = block("vsum");
    wire(a, sum);
    integrate(sum);
    std::string text = generate();
    EXPECT_NE(text.find("  sim->derivIn[0] =   matSum(  " + ref(a) + " );\n"), std::string::npos)
        << text;
}

// A matrix block whose form the generator does not write is named, marked
// and counted, never left out of the step in silence.
TEST_F(GeneratedTextTest, MatrixFormsTheGeneratorDoesNotWriteAreRefused) {
    // The body does not depend on the block having one input: a second input, where there is one,
    // gets a constant. Further types can be added to the list as they are.
    for (const char *type : {"sqrt"}) {
        SCOPED_TRACE(type);
        Node *vector = makeNode(getNodeGenInfoFromName("scalarToVec"), 0, 0, 2, 1);
        wire(block("sinusoid"), vector, 1);
        wire(block("ramp"), vector, 2);
        Node *refused = block(type);
        wire(vector, refused, 1);
        if (refused->inputs.count > 1) wire(block("const"), refused, 2);
        Node *split = makeNode(getNodeGenInfoFromName("vecToScalar"), 0, 0, 1, 2);
        wire(refused, split);
        integrate(split);
        int errors = 0;
        std::string text = generate("cgMain", &errors);
        EXPECT_EQ(errors, 1);
        // The marker takes the place of the whole statement that would have computed the matrix,
        // with its indent and semicolon.
        EXPECT_NE(text.find("  <cgerr" + std::to_string(refused->id) + ">;\n"), std::string::npos)
            << text;
        EXPECT_TRUE(refused->flags & NF_ERROR);
        bool named = false;
        for (const std::string &box : services.boxes)
            named |= box.find(std::string("the matrix ") + type + " block " +
                              std::to_string(refused->id) + " is not supported") !=
                     std::string::npos;
        EXPECT_TRUE(named);
        TearDown();
        SetUp();
    }
}

// An export of a vector writes its rows through the matrix forms, one
// call an input and the line after them, never the vector as a number.
TEST_F(GeneratedTextTest, AnExportOfAMatrixWritesItsRows) {
    // The vector has two elements and one input of the export carries both, so one exportMat call
    // and one exportEndLine make up a row.
    Node *vector = makeNode(getNodeGenInfoFromName("scalarToVec"), 0, 0, 2, 1);
    wire(block("sinusoid"), vector, 1);
    wire(block("ramp"), vector, 2);
    Node *out = block("export");
    setNodeName(out, "matrix_rows.txt");
    wire(vector, out);
    // A separate chain gives the program a state; it has nothing to do with the export.
    integrate(block("sinusoid"));
    int errors = 0;
    std::string text = generate("cgMain", &errors);
    EXPECT_EQ(errors, 0);
    std::string rows = "  exportMat( 0,  vt" + std::to_string(vector->id) +
                       " );\n  exportEndLine(0);\n";
    EXPECT_NE(text.find(rows), std::string::npos) << text;
    EXPECT_EQ(text.find(" export( "), std::string::npos) << text;
    EXPECT_EQ(text.find("<cgerr"), std::string::npos) << text;
    EXPECT_FALSE(out->flags & NF_ERROR);
}

// Real-time blocks read and write their channels through the run-time
// library: the call's name from the channel's class and multiplexer, its
// board and channel, the board name the real-time library gives (none on a
// machine without boards); the program builds and runs.
TEST_F(GeneratedTextTest, RealTimeBlocksCallTheirChannels) {
    // Without boards a channel cannot be configured at the run start.
    setRealTimeErrorTolerance(1);
    // What a case sets in a block's channel record. The written call gives the board first: a
    // channel 3 on board 1 with subchannel 4, type 2 and flags 4 becomes
    // rtReadMuxTempVal(1,3,4,2,4).
    struct Spec {
        const char *type;
        int kind, channel, mux, board, thermocouple, flags2;
        bool multiplexed;
    };
    auto channel = [this](const Spec &c) {
        Node *b = block(c.type);
        auto *r = static_cast<RtChannelRecord *>(b->typeRecord);
        EXPECT_TRUE(r);
        // EXPECT_TRUE only reports a missing record, and ASSERT_TRUE cannot be used in a lambda
        // that returns a value, so the null is caught here before the fields are written.
        if (!r) return b;
        r->channelClass = c.kind;
        r->channel = c.channel;
        r->muxSubchannel = uint8_t(c.mux);
        r->board = uint8_t(c.board);
        r->channelType = int8_t(c.thermocouple);
        r->flags2 = uint8_t(c.flags2);
        // The bit is added to the flags the block already has. It selects the calls with "Mux" in
        // their name, which take the subchannel as a third argument.
        if (c.multiplexed) r->flags |= 0x04;
        return b;
    };
    // The class picks the name of the call: 0 reads an analog value, 1 a temperature, -1 a
    // frequency, and -2 on an output block writes a digital value. Without the multiplexer bit the
    // subchannel is left out, as in rtReadAnalogVal(2,5).
    Node *analog = channel({"rt-DataIn", 0, 5, 0, 2, 0, 0, false});
    Node *thermocouple = channel({"rt-DataIn", 1, 3, 4, 1, 2, 4, true});
    Node *counter = channel({"rt-DataIn", -1, 6, 0, 0, 0, 0, false});
    Node *sum = block("summingJunction");
    wire(analog, sum, 1);
    wire(thermocouple, sum, 2);
    integrate(sum);
    Node *digital = channel({"rt-DataOut", -2, 7, 9, 3, 0, 0, true});
    Node *gain = block("gain");
    setNodeParam(gain, 1, 2.0);
    // The counter's doubled value is written inside the output call as its last argument, so the
    // channel is read in the same statement that writes the other one.
    wire(counter, gain);
    wire(gain, digital);
    int errors = -1;
    std::string text = generate("cgMain", &errors);
    // Put back as soon as the generation is over, before any of the checks.
    setRealTimeErrorTolerance(0);
    EXPECT_EQ(errors, 0);
    for (const char *s : {"( rtReadAnalogVal(2,5)/*  */+ rtReadMuxTempVal(1,3,4,2,4)/*  */)",
                          " rtWriteMuxDigitalVal(3,7,9,( rtReadFreqVal(0,6)/*  */*2.))/*  */;\n",
                          "  rtInit();\n"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;

    fs::path dir = fs::temp_directory_path() / ("tn_codegen_rt_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // generate has deleted its own file, so the text is written out again for the build. The
    // unnamed stream is destroyed at the end of the statement, which flushes and closes the file
    // before the script reads it.
    std::ofstream(dir / "model.c") << text;
    std::string log;
    EXPECT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0) << log;
    EXPECT_EQ(runProgramAndWait((dir / "model").string(), {"model"}, dir.string(), &log), 0)
        << log;
    fs::remove_all(dir);
}

// An expression block is written again from the tokens the simulator's
// interpreter reads, with its rules: every decimal number a double,
// hexadecimal numbers 32-bit integers, its own integer division and
// remainders, the system variables read from the record.
TEST_F(GeneratedTextTest, ExpressionsAreWrittenFromTheirTokens) {
    // In "0x10/0x3 + 0x7%0" the hexadecimal numbers are the integers 16, 3 and 7, but the decimal
    // 0 is a double, so the remainder is cgCintRealMod(7, 0.). 0xFFFFFFFF wraps to -1. 0x80000000
    // is written as (-2147483647-1) because C has no literal for the smallest int. 1e400 is beyond
    // the range of a double and is written as 0.
    struct Case {
        const char *text;
        const char *written; // what stands between the block's parentheses, "$" its input
    } cases[] = {
        {"1/2*$1", "((1. / 2.) * $)"},
        {"0x10/0x3 + 0x7%0", "((CGDOUBLE)cgCintAdd(cgCintDiv(16, 3), cgCintRealMod(7, 0.)))"},
        {"0xFFFFFFFF<<0x21", "((CGDOUBLE)cgCintShl((-1), 33))"},
        {"$1 & 3", "((CGDOUBLE)(cgCintInt($) & cgCintInt(3.)))"},
        {"-0x80000000", "((CGDOUBLE)cgCintSub(0, (-2147483647-1)))"},
        {"$1 > .5 ? pow($1, 2) : -e", "(($ > 0.5) ? pow($, 2.) : (-2.718281828459045))"},
        {"$lastPass + ::g", "(((CGDOUBLE)sim->lastPass) + g_S@)"},
        {"1e400 + 2.5e-3", "(0. + 0.0025000000000000001)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The global variable is made for every case, though only one formula reads it; without it
        // "::g" would name nothing.
        Node *global = block("variable");
        setNodeName(global, "::g");
        wire(block("const"), global);
        Node *e = block("expression");
        setNodeName(e, c.text);
        Node *sine = block("sinusoid");
        wire(sine, e);
        integrate(e);
        int errors = -2;
        std::string text = generate("cgMain", &errors);
        EXPECT_EQ(errors, 0) << (services.boxes.empty() ? "" : services.boxes.back());
        std::string written = c.written;
        // Each "@" becomes the number of the global variable. Digits contain no "@", so the loop
        // ends.
        for (size_t at; (at = written.find('@')) != std::string::npos;)
            written.replace(at, 1, std::to_string(global->id));
        // The input is the sinusoid's variable.
        std::string pattern;
        // Each "$" becomes the variable of the sinusoid, blanks and parentheses included: for
        // block 7 it is "( t7 )".
        for (char ch : written)
            pattern += ch == '$' ? "( t" + std::to_string(sine->id) + " )" : std::string(1, ch);
        // The outer parentheses are part of the search, so the pattern has to be the whole
        // expression and not just a piece of a longer one.
        EXPECT_NE(text.find("(" + pattern + ")"), std::string::npos) << pattern << "\n" << text;
        TearDown();
        SetUp();
    }
}

// Hostile texts of a diagram reach the C only escaped: an export file in a
// folder "star*" named with a quote and a line end, two long variable names
// that one identifier would merge. The program builds, writes its file and
// keeps the variables apart.
TEST_F(GeneratedTextTest, HostileNamesAreEscapedAndKeptApart) {
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_hostile_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "star*");
    // The export's name is relative, so the process moves into the folder for the generation, and
    // the program is run in the same folder below.
    fs::current_path(dir);
    // Long enough that no fixed line buffer holds them.
    const std::string longName(80, 'x');
    Node *minus = block("variable");
    // The two names differ in one character after 80 equal ones. A scheme that cut long names or
    // turned both signs into an underscore would give one C variable for two signals.
    setNodeName(minus, (longName + "a-b").c_str());
    Node *ramp = block("ramp");
    wire(ramp, minus);
    Node *plus = block("variable");
    setNodeName(plus, (longName + "a+b").c_str());
    Node *twice = block("gain");
    setNodeParam(twice, 1, 2.0);
    wire(ramp, twice);
    wire(twice, plus);
    Node *out = block("export");
    const std::string file = "star*/q\"\n.txt";
    setNodeName(out, file.c_str());
    // Two inputs and no outputs: one column for each of the two variables.
    setTabCounts(out, 2, 0);
    static_cast<DataBlockRecord *>(out->typeRecord)->separator = ' ';
    wire(minus, out, 1);
    wire(plus, out, 2);
    integrate(block("sinusoid"));
    int errors = -2;
    std::string text = generate("cgMain", &errors);
    ASSERT_EQ(errors, 0) << (services.boxes.empty() ? "" : services.boxes.back());
    EXPECT_NE(text.find("static CGDOUBLE " + cgVariableName(minus) + ";"), std::string::npos) << text;
    EXPECT_NE(text.find("static CGDOUBLE " + cgVariableName(plus) + ";"), std::string::npos) << text;
    EXPECT_NE(cgVariableName(minus), cgVariableName(plus));
    std::ofstream(dir / "model.c") << text;
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0) << log << text;
    ASSERT_EQ(runProgramAndWait((dir / "model").string(), {"model"}, dir.string(), &log), 0) << log;
    std::vector<std::vector<double>> rows = cgtest::dataRows(dir / file);
    ASSERT_FALSE(rows.empty()) << text;
    ASSERT_EQ(rows.back().size(), 2u);
    // Column one is the ramp and column two its double. Were the two variables one, the columns
    // would be equal; the check that the value is above zero keeps 2 * 0 == 0 from passing for
    // that case.
    EXPECT_GT(rows.back()[0], 0.0);
    EXPECT_EQ(rows.back()[1], 2 * rows.back()[0]) << text;
    // The process leaves the folder before the folder is deleted.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

// Blocks the run-time library has nothing for: a display that only shows
// leaves no code and the program builds; any other is refused before
// anything is compiled, named with its block, and no C is written.
TEST_F(GeneratedTextTest, BlocksWithoutAFormAreRefusedOrLeftOut) {
    struct Case {
        const char *type;
        bool refused;
    } cases[] = {
        {"stripChart", false}, {"histogram", false},  {"spectrumDisplay", false},
        {"plot3D", false},     {"eventLog", false},   {"timeStamp", true},
        {"dialogTable", true}, {"DDEsend", true},     {"DDEreceive", true},
        {"OLEobject", true},   {"camera3D", true},    {"weibull", true},
        {"index", true},
    };
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_forms_" + std::to_string(::getpid()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // The folder is emptied for each type. A model.c left by the type before would make the
        // check for a missing file fail.
        fs::remove_all(dir);
        fs::create_directories(dir);
        Node *b = block(c.type);
        ASSERT_NE(b, nullptr);
        // Every input gets a source and, in the next loop, every output an integrator, so a
        // refusal cannot come from an open port and no output goes unread.
        for (unsigned k = 1; k <= b->inputs.count; ++k)
            wire(block("sinusoid"), b, int(k));
        for (unsigned k = 1; k <= b->outputs.count; ++k) {
            Node *area = block("integrator");
            nodeConnect(b, int(k), 0, area, 1, 1);
            sink(area);
        }
        // Gives the program a state also when the block under test has no outputs.
        integrate(block("sinusoid"));
        services.boxes.clear();
        // Calls generateCode directly: generate deletes its file, and here it matters whether a
        // file is left at all.
        int errors = generateCode((dir / "model.c").c_str(), "cgMain", nullptr);
        if (c.refused) {
            EXPECT_EQ(errors, 1);
            EXPECT_FALSE(fs::exists(dir / "model.c"));
            EXPECT_TRUE(b->flags & NF_ERROR);
            bool named = false;
            // The messages name a block in one of two ways, as " block 12" or as "(12)", and
            // either is accepted.
            for (const std::string &box : services.boxes)
                named |= box.find(" block " + std::to_string(b->id)) != std::string::npos ||
                         box.find("(" + std::to_string(b->id) + ")") != std::string::npos;
            EXPECT_TRUE(named) << ::testing::PrintToString(services.boxes);
        } else {
            ASSERT_EQ(errors, 0) << (services.boxes.empty() ? "" : services.boxes.back());
            std::string text = cgtest::readText(dir / "model.c");
            // No call may carry the display's type as its name; the build below then shows that
            // the rest is complete.
            EXPECT_EQ(text.find(std::string(" ") + c.type + "("), std::string::npos) << text;
            std::string log;
            EXPECT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0)
                << log << text;
        }
        TearDown();
        SetUp();
    }
    fs::remove_all(dir);
}

// An event log whose events an event display writes to its file is refused
// (the program posts no events); the display's file is still written.
TEST_F(GeneratedTextTest, AnEventLogIsRefusedWhereItsEventsReachAFile) {
    // The display asks for its events to be saved at the end and names a file, and the log is the
    // block that would supply them. The log is the one refused and marked.
    Node *log = block("eventLog");
    wire(block("sinusoid"), log, 1);
    wire(block("sinusoid"), log, 2);
    auto *display = static_cast<EventDisplayRecord *>(block("eventDisplay")->typeRecord);
    ASSERT_NE(display, nullptr);
    display->flags |= EVENT_SAVE_AT_END;
    display->logFile = gstrdup("events.log");
    int errors = 0;
    generate("cgMain", &errors);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log->flags & NF_ERROR);
    TearDown();
    SetUp();
    // The first display went with the first diagram, so the pointer is taken again from a new
    // block. This time there is no event log in the diagram, and the generation succeeds.
    display = static_cast<EventDisplayRecord *>(block("eventDisplay")->typeRecord);
    display->flags |= EVENT_SAVE_AT_END;
    display->logFile = gstrdup("events.log");
    integrate(block("sinusoid"));
    std::string text = generate("cgMain", &errors);
    EXPECT_EQ(errors, 0);
    // The restart test below shows runCount at 3 in the third run, so it counts from 1 and
    // "sim->runCount < 2" holds in the first run only.
    EXPECT_NE(text.find("  cgEventLogFile(\"events.log\", sim->runCount < 2);\n  return 0;\n"), std::string::npos)
        << text;
}

// Automatic restart: each run opens and closes its export, a stop of level
// 1 ends a run and the next one starts, a stop of level 2 ends them all.
TEST_F(GeneratedTextTest, AutomaticRestartEndsAtAStopOfLevelTwo) {
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_restart_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    simSettings.autoRestart = 1;
    Node *ramp = block("ramp");
    setNodeParam(ramp, 2, 1.0);
    Node *level = block("expression");
    // In runs 1 and 2 the condition $1 >= 0.3 gives 1 once the ramp reaches 0.3, which ends the
    // run and lets the next start. In run 3 the value is 2 from the first pass on, which ends the
    // run and the restarts.
    setNodeName(level, "$runCount >= 3 ? 2 : $1 >= 0.3");
    wire(ramp, level);
    wire(level, block("stop"));
    Node *runs = block("expression");
    // Adding 0*$1 reads the input without changing the value, which is the run's number.
    setNodeName(runs, "$runCount + 0*$1");
    wire(ramp, runs);
    Node *out = block("export");
    setNodeName(out, "runs.txt");
    setTabCounts(out, 2, 0);
    static_cast<DataBlockRecord *>(out->typeRecord)->separator = ' ';
    wire(ramp, out, 1);
    wire(runs, out, 2);
    integrate(block("sinusoid"));
    int errors = -2;
    std::string text = generate("cgMain", &errors);
    ASSERT_EQ(errors, 0) << (services.boxes.empty() ? "" : services.boxes.back());
    std::ofstream(dir / "model.c") << text;
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0) << log << text;
    // If a stop of level 2 did not end the restarts the program would run on; timeout then ends it
    // after 20 seconds with a status other than 0, and the test fails instead of hanging.
    ASSERT_EQ(runProgramAndWait("timeout", {"timeout", "20", (dir / "model").string()}, dir.string(), &log), 0)
        << log << text;
    // The third run's rows, up to the step its stop fired in.
    std::vector<std::vector<double>> rows = cgtest::dataRows(dir / "runs.txt");
    ASSERT_FALSE(rows.empty()) << text;
    // The export is opened anew by each run, so the first row left in the file is time 0 of run 3,
    // not of run 1.
    EXPECT_EQ(rows.front(), (std::vector<double>{0.0, 3.0}));
    EXPECT_EQ(rows.back()[1], 3.0);
    // Run 3 stops almost at once, well before the 0.3 at which the earlier runs ended.
    EXPECT_LT(rows.back()[0], 0.05) << text;
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

// A program that cannot open its export says so and fails.
TEST_F(GeneratedTextTest, AnExportThatCannotBeOpenedFailsTheProgram) {
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_noexport_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    Node *out = block("export");
    // The folder is not created, so opening the file fails. That happens only when the program
    // runs: the generation and the build are expected to succeed.
    setNodeName(out, "no_such_folder/out.txt");
    wire(block("sinusoid"), out);
    int errors = -2;
    std::string text = generate("cgMain", &errors);
    ASSERT_EQ(errors, 0) << (services.boxes.empty() ? "" : services.boxes.back());
    std::ofstream(dir / "model.c") << text;
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0) << log << text;
    // Emptied so that the message searched for below comes from the program and not from the
    // build.
    log.clear();
    EXPECT_NE(runProgramAndWait((dir / "model").string(), {"model"}, dir.string(), &log), 0);
    EXPECT_NE(log.find("Can't open no_such_folder/out.txt"), std::string::npos) << log;
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

// A text that is not one expression the program computes as the simulator
// does is refused: named with its block, counted in error, no C written.
TEST_F(GeneratedTextTest, ExpressionsTheProgramCannotComputeAreRefused) {
    struct Case {
        const char *text;
        const char *why;
    } cases[] = {
        {"$1+system(\"touch x\")", "a text or character constant"},
        {"$1+system(0)", "a call of system, which the simulator refuses"},
        {"execl(0,0)", "a call of execl, which the simulator refuses"},
        {"exit(1)", "a call of exit, which the simulator refuses"},
        {"$1); } __attribute__((constructor)) void f() { (0", "')' after the end"},
        {"$1; x", "';' after the end"},
        {"($1", "')' expected at the end"},
        {"$1 = 2", "'=' after the end"},
        {"$1++", "'++' after the end"},
        {"", "an empty expression"},
        {"$1, $1", "',' after the end"},
        {"$2", "$2, which names no input"},
        {"$1 + :nothere", "Reference to undefined variable: ':nothere'"},
        {"floor($1)", "a call of the undefined function 'floor'"},
        {"printf(0)", "a call of printf, which generated code does not provide"},
        {"!$1", "a real operand to '!'"},
        {"(int)$1", "a cast to int, which the simulator refuses"},
        {"$1 /* c */", "the operator '*'"},
        {"$1 # 2", "the character '#'"},
        {"$nothing", "the unknown system variable '$nothing'"},
        {"sin", "the function sin without its arguments"},
        {"pow($1)", "',' expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Node *e = block("expression");
        setNodeName(e, c.text);
        wire(block("sinusoid"), e);
        integrate(e);
        // Leaves only the generation's own messages to be searched.
        services.boxes.clear();
        int errors = -2;
        std::string text = generate("cgMain", &errors);
        EXPECT_EQ(errors, 1);
        EXPECT_TRUE(e->flags & NF_ERROR);
        // The marker stands between the block's parentheses, where the translated formula would
        // be.
        EXPECT_NE(text.find("(<cgerr" + std::to_string(e->id) + ">)"), std::string::npos) << text;
        std::string said = "Code generation: expression block " + std::to_string(e->id) + " refused: ";
        bool named = false, summed = false;
        for (const std::string &box : services.boxes) {
            // rfind with position 0 matches at the start only, so the message must begin with the
            // block's name, and the reason must be in that same message. The summary with the
            // number of blocks in error is a message of its own.
            named |= box.rfind(said, 0) == 0 && box.find(c.why) != std::string::npos;
            summed |= box.find("stopped with 1 block in error") != std::string::npos;
        }
        EXPECT_TRUE(named) << (services.boxes.empty() ? "" : services.boxes[0]);
        EXPECT_TRUE(summed);
        TearDown();
        SetUp();
    }
}

} // namespace

namespace {

// Plug-ins reach the generator through requests 41 and 67.
TEST_F(GeneratedTextTest, RequestsGenerateFooAndTranslateExpressions) {
    // The hooks are shared by the whole process; they are saved before the generator installs its
    // own and put back at the end.
    RequestHooks saved = requestHooks();
    installCodeGenHooks();
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_request_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The request has no argument for a path: foo.c goes into the diagram's folder, so that folder
    // is set first.
    services.setDiagramDir(dir.c_str());
    Node *e = block("expression");
    integrate(e);
    EXPECT_EQ(tarnisRequest(TRQ_GENERATE_CODE, nullptr, 0), 1);
    std::ifstream in(dir / "foo.c");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("static void cgMain()\n{\n"), std::string::npos) << text.str();
    // The request passes its argument and its result as integers wide enough for a pointer, so the
    // formula's text is cast on the way in and the translated text on the way out.
    const char *translated = reinterpret_cast<const char *>(
        tarnisRequest(TRQ_EXPR_TO_C, e, reinterpret_cast<intptr_t>("2*pi + $timeStep")));
    ASSERT_NE(translated, nullptr);
    EXPECT_STREQ(translated, "((2. * _NATURAL_CONSTANT_PI) + sim->timeStep)");
    requestHooks() = saved;
    fs::remove_all(dir);
}

} // namespace

namespace {

// A sum that reads the variable it writes. Read by the variable block
// itself the loop is algebraic, as the simulator reports it: the generator
// stops with a message, whether the sum's other input is a constant or not,
// and the walk through the loop ends. Read by a second block of the name,
// the name is one C variable, declared once, and nothing assigns a number.
TEST_F(GeneratedTextTest, AVariableFeedingItsOwnWriter) {
    struct Case {
        const char *name;
        bool separateReader;
        const char *other;
    } cases[] = {
        {"read by itself", false, "sinusoid"},
        {"read by itself, a constant beside", false, "const"},
        {"read by another block of the name", true, "sinusoid"},
        {"read by another block, a constant beside", true, "const"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *acc = block("variable");
        setNodeName(acc, "::acc");
        // Without a separate reader the variable is both written by the sum and read by it, which
        // closes the loop within one block. With one, the sum reads a second block that shares the
        // name.
        Node *reader = acc;
        if (c.separateReader) {
            reader = block("variable");
            setNodeName(reader, "::acc");
        }
        // The sum adds the other input and the reader's value and writes the result to acc, so acc
        // depends on itself through the name.
        Node *sum = block("summingJunction");
        wire(block(c.other), sum, 1);
        wire(reader, sum, 2);
        wire(sum, acc);
        integrate(reader);
        services.boxes.clear();
        int errors = -2;
        std::string text = generate("cgMain", &errors);
        if (!c.separateReader) {
            // -1 is a generation that stopped, not a count of refused blocks; the message says
            // that an algebraic loop was the cause.
            EXPECT_EQ(errors, -1) << text;
            bool named = false;
            for (const std::string &box : services.boxes)
                named = named || box.find("Code generation stopped: an algebraic loop closes at") !=
                                     std::string::npos;
            EXPECT_TRUE(named) << ::testing::PrintToString(services.boxes);
        } else {
            EXPECT_EQ(errors, 0) << text;
            std::string name = cgVariableName(acc);
            // Both blocks give the same C name. Searching again from one past the first
            // declaration shows that there is no second one.
            EXPECT_EQ(cgVariableName(reader), name);
            std::string declaration = "static CGDOUBLE " + name + ";\n";
            size_t declared = text.find(declaration);
            EXPECT_NE(declared, std::string::npos) << text;
            EXPECT_EQ(text.find(declaration, declared + 1), std::string::npos) << text;
            EXPECT_EQ(text.find("extern CGDOUBLE " + name), std::string::npos) << text;
            // The reader is folded, as the simulator's order leaves it: its
            // number is no place to assign to.
            EXPECT_EQ(text.find("0. = "), std::string::npos) << text;
            EXPECT_EQ(text.find("2. = "), std::string::npos) << text;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(GeneratedTextTest, VariablesAreNamedByTheirScope) {
    Node *local = block("variable");
    // The colons choose the scope. ":x" belongs to the compound around the variable and takes the
    // compound's number; "::g" is global and takes the number of the variable block itself. A
    // system variable is no C variable at all but a field read through sim.
    setNodeName(local, ":x");
    Node *inner = block("gain");
    Node *compound = compoundOf({local, inner});
    ASSERT_NE(compound, nullptr);
    Node *global = block("variable");
    setNodeName(global, "::g");
    wire(block("sinusoid"), global);
    Node *system = lookupVariableNode(global, "$timeStep");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(cgVariableName(local), "x_S" + std::to_string(compound->id));
    EXPECT_EQ(cgVariableName(global), "g_S" + std::to_string(global->id));
    EXPECT_EQ(cgVariableName(system), "sim->timeStep");
    // Names that one identifier would merge stay apart; names of C and of
    // the generated code get a prefix.
    struct Named {
        // Other characters become an underscore and their two hexadecimal digits: "-" is 2D, so
        // "a-b" gives a_2Db. An underscore is doubled, so a name that already contains one cannot
        // meet an escaped name. Names that start with a digit, are taken in C, or look like a
        // generated variable such as t12 get _V in front.
        const char *name;
        const char *identifier;
    } named[] = {{"a-b", "a_2Db"}, {"a+b", "a_2Bb"}, {"a_b", "a__b"}, {"a b*/", "a_20b_2A_2F"},
                 {"sin", "_Vsin"}, {"t12", "_Vt12"}, {"2x", "_V2x"}, {"int", "_Vint"}};
    for (const Named &n : named) {
        Node *v = block("variable");
        setNodeName(v, n.name);
        EXPECT_EQ(cgVariableName(v), n.identifier) << n.name;
    }

    integrate(global);
    std::string text = generate();
    std::string g = cgVariableName(global);
    EXPECT_NE(text.find("static CGDOUBLE " + g + ";\n"), std::string::npos) << text;
    // A system variable lives in the state record, so no declaration of it may appear.
    EXPECT_EQ(text.find("timeStep;"), std::string::npos) << text;
}

} // namespace

namespace {

// A constant matrix is a table of the file, its elements column by column;
// the one folded with a gain carries the folded values; readers take the
// table itself and no statement builds it.
TEST_F(GeneratedTextTest, ConstantMatricesAreTablesColumnByColumn) {
    // The first table shows the order: the rows 1 2 and 3 4 are stored as 1,3,2,4 after the
    // dimensions 2,2. The table of block 3 holds the same matrix times 3, so 3,9,6,12: the gain is
    // worked out while generating. The sum takes vc19 itself as an operand.
    fs::path diagram = fs::path(TN_TEST_DATA) / "codegen" / "constant_matrix.tnx";
    ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    int errors = -1;
    std::string text = generate("cgMain", &errors);
    EXPECT_EQ(errors, 0);
    for (const char *expected : {
             "static CONST MATRIX_DECL(4) _vcd1={0,2,2,0,{\n1,3,\n2,4,\n\n}};\n"
             "static CONST MATRIX *vc1 = (CONST MATRIX *)&_vcd1;\n",
             "static CONST MATRIX_DECL(4) _vcd3={0,2,2,0,{\n3,9,\n6,12,\n\n}};\n",
             "static CONST MATRIX_DECL(4) _vcd19={0,4,1,0,{\n5,6,7,8,\n\n}};\n",
             "matAdd( vt7,  vc19 ,",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The search for vt1 also covers vt10 to vt19, so block 19's constant may not have a variable
    // either.
    for (const char *unexpected : {"vt1", "vt3", "vc1=0"})
        EXPECT_EQ(text.find(unexpected), std::string::npos) << unexpected << "\n" << text;
}

} // namespace

namespace {

// Conversions into, between and out of fixed-point formats: a double is
// scaled and cast, formats of one word length shift, a wider word takes no
// cast, and the way back multiplies by the fraction's weight.
TEST_F(GeneratedTextTest, ConversionsRescaleFixedPointValues) {
    fs::path diagram = fs::path(TN_TEST_DATA) / "codegen" / "fixed_convert.tnx";
    ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    int errors = -1;
    std::string text = generate("cgMain", &errors);
    EXPECT_EQ(errors, 0);
    // 4096 is 2^12, so t2 holds 12 fraction bits and 0.000244140625 is 1/4096. The value 1.5 is
    // stored as 6144. Shifted right by 8 it is 24, with 4 fraction bits, and 24 * 0.0625 gives
    // 1.5. Shifted left by 12 it is 25165824, with 24 fraction bits, and the last factor, 2^-24,
    // gives 1.5 again.
    for (const char *expected : {
             "  t2 = (int)(sin(sim->T*7)*1.7 * 4096);\n",
             "  sim->derivIn[0] = ( t2  * 0.000244140625);\n",
             "  sim->derivIn[1] = ((int)CG_SHR((long)( t2 ),8) * 0.0625);\n",
             "  sim->derivIn[2] = (((long)( t2 )<<12) * 5.9604644775390625e-08);\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

} // namespace
namespace {

// A user block whose ports carry matrices, or whose step entry takes signal
// records, cannot be called from generated code, whose call passes numbers
// only (its C did not compile: "unknown type name 'SIGNAL'", a matrix
// stored into a double). It is named and counted in error, as is a block
// of plain numbers whose library is not loaded: nothing would define the
// function called.
TEST_F(GeneratedTextTest, UserBlocksTheCallCannotCarryAreRefused) {
    struct Case {
        const char *name;
        bool records;
        bool matrix;
        const char *refusal; // null: called
    } cases[] = {
        {"a matrix through signal records into an export", true, true, "takes a matrix"},
        {"numbers through signal records", true, false, "takes typed signal records"},
        {"plain numbers without a library", false, false, "has no library loaded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *user = makeNode(getNodeGenInfoFromName("userFunction"), 0, 0, 1, 1);
        auto *record = static_cast<PluginBlockRecord *>(user->typeRecord);
        if (c.records) {
            // The request for signal records is marked twice, in the record's flags and in its
            // creation flags.
            record->flags |= PLUGIN_SIGNAL_RECORDS;
            record->createFlags |= TBF_USE_SIGNAL_DESCRIPTORS;
        }
        user->params = static_cast<double *>(galloc(4 * sizeof(double)));
        // The name is library and function joined by a dot. No library of this name is loaded,
        // which is the reason for the refusal in the third case.
        setNodeName(user, "libx.userFn");
        if (c.matrix) {
            Node *vector = makeNode(getNodeGenInfoFromName("scalarToVec"), 0, 0, 2, 1);
            wire(block("sinusoid"), vector, 1);
            wire(block("ramp"), vector, 2);
            wire(vector, user);
            // The block itself is made a matrix once the vector is wired to it, so its output to
            // the export is a matrix too. This case also uses signal records, and the matrix is
            // the reason expected in the message.
            makeNodeMatrix(user);
        } else {
            wire(block("sinusoid"), user);
        }
        Node *out = block("export");
        setNodeName(out, "rows.txt");
        wire(user, out);
        integrate(block("sinusoid"));
        services.boxes.clear();
        int errors = -2;
        std::string text = generate("cgMain", &errors);
        std::string marker = "  <cgerr" + std::to_string(user->id) + ">;\n";
        if (c.refusal) {
            EXPECT_EQ(errors, 1) << text;
            EXPECT_NE(text.find(marker), std::string::npos) << text;
            // The marker replaces the call, so the function's name followed by an opening
            // parenthesis may not occur.
            EXPECT_EQ(text.find("userFn( "), std::string::npos) << text;
            EXPECT_TRUE(user->flags & NF_ERROR);
            std::string message = "Code generation: user block libx.userFn (" +
                                  std::to_string(user->id) + ") " + c.refusal;
            bool named = false;
            for (const std::string &box : services.boxes)
                named = named || box.find(message) != std::string::npos;
            EXPECT_TRUE(named) << ::testing::PrintToString(services.boxes);
        } else {
            EXPECT_EQ(errors, 0) << text;
            EXPECT_EQ(text.find(marker), std::string::npos) << text;
            EXPECT_NE(text.find("  userFn( "), std::string::npos) << text;
        }
        TearDown();
        SetUp();
    }
}

} // namespace
