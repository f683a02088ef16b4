// The continuous Integrator (external reset, external initial condition,
// output limits, saturation and state ports) and the masked Limited
// Integrator of old models: per signal element a compound around the native
// "integrator", "limitedIntegrator" or "resetIntegrator" with the logic the
// options need, the elements of a vector in an outer compound.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

// Rebuilds integrators as compounds around a native integrating node, one compound per signal
// element. In both converters analyse parses the parameters and settles the output dimensions, and
// generate parses again before building nodes. Parameters and limits travel inside a compound as
// named variables such as :U and :L, which one node defines and others read. Vector signals are
// split ahead of the element compounds and joined again behind them within an outer compound. The
// two converters differ in where their parameters come from: named block settings for the
// Integrator, numbered mask values for the Limited Integrator.
const char *const kIntegratorError = "Integrator";

// The reset setting is tested first and the limit setting second, and together they choose the
// core node; the external initial condition, saturation output and state output are added around
// it. Port order matters throughout: input 1 is the signal, input 2 the reset if there is one, and
// the last input the external initial condition.
class IntegratorConverter : public DelayConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionArray &in = dimensions[P_IN];
        DimensionPair u = unknownDimensions;
        // Remembers whether an input is still unresolved, because combining the pairs can hide
        // that.
        bool someUnknown = false;
        for (int i = 0; i < in.size(); ++i) {
            const DimensionPair &d = in.elementAt(i);
            if (d == unknownDimensions || !d.isSet()) someUnknown = true;
            u = DimensionPair::combine(u, d);
        }
        // One scalar input and one unresolved input must not settle as scalar, since the
        // unresolved one may still turn out to be a vector.
        if (u.isScalar() && someUnknown) u = unknownDimensions;
        // The order sets the priority: the first non-scalar candidate decides the result. With a
        // scalar input and an initial condition of 3 elements, the output gets the initial
        // condition's dimensions.
        const DimensionPair candidates[] = {u, initial.analysedDimensions, upper.analysedDimensions,
                                            lower.analysedDimensions, tolerance.analysedDimensions};
        DimensionPair result = scalarDimensions;
        bool found = false;
        for (const DimensionPair &d : candidates)
            if (d.isNonScalar()) {
                result = d;
                found = true;
                break;
            }
        // Without a vector among the candidates the result is scalar only if they are all scalar;
        // a single unresolved one keeps it unknown.
        if (!found)
            for (const DimensionPair &d : candidates)
                if (!d.isScalar()) result = unknownDimensions;
        for (int i = 0; i < dimensions[P_OUT].size(); ++i)
            dimensions[P_OUT].elementAt(i) = result;
        for (int i = 0; i < dimensions[P_STATE].size(); ++i)
            dimensions[P_STATE].elementAt(i) = result;
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = kIntegratorError;
        std::string icText = parameterText(*this, "InitialCondition", "0");
        std::string upperText = parameterText(*this, "UpperSaturationLimit", "inf");
        std::string lowerText = parameterText(*this, "LowerSaturationLimit", "-inf");
        std::string reset = settingText(*this, "ExternalReset", "none");
        bool external = settingText(*this, "InitialConditionSource", "internal") == "external";
        bool limited = settingText(*this, "LimitOutput", "off") == "on";
        bool saturationPort = settingText(*this, "ShowSaturationPort", "off") == "on";
        bool statePort = settingText(*this, "ShowStatePort", "off") == "on";

        const DimensionPair &icDims = initial.analysedDimensions,
                            &upperDims = upper.analysedDimensions,
                            &lowerDims = lower.analysedDimensions;
        // Parameters can widen the block just as inputs can: a scalar input with an upper limit of
        // 3 elements gives three element compounds.
        DimensionPair q =
            DimensionPair::combine(icDims, DimensionPair::combine(upperDims, lowerDims));
        DimensionPair v = scalarDimensions;
        for (int i = 0; i < dimensions[P_IN].size(); ++i)
            v = DimensionPair::combine(v, dimensions[P_IN].elementAt(i));
        DimensionPair e = DimensionPair::combine(q, v);
        bool vector = e.isNonScalar();
        int n = vector ? e.elementCount() : 1;
        // An element count that cannot serve as a connector count on the split and join nodes
        // falls back to one compound without an outer one.
        if (n < 1 || n > kMaxPortCount) {
            vector = false;
            n = 1;
        }
        int nIn = std::max(ports[P_IN], 1);
        // The state port is appended behind the regular outputs. With output and saturation ports
        // plus a state port nOut is 3, and the state is output 3.
        int nOut = std::max(ports[P_OUT], 1) + (ports[P_STATE] > 0 ? 1 : 0);

        std::vector<Node *> elements;
        elements.reserve(size_t(n));
        for (int k = 1; k <= n; ++k) {
            // Elements are staggered inside the outer compound: the first sits at (200, 50), the
            // second at (195, 100). A single element takes the block's own position.
            int ex = vector ? 200 - 5 * (k - 1) : x, ey = vector ? 50 + 50 * (k - 1) : y;
            // The indices 0, 1 and 2 identify the initial condition, upper limit and lower limit.
            // They must match the indices given to makeParameterSource for the outer compound
            // below.
            std::string ic = parameterVariableName(e, icDims, icText, 0, k);
            std::string up = parameterVariableName(e, upperDims, upperText, 1, k);
            std::string lo = parameterVariableName(e, lowerDims, lowerText, 2, k);
            Node *c = makeCompoundNode(error, "1/S", ex, ey, nIn, nOut);
            // With an external source the initial state is read from the variable :ic; otherwise
            // the parameter goes in directly, so a value of 5 gives "5;0;0".
            std::string state = (external ? std::string(":ic") : ic) + ";0;0";
            Node *integral;
            if (reset != "none") {
                // Here the state text always takes the parameter, because an external value
                // reaches the core through connector 3 and no :ic variable is created in this
                // branch.
                state = ic + ";0;0";
                Node *core =
                    makeNodeWithParams("resetIntegrator", 280, 180, 3, state.c_str(), error, c);
                // Connector 2 receives the reset trigger and connector 3 the value to load on a
                // reset.
                setConnectorChar(core, 2, 'b');
                setConnectorChar(core, 3, 'r');
                nodeConnect(c, 1, 1, core, 1, 1);
                Node *cross = makeNodeWithParams("crossDetect", 20, 200, 1, "0", error, c);
                nodeConnect(c, 2, 1, cross, 1, 1);
                Node *trigger = resetSignal(reset, cross, c);
                if (external) {
                    // The first pass is ORed with the trigger so that the external value is also
                    // loaded at the start, not just at a later reset. Without this the run would
                    // begin from the parameter text.
                    Node *first = makeNodeWithParams("variable", 50, 50, 1, "$firstPass", error, c);
                    Node *either = makePlainNode("or", 150, 120, 2, error, c, 1);
                    nodeConnect(first, 1, 0, either, 1, 1);
                    nodeConnect(trigger, 1, 0, either, 2, 1);
                    nodeConnect(either, 1, 0, core, 2, 1);
                    // The external initial condition is the last input, so with signal, reset and
                    // initial condition present it is input 3.
                    nodeConnect(c, nIn, 1, core, 3, 1);
                } else {
                    Node *source = makeParameterNode(error, ic.c_str(), c, 50, 250,
                                                     "Initial condition", vector);
                    nodeConnect(source, 1, 0, core, 3, 1);
                    nodeConnect(trigger, 1, 0, core, 2, 1);
                }
                integral = core;
                // The reset core has no limit connectors, so a limit node bounds its output
                // instead. Pointing integral at that node makes the main output, the state output
                // and the saturation comparison use the limited value.
                if (limited) {
                    limitVariables(up, lo, c, vector);
                    integral = makeNodeWithParams("limit", 330, 200, 1, ":L;:U", error, c);
                    nodeConnect(core, 1, 0, integral, 1, 1);
                }
            } else if (limited) {
                integral =
                    makeNodeWithParams("limitedIntegrator", 280, 180, 3, state.c_str(), error, c);
                // Connector 2 takes the upper limit and connector 3 the lower; the wiring below
                // must keep that order.
                setConnectorChar(integral, 2, 'u');
                setConnectorChar(integral, 3, 'l');
                nodeConnect(c, 1, 1, integral, 1, 1);
                // Defines :U and :L in this compound, which the two variable nodes below read.
                limitVariables(up, lo, c, vector);
                Node *u = makeNodeWithParams("variable", 150, 220, 1, ":U", error, c);
                Node *l = makeNodeWithParams("variable", 180, 250, 1, ":L", error, c);
                nodeConnect(u, 1, 0, integral, 2, 1);
                nodeConnect(l, 1, 0, integral, 3, 1);
                if (external) externalInitialCondition(c, nIn);
            } else {
                integral = makeNodeWithParams("integrator", 280, 180, 1, state.c_str(), error, c);
                nodeConnect(c, 1, 1, integral, 1, 1);
                if (external) externalInitialCondition(c, nIn);
            }
            nodeConnect(integral, 1, 0, c, 1, 0);
            // The state output carries the same signal as output 1, on the last connector.
            if (statePort) nodeConnect(integral, 1, 0, c, nOut, 0);
            if (saturationPort) saturationCode(integral, c);
            placeCompoundNode(c, ex, ey, nIn, nOut);
            elements.push_back(c);
        }

        if (!vector) {
            // A single element already has the block's position and port counts, so it serves as
            // the native block itself.
            nativeBlock = elements.front();
        } else {
            Node *outer = makeCompoundNode(error, "1/S", x, y, nIn, nOut);
            // The full parameter values are provided once in the outer compound, under the same
            // indices from which the element parameter names were made.
            makeParameterSource(outer, icText.c_str(), icDims, error, 0, "Initial condition");
            makeParameterSource(outer, upperText.c_str(), upperDims, error, 1,
                                "Upper saturation limit");
            makeParameterSource(outer, lowerText.c_str(), lowerDims, error, 2,
                                "Lower saturation limit");
            int count = std::min(v.elementCount(), n);
            for (int i = 1; i <= ports[P_IN]; ++i) {
                // A vector input is split so that element k gets its own component, while a scalar
                // input is wired to each element. A 3-element signal with a scalar reset thus
                // gives three integrators that reset together.
                if (dimensions[P_IN].elementAt(i - 1).isNonScalar()) {
                    Node *split = makePlainNode("vecToScalar", 100, 80 * i, 1, error, outer, count);
                    nodeConnect(outer, i, 1, split, 1, 1);
                    for (int k = 1; k <= n; ++k)
                        nodeConnect(split, k, 0, elements[size_t(k - 1)], i, 1);
                } else {
                    for (Node *element : elements)
                        nodeConnect(outer, i, 1, element, i, 1);
                }
            }
            // The elements were created before the outer compound existed, so they are moved into
            // it here.
            for (Node *element : elements) {
                setParent(element, outer);
                addToCompoundGroup(element);
            }
            // Every output of the elements, the state port's included.
            std::string shape = shapeText(e);
            for (int j = 1; j <= nOut; ++j) {
                // Join j collects output j of the elements in order. With n = 3, connectors 1 to 3
                // take elements 1 to 3, and the shape text passes on the dimensions of e.
                Node *join =
                    makeNodeWithParams("scalarToVec", 400, 100 * j, n, shape.c_str(), error, outer);
                for (int k = 1; k <= n; ++k)
                    nodeConnect(elements[size_t(k - 1)], j, 0, join, k, 1);
                nodeConnect(join, 1, 0, outer, j, 0);
            }
            placeCompoundNode(outer, x, y, nIn, nOut);
            nativeBlock = outer;
        }
        applyOrientation();
    }

  private:
    // Both passes call this, so generate does not depend on state left by analyse.
    void parse() {
        MExprParser parser;
        parseParameter("InitialCondition", "0", parser, initial);
        parseParameter("UpperSaturationLimit", "inf", parser, upper);
        parseParameter("LowerSaturationLimit", "-inf", parser, lower);
        std::string text = settingText(*this, "AbsoluteTolerance", "auto");
        // An automatic tolerance counts as scalar and so cannot widen the output or leave it
        // unknown. An explicit one is parsed once; the tree test skips it on later calls.
        if (text == "auto") {
            tolerance.analysedDimensions = scalarDimensions;
        } else if (!tolerance.hasTree()) {
            parser.parse(text, tolerance);
            tolerance.text = text;
            tolerance.checkDimensions(this);
        }
    }

    // The reset pulse from the crossing detector: +1 rising, -1 falling.
    Node *resetSignal(const std::string &reset, Node *cross, Node *c) {
        const char *error = kIntegratorError;
        // The absolute value turns both +1 and -1 into a trigger of 1.
        if (reset == "either") {
            Node *a = makePlainNode("abs", 130, 200, 1, error, c, 1);
            nodeConnect(cross, 1, 0, a, 1, 1);
            return a;
        }
        // The limit node removes the unwanted direction. For a rising reset the range 0 to 1 keeps
        // +1 and turns -1 into 0. For a falling reset the range -1 to 0 keeps -1, which abs then
        // turns into 1.
        if (reset == "rising" || reset == "falling") {
            Node *limit = makeNodeWithParams("limit", 130, 200, 1,
                                             reset == "rising" ? "0;1" : "-1;0", error, c);
            nodeConnect(cross, 1, 0, limit, 1, 1);
            if (reset == "rising") return limit;
            Node *a = makePlainNode("abs", 180, 200, 1, error, c, 1);
            nodeConnect(limit, 1, 0, a, 1, 1);
            return a;
        }
        // Level: a crossing, or the reset input standing at zero, holds the state.
        Node *a = makePlainNode("abs", 130, 200, 1, error, c, 1);
        // Reset modes other than none, either, rising and falling end up here.
        nodeConnect(cross, 1, 0, a, 1, 1);
        Node *zero = makeNodeWithParams("const", 20, 400, 0, "0", error, c);
        Node *equal = makeNodeWithPortChars("==", 130, 380, 2, "lr", error, c);
        nodeConnect(c, 2, 1, equal, 1, 1);
        nodeConnect(zero, 1, 0, equal, 2, 1);
        Node *either = makePlainNode("or", 230, 360, 2, error, c, 1);
        nodeConnect(a, 1, 0, either, 1, 1);
        nodeConnect(equal, 1, 0, either, 2, 1);
        // The result is 1 when there is no crossing and the input is nonzero. An input resting at
        // 2 gives abs 0 and equal 0, so the OR is 0 and the trigger 1; an input resting at 0 gives
        // equal 1 and the trigger 0.
        Node *inverted = makePlainNode("not", 330, 370, 1, error, c, 1);
        nodeConnect(either, 1, 0, inverted, 1, 1);
        return inverted;
    }

    // Creates the definitions of :U and :L inside compound c. The limited cores, the limit node
    // and saturationCode refer to these names, so each element compound needs its own pair.
    void limitVariables(const std::string &up, const std::string &lo, Node *c, bool vector) {
        makeParameterVariable(kIntegratorError, up.c_str(), c, ":U", 330, 50,
                              "Upper saturation limit", vector);
        makeParameterVariable(kIntegratorError, lo.c_str(), c, ":L", 330, 120,
                              "Lower saturation limit", vector);
    }

    // Feeds the last compound input into :ic, the name that the core's state text reads. It
    // belongs to the branches without a reset; with a reset the value is wired straight to the
    // core.
    void externalInitialCondition(Node *c, int nIn) {
        Node *ic = makeNodeWithParams("variable", 50, 300, 1, ":ic", kIntegratorError, c);
        nodeConnect(c, nIn, 1, ic, 1, 1);
    }

    // Output 2: 1 at the upper limit, -1 at the lower, 0 between.
    void saturationCode(Node *integral, Node *c) {
        // The comparisons read :U and :L, so limitVariables must have defined them in the same
        // compound.
        const char *error = kIntegratorError;
        Node *atUpper = makeNodeWithPortChars("==", 400, 230, 2, "lr", error, c);
        Node *atLower = makeNodeWithPortChars("==", 400, 310, 2, "lr", error, c);
        Node *u = makeNodeWithParams("variable", 330, 250, 1, ":U", error, c);
        Node *l = makeNodeWithParams("variable", 330, 330, 1, ":L", error, c);
        // Doubling the upper comparison gives each case its own selector: 0 between the limits, 1
        // at the lower and 2 at the upper.
        Node *twice = makeNodeWithParams("gain", 450, 240, 1, "2", error, c);
        Node *sum = makeNodeWithPortChars("summingJunction", 500, 280, 2, "++", error, c);
        Node *zero = makeNodeWithParams("const", 530, 310, 0, "0", error, c);
        Node *minusOne = makeNodeWithParams("const", 500, 340, 0, "-1", error, c);
        Node *one = makeNodeWithParams("const", 520, 370, 0, "1", error, c);
        // Input 1 is the selector, and selector values 0, 1 and 2 pick inputs 2, 3 and 4. With
        // limits -5 and 5, an output of 5 gives 2 * 1 + 0 = 2 and picks the constant 1; an output
        // of -5 gives 1 and picks -1.
        Node *pick = makePlainNode("case", 580, 280, 4, error, c, 1);
        nodeConnect(integral, 1, 0, atUpper, 1, 1);
        nodeConnect(integral, 1, 0, atLower, 1, 1);
        nodeConnect(u, 1, 0, atUpper, 2, 1);
        nodeConnect(l, 1, 0, atLower, 2, 1);
        nodeConnect(atUpper, 1, 0, twice, 1, 1);
        nodeConnect(twice, 1, 0, sum, 1, 1);
        nodeConnect(atLower, 1, 0, sum, 2, 1);
        nodeConnect(sum, 1, 0, pick, 1, 1);
        nodeConnect(zero, 1, 0, pick, 2, 1);
        nodeConnect(minusOne, 1, 0, pick, 3, 1);
        nodeConnect(one, 1, 0, pick, 4, 1);
        // Output 2 is fixed for the saturation code; the state output, if present, comes after it.
        nodeConnect(pick, 1, 0, c, 2, 0);
    }

    // Parsed parameters whose analysed dimensions outlive parse; analyse uses all four to find the
    // output dimensions.
    MExpression initial, upper, lower, tolerance;
};

// The mask supplies lower bound, upper bound and initial condition in that order, and the indices
// 0, 1 and 2 keep this meaning in bounds, texts, d and the expansion calls. maskValues must be
// filled before parse, which reads its texts from there.
class LimitedIntegratorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        // Analysis can run more than once, so entries from the previous run are dropped first.
        maskValues.clear();
        splitMaskValues(maskEntries(), maskValues);
        parse();
        parameterOrInputDimensions(*this,
                                   {bounds[0].analysedDimensions, bounds[1].analysedDimensions,
                                    bounds[2].analysedDimensions});
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        // Fills the values if analyse left none, since both parse and the texts below depend on
        // them.
        if (maskValues.empty()) splitMaskValues(maskEntries(), maskValues);
        parse();
        const char *error = "Limited Integrator";
        std::string texts[3];
        DimensionPair e = knownInput(*this);
        DimensionPair d[3];
        for (int i = 0; i < 3; ++i) {
            texts[i] = resolveVariables(entry(i), false);
            d[i] = knownOrScalar(bounds[i].analysedDimensions);
        }
        // The widest of the three parameters and the input decides the expansion: a 3-element
        // lower bound with a scalar input gives three compounds.
        e = DimensionPair::combine(DimensionPair::combine(DimensionPair::combine(d[0], d[1]), d[2]),
                                   e);
        ElementExpansion expand(*this, e, 200, 50, -5, 50);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            // The indices 0, 1 and 2 must agree with the addParameterSource calls after the loop.
            std::string lower = expand.parameter(0, d[0], texts[0], j);
            std::string upper = expand.parameter(1, d[1], texts[1], j);
            std::string start = expand.parameter(2, d[2], texts[2], j);
            Node *c = makeCompoundNode(error, "Limit\n1/S", expand.x(j), expand.y(j), 1, 1);
            makeParameterVariable(error, lower.c_str(), c, ":L", 230, 200, "Lower bound", vector);
            makeParameterVariable(error, upper.c_str(), c, ":U", 230, 270, "Upper bound", vector);
            makeParameterVariable(error, start.c_str(), c, ":x0", 230, 340, "Initial condition",
                                  vector);
            Node *u = makeNodeWithParams("variable", 100, 250, 1, ":U", error, c);
            Node *l = makeNodeWithParams("variable", 120, 300, 1, ":L", error, c);
            // The core starts from the variable :x0 defined above, and its connectors 2 and 3 take
            // the upper and lower bound.
            Node *core = makeNodeWithParams("limitedIntegrator", 200, 100, 3, ":x0;0;0", error, c);
            setConnectorChar(core, 2, 'u');
            setConnectorChar(core, 3, 'l');
            nodeConnect(c, 1, 1, core, 1, 1);
            nodeConnect(u, 1, 0, core, 2, 1);
            nodeConnect(l, 1, 0, core, 3, 1);
            nodeConnect(core, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 1, 1);
            expand.add(c);
        }
        // Sources are added once for the whole block, after the loop has handed over the elements
        // and before finish closes the expansion.
        expand.addParameterSource(0, texts[0], d[0], "Lower bound");
        expand.addParameterSource(1, texts[1], d[1], "Upper bound");
        expand.addParameterSource(2, texts[2], d[2], "Initial condition");
        expand.finish("Limit\n1/S", error, 1, 1);
        applyOrientation();
    }

  private:
    // The mask's values: "Mask Entries" of the oldest files, else where
    // later files keep them.
    std::string maskEntries() const {
        std::string text = getParameter("Mask Entries");
        return text.empty() ? getParameter("MaskValueString") : text;
    }
    // Maps a zero-based index to the one-based mask key, so entry(0) looks up "@1". A missing key
    // gives an empty text rather than an error.
    std::string entry(int i) const {
        auto it = maskValues.find("@" + std::to_string(i + 1));
        return it == maskValues.end() ? std::string() : it->second;
    }
    void parse() {
        MExprParser parser;
        for (int i = 0; i < 3; ++i) {
            // An expression that already has a tree is kept, so the call from generate reuses what
            // analyse parsed.
            if (bounds[i].hasTree()) continue;
            std::string text = entry(i);
            parser.parse(text, bounds[i]);
            bounds[i].text = text;
            bounds[i].checkDimensions(this);
        }
    }
    std::map<std::string, std::string> maskValues;
    // Lower bound, upper bound and initial condition, in mask order.
    MExpression bounds[3];
};

const ConverterRegistration integratorRegistration({"Integrator"},
                                                   makeConverter<IntegratorConverter>);
// The key contains a line break because it is part of the block type name.
const ConverterRegistration
    limitedIntegratorRegistration({"Limited\nIntegrator"},
                                  makeConverter<LimitedIntegratorConverter>);

} // namespace

} // namespace mdl
