// The inline forms of comparison, logic, selection, limit and source
// blocks, as the generator writes them.
#include "codegen/codegen_test_files.h"
#include "engine/run_test_fixture.h"

#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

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

// Builds small diagrams, runs the code generator on them and compares pieces of the C text it
// writes. Blocks under test normally feed an integrator, so their expression turns up on the right
// of a derivative assignment. A table entry builds its diagram and hands back the texts to look
// for; the test body then generates once and searches for them in order, followed by the texts
// that must not occur. The diagram, simSettings and codeGenSettings() are shared state, so the
// time step and target are set before generating, and the table loops tear the fixture down and
// set it up again between entries.
class BlockFormsTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        // A builder may switch pluginTarget or modeBits in this shared object; without the reset
        // the next case would be generated in the previous one's mode.
        codeGenSettings() = CodeGenSettings{};
    }
    void TearDown() override {
        // Resetting here as well keeps a board or tick setting from reaching tests of other
        // fixtures in the same program.
        codeGenSettings() = CodeGenSettings{};
        RunFixture::TearDown();
    }

  public:
    // A negative count takes the block as the catalogue makes it. Any other count makes a node
    // with exactly that many inputs and one output, which is how and, min or pow get the number of
    // operands a case needs.
    Node *block(const char *type, int inputs = -1) {
        if (inputs < 0) return makeCatalogueBlock(type, nullptr);
        return makeNode(getNodeGenInfoFromName(type), 0, 0, inputs, 1);
    }
    Node *sine() { return block("sinusoid"); }
    Node *ramp() { return block("ramp"); }
    Node *constant(double value) {
        Node *c = block("const");
        setNodeParam(c, 1, value);
        return c;
    }
    // A block of the given inputs, integrated.
    Node *integrated(const char *type, std::vector<Node *> inputs) {
        // The input count follows the list, and it can decide the form: pow with one input takes
        // its exponent from a parameter, with two from the second input.
        Node *b = block(type, int(inputs.size()));
        // Ports count from 1 while the list counts from 0, hence k + 1.
        for (size_t k = 0; k < inputs.size(); ++k)
            wire(inputs[k], b, int(k) + 1);
        integrate(b);
        return b;
    }
    // The integrator makes the generator write a line such as "sim->derivIn[0] = sin(sim->T);".
    // That is why many expected texts begin with " = ": they match the right side whatever index
    // the integrator got.
    void integrate(Node *from) {
        Node *i = block("integrator");
        wire(from, i);
        wire(i, block("display"));
    }
    // A sine quantised to a scaled integer format.
    Node *scaledSine(int radixPoint, int wordLength) {
        // The fraction bits are wordLength minus radixPoint: (4, 16) leaves 12, (8, 32) leaves 24
        // and (2, 16) leaves 14. The scaled literals and shift counts expected below follow from
        // these.
        Node *c = block("convert");
        setNodeDataType(c, T_SCALED_INT);
        c->output.v.si.radixPoint = uint8_t(radixPoint);
        c->output.v.si.wordLength = uint8_t(wordLength);
        wire(sine(), c);
        return c;
    }
    std::string generate(int *errors) {
        // The process id keeps test programs running side by side from writing over each other's
        // file. Within one process the path is the same for every call, so the file is read and
        // removed before the next generation.
        fs::path path = fs::temp_directory_path() /
                        ("tn_codegen_forms_" + std::to_string(::getpid()) + ".c");
        *errors = generateCode(path.c_str(), "cgMain", nullptr);
        std::string text = cgtest::generatedText(path, *errors);
        fs::remove(path);
        return text;
    }
};

// Gives the name of the variable that holds a block's output, "t12" for id 12. Ids exist only once
// the blocks are made, so the builders put their expected texts together after creating the
// diagram.
std::string id(Node *b) {
    return "t" + std::to_string(b->id);
}

// The builder both creates the diagram and returns what to expect of it. It runs after the time
// step is set and before generation, so it may still change the generator's settings. The nodes it
// makes belong to the current diagram and must not be kept for a later case.
struct FormCase {
    const char *name;
    // Builds the diagram; returns the texts that must appear, in order.
    std::function<std::vector<std::string>(BlockFormsTest &)> build;
    // Searched for in the whole text, without regard to order. Mostly these are the call forms
    // that an inline expression replaces.
    std::vector<std::string> absent = {};
};

TEST_F(BlockFormsTest, EachKindWritesItsForm) {
    std::vector<FormCase> cases = {
        {"the six comparisons",
         [](BlockFormsTest &t) {
             std::vector<std::string> texts;
             // Every operator gets a sine and a ramp of its own, read once, so both are written in
             // place instead of through variables. The texts are collected in the order the
             // integrators are made, because the search runs forward. The absent " >(" has a
             // leading space and so does not match the inline ")>(".
             for (const char *op : {">", "<", ">=", "<=", "==", "!="}) {
                 t.integrated(op, {t.sine(), t.ramp()});
                 texts.push_back(std::string(" = (sin(sim->T)") + op + "(sim->T));\n");
             }
             return texts;
         },
         {" >(", " ==("}},
        {"logic: the operands cast whole",
         [](BlockFormsTest &t) {
             // The gain shows that the cast takes in the whole product. With a sine of 0.5,
             // (int)((0.5*3.)) is 1, whereas a cast binding to the sine alone would give 0*3 = 0.
             Node *g = t.block("gain");
             setNodeParam(g, 1, 3.0);
             Node *s = t.sine();
             wire(s, g);
             t.integrated("and", {g, t.ramp()});
             t.integrated("or", {t.sine(), t.ramp()});
             t.integrated("xor", {t.sine(), t.ramp(), t.constant(2)});
             t.integrated("not", {t.sine()});
             return std::vector<std::string>{
                 " = ((int)((sin(sim->T)*3.))&(int)((sim->T)));\n",
                 " = ((int)(sin(sim->T))|(int)((sim->T)));\n",
                 " = ((int)(sin(sim->T))^(int)((sim->T))^(int)(2.));\n",
                 " = !(int)(sin(sim->T));\n"};
         },
         {" and(", " not("}},
        {"a merge of real inputs",
         [](BlockFormsTest &t) {
             // Input 1 is the condition; input 2 is the value when it holds and input 3 the value
             // when it does not, which gives the order of the conditional expression.
             Node *test = t.block(">");
             wire(t.sine(), test, 1);
             wire(t.constant(0.5), test, 2);
             t.integrated("merge", {test, t.sine(), t.ramp()});
             return std::vector<std::string>{" = ((sin(sim->T)>0.5)?sin(sim->T):(sim->T));\n"};
         },
         {"merge("}},
        {"a limit bounds its variable",
         [](BlockFormsTest &t) {
             // Parameter 1 is the lower bound and parameter 2 the upper. The value is tested and
             // overwritten, so it needs a variable even though a single block reads it, and the
             // derivative must come after both tests.
             Node *l = t.block("limit");
             setNodeParam(l, 1, -0.5);
             setNodeParam(l, 2, 1.25);
             wire(t.sine(), l);
             t.integrate(l);
             std::string v = id(l);
             return std::vector<std::string>{
                 "  CGDOUBLE " + v + ";\n",
                 "  " + v + " = sin(sim->T);\n  if ( " + v + " > 1.25) " + v + " = 1.25;\n  if ( " +
                     v + " < -0.5) " + v + " = -0.5;\n",
                 "sim->derivIn[0] =  " + v + " ;\n"};
         },
         {"limit("}},
        {"a scaled limit in its input's format",
         [](BlockFormsTest &t) {
             // The bounds become integers at the input's 12 fraction bits: 1.25 * 4096 = 5120 and
             // -0.75 * 4096 = -3072.
             Node *l = t.block("limit");
             setNodeParam(l, 1, -0.75);
             setNodeParam(l, 2, 1.25);
             Node *q = t.scaledSine(4, 16);
             wire(q, l);
             Node *wide = t.block("limit");
             // At 24 fraction bits -0.3 is -5033164.8, and the expected -5033164 is that value cut
             // towards zero, not rounded. 20 * 16777216 gives 335544320.
             setNodeParam(wide, 1, -0.3);
             setNodeParam(wide, 2, 20.0);
             wire(t.scaledSine(8, 32), wide);
             // Converting back to a real number before the integrator leaves the limit itself
             // working in the scaled format.
             for (Node *b : {l, wide}) {
                 Node *back = t.block("convert");
                 setNodeDataType(back, T_DOUBLE);
                 wire(b, back);
                 t.integrate(back);
             }
             std::string v = id(l), w = id(wide);
             // 1.25 and -0.75 at 12 fraction bits; 20 and -0.3 at 24, beyond 16 bits.
             return std::vector<std::string>{
                 ";\n  " + v + " = MIN(" + v + ",5120);\n  " + v + " = MAX(" + v + ",-3072);\n",
                 ";\n  " + w + " = MIN(" + w + ",335544320L);\n  " + w + " = MAX(" + w +
                     ",-5033164L);\n"};
         },
         {"if ( "}},
        {"scaled comparisons aligned to the wider format",
         [](BlockFormsTest &t) {
             // The formats have 12 and 24 fraction bits, so the narrow operand is shifted left by
             // 24 - 12 = 12 on whichever side it stands. It is cast to long first, since a 16-bit
             // int would lose the upper bits. Two operands of one format need no shift. Both
             // sources are read several times and therefore get variables, int for 16 bits and
             // CGLONG for 32.
             Node *narrow = t.scaledSine(4, 16), *wide = t.scaledSine(8, 32);
             t.integrated(">", {narrow, wide});
             t.integrated("<=", {wide, narrow});
             t.integrated("==", {narrow, narrow});
             std::string n = id(narrow), w = id(wide);
             return std::vector<std::string>{
                 "  int " + n + ";\n", "  CGLONG " + w + ";\n",
                 " = (((long)( " + n + " )<<12)> " + w + " );\n",
                 " = ( " + w + " <=((long)( " + n + " )<<12));\n",
                 " = ( " + n + " == " + n + " );\n"};
         },
         {}},
        {"scaled comparisons against other formats and types",
         [](BlockFormsTest &t) {
             Node *fine = t.scaledSine(2, 16), *coarse = t.scaledSine(8, 16);
             Node *whole = t.block("convert");
             setNodeDataType(whole, T_INT);
             wire(t.sine(), whole);
             // Fine has 14 fraction bits and coarse 8, so fine is shifted right by 6 and loses its
             // low bits: a raw value of 63 compares as 0. Against a real number it is scaled by
             // 2^-14 = 6.103515625e-05 instead. A plain integer has no fraction bits and is
             // shifted left by the other side's 8 or 14.
             t.integrated(">", {fine, coarse});
             t.integrated(">", {fine, t.constant(0.5)});
             t.integrated("<", {whole, coarse});
             t.integrated("<", {whole, fine});
             std::string f = id(fine), c = id(coarse), w = id(whole);
             // 14 and 8 fraction bits meet in the common {8,16}, as in the simulator.
             return std::vector<std::string>{
                 " = ((int)CG_SHR((long)( " + f + " ),6)> " + c + " );\n",
                 " = (((CGDOUBLE)( " + f + " ) * 6.103515625e-05)>0.5);\n",
                 " = (((long)( " + w + " )<<8)< " + c + " );\n",
                 " = (((long)( " + w + " )<<14)< " + f + " );\n"};
         },
         {}},
        {"min and max of three nest their macros",
         [](BlockFormsTest &t) {
             // Three inputs nest to the right, MIN(a, MIN(b, c)); two need a single macro.
             t.integrated("min", {t.sine(), t.ramp(), t.constant(2)});
             t.integrated("max", {t.sine(), t.ramp()});
             return std::vector<std::string>{" = ( MIN(sin(sim->T), MIN((sim->T), 2.)));\n",
                                             " = ( MAX(sin(sim->T), (sim->T)));\n"};
         },
         {}},
        {"pow of a parameter and of two inputs",
         [](BlockFormsTest &t) {
             // The exponent can be set after the block is wired, because parameters are not turned
             // into text until generate() runs.
             Node *p = t.integrated("pow", {t.ramp()});
             setNodeParam(p, 1, 2.5);
             t.integrated("pow", {t.ramp(), t.sine()});
             return std::vector<std::string>{" = pow((sim->T),2.5);\n",
                                             " = (pow((sim->T),sin(sim->T)));\n"};
         },
         {}},
        {"parabola, sawtooth and triangle wave",
         [](BlockFormsTest &t) {
             // This parabola has a delay of 0.2 and a factor of 3; the next one keeps its
             // defaults, and its expected text shows neither a subtraction nor a factor.
             Node *p = t.block("parabola");
             setNodeParam(p, 1, 0.2);
             setNodeParam(p, 2, 3.0);
             t.integrate(p);
             t.integrate(t.block("parabola"));
             for (const char *wave : {"sawtooth", "triangleWave"}) {
                 Node *w = t.block(wave);
                 setNodeParam(w, 2, 2.0);
                 setNodeParam(w, 3, 3.0);
                 t.integrate(w);
             }
             // The waves of the time since their start, as the simulator's.
             return std::vector<std::string>{
                 " = ((sim->T-0.2)*(sim->T-0.2))*3;\n",
                 " = (sim->T*sim->T);\n",
                 " = cgSawtooth(sim->T - sim->startTime - 0.999999999*0, 2, 3);\n",
                 " = cgTriangleWave(sim->T - sim->startTime - 0.999999999*0, 2, 3);\n"};
         },
         {"__itmp", "tickCount"}},
        {"a board counts the steps of sawtooth and triangle waves",
         [](BlockFormsTest &t) {
             // Set inside the builder, since SetUp has just cleared it. The same two waves were
             // written as function calls of the time in the case before.
             codeGenSettings().pluginTarget = 1;
             for (const char *wave : {"sawtooth", "triangleWave"}) {
                 Node *w = t.block(wave);
                 // A frequency of 2 is a period of 0.5 s, or 5 steps of 0.1 s. The sawtooth climbs
                 // to its amplitude of 3 over counts 0 to 4, so it rises 3 / 4 = 0.75 a step: 0,
                 // 0.75, 1.5, 2.25, 3, then 0 again.
                 setNodeParam(w, 2, 2.0);
                 setNodeParam(w, 3, 3.0);
                 t.integrate(w);
             }
             // Five steps of 0.1 s a period.
             return std::vector<std::string>{
                 "static  unsigned __itmp;\n",
                 " = (sim->tickCount%5)*0.75;\n",
                 " = ((__itmp=sim->tickCount%5)<2?__itmp*1.2:6-__itmp*1.2);\n"};
         },
         {"cgSawtooth", "cgTriangleWave"}},
        {"panel values are real numbers",
         [](BlockFormsTest &t) {
             // The expected factor depends on whether the block carries a type record: with one it
             // is the value set here, without one zero. The button's state is set as a whole
             // number and must still come out as "1.", with its decimal point.
             Node *s = t.block("dialogConstant");
             if (auto *r = static_cast<DialogConstantRecord *>(s->typeRecord)) r->value = 5.0;
             Node *b = t.block("button");
             if (auto *r = static_cast<ButtonRecord *>(b->typeRecord)) r->state = 1;
             t.integrated("*", {s, t.sine(), b});
             return std::vector<std::string>{" = (" + std::string(s->typeRecord ? "5." : "0.") +
                                             "*sin(sim->T)*" +
                                             std::string(b->typeRecord ? "1." : "0.") + ");\n"};
         },
         {}},
        {"a delayed switch beside states",
         [](BlockFormsTest &t) {
             // The counter returns to zero while the input equals the held value and otherwise
             // goes up until it passes the limit. From a held 0 with the input at 1, counts 1, 2
             // and 3 keep 0 and count 4 > 3 flips it to 1. While integState is nonzero the held
             // value is returned without counting, so the extra passes of an integration step do
             // not shorten the delay.
             Node *d = t.block("delayedSwitch");
             setNodeParam(d, 1, 0.3);
             setNodeParam(d, 2, 0.5);
             wire(t.sine(), d);
             t.integrate(d);
             std::string c = "_delayedSwitchCnt" + std::to_string(d->id);
             std::string v = "_delayedSwitchLastVal" + std::to_string(d->id);
             // Off after 5 steps of 0.1 s, on after 3.
             return std::vector<std::string>{
                 "static CGDOUBLE " + c + "=0;\nstatic CGDOUBLE " + v + "=0;\n",
                 " = sim->integState?" + v + ":(sin(sim->T) == " + v + "?" + c + "=0," + v +
                     ":(++" + c + " > (" + v + "?5:3)?" + v + "=!" + v + ":" + v + "));\n"};
         },
         {}},
        {"displays without a window write nothing",
         [](BlockFormsTest &t) {
             Node *plot = t.block("plot");
             wire(t.sine(), plot, 1);
             wire(t.ramp(), plot, 2);
             Node *meter = t.block("meter");
             wire(t.ramp(), meter);
             // This unrelated integrator gives the generator something to write. Its display must
             // stay silent too, and the absent "\n;\n" makes sure that a skipped block leaves no
             // empty statement behind.
             t.integrate(t.sine());
             return std::vector<std::string>{"  sim->derivIn[0] = sin(sim->T);\n"};
         },
         {"plot", "meter", "display(", "\n;\n"}},
        {"an element of a vector and of a matrix",
         [](BlockFormsTest &t) {
             const NodeGenInfo *bundle = getNodeGenInfoFromName("scalarToVec");
             Node *v = makeNode(bundle, 0, 0, 2, 1);
             wire(t.sine(), v, 1);
             wire(t.ramp(), v, 2);
             // Indices count from 1 in the diagram and from 0 in the generated access, hence the
             // -1. With two inputs the second index is fixed at 0.
             Node *index = t.block("index");
             wire(t.constant(2), index, 1);
             wire(v, index, 2);
             t.integrate(index);
             // With three inputs the order turns round: input 2 supplies the first index of MX and
             // input 1 the second. The constants 1 and 2 differ so that a swap would show.
             Node *pick = t.block("index", 3);
             wire(t.constant(1), pick, 1);
             wire(t.constant(2), pick, 2);
             wire(v, pick, 3);
             t.integrate(pick);
             std::string m = "vt" + std::to_string(v->id);
             return std::vector<std::string>{"(MX( " + m + ",-1+(int)(2.),0))",
                                             "(MX( " + m + ",-1+(int)(2.),-1+(int)(1.)))"};
         },
         {}},
        {"tick timing counts the time in steps",
         [](BlockFormsTest &t) {
             // Time must now be built from tickCount and timeStep throughout. The absent "sim->T"
             // is case-sensitive and so does not match "sim->timeStep" or "sim->tickCount".
             codeGenSettings().modeBits = 1;
             Node *st = t.block("step");
             // In double arithmetic 0.3 / 0.1 falls just below 3, so the expected count of 3 would
             // become 2 if the quotient were simply cut off. The output is 0 for ticks 0 to 2 and
             // 2 from tick 3 on.
             setNodeParam(st, 1, 0.3);
             setNodeParam(st, 2, 2.0);
             t.integrate(st);
             t.integrate(t.ramp());
             Node *p = t.block("parabola");
             setNodeParam(p, 1, 0.2);
             t.integrate(p);
             return std::vector<std::string>{
                 " = (sim->tickCount<3?0:2);\n", " = (sim->tickCount*sim->timeStep);\n",
                 " = ((sim->tickCount*sim->timeStep-0.2)*(sim->tickCount*sim->timeStep-0.2));\n"};
         },
         {"sim->T"}},
        {"a pulse train on a board counts steps",
         [](BlockFormsTest &t) {
             codeGenSettings().pluginTarget = 1;
             // The counter starts at 9 - 2 = 7 to produce the delay. The first two steps make it 8
             // and 9 and give 0; the third makes it 10, which is above 9, so it returns to 0 and
             // the pulse is 1. Ten more increments lead to the next pulse.
             Node *p = t.block("pulseTrain");
             setNodeParam(p, 1, 0.2);
             setNodeParam(p, 2, 1.0);
             t.integrate(p);
             std::string c = "_pulseCnt" + std::to_string(p->id);
             // Ten steps a period, the first pulse after the delay of two.
             return std::vector<std::string>{"static char " + c + "=7;\n",
                                             " = (++" + c + " > 9?" + c + "=0,1:0);\n"};
         },
         {"pulseTrain("}},
        {"a crossing detector and a dot product",
         [](BlockFormsTest &t) {
             Node *cross = t.block("crossDetect");
             setNodeParam(cross, 1, 0.5);
             wire(t.sine(), cross);
             t.integrate(cross);
             const NodeGenInfo *bundle = getNodeGenInfoFromName("scalarToVec");
             Node *a = makeNode(bundle, 0, 0, 2, 1);
             wire(t.sine(), a, 1);
             wire(t.ramp(), a, 2);
             // The same vector goes to both inputs, so its one variable has to appear twice in the
             // call.
             Node *dot = t.block("dotProduct");
             wire(a, dot, 1);
             wire(a, dot, 2);
             t.integrate(dot);
             std::string m = " vt" + std::to_string(a->id) + " ";
             return std::vector<std::string>{" crossDetect( 0, sin(sim->T), 0.5)",
                                             "  matDotProd(  " + m + "," + m + ")"};
         },
         {}},
        {"random sources and integer functions",
         [](BlockFormsTest &t) {
             Node *g = t.block("gaussian");
             setNodeParam(g, 2, 0.5);
             t.integrate(g);
             Node *n = t.block("noise");
             t.integrate(n);
             Node *whole = t.block("convert");
             setNodeDataType(whole, T_INT);
             wire(t.sine(), whole);
             Node *abs = t.block("abs");
             Node *sign = t.block("sign");
             wire(whole, abs);
             wire(whole, sign);
             // The outputs are made integers as well as the input, and the integer forms abs and
             // ISIGN are expected in place of fabs. The converted sine feeds two blocks and so
             // gets a variable; the texts stop at its leading "t".
             setNodeDataType(abs, T_INT);
             setNodeDataType(sign, T_INT);
             t.integrate(abs);
             t.integrate(sign);
             // Each draws into its own row, by block.
             return std::vector<std::string>{" = gaussian(" + std::to_string(g->id) + ", 0., 0.5);\n",
                                             " = noise(" + std::to_string(n->id) + ", 0.);\n",
                                             " =  abs( t", " =  ISIGN( t"};
         },
         {"fabs("}},
        {"a cast to an integer type",
         [](BlockFormsTest &t) {
             // Read by one block only, the conversion stays a cast inside the derivative line and
             // needs no variable.
             Node *c = t.block("convert");
             setNodeDataType(c, T_INT);
             wire(t.sine(), c);
             t.integrate(c);
             return std::vector<std::string>{" = ((int)sin(sim->T));\n"};
         },
         {"convert("}},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The step counts and slopes in the expected texts are worked out from this step, so
        // another value means recomputing them.
        simSettings.timeStep = 0.1;
        std::vector<std::string> present = c.build(*this);
        int errors = -1;
        std::string text = generate(&errors);
        EXPECT_EQ(errors, 0);
        size_t at = 0;
        for (const std::string &s : present) {
            size_t found = text.find(s, at);
            EXPECT_NE(found, std::string::npos) << s << "\n" << text;
            // The search moves on past a match, so two equal texts need two occurrences. After a
            // miss it stays where it was, and one missing text does not make the later ones fail
            // with it.
            if (found != std::string::npos) at = found + s.size();
        }
        for (const std::string &s : c.absent)
            EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
        // Drops this case's diagram and settings. The pair keeps the framework's own calls
        // balanced: after the last case a fresh fixture is left for the final TearDown.
        TearDown();
        SetUp();
    }
}

// On a board a unit delay is two statics moved at its clock (or one, when
// the clock is a constant), a hold one static; their starting values are
// literals of the output type.
TEST_F(BlockFormsTest, ABoardsDelaysAndHoldsAreStatics) {
    // Input 1 is the clock, input 2 the data, and parameter 1 the value put out before anything
    // has been stored. The builders below capture this helper by reference, which holds because
    // they run inside this test body.
    auto delay = [](BlockFormsTest &t, Node *clock, Node *data, double initial) {
        Node *d = t.block("unitDelay");
        setNodeParam(d, 1, initial);
        wire(clock, d, 1);
        wire(data, d, 2);
        t.integrate(d);
        return d;
    };
    std::vector<FormCase> cases = {
        // Both inputs are read twice: they get variables.
        {"a clocked delay",
         [&](BlockFormsTest &t) {
             Node *clock = t.sine(), *data = t.ramp();
             // The output takes the stored value before the new data is stored; the other way
             // round the data would pass straight through. With 0.25 to start, the first clocked
             // step puts out 0.25 and the next one the data stored at the first.
             Node *d = delay(t, clock, data, 0.25);
             std::string out = "_delayOutBuf" + std::to_string(d->id),
                         in = "_delayInBuf" + std::to_string(d->id);
             return std::vector<std::string>{
                 "static CGDOUBLE " + out + "=0.25;\n", "static CGDOUBLE " + in + "=0.25;\n",
                 "if ( " + id(clock) + " ) " + out + "=" + in + ";\n",
                 "  if ( " + id(clock) + " )\n    " + in + "= " + id(data) + " ;\n",
                 "  sim->derivIn[0] =  " + out + " ;\n"};
         },
         {"UNIT_DELAY"}},
        // The derivatives, written after the latches, read the step's output.
        {"a delay clocked every step",
         [&](BlockFormsTest &t) {
             Node *data = t.ramp();
             // A constant nonzero clock needs no test, so both moves are written unconditionally
             // and "if (" must not occur at all.
             Node *d = delay(t, t.constant(1), data, 0);
             std::string out = "_delayOutBuf" + std::to_string(d->id),
                         in = "_delayInBuf" + std::to_string(d->id);
             return std::vector<std::string>{
                 "static CGDOUBLE " + out + "=0;\n", "static CGDOUBLE " + in + "=0;\n",
                 "\n" + out + "=" + in + ";\n", "\n  " + in + "= " + id(data) + " ;\n",
                 "  sim->derivIn[0] =  " + out + " ;\n"};
         },
         {"if (", "UNIT_DELAY"}},
        {"a delay of a 32-bit scaled integer",
         [&](BlockFormsTest &t) {
             // With 32 bits and a radix point of 8 there are 24 fraction bits, so 0.5 starts as
             // 0.5 * 16777216 = 8388608. The output format is set after wiring, which is early
             // enough because it is read at generation.
             Node *d = delay(t, t.sine(), t.scaledSine(8, 32), 0.5);
             setNodeDataType(d, T_SCALED_INT);
             d->output.v.si.radixPoint = 8;
             d->output.v.si.wordLength = 32;
             std::string out = "_delayOutBuf" + std::to_string(d->id);
             return std::vector<std::string>{"static CGLONG " + out + "=8388608L;\n"};
         },
         {"UNIT_DELAY"}},
        {"a hold",
         [](BlockFormsTest &t) {
             // One static is enough because the hold has no step of delay: it is updated ahead of
             // the derivative line, so a clocked step already integrates the new data.
             Node *h = t.block("sampleHold");
             setNodeParam(h, 1, 0.1);
             Node *clock = t.sine(), *data = t.ramp();
             wire(clock, h, 1);
             wire(data, h, 2);
             t.integrate(h);
             std::string b = "_sampBuf" + std::to_string(h->id);
             return std::vector<std::string>{
                 "static CGDOUBLE " + b + "=0.1;\n",
                 "  if ( " + id(clock) + " ) " + b + " =  " + id(data) + " ;\n",
                 "  sim->derivIn[0] =  " + b + " ;\n"};
         },
         {"SAMPLE_HOLD", "integState"}},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.name);
        simSettings.timeStep = 0.1;
        // Has to be set again for every case, since the SetUp at the end of the loop restores the
        // default settings.
        codeGenSettings().pluginTarget = 1;
        std::vector<std::string> present = c.build(*this);
        int errors = -1;
        std::string text = generate(&errors);
        EXPECT_EQ(errors, 0);
        size_t at = 0;
        for (const std::string &s : present) {
            size_t found = text.find(s, at);
            EXPECT_NE(found, std::string::npos) << s << "\n" << text;
            if (found != std::string::npos) at = found + s.size();
        }
        for (const std::string &s : c.absent)
            EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
        TearDown();
        SetUp();
    }
}

// An implicit-solver unknown has nothing in generated code to solve it:
// the generation counts it in error and writes no call.
TEST_F(BlockFormsTest, AnImplicitUnknownIsAnError) {
    simSettings.timeStep = 0.1;
    Node *u = block("unknown");
    wire(sine(), u);
    integrate(u);
    // Starts at zero so that the check for a positive count can pass only through what the
    // generation reports.
    int errors = 0;
    std::string text = generate(&errors);
    EXPECT_GT(errors, 0);
    // The text is still written when there are errors. In place of the value stands a marker with
    // the block's id, such as <cgerr12>, which shows where the unsolved unknown was needed.
    EXPECT_NE(text.find("<cgerr" + std::to_string(u->id) + ">"), std::string::npos) << text;
    EXPECT_EQ(text.find(" unknown("), std::string::npos) << text;
}

} // namespace
