// The built-in block types, in Blocks-menu order, the descriptors outside
// the table and the description texts of the string table.
#include "tarnis32/model/catalogue.h"

#include "tarnis32/model/node.h"

#include <iterator>

namespace {

// Makes the nameless row that stands before each category row, such as id 700 ahead of "Animation"
// at 701. It uses up an id like any other row, so adding or dropping one shifts the ids of the
// rows after it.
constexpr NodeGenInfo marker() {
    // The name is null here just as in a separator and in the end row, so the kind is what tells
    // the three apart: 16 here, -1 for a separator and 0 for the end. The step function is null
    // too, since no block is ever made from this row.
    return {nullptr, 0, 0, 0, nullptr, nullptr, KIND_COMPOUND, 0, 0};
}
// A category's description field holds its number, not a string id.
constexpr NodeGenInfo category(const char *name, int number) {
    // A category has a name, so a search by name can hit it. The category "DDE" at id 870 comes
    // right before the block type "DDE" at 871, and a search for the type has to pass over
    // categories or it stops one row early. Its number, 1 to 16 in table order, sits in the field
    // where block rows keep a string id, so rule out categories before looking up a description.
    return {name, 0, 0, 0, nullptr, nullptr, KIND_COMPOUND, number, 0};
}
// Makes a divider that belongs to no category. The table has two, at ids 852 and 874, and each
// takes an id although it can't be made into a block.
constexpr NodeGenInfo separator() {
    // The kind -1 keeps a walk over the table going: a nameless row with kind 0 would be read as
    // the end, and the types after it would not be found.
    return {nullptr, 0, 0, 0, nullptr, nullptr, KIND_SEPARATOR, 0, 0};
}
// Makes the row that closes the table. It is counted in BUILTIN_TYPE_ROWS, so the last usable id
// is 878 and 879 is the end row itself.
constexpr NodeGenInfo endRow() {
    // Kind 0 is the stop sign for a walk over the built-in rows. A null name is no sufficient test
    // there, because row 0 is already a nameless marker and the walk would stop before its first
    // type.
    return {nullptr, 0, 0, 0, nullptr, nullptr, KIND_END_ROW, 0, 0};
}

// Makes the row of a block type without parameters. Unless a step is given, the row starts with
// the placeholder, so a type the engine has not bound reports itself when it runs and no null
// pointer is called. Rows that pass kEmpty don't count as unbound, and userFunction passes nullptr
// on purpose. The kind need not be unique: 65 is shared by "sign", "int", "realTime", "sin" and
// others, so code that must know the exact type has to look at the name or the row as well.
constexpr NodeGenInfo block(const char *name, int kind, int in, int out, int description,
                            NodeStepFn step = unboundStepFunction) {
    // The casts narrow the tab counts to one byte without a warning, so they must lie between 0
    // and 255; 256 would be stored as 0. The largest count in the table is the 10 inputs of
    // "light3D". The parameter count of 0 goes with a null parameter pointer.
    return {name, uint8_t(in), uint8_t(out), 0, nullptr, step, kind, description, 0};
}
// Makes the row of a block type with a parameter array. The compiler takes the count N from the
// array itself, so adding an entry to an array updates the rows that use it; "integrator" gets 3
// from kStateParams. The two overloads can't be confused, since an array doesn't convert to the
// int description of the other one.
template <size_t N>
constexpr NodeGenInfo block(const char *name, int kind, int in, int out,
                            const NodeGenParam (&params)[N], int description,
                            NodeStepFn step = unboundStepFunction) {
    // The row keeps a pointer to the array and no copy of the entries. The array must therefore
    // live as long as the program, as the constants at namespace scope below do; a local array
    // would leave the row pointing at dead memory.
    return {name, uint8_t(in), uint8_t(out), int32_t(N), params, step, kind, description, 0};
}
// Parameters without labels whose defaults are all 0.
constexpr NodeGenInfo blockZeroParams(const char *name, int kind, int in, int out, int count,
                                      int description) {
    // The count is above 0 while the parameter pointer is null, as in "scalarToVec" with 2. Code
    // that walks the parameters must test the pointer and not just the count, and take 0 as the
    // default when it is null. A type that needs a label or another default needs an array and the
    // template above.
    return {name, uint8_t(in), uint8_t(out), count, nullptr, unboundStepFunction, kind, description,
            0};
}

// A short name that keeps the table rows readable. Giving a row this step marks it as settled: it
// does nothing when run, raises no error and is left out of the list of unbound rows.
constexpr NodeStepFn kEmpty = emptyStepFunction;

// ---- Parameters -------------------------------------------------------------

constexpr NodeGenParam kStateParams[] = {
    {"Initial Condition", 0}, {"ID", 0}, {"Checkpoint State", 0}};
// The default of 1 makes a new gain block neutral, because the input is multiplied by it.
constexpr NodeGenParam kGainParams[] = {{"Gain", 1}};
// The row has one input, so a new block uses this exponent and squares its input until the
// parameter is changed.
constexpr NodeGenParam kPowParams[] = {{"Exponent", 2}};
constexpr NodeGenParam kDiagParams[] = {{"diagonal offset", 0}};
constexpr NodeGenParam kReshapeParams[] = {{"dim1", 1}, {"dim2", 1}};
constexpr NodeGenParam kCrossDetectParams[] = {{"Cross Point", 0}};
// Shares its label with the relay's parameter but not its default, 0.2 here against 0 there, which
// is why the two types have separate arrays.
constexpr NodeGenParam kDeadbandParams[] = {{"Dead Band", 0.2}};
constexpr NodeGenParam kDelayedSwitchParams[] = {{"On Delay", 1}, {"Off Delay", 1}};
// Shared by "limit", "histogram" and "meter", so a changed default changes new blocks of all
// three. The lower bound comes first here, while the slider and the optimization blocks put the
// upper bound first; code that reads bounds by position can't be carried over from one to the
// other.
constexpr NodeGenParam kBoundsParams[] = {{"Lower Bound", -100}, {"Upper Bound", 100}};
constexpr NodeGenParam kQuantizeParams[] = {{"Resolution", 0.05}};
constexpr NodeGenParam kRelayParams[] = {{"Dead Band", 0}};
// Used by "sampleHold". The integrators and "unitDelay" also start with an initial condition but
// use kStateParams, which has two more entries.
constexpr NodeGenParam kInitialConditionParams[] = {{"Initial Condition", 0}};
// Shared by "constraint" and "unknown", which both have the ID as their one parameter.
constexpr NodeGenParam kIdParams[] = {{"ID", 0}};
// Shared by "globalConstraint" and "parameterUnknown". The ID stays at index 0 as in kIdParams,
// with the upper bound at 1 and the lower at 2. The defaults of 1e30 and -1e30 are so wide that
// they hardly restrict ordinary values until the user narrows them.
constexpr NodeGenParam kUnknownBoundsParams[] = {
    {"ID", 0}, {"Upper Bound", 1e30}, {"Lower Bound", -1e30}};
// Shared by "beta" and "gamma". The last entry has no label but is a real parameter: it is
// counted, so N is 3, and it has a default other than 0. Code that shows or compares labels must
// expect the null.
constexpr NodeGenParam kBetaParams[] = {{"Alpha", 0}, {"Beta", 1}, {nullptr, -1e38}};
constexpr NodeGenParam kCauchyParams[] = {{"Alpha", 0}, {"Gamma", 1}, {nullptr, -1e38}};
constexpr NodeGenParam kErlangParams[] = {{"Alpha", 5}, {"Lambda", 1}, {nullptr, -1e38}};
// The defaults give the standard normal distribution, with mean 0 and standard deviation 1.
constexpr NodeGenParam kGaussianParams[] = {
    {"Mean", 0}, {"Standard Deviation", 1}, {nullptr, -1e38}};
// The unlabelled entry has no fixed place among the random generators. It is at index 1 here and
// in "rayleigh", at 2 in "beta", "gaussian" and "weibull", and at 3 in "triangular", so its index
// has to be chosen by type.
constexpr NodeGenParam kNoiseParams[] = {{"Time Delay(sec)", 0}, {nullptr, -1e38}};
// The label "Alpha" occurs twice, at index 0 with default 0 and at index 3 with default 5. A
// parameter of this type must be addressed by its index, since a search by label would stop at the
// first. The unlabelled entry lies between labelled ones, so it doesn't mark the end of the list
// either.
constexpr NodeGenParam kParetoParams[] = {
    {"Alpha", 0}, {"Beta", 1}, {nullptr, -1e38}, {"Alpha", 5}};
constexpr NodeGenParam kPrbsParams[] = {
    {"Register Length", 6}, {"Amplitude", 1}, {"Sampling Interval", 0.05}};
// Labelled entries follow the unlabelled one at index 1, so a loop over the labels has to skip a
// null and go on to the count of 4.
constexpr NodeGenParam kRayleighParams[] = {
    {"Mode", 1}, {nullptr, -1e38}, {"Alpha", 0}, {"Beta", 1}};
// The defaults are in rising order, 0, 0.5 and 1, which puts the peak in the middle of the range.
constexpr NodeGenParam kTriangularParams[] = {
    {"Start", 0}, {"Peak", 0.5}, {"End", 1}, {nullptr, -1e38}};
constexpr NodeGenParam kWeibullParams[] = {
    {"Alpha", 1}, {"Lambda", 1}, {nullptr, -1e38}, {"Start", 0}};
constexpr NodeGenParam kValueParams[] = {{"Value", 0}};
// Here the lower bound comes before the upper, at indexes 1 and 2, and index 0 holds the value.
constexpr NodeGenParam kLightParams[] = {{"Value", 0}, {"Lower Bound", 0}, {"Upper Bound", 0.5}};
// Differs from kValueParams, used by "display", just in its default: a new constant holds 1, not
// 0.
constexpr NodeGenParam kConstParams[] = {{"Value", 1}};
constexpr NodeGenParam kParabolaParams[] = {{"Time Delay(sec)", 0}, {"Slope Rate", 1}};
constexpr NodeGenParam kPulseTrainParams[] = {{"Time Delay(sec)", 0},
                                              {"Time Between Pulses", 0.01}};
constexpr NodeGenParam kRampParams[] = {{"Time Delay(sec)", 0}, {"Slope", 1}};
// Shared by "sawtooth", "sinusoid" and "triangleWave". The label "Frequency " ends in a blank, so
// an exact comparison has to include it.
constexpr NodeGenParam kWaveParams[] = {
    {"Time Delay(sec)", 0}, {"Frequency ", 1}, {"Amplitude", 1}};
// The upper bound is at index 1 and the lower at index 2, the reverse of kBoundsParams.
constexpr NodeGenParam kSliderParams[] = {
    {"Current Value", 0}, {"Upper Bound", 100}, {"Lower Bound", -100}};
// Has the first two entries of kWaveParams but no amplitude, so index 2 must not be read for a
// square wave.
constexpr NodeGenParam kSquareWaveParams[] = {{"Time Delay(sec)", 0}, {"Frequency ", 1}};
constexpr NodeGenParam kStepParams[] = {{"Time Delay(sec)", 0}, {"Amplitude", 1}};
// Index 0 is the initial condition as in kStateParams, but index 1 is a buffer size here and an ID
// there, so "timeDelay" and "unitDelay" can't share code that reads it.
constexpr NodeGenParam kTimeDelayParams[] = {{"Initial Condition", 0}, {"Max Buffer Size", 4000}};
constexpr NodeGenParam kBesselParams[] = {{"Order", 0}};

// ---- The table --------------------------------------------------------------

// Row i has id 700 + i. The integrators, constraint and eventDisplay are
// computed by the engine outside their step, so theirs does nothing.
// clang-format off
constinit NodeGenInfo builtinTypes[] = {
    marker(), // 700
    category("Animation", 1),
    block("animate", 48, 5, 0, 54),
    block("animation3D", 129, 1, 0, 1588),
    block("camera3D", 132, 1, 1, 1591),
    block("light3D", 131, 10, 1, 1590),
    block("lineDraw", 18, 4, 0, 58),
    block("mesh3D", 130, 2, 1, 1589),
    block("world3D", 133, 0, 1, 1592),
    marker(), // 709
    category("Annotation", 2),
    block("bezel", 5, 0, 0, 59, kEmpty),
    block("comment", 4, 0, 0, 60, kEmpty),
    block("date", 69, 0, 0, 61, kEmpty),
    block("index", 59, 2, 1, 62),
    block("label", 21, 0, 0, 63, kEmpty),
    blockZeroParams("scalarToVec", 81, 3, 1, 2, 64),
    block("variable", 71, 1, 1, 66),
    blockZeroParams("vecToScalar", 80, 1, 3, 2, 65),
    block("wirePositioner", 22, 1, 1, 67, kEmpty),
    marker(), // 720
    category("Arithmetic", 3),
    block("1/X", 30, 1, 1, 68),
    block("-X", 29, 1, 1, 69),
    block("*", 63, 2, 1, 70),
    block("/", 54, 2, 1, 71),
    block("abs", 55, 1, 1, 72),
    block("complexToReIm", 118, 1, 2, 280),
    block("convert", 92, 1, 1, 1559),
    block("gain", 62, 1, 1, kGainParams, 73),
    block("magPhase", 117, 1, 2, 279),
    block("pow", 64, 1, 1, kPowParams, 74),
    block("sign", 65, 1, 1, 181),
    block("summingJunction", 44, 2, 1, 75),
    blockZeroParams("unitConversion", 105, 1, 1, 2, 1550),
    marker(), // 735
    category("Boolean", 4),
    block(">", 20, 2, 1, 76),
    block("<", 20, 2, 1, 77),
    block(">=", 20, 2, 1, 78),
    block("<=", 20, 2, 1, 79),
    block("==", 20, 2, 1, 80),
    block("!=", 20, 2, 1, 81),
    block("and", 19, 2, 1, 82),
    block("not", 19, 1, 1, 83),
    block("or", 19, 2, 1, 84),
    block("xor", 19, 2, 1, 85),
    marker(), // 747
    category("Integration", 5),
    block("derivative", 121, 1, 1, kStateParams, 86),
    block("integrator", 9, 1, 1, kStateParams, 86, kEmpty),
    block("limitedIntegrator", 10, 3, 1, kStateParams, 87, kEmpty),
    block("resetIntegrator", 11, 3, 1, kStateParams, 88, kEmpty),
    marker(), // 753
    category("Linear System", 6),
    block("stateSpace", 83, 1, 1, 89),
    block("transferFunction", 82, 1, 1, 90),
    marker(), // 757
    category("Matrix Operation", 7),
    block("buffer", 102, 1, 1, 1561),
    block("diag", 119, 1, 1, kDiagParams, 281),
    block("dotProduct", 99, 2, 1, 1566),
    block("fft", 103, 1, 1, 1562),
    block("ifft", 104, 1, 1, 1563),
    block("index", 59, 2, 1, 62),
    block("invert", 100, 1, 1, 1564),
    block("indexedAssign", 127, 4, 1, 62),
    block("maxElement", 125, 1, 3, 62),
    block("minElement", 124, 1, 3, 62),
    block("multiply", 97, 2, 1, 1565),
    block("psd", 107, 1, 1, 1586),
    block("reshape", 120, 1, 1, kReshapeParams, 191),
    block("transpose", 101, 1, 1, 1567),
    block("vsum", 95, 1, 1, 1568),
    marker(), // 774
    category("Nonlinear", 8),
    block("case", 84, 4, 1, 91),
    block("crossDetect", 72, 1, 1, kCrossDetectParams, 92),
    block("deadband", 40, 1, 1, kDeadbandParams, 93),
    block("delayedSwitch", 126, 1, 1, kDelayedSwitchParams, 94),
    block("int", 65, 1, 1, 94),
    block("limit", 41, 1, 1, kBoundsParams, 95),
    block("map", 56, 1, 1, 99),
    block("max", 67, 2, 1, 108),
    block("merge", 26, 3, 1, 111),
    block("min", 66, 2, 1, 112),
    block("quantize", 42, 1, 1, kQuantizeParams, 116),
    block("relay", 43, 1, 1, kRelayParams, 117),
    block("sampleHold", 25, 2, 1, kInitialConditionParams, 120),
    marker(), // 789
    category("Optimization", 9),
    block("constraint", 14, 1, 0, kIdParams, 121, kEmpty),
    block("cost", 85, 1, 0, 274, kEmpty),
    block("globalConstraint", 15, 1, 0, kUnknownBoundsParams, 253, kEmpty),
    block("parameterUnknown", 13, 1, 1, kUnknownBoundsParams, 275),
    block("unknown", 12, 1, 1, kIdParams, 1584),
    marker(), // 796
    category("Random Generator", 10),
    block("beta", 134, 0, 1, kBetaParams, 182),
    block("cauchy", 134, 0, 1, kCauchyParams, 182),
    block("erlang", 134, 0, 1, kErlangParams, 182),
    block("gamma", 134, 0, 1, kBetaParams, 182),
    block("gaussian", 38, 0, 1, kGaussianParams, 182),
    block("noise", 37, 0, 1, kNoiseParams, 1582),
    block("pareto", 134, 0, 1, kParetoParams, 182),
    block("PRBS", 31, 0, 1, kPrbsParams, 1583),
    block("rayleigh", 134, 0, 1, kRayleighParams, 182),
    block("triangular", 134, 0, 1, kTriangularParams, 182),
    block("weibull", 134, 0, 1, kWeibullParams, 182),
    marker(), // 809
    category("Real Time", 11),
    block("rt-DataIn", 50, 0, 1, 130),
    block("rt-DataOut", 51, 1, 0, 131),
    marker(), // 813
    category("Signal Consumer", 12),
    block("display", 46, 1, 0, kValueParams, 133),
    block("error", 90, 1, 0, 134),
    block("export", 8, 3, 0, 135),
    block("eventLog", 137, 2, 0, 1595),
    block("eventDisplay", 136, 0, 0, 1596, kEmpty),
    block("histogram", 6, 1, 0, kBoundsParams, 136),
    block("light", 47, 1, 0, kLightParams, 137),
    block("meter", 3, 1, 0, kBoundsParams, 138),
    block("plot", 1, 8, 0, 139),
    block("plot3D", 106, 1, 0, 282),
    block("spectrumDisplay", 123, 1, 0, 1587),
    block("stop", 91, 1, 0, 141),
    block("stripChart", 2, 8, 0, 140),
    block("video", 108, 1, 0, 141),
    marker(), // 829
    category("Signal Producer", 13),
    blockZeroParams("button", 57, 0, 1, 1, 142),
    block("const", 61, 0, 1, kConstParams, 143),
    blockZeroParams("dialogConstant", 110, 0, 1, 1, 1570),
    block("dialogTable", 116, 0, 3, 193),
    block("import", 7, 0, 3, 144),
    block("parabola", 36, 0, 1, kParabolaParams, 145),
    block("pulseTrain", 39, 0, 1, kPulseTrainParams, 146),
    block("ramp", 33, 0, 1, kRampParams, 147),
    block("realTime", 65, 0, 1, 148),
    block("sawtooth", 114, 0, 1, kWaveParams, 278),
    block("sinusoid", 35, 0, 1, kWaveParams, 149),
    block("slider", 74, 0, 1, kSliderParams, 156),
    block("squareWave", 112, 0, 1, kSquareWaveParams, 276),
    block("step", 34, 0, 1, kStepParams, 157),
    block("timeOfDay", 128, 0, 7, 1594),
    block("timeStamp", 135, 0, 1, 1593),
    block("triangleWave", 113, 0, 1, kWaveParams, 277),
    marker(), // 848
    category("Time Delay", 14),
    block("timeDelay", 24, 2, 1, kTimeDelayParams, 159),
    block("unitDelay", 23, 2, 1, kStateParams, 160),
    separator(), // 852
    marker(),
    category("Transcendental", 15),
    block("acos", 65, 1, 1, 161),
    block("asin", 65, 1, 1, 162),
    block("atan2", 28, 2, 1, 163),
    block("bessel", 65, 1, 1, kBesselParams, 164),
    block("cos", 65, 1, 1, 165),
    block("cosh", 65, 1, 1, 166),
    block("exp", 65, 1, 1, 167),
    block("ln", 65, 1, 1, 168),
    block("log10", 65, 1, 1, 169),
    block("sin", 65, 1, 1, 170),
    block("sinh", 65, 1, 1, 171),
    block("sqrt", 122, 1, 1, 172),
    block("tan", 27, 1, 1, 173),
    block("tanh", 27, 1, 1, 174),
    marker(), // 869
    category("DDE", 16),
    block("DDE", 77, 1, 1, 177),
    block("DDEreceive", 78, 0, 1, 175),
    block("DDEsend", 79, 1, 0, 176),
    separator(), // 874
    block("embed", 17, 1, 1, 178, kEmpty),
    // Plug-in blocks run their library's own step function.
    block("userFunction", 75, 1, 1, 179, nullptr),
    block("expression", 86, 1, 1, 1569),
    block("OLEobject", 111, 1, 1, 1569),
    endRow(), // 879
};
// clang-format on
static_assert(std::size(builtinTypes) == BUILTIN_TYPE_ROWS, "ids 700 to 879");

// Stands outside the table and so has no id of the form 700 + row. Its kind 16 is also that of
// markers and categories, so the kind alone doesn't prove that a row is this descriptor; compare
// the pointer or the name too. It starts with no tabs and with the placeholder step. The
// descriptors are constinit and not constexpr because step functions are bound into them at run
// time.
constinit NodeGenInfo compoundType = block("Compound", 16, 0, 0, 252);
// Has the same name, kind and tab counts as the built-in "convert" at id 728, but is a separate
// object. Comparing row pointers tells the two apart, comparing names or kinds does not.
// Description 0 matches no entry of the description list, so a search there must cope with finding
// nothing.
constinit NodeGenInfo convertType = block("convert", KIND_CONVERT, 1, 1, 0);
// The name "overflowCheck" has no row in the built-in table, so this descriptor is reached through
// its getter. As with convertType, description 0 has no text.
constinit NodeGenInfo overflowCheckType = block("overflowCheck", KIND_OVERFLOW_CHECK, 1, 1, 0);

// Each text once; where rows share an id, the type name is that of the type
// the text describes.
constexpr TypeDescription kDescriptions[] = {
    {54, "Dynamically moves bitmap under Tarnis control", "animate"},
    {1588,
     "Display 3D animation. Ctrl+Left drag=rotate, Ctrl+Right drag=move, Mouse Wheel or "
     "Ctrl+Shift+Right drag=zoom.",
     "animation3D"},
    {1591, "Controls the camera for 3D animation", "camera3D"},
    {1590, "Controls a light source for 3D animation", "light3D"},
    {58, "Draws animated line  View/Display Mode", "lineDraw"},
    {1589, "Provides a scene element for 3D animation", "mesh3D"},
    {1592, "Controls the selected elements of a 3D world", "world3D"},
    {59, "Background color or bitmap.", "bezel"},
    {60, "Scrollable comment. Rt click to toggle edit state.", "comment"},
    {61, "Displays the current date and time", "date"},
    {62, "One-based index into a vector or matrix element", "index"},
    {63, "Multi-line text caption", "label"},
    {64, "Bundle scalar inputs into a single matrix output", "scalarToVec"},
    {66, "Provides a connection by name (not by loomLink)", "variable"},
    {65, "Unbundle single matrix input to individual scalars", "vecToScalar"},
    {67, "Creates a specific wiring path", "wirePositioner"},
    {68, "Inverts the input", "1/X"},
    {69, "Negates the input", "-X"},
    {70, "Multiplies all inputs", "*"},
    {71, "Divides the upper input by the lower input", "/"},
    {72, "Produces the absolute value of the input", "abs"},
    {280, "Convert a complex value to its real and imaginary parts", "complexToReIm"},
    {1559, "Converts from one data type to another (warning of truncation overflow)", "convert"},
    {73, "Produces the product of the input and the gain parameter", "gain"},
    {279, "Produce a phase angle from a complex input", "magPhase"},
    {74,
     "(1 input) Raises to the power of constant exponent; (2 inputs) Raises  input 1 to "
     "exponent on input 2",
     "pow"},
    {181, "Equals 1 when input >= 0; otherwise -1", "sign"},
    {75, "Sums the inputs. Ctrl+right click on input to toggle sign.", "summingJunction"},
    {1550, "Changes the unit of measurement of the data", "unitConversion"},
    {76, "Equals 1 when input L is > input R; otherwise 0", ">"},
    {77, "Equals 1 when input L is < input R; otherwise 0", "<"},
    {78, "Equals 1 when input L is >= input R; otherwise 0", ">="},
    {79, "Equals 1 when input L is <= input R; otherwise 0", "<="},
    {80, "Equals 1 when the inputs are equal; otherwise 0", "=="},
    {81, "Equals 1 when inputs are not equal, otherwise 0", "!="},
    {82, "Produces bitwise AND of the inputs", "and"},
    {83, "Produces Boolean NOT of the input", "not"},
    {84, "Produces bitwise OR of the inputs", "or"},
    {85, "Produces bitwise exclusive OR of the inputs", "xor"},
    {86, "Numerically integrates the input", "integrator"},
    {87,
     "Numerically integrates the input and limits the internal state to specified upper and "
     "lower limits",
     "limitedIntegrator"},
    {88,
     "Numerically integrates the input and resets the internal state to input 3 when input 2 "
     ">= 1",
     "resetIntegrator"},
    {89, "Linear state space [AB;CD] MIMO system", "stateSpace"},
    {90,
     "Transfer function: ratio of polynomials in the Laplacian s operator or discrete z "
     "operator",
     "transferFunction"},
    {1561, "Produces vector of sampled input data", "buffer"},
    {281, "Create square diagonal matrix from vector input", "diag"},
    {1566, "Produces a single value summation of an element-by-element multiply", "dotProduct"},
    {1562, "Produces FFT of 1D vector", "fft"},
    {1563, "Produces vector of inverse FFT from input FFT vector", "ifft"},
    {1564, "Inverts input matrix", "invert"},
    {1565, "Performs matrix multiplication", "multiply"},
    {1586, "Produces Power Spectral Density from 1D vector", "psd"},
    {191, "Redimension the input matrix", "reshape"},
    {1567, "Interchanges each row with the column of the same index number", "transpose"},
    {1568, "Produce a single scalar summation of all the elements in the matrix", "vsum"},
    {91, "Produces input n+1, where n is taken from input 1", "case"},
    {92,
     "Equals 1 on a positive slope crossing; equals -1 on a negative slope crossing; "
     "otherwise 0",
     "crossDetect"},
    {93, "Reduces the input by a zone of lost motion about the input's 0 value", "deadband"},
    {94, "Truncates the input to its integer value", "int"},
    {95, "Limits the input to specified bounds", "limit"},
    {99, "1-D, 2-D or 3-D  table look-up", "map"},
    {108, "Produces the maximum of the inputs", "max"},
    {111, "Produces input 2 when input 1 >= 1; otherwise produces input 3", "merge"},
    {112, "Produces the minimum of the input", "min"},
    {116, "Produces input rounded to the resolution value", "quantize"},
    {117, "Simulates a bi-state relay operator", "relay"},
    {120, "Latches an input under the control of a clock signal", "sampleHold"},
    {121, "Works with implicit solver as per-time step cost function for unknown blocks",
     "constraint"},
    {274, "Measures the cost function for parameter optimization", "cost"},
    {253, "Works with parameterUnknown to find optimal values that minimize input",
     "globalConstraint"},
    {275,
     "Works with the optimzer to provide a value that minimizes the expression entering the "
     "cost  block",
     "parameterUnknown"},
    // No tool tip was ever written for these two.
    {1584, "", "unknown"},
    {252, "", "Compound"},
    {182, "Creates normally-distributed, random noise", "gaussian"},
    {1582, "Generates uniform Noise in the range 0-1", "noise"},
    {1583, "Generates a pseudo random binary sequence", "PRBS"},
    {130, "Reads from an I/O real-time data card", "rt-DataIn"},
    {131, "Writes to an I/O real-time data card", "rt-DataOut"},
    {133, "Display scalar, complex, string and matrix data", "display"},
    {134, "Flags an error", "error"},
    {135, "Exports data to file in ASCII or binary format", "export"},
    {1595, "Logs Tarnis event", "eventLog"},
    {1596, "Displays Tarnis event log", "eventDisplay"},
    {136, "Displays data in a histogram display", "histogram"},
    {137, "Glows or plays .wav files based on input value", "light"},
    {138, "Display inputs in gauge or bar format", "meter"},
    {139,
     "Display inputs in color coded two-dimensional plot. Ctrl+left mouse drag on plot face to "
     "zoom; Ctrl+right click to unzoom.",
     "plot"},
    {282,
     "3D Plot for surface and trajectory data. Ctrl+Left drag=rotate, Ctrl+Right drag=move, "
     "Ctrl+Shift+Right drag=zoom",
     "plot3D"},
    {1587, "Interactively displays spectrum magnitudes in 1D vector", "spectrumDisplay"},
    {141, "Restarts a multi-simulation run when  input = 1; halts a simulation when input = 2",
     "stop"},
    {140, "Provides a scrolling window of the input", "stripChart"},
    {142, "Right click to change value, Ctrl-right click to edit.", "button"},
    {143,
     "scalar, complex, matrix or string constant. Use \"string\", (real,imag), [e1 e2 ...], "
     "[start:inc:end],ones(d),eye(d))",
     "const"},
    {1570,
     "Value taken from a compound dialog. Check compound option \"Create dialog from contained "
     "dialog constants\"",
     "dialogConstant"},
    {193,
     "Dialog Table: reads rows of item data, and allows user selection of row. Ctrl-Rt click to "
     "choose new table.",
     "dialogTable"},
    {144, "Produce values read from a text based or .mat data file", "import"},
    {145, "Produce a parabolic curve", "parabola"},
    {146, "Produce a sequence of unit amplitude pulses", "pulseTrain"},
    {147, "Produce a ramp (represents simulation time)", "ramp"},
    {148, "Produce current time in milliseconds since simulation start", "realTime"},
    {278, "Produce a periodic Saw Tooth waveform of given frequency", "sawtooth"},
    {149, "Produce a sine wave", "sinusoid"},
    {156, "Move slider to change values", "slider"},
    {276, "Produce a periodic Square waveform of given frequency", "squareWave"},
    {157, "Produces a step", "step"},
    {1594, "Produces numerical values of date and time components", "timeOfDay"},
    {1593, "Produces text string containing current date and time", "timeStamp"},
    {277, "Produce a periodic Triangle waveform of given frequency", "triangleWave"},
    {159, "Produces a continuous delay of input 2 for the time specified by input 1", "timeDelay"},
    {160, "Produce a discrete delay of input 2 until input 1 >= 1", "unitDelay"},
    {161, "Produce the arc cosine of the input", "acos"},
    {162, "Produce the arc sine of the input", "asin"},
    {163, "Produce the four quadrant arc tangent of the inputs", "atan2"},
    {164, "Produces the Bessel function of order n", "bessel"},
    {165, "Produces the cosine of the input", "cos"},
    {166, "Produces the hyperbolic cosine of the input", "cosh"},
    {167, "Produces the exponential function of the input", "exp"},
    {168, "Produces the natural log of the input", "ln"},
    {169, "Produces the log base 10 of the input", "log10"},
    {170, "Produces the sine function of the input", "sin"},
    {171, "Produces the hyperbolic sine function of the input", "sinh"},
    {172, "Produces the square root of the input", "sqrt"},
    {173, "Produces the tangent of the input", "tan"},
    {174, "Produces the hyperbolic tangent of the input", "tanh"},
    {177, "Creates a two-way DDE connection with another application", "DDE"},
    {175, "Dynamically receives data from other applications", "DDEreceive"},
    {176, "Dynamically sends data to other applications", "DDEsend"},
    {178, "Links to an embedded .tnx file", "embed"},
    {179, "Calls a user-written DLL function", "userFunction"},
    {1569, "Accepts a C expression ($1 = input1, $2 = input2 etc.)", "expression"},
};

} // namespace

// Hands out the live table, not a copy, so a step function written through the pointer takes
// effect for the whole program. Row and id convert by plain arithmetic: "gain" has id 729 and is
// row 29. The assertion after the table checks the number of rows but not their order, so swapping
// two rows still compiles while their ids change. A name can occur twice, as "index" does at 714
// and 764, and a search from the top finds the first.
NodeGenInfo *getBuiltinNodeTypes() {
    return builtinTypes;
}
// Returns the address of the same static object on each call, so the result stays valid while the
// program runs, must not be freed and can be compared to recognise the type.
NodeGenInfo *getCompoundNodeType() {
    return &compoundType;
}
// Gives the descriptor outside the table, not the menu row of the same name; for that one, search
// the built-in rows.
NodeGenInfo *getConvertNodeType() {
    return &convertType;
}
// The result is writable and shared like the built-in rows, so a change made through it reaches
// all later users of the descriptor.
NodeGenInfo *getOverflowCheckNodeType() {
    return &overflowCheckType;
}

// The view points to constant data with static lifetime, so callers may keep it and its strings.
// Entries roughly follow the menu and are not sorted by id: 54 is followed by 1588 and then 1591,
// so a lookup needs a linear scan. Go from a row to its text by the description id and not by
// typeName: "beta" has id 182, whose single entry is named "gaussian", and a search for the name
// "beta" would find nothing. A tool tip can be an empty string, as for "unknown" and "Compound".
std::span<const TypeDescription> getTypeDescriptions() {
    return kDescriptions;
}
