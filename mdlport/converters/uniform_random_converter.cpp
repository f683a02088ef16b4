// Uniform Random Number: per element the native "noise" rescaled to
// [Minimum, Maximum] through the compound's variables ":g" (the span) and
// ":c" (the centre), held over the sample time when the block samples; the
// elements of a vector block inside an outer compound.
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

const char *const kError = "Uniform Random Number";

std::string trimmed(const std::string &s) {
    // Both positions are inclusive, hence the + 1: for " -1 " they are 1 and 2, giving two
    // characters. Text of blanks alone gives an empty string.
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// parse supplies the sizes and parameterText the texts written into the nodes. One element becomes
// the native block itself; several share an outer compound, where the noise sits outside the
// elements and enters each through input 1.
class UniformRandomNumberConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionPair sizes[] = {minimum.analysedDimensions, maximum.analysedDimensions,
                                       seed.analysedDimensions};
        // The first non-scalar size in the order Minimum, Maximum, Seed decides the output. With
        // none, the output is scalar only once all three are known to be scalar, so an unknown one
        // keeps it open.
        for (const DimensionPair &d : sizes)
            if (d.isNonScalar()) {
                setOutputDimensions(*this, d);
                return;
            }
        bool allScalar = true;
        for (const DimensionPair &d : sizes) allScalar = allScalar && d.isScalar();
        setOutputDimensions(*this, allScalar ? scalarDimensions : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        // Parsing here as well means generate does not rely on analyse having filled the sizes.
        parse();
        std::string low = parameterText(*this, "Minimum", "-1"), high = parameterText(*this, "Maximum", "1"),
                    seedText = parameterText(*this, "Seed", "0");
        // A seed of unknown size counts as scalar: one noise for every element.
        const DimensionPair &lowDims = minimum.analysedDimensions, &highDims = maximum.analysedDimensions;
        DimensionPair seedDims = knownOrScalar(seed.analysedDimensions);
        DimensionPair m = DimensionPair::combine(lowDims, DimensionPair::combine(highDims, seedDims));
        const double *value = sampleTime.evaluate(this, "SampleTime", "-1");
        std::string t = sampleTimeText(value, sampleTime.text);
        std::string source = trimmed(sampleTime.text);
        // The trimmed text decides, so " -1 " still adds no hold.
        bool sampled = source != "0" && source != "-1";

        ElementExpansion expand(*this, m, 100, 100, 0, 40);
        bool vector = expand.expanded();
        bool ownNoise = seedDims.isScalar() && !vector;
        for (int j = 1; j <= expand.count(); ++j) {
            // The numbers 0 and 1 must match those given to makeParameterSource below. With a
            // vector Minimum and a scalar Maximum, element 3 reads "::_par0_3" and "::_par1_1".
            std::string lo = expand.parameter(0, lowDims, low, j), hi = expand.parameter(1, highDims, high, j);
            int inputs = vector ? 1 : 0;
            Node *c = makeCompoundNode(kError, "Uniform\nRnd Num", expand.x(j), expand.y(j), inputs, 1);
            // Centres the noise by subtracting 0.5; the result is (noise - 0.5) * span + centre.
            // For Minimum 2 and Maximum 6 the span is 4 and the centre 4, so noise 0 gives 2 and
            // noise 1 gives 6.
            Node *s1 = makeNodeWithPortChars("summingJunction", 250, 150, 2, "+-", kError, c);
            if (ownNoise) {
                Node *noise = makePlainNode("noise", 100, 100, 0, kError, c, 1);
                nodeConnect(noise, 1, 0, s1, 1, 1);
            } else {
                nodeConnect(c, 1, 1, s1, 1, 1);
            }
            Node *lowSource = makeParameterNode(kError, lo.c_str(), c, 50, 270, "Minimum", vector);
            Node *highSource = makeParameterNode(kError, hi.c_str(), c, 50, 340, "Maximum", vector);
            // The port signs make this Maximum - Minimum, with Minimum on input 1. The next
            // junction adds the two, and the gain of 0.5 turns their sum into the centre.
            Node *s2 = makeNodeWithPortChars("summingJunction", 250, 280, 2, "-+", kError, c);
            Node *s3 = makeNodeWithPortChars("summingJunction", 250, 350, 2, "++", kError, c);
            Node *span = makeNodeWithParams("variable", 330, 310, 1, ":g", kError, c);
            Node *half = makeNodeWithParams("gain", 400, 350, 1, "0.5", kError, c);
            Node *centre = makeNodeWithParams("variable", 470, 350, 1, ":c", kError, c);
            // Reads ":c" back by name, so no wire runs from the variable to the final sum; the
            // scale gain takes ":g" the same way.
            Node *readCentre = makeNodeWithParams("const", 400, 200, 0, ":c", kError, c);
            Node *middle = makeNodeWithParams("const", 100, 210, 0, "0.5", kError, c);
            Node *scale = makeNodeWithParams("gain", 350, 160, 1, ":g", kError, c);
            Node *s4 = makeNodeWithPortChars("summingJunction", 480, 180, 2, "++", kError, c);
            nodeConnect(lowSource, 1, 0, s2, 1, 1);
            nodeConnect(lowSource, 1, 0, s3, 1, 1);
            nodeConnect(highSource, 1, 0, s2, 2, 1);
            nodeConnect(highSource, 1, 0, s3, 2, 1);
            nodeConnect(s2, 1, 0, span, 1, 1);
            nodeConnect(s3, 1, 0, half, 1, 1);
            nodeConnect(half, 1, 0, centre, 1, 1);
            nodeConnect(readCentre, 1, 0, s4, 2, 1);
            nodeConnect(middle, 1, 0, s1, 2, 1);
            nodeConnect(s1, 1, 0, scale, 1, 1);
            nodeConnect(scale, 1, 0, s4, 1, 1);
            if (sampled) {
                // The sample time counts as scalar for every element, so in a vector block they
                // all read "::_par3_1" into their own ":t".
                makeParameterVariable(kError, expand.parameter(3, scalarDimensions, t, j).c_str(), c, ":t", 50, 410,
                                      "Sample time", vector);
                Node *hold = makeSampleTimeSource(450, 100, "0;:t", kError, c, "0");
                // The hold takes over the compound's output, with the rescaled noise on its input
                // 2.
                nodeConnect(s4, 1, 0, hold, 2, 1);
                nodeConnect(hold, 1, 0, c, 1, 0);
            } else {
                nodeConnect(s4, 1, 0, c, 1, 0);
            }
            placeCompoundNode(c, expand.x(j), expand.y(j), inputs, 1);
            expand.add(c);
        }
        if (!vector) {
            expand.finish("Uniform\n RND ", kError, 0, 1);
            applyOrientation();
            return;
        }
        // Builds the outer compound by hand instead of through finish, because the noise nodes
        // need it as their parent and are wired before it is placed.
        const std::vector<Node *> &elements = expand.elements();
        Node *outer = makeCompoundNode(kError, "Uniform\n RND ", x, y, 0, 1);
        // Passes 0 inputs, as the outer compound has none; input 1 of the elements is left for the
        // noise wired below.
        connectWithAdapters(outer, elements, kError, expand.size(), 0, 1);
        makeParameterSource(outer, low.c_str(), lowDims, kError, 0, "Minimum");
        makeParameterSource(outer, high.c_str(), highDims, kError, 1, "Maximum");
        makeParameterSource(outer, seedText.c_str(), seedDims, kError, 2, "Seed");
        if (sampled) makeParameterSource(outer, t.c_str(), scalarDimensions, kError, 3, "Sample time");
        // The noise the elements rescale: one for all under a scalar seed.
        if (seedDims.isScalar()) {
            Node *noise = makePlainNode("noise", 40, 100, 0, kError, outer, 1);
            for (Node *e : elements) nodeConnect(noise, 1, 0, e, 1, 1);
        } else {
            for (size_t i = 0; i < elements.size(); ++i) {
                // Stands level with its element: the first at 40 * 1 + 60 = 100, the second at
                // 140, matching the start of 100 and step of 40 given to the expansion.
                Node *noise = makePlainNode("noise", 40, 40 * int(i + 1) + 60, 0, kError, outer, 1);
                nodeConnect(noise, 1, 0, elements[i], 1, 1);
            }
        }
        placeCompoundNode(outer, x, y, 0, 1);
        nativeBlock = outer;
        applyOrientation();
    }

  private:
    // The defaults must agree with those passed to parameterText in generate; otherwise the sizes
    // would describe other values than the texts written out.
    void parse() {
        MExprParser parser;
        parseParameter("Minimum", "-1", parser, minimum);
        parseParameter("Maximum", "1", parser, maximum);
        parseParameter("Seed", "0", parser, seed);
        parseParameter("SampleTime", "-1", parser, sampleTime);
    }
    MExpression minimum, maximum, seed, sampleTime;
};

const ConverterRegistration uniformRandomRegistration({"UniformRandomNumber"},
                                                      makeConverter<UniformRandomNumberConverter>);

} // namespace

} // namespace mdl
