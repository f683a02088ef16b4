// Discontinuities with one input, one output and per-element parameters,
// built element by element: Saturation ("limit"), Rate Limiter (a
// derivative and integrator network), Quantizer (a rounding network),
// Relay (a hysteresis latch), Backlash, Coulombic and Viscous Friction, Dead
// Zone, and Algebraic Constraint, which is only marked.
#include "mdlport/converters/converter_texts.h"

#include <vector>

namespace mdl {

namespace {

// One parameter: its Simulink name, the parse default, the text used when
// the block leaves it empty, and the label of its source and variable.
struct Parameter {
    const char *name;
    // Kept apart from textDefault because the spellings can differ: the Rate Limiter parses "1."
    // but writes "1".
    const char *parseDefault;
    const char *textDefault;
    const char *label;
};

// The fixed properties of one block type, handed over once by the constructor of each subclass.
struct Layout {
    // Goes to every node builder as the block's name; subclasses read it through error().
    const char *error;
    const char *outer;
    int startY;   // first element's y inside the outer compound (x is 200)
    int stepY;    // from one element to the next (x moves 5 left)
    bool masked;  // below version 2.01 the values are the mask's "@1", "@2", ...
    // When set, dims() passes each parameter size through knownOrScalar(), so that an unresolved
    // parameter does not hold back the output size.
    bool unknownAsScalar;
};

// Holds the whole conversion sequence: parse the parameters, find the common size, build one
// network per element and close the expansion. A subclass supplies its parameter list, its layout
// and makeElement(), and may replace combined(), count() and done().
class ElementwiseConverter : public LeafBlockConverter {
  public:
    ElementwiseConverter(std::vector<Parameter> parameters, Layout layout)
        : parameters_(std::move(parameters)), layout_(layout), values_(parameters_.size()) {}

    // The first non-scalar parameter fixes the output size outright. Only when there is none does
    // the input signal decide.
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // With no output there is nothing to size, but the parameters have been parsed by then.
        if (dimensions[P_OUT].size() < 1) return;
        bool allScalar = true;
        for (size_t k = 0; k < values_.size(); ++k) {
            DimensionPair d = dims(k);
            if (d.isNonScalar()) {
                setOutputDimensions(*this, d);
                return;
            }
            // A size that is neither scalar nor non-scalar is still open, so the parameter may yet
            // turn out to be a vector.
            if (!d.isScalar()) allScalar = false;
        }
        // Without an input port elementAt(0) below would have nothing to return.
        if (dimensions[P_IN].size() == 0) {
            setOutputDimensions(*this, unknownDimensions);
            return;
        }
        const DimensionPair &u = dimensions[P_IN].elementAt(0);
        // Scalar parameters pass the input size on. With an open parameter a non-scalar input is
        // still taken, but a scalar input gives unknown, because the parameter could widen the
        // output later.
        setOutputDimensions(*this, allScalar || u.isNonScalar() ? u : unknownDimensions);
    }

    // Parsing comes first because both the texts and dims() depend on it. The parameter sources
    // are added after the elements and before finish(), and done() runs once the block is
    // complete.
    void generate() override {
        count();
        parse();
        std::vector<std::string> texts;
        for (size_t k = 0; k < parameters_.size(); ++k) {
            const Parameter &p = parameters_[k];
            // Mask values are numbered from 1, hence k + 1. Unmasked parameters are read by name
            // and have their variables resolved here.
            std::string text = layout_.masked ? parameterText(*this, maskValues_, int(k) + 1, p.name, p.textDefault)
                                              : resolveVariables(settingText(*this, p.name, p.textDefault), false);
            texts.push_back(text);
        }
        DimensionPair a = combined(knownInput(*this));
        // A size that cannot be expanded is handled as a scalar, which leaves a single element
        // network.
        if (!elementWise(a)) a = scalarDimensions;
        // For a Relay, with startY 100 and stepY 40, the elements go to (200, 100), (195, 140),
        // (190, 180) and so on.
        ElementExpansion expand(*this, a, 200, layout_.startY, -5, layout_.stepY);
        for (int j = 1; j <= expand.count(); ++j) {
            std::vector<std::string> element;
            // Element numbers start at 1, parameter numbers at 0. The parameter number must equal
            // the one given to addParameterSource() below, since it ties an element's text to its
            // source.
            for (size_t k = 0; k < texts.size(); ++k) element.push_back(expand.parameter(int(k), dims(k), texts[k], j));
            // The last argument tells the element whether it is part of an expanded vector; the
            // subclasses hand it on to their parameter nodes.
            expand.add(makeElement(element, expand.x(j), expand.y(j), expand.expanded()));
        }
        for (size_t k = 0; k < texts.size(); ++k)
            expand.addParameterSource(int(k), texts[k], dims(k), parameters_[k].label);
        expand.finish(layout_.outer, layout_.error, 1, 1);
        done();
        applyOrientation();
    }

  protected:
    // The element's network from its parameter texts; a compound is placed.
    virtual Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool vector) = 0;
    // Replaced by blocks that must not be counted as converted.
    virtual void count() { FilterStatusAccess().countConverted(); }
    // Hook for work after finish(), such as a log entry for the whole block.
    virtual void done() {}
    // The element-wise size of the parameters and the signal.
    virtual DimensionPair combined(const DimensionPair &s) {
        DimensionPair a = s;
        // Counts down with the test before the decrement, because k is unsigned and a test for k
        // >= 0 would never fail. Two parameters give combine(dims(0), combine(dims(1), s)).
        for (size_t k = values_.size(); k-- > 0;) a = DimensionPair::combine(dims(k), a);
        return a;
    }
    // Both passes read parameter sizes through here, so unknownAsScalar acts the same way in
    // analyse() and generate(). The index follows the order of the constructor's list.
    DimensionPair dims(size_t k) const {
        const DimensionPair &d = values_[k].analysedDimensions;
        return layout_.unknownAsScalar ? knownOrScalar(d) : d;
    }
    const char *error() const { return layout_.error; }

  private:
    // Fills values_ in either mode. Unmasked parameters are parsed one by one with a shared
    // parser, masked ones together through parseParameters().
    void parse() {
        if (layout_.masked) {
            std::vector<ParameterSpec> specs;
            for (size_t k = 0; k < parameters_.size(); ++k)
                specs.push_back({parameters_[k].name, parameters_[k].parseDefault, &values_[k]});
            // The list is written out for each count, so a masked layout must have one or two
            // parameters: Algebraic Constraint has one, Coulombic Friction two. A third would need
            // its own case, as the default passes on the first two only.
            switch (specs.size()) {
            case 1: parseParameters(*this, maskValues_, {specs[0]}); break;
            default: parseParameters(*this, maskValues_, {specs[0], specs[1]}); break;
            }
            return;
        }
        MExprParser parser;
        for (size_t k = 0; k < parameters_.size(); ++k)
            parseParameter(parameters_[k].name, parameters_[k].parseDefault, parser, values_[k]);
    }

    // Must stay declared before values_: members are initialised in declaration order, and the
    // constructor sizes values_ from this vector.
    std::vector<Parameter> parameters_;
    Layout layout_;
    // Runs parallel to parameters_ and keeps its length after construction, so the pointers put
    // into the specs in parse() stay valid.
    std::vector<MExpression> values_;
    // Handed to parseParameters() and later to parameterText(), so parse() has to run before
    // generate() reads the texts.
    std::map<std::string, std::string> maskValues_;
};

// The native limit node does all the work, so an element is a single node without a compound
// around it.
class SaturationConverter : public ElementwiseConverter {
  public:
    SaturationConverter()
        : ElementwiseConverter({{"UpperLimit", "0.5", "0.5", "Upper limit"}, {"LowerLimit", "-0.5", "-0.5", "Lower limit"}},
                               {"Saturation", "Saturation", 100, 40, false, false}) {}

  protected:
    Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool) override {
        // The native node wants the lower bound first, whereas parameter 0 is the upper limit. The
        // defaults become "-0.5;0.5".
        std::string text = p[1] + ";" + p[0];
        return makeNodeWithParams("limit", ex, ey, 1, text.c_str(), error(), nullptr);
    }
    DimensionPair combined(const DimensionPair &s) override {
        return DimensionPair::combine(DimensionPair::combine(dims(0), dims(1)), s);
    }
};

class RateLimiterConverter : public ElementwiseConverter {
  public:
    RateLimiterConverter()
        : ElementwiseConverter({{"RisingSlewLimit", "1.", "1", "Rising slew rate"},
                                {"FallingSlewLimit", "-1.", "-1", "Falling slew rate"}},
                               {"Rate Limiter", "Rate\nLimit", 100, 40, false, false}) {}

  protected:
    // Differentiates the input, clips the slope and integrates it again. The slope comes from a
    // loop: follow tracks the input, and its distance from the input divided by the time step is
    // the rate.
    Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool vector) override {
        const char *e = error();
        Node *c = makeCompoundNode(e, "Rate\nLimit", ex, ey, 1, 1);
        // The limits are published as :U and :L and picked up by name in the limit node, so no
        // wires lead from these variables.
        makeParameterVariable(e, p[0].c_str(), c, ":U", 30, 270, "Rising slew rate", vector);
        makeParameterVariable(e, p[1].c_str(), c, ":L", 30, 330, "Falling slew rate", vector);
        Node *step = makeNodeWithParams("variable", 120, 220, 1, "$timeStep", e, c);
        // The signs belong to the ports in order: port 1 subtracts the tracked value, port 2 adds
        // the input.
        Node *sum = makeNodeWithPortChars("summingJunction", 100, 150, 2, "-+", e, c);
        Node *rate = makeNodeWithPortChars("/", 220, 160, 2, "lr", e, c);
        Node *limit = makeNodeWithParams("limit", 300, 160, 1, ":L;:U", e, c);
        Node *follow = makeNodeWithParams("integrator", 160, 50, 1, "0;1;0", e, c);
        Node *out = makeNodeWithParams("integrator", 400, 160, 1, "0;1;0", e, c);
        nodeConnect(sum, 1, 0, rate, 1, 1);
        nodeConnect(step, 1, 0, rate, 2, 1);
        nodeConnect(rate, 1, 0, limit, 1, 1);
        // The tracking loop takes the rate before it is clipped. With a step of 0.1 and a jump
        // from 0 to 1 the rate is 10, and one Euler step of 0.1 brings follow to 1.
        nodeConnect(rate, 1, 0, follow, 1, 1);
        nodeConnect(follow, 1, 0, sum, 1, 1);
        nodeConnect(c, 1, 1, sum, 2, 1);
        nodeConnect(limit, 1, 0, out, 1, 1);
        nodeConnect(out, 1, 0, c, 1, 0);
        placeCompoundNode(c, ex, ey, 1, 1);
        return c;
    }
    DimensionPair combined(const DimensionPair &s) override {
        return DimensionPair::combine(DimensionPair::combine(scalarDimensions, DimensionPair::combine(dims(0), dims(1))),
                                      s);
    }
};

// Rounds the size of the signal and puts the sign back at the end, which keeps the rounding
// symmetrical about zero.
class QuantizerConverter : public ElementwiseConverter {
  public:
    QuantizerConverter()
        : ElementwiseConverter({{"QuantizationInterval", "0.5", "0.5", "Quantization interval"}},
                               {"Quantizer", "QTZR", 50, 50, false, false}) {}

  protected:
    // sign(u) int(|u / q| + 0.5) q: halves go away from zero.
    Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool vector) override {
        const char *e = error();
        Node *c = makeCompoundNode(e, "Qtzr", ex, ey, 1, 1);
        // The interval is needed twice, as divisor and as final factor, and one node feeds both.
        Node *q = makeParameterNode(e, p[0].c_str(), c, 50, 350, "Quantization interval", vector);
        Node *divide = makeNodeWithPortChars("/", 150, 250, 2, "lr", e, c);
        Node *sign = makePlainNode("sign", 230, 200, 1, e, c, 1);
        // For u = -0.8 and q = 0.5 the quotient is -1.6; abs gives 1.6, adding 0.5 gives 2.1, int
        // gives 2, and -1 * 2 * 0.5 is -1.
        Node *abs = makePlainNode("abs", 230, 260, 1, e, c, 1);
        Node *half = makeNodeWithParams("const", 230, 320, 0, "0.5", e, c);
        Node *sum = makeNodeWithPortChars("summingJunction", 310, 250, 2, "++", e, c);
        Node *whole = makePlainNode("int", 390, 260, 1, e, c, 1);
        // The three factors are the sign, the whole number of intervals and the interval.
        Node *times = makePlainNode("*", 490, 250, 3, e, c, 1);
        nodeConnect(c, 1, 1, sign, 1, 1);
        nodeConnect(c, 1, 1, divide, 1, 1);
        nodeConnect(q, 1, 0, divide, 2, 1);
        nodeConnect(q, 1, 0, times, 3, 1);
        nodeConnect(divide, 1, 0, abs, 1, 1);
        nodeConnect(abs, 1, 0, sum, 1, 1);
        nodeConnect(half, 1, 0, sum, 2, 1);
        nodeConnect(sum, 1, 0, whole, 1, 1);
        nodeConnect(whole, 1, 0, times, 2, 1);
        nodeConnect(sign, 1, 0, times, 1, 1);
        nodeConnect(times, 1, 0, c, 1, 0);
        placeCompoundNode(c, ex, ey, 1, 1);
        return c;
    }
    DimensionPair combined(const DimensionPair &s) override { return DimensionPair::combine(s, dims(0)); }
};

// Turns the two switch points into a centre and a band width, which is the form the native relay
// takes, and latches the last switching so that the output keeps its state inside the band.
class RelayConverter : public ElementwiseConverter {
  public:
    RelayConverter()
        : ElementwiseConverter({{"OnSwitchValue", "1", "1", "Switch on point"},
                                {"OffSwitchValue", "1", "1", "Switch off point"},
                                {"OnOutputValue", "1", "1", "Output when on"},
                                {"OffOutputValue", "0", "0", "Output when off"}},
                               {"Relay", "Relay", 100, 40, false, false}) {}

  protected:
    // The top part of the network reads :h, :d, :outon and :outoff by name; the lower part
    // computes the first two from the switch points. With on = 3 and off = 1 the centre is 2 and
    // the width 2, so the band runs from 1 to 3.
    Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool vector) override {
        const char *e = error();
        Node *c = makeCompoundNode(e, "Relay", ex, ey, 1, 1);
        Node *on = makeParameterVariable(e, p[0].c_str(), c, ":swpon", 30, 270, "Switch on point", vector);
        Node *off = makeParameterVariable(e, p[1].c_str(), c, ":swpoff", 30, 330, "Switch off point", vector);
        makeParameterVariable(e, p[2].c_str(), c, ":outon", 30, 390, "Output when on", vector);
        makeParameterVariable(e, p[3].c_str(), c, ":outoff", 330, 390, "Output when off", vector);
        Node *s1 = makeNodeWithPortChars("summingJunction", 300, 270, 2, "++", e, c);
        // The signs give on minus off, so the width is positive when the switch-on point is the
        // higher one.
        Node *s2 = makeNodeWithPortChars("summingJunction", 320, 330, 2, "+-", e, c);
        Node *gain = makeNodeWithParams("gain", 400, 270, 1, "0.5", e, c);
        Node *centre = makeNodeWithParams("variable", 500, 270, 1, ":h", e, c);
        Node *width = makeNodeWithParams("variable", 400, 330, 1, ":d", e, c);
        // A second node with the name :h reads what the centre node stores; the link is the name,
        // not a wire.
        Node *centreRead = makeNodeWithParams("variable", 30, 30, 1, ":h", e, c);
        Node *offRead = makeNodeWithParams("variable", 240, 170, 1, ":outoff", e, c);
        Node *onRead = makeNodeWithParams("variable", 260, 200, 1, ":outon", e, c);
        Node *sa = makeNodeWithPortChars("summingJunction", 80, 80, 2, "-+", e, c);
        Node *sb = makeNodeWithPortChars("summingJunction", 320, 100, 2, "++", e, c);
        Node *one = makeNodeWithParams("const", 240, 140, 0, "1", e, c);
        Node *relay = makeNodeWithParams("relay", 160, 80, 1, ":d", e, c);
        Node *select = makePlainNode("case", 420, 100, 4, e, c, 1);
        // Starts at 0, which selects the off output until the relay first switches on.
        Node *hold = makeNodeWithParams("sampleHold", 240, 80, 2, "0", e, c);
        setConnectorChar(hold, 1, 'b');
        setConnectorChar(hold, 2, 'x');
        nodeConnect(on, 1, 0, s1, 1, 1);
        nodeConnect(on, 1, 0, s2, 1, 1);
        nodeConnect(off, 1, 0, s1, 2, 1);
        nodeConnect(off, 1, 0, s2, 2, 1);
        nodeConnect(s1, 1, 0, gain, 1, 1);
        nodeConnect(gain, 1, 0, centre, 1, 1);
        nodeConnect(s2, 1, 0, width, 1, 1);
        nodeConnect(centreRead, 1, 0, sa, 1, 1);
        nodeConnect(c, 1, 1, sa, 2, 1);
        nodeConnect(sa, 1, 0, relay, 1, 1);
        nodeConnect(relay, 1, 0, hold, 1, 1);
        // The relay output is both trigger and value of the hold, so a zero inside the band
        // triggers nothing and the last switching stays stored.
        nodeConnect(relay, 1, 0, hold, 2, 1);
        nodeConnect(hold, 1, 0, sb, 1, 1);
        // Adding 1 moves the held -1, 0 or 1 to 0, 1 or 2, the range the case node selects by.
        nodeConnect(one, 1, 0, sb, 2, 1);
        nodeConnect(sb, 1, 0, select, 1, 1);
        nodeConnect(offRead, 1, 0, select, 2, 1);
        // The off output is wired to two cases, 0 for switched off and 1 for not switched yet.
        // Only case 2, on port 4, gives the on output.
        nodeConnect(offRead, 1, 0, select, 3, 1);
        nodeConnect(onRead, 1, 0, select, 4, 1);
        nodeConnect(select, 1, 0, c, 1, 0);
        placeCompoundNode(c, ex, ey, 1, 1);
        return c;
    }
    // The outputs count here as much as the switch points: a vector of on values alone is enough
    // to expand the block.
    DimensionPair combined(const DimensionPair &s) override {
        DimensionPair p = DimensionPair::combine(
            dims(0), DimensionPair::combine(dims(1), DimensionPair::combine(dims(2), dims(3))));
        return DimensionPair::combine(p, s);
    }
};

class BacklashConverter : public ElementwiseConverter {
  public:
    BacklashConverter()
        : ElementwiseConverter({{"BacklashWidth", "1", "1", "Deadband width"}, {"InitialOutput", "0", "0", "Initial output"}},
                               {"Backlash", "Backlash", 100, 40, false, false}) {}

  protected:
    // A feedback loop: the output moves only by the part of its distance from the input that
    // leaves the dead band. With width 1 and output 0, an input of 0.4 changes nothing, while an
    // input of 2 leaves 1.5.
    Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool vector) override {
        const char *e = error();
        Node *c = makeCompoundNode(e, "Backlash", ex, ey, 1, 1);
        makeParameterVariable(e, p[0].c_str(), c, ":db", 30, 270, "Deadband width", vector);
        makeParameterVariable(e, p[1].c_str(), c, ":io", 30, 330, "Initial output", vector);
        Node *step = makeNodeWithParams("variable", 180, 200, 1, "$timeStep", e, c);
        Node *sum = makeNodeWithPortChars("summingJunction", 100, 150, 2, "+-", e, c);
        // Dividing by the time step cancels the integration over one step, so the output moves by
        // the full excess and not by a fraction of it.
        Node *rate = makeNodeWithPortChars("/", 280, 160, 2, "lr", e, c);
        Node *band = makeNodeWithParams("deadband", 180, 160, 1, ":db", e, c);
        // The first field is the starting state, which is how the initial output enters the loop.
        Node *out = makeNodeWithParams("integrator", 360, 170, 1, ":io;1;0", e, c);
        nodeConnect(sum, 1, 0, band, 1, 1);
        nodeConnect(band, 1, 0, rate, 1, 1);
        nodeConnect(step, 1, 0, rate, 2, 1);
        nodeConnect(rate, 1, 0, out, 1, 1);
        nodeConnect(out, 1, 0, sum, 2, 1);
        nodeConnect(c, 1, 1, sum, 1, 1);
        nodeConnect(out, 1, 0, c, 1, 0);
        placeCompoundNode(c, ex, ey, 1, 1);
        return c;
    }
};

class CoulombicFrictionConverter : public ElementwiseConverter {
  public:
    // The default offset has four elements, so a block left at its defaults is expanded into four
    // networks.
    CoulombicFrictionConverter()
        : ElementwiseConverter({{"offset", "[1 3 2 0]", "[1 3 2 0]", "Offset"}, {"gain", "1", "1", "Gain"}},
                               {"Coulomb & Viscous Friction", "C & V\nFriction", 50, 50, true, true}) {}

  protected:
    // sign(u) offset + u gain.
    Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool vector) override {
        const char *e = error();
        Node *c = makeCompoundNode(e, "C & V\nFriction", ex, ey, 1, 1);
        Node *offset = makeParameterNode(e, p[0].c_str(), c, 150, 150, "Offset", vector);
        Node *gain = makeParameterNode(e, p[1].c_str(), c, 150, 300, "Gain", vector);
        Node *sign = makePlainNode("sign", 100, 100, 1, e, c, 1);
        // This product is sign times offset and the next one input times gain. For u = -2, offset
        // 3 and gain 1 they are -3 and -2, and the output is -5.
        Node *m1 = makePlainNode("*", 350, 100, 2, e, c, 1);
        Node *m2 = makePlainNode("*", 350, 250, 2, e, c, 1);
        Node *sum = makeNodeWithPortChars("summingJunction", 430, 170, 2, "++", e, c);
        nodeConnect(c, 1, 1, sign, 1, 1);
        nodeConnect(c, 1, 1, m2, 1, 1);
        nodeConnect(sum, 1, 0, c, 1, 0);
        nodeConnect(sign, 1, 0, m1, 1, 1);
        nodeConnect(offset, 1, 0, m1, 2, 1);
        nodeConnect(gain, 1, 0, m2, 2, 1);
        nodeConnect(m1, 1, 0, sum, 1, 1);
        nodeConnect(m2, 1, 0, sum, 2, 1);
        placeCompoundNode(c, ex, ey, 1, 1);
        return c;
    }
};

class DeadZoneConverter : public ElementwiseConverter {
  public:
    // The lower value comes first: parameter 0 is the start of the zone.
    DeadZoneConverter()
        : ElementwiseConverter({{"LowerValue", "-0.5", "-0.5", "Start of dead zone"},
                                {"UpperValue", "0.5", "0.5", "End of dead zone"}},
                               {"Dead Zone", "Dead\nZone", 100, 40, false, false}) {}

  protected:
    // The native dead band is centred on zero and knows only a width, so the input is first
    // shifted by the middle of the zone. A zone from 1 to 4 has centre 2.5 and width 3; an input
    // of 5 becomes 2.5, and 1 is left beyond the band, which is 5 - 4.
    Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool vector) override {
        const char *e = error();
        Node *c = makeCompoundNode(e, "Dead\nZone", ex, ey, 1, 1);
        Node *start = makeParameterVariable(e, p[0].c_str(), c, ":s", 30, 270, "Start of dead zone", vector);
        Node *end = makeParameterVariable(e, p[1].c_str(), c, ":e", 30, 330, "End of dead zone", vector);
        Node *s1 = makeNodeWithPortChars("summingJunction", 300, 270, 2, "++", e, c);
        // The end is on port 2, so the signs must be "-+" to give end minus start and with it a
        // positive width.
        Node *s2 = makeNodeWithPortChars("summingJunction", 320, 330, 2, "-+", e, c);
        Node *half = makeNodeWithParams("gain", 400, 270, 1, "0.5", e, c);
        Node *centre = makeNodeWithParams("variable", 500, 270, 1, ":h", e, c);
        Node *width = makeNodeWithParams("variable", 400, 330, 1, ":d", e, c);
        nodeConnect(start, 1, 0, s1, 1, 1);
        nodeConnect(end, 1, 0, s1, 2, 1);
        nodeConnect(start, 1, 0, s2, 1, 1);
        nodeConnect(end, 1, 0, s2, 2, 1);
        nodeConnect(s1, 1, 0, half, 1, 1);
        nodeConnect(half, 1, 0, centre, 1, 1);
        nodeConnect(s2, 1, 0, width, 1, 1);
        // Reads the centre stored under the same name by the variable above; the two nodes are not
        // wired together.
        Node *centreRead = makeNodeWithParams("variable", 30, 30, 1, ":h", e, c);
        Node *s3 = makeNodeWithPortChars("summingJunction", 80, 80, 2, "-+", e, c);
        Node *band = makeNodeWithParams("deadband", 160, 80, 1, ":d", e, c);
        nodeConnect(centreRead, 1, 0, s3, 1, 1);
        nodeConnect(s3, 1, 0, band, 1, 1);
        // The input enters with a plus sign and the centre with a minus, so the band sees the
        // input relative to the middle of the zone.
        nodeConnect(c, 1, 1, s3, 2, 1);
        nodeConnect(band, 1, 0, c, 1, 0);
        placeCompoundNode(c, ex, ey, 1, 1);
        return c;
    }
};

class AlgebraicConstraintConverter : public ElementwiseConverter {
  public:
    AlgebraicConstraintConverter()
        : ElementwiseConverter({{"z0", "0", "0", "Initial guess"}},
                               {"Algebraic Constraint", "algebraic\nconstraint", 50, 50, true, true}) {}

  protected:
    // Builds a compound with the block's ports that holds only the initial guess; no signal is
    // wired through it.
    Node *makeElement(const std::vector<std::string> &p, int ex, int ey, bool vector) override {
        const char *e = error();
        Node *c = makeCompoundNode(e, "algebraic\nconstraint", ex, ey, 1, 1);
        makeParameterVariable(e, p[0].c_str(), c, ":ig", 100, 300, "Initial guess", vector);
        placeCompoundNode(c, ex, ey, 1, 1);
        return c;
    }
    // Keeps the block out of the count of converted ones, since it is only marked.
    void count() override { FilterStatusAccess().countPlaceholder(); }
    // Called once for the block and not per element, so an expanded vector still gives one log
    // entry, at the block's own position.
    void done() override {
        ConversionLog().writeFormat(" - Algebraic Constraint at (%d, %d) is not implemented\r\n", x, y);
    }
};

const ConverterRegistration saturationRegistration({"Saturation", "Saturate"}, makeConverter<SaturationConverter>);
const ConverterRegistration rateLimiterRegistration({"Rate Limiter", "RateLimiter"},
                                                    makeConverter<RateLimiterConverter>);
const ConverterRegistration quantizerRegistration({"Quantizer"}, makeConverter<QuantizerConverter>);
const ConverterRegistration relayRegistration({"Relay"}, makeConverter<RelayConverter>);
const ConverterRegistration backlashRegistration({"Backlash"}, makeConverter<BacklashConverter>);
// The line break is part of the type name as the model spells it and must not be replaced by a
// space.
const ConverterRegistration coulombRegistration({"Coulombic\nFriction", "Coulombic and Viscous Friction"},
                                                makeConverter<CoulombicFrictionConverter>);
const ConverterRegistration deadZoneRegistration({"Dead Zone", "DeadZone"}, makeConverter<DeadZoneConverter>);
const ConverterRegistration algebraicRegistration({"Algebraic Constraint"},
                                                  makeConverter<AlgebraicConstraintConverter>);

} // namespace

} // namespace mdl
