// Blocks that map onto one native block type, repeated per signal element
// where the native block is scalar: Abs, Clock, Constant, Derivative,
// Digital Clock and Data Type Conversion.
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// Works in two passes, as the other converters here do: analyse() settles the output size and
// generate() builds the native node, with applyOrientation() as its last step.
class AbsConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        passThroughDimensions(*this);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        // The native block works element-wise: one for any size.
        nativeBlock = makePlainNode("abs", x, y, 1, "Abs", nullptr, 1);
        applyOrientation();
    }
};

class ClockConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        scalarOutputDimensions(*this);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        // DigitalClockConverter builds its time signal from the same ramp text, so a change to how
        // time is produced belongs in both places.
        nativeBlock = makeNodeWithParams("ramp", x, y, 0, "0;1", "Clock", nullptr);
        applyOrientation();
    }
};

// The parsed expression supplies the output size, while the text of the node is read separately
// through parameterText().
class ConstantConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // A source has no input to copy a size from, so the expression decides: a Value of [1 2 3]
        // makes the output non-scalar.
        setOutputDimensions(*this, value.analysedDimensions);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        std::string text = parameterText(*this, "Value", "1");
        nativeBlock = makeNodeWithParams("const", x, y, 0, text.c_str(), "Constant", nullptr);
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        // The default has to match the one given to parameterText() in generate(), or an empty
        // Value would be sized from one expression and written from another.
        parseParameter("Value", "1", parser, value);
    }
    MExpression value;
};

class DerivativeConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        passThroughDimensions(*this);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Derivative";
        // Inside the outer compound the first node sits at (200, 100) and each further one 5 left
        // and 40 down, so the third is at (190, 180).
        ElementExpansion expand(*this, knownInput(*this), 200, 100, -5, 40);
        for (int j = 1; j <= expand.count(); ++j)
            expand.add(makeNodeWithParams("derivative", expand.x(j), expand.y(j), 1, "0;0;0", error,
                                          nullptr));
        expand.finish("d/dt", error, 1, 1);
        applyOrientation();
    }
};

class DigitalClockConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        scalarOutputDimensions(*this);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Digital Clock";
        std::string period = parameterText(*this, "SampleTime", "1");
        Node *compound = makeCompoundNode(error, "Digital Clock", x, y, 0, 1);
        Node *ramp = makeNodeWithParams("ramp", 80, 140, 0, "0;1", error, compound);
        // The step is given by the variable name :t, not by a number. The variable made on the
        // next line defines it, so both must keep the same name.
        Node *quantize = makeNodeWithParams("quantize", 150, 140, 1, ":t", error, compound);
        makeParameterVariable(error, period.c_str(), compound, ":t", 380, 60, "Sample time", false);
        nodeConnect(ramp, 1, 0, quantize, 1, 1);
        // The flag after each port number tells an output (0) from an input (1). Seen from inside,
        // a compound's own output is a destination, hence 0 at both ends here.
        nodeConnect(quantize, 1, 0, compound, 1, 0);
        placeCompoundNode(compound, x, y, 0, 1);
        nativeBlock = compound;
        applyOrientation();
    }
};

struct TypeName {
    const char *simulink;
    const char *native;
};
// A type that is not listed, "double" included, keeps the "double" that generate() starts with.
constexpr TypeName nativeTypes[] = {
    {"single", "float"},        {"boolean", "int"},          {"int8", "char"},
    {"uint8", "unsigned char"}, {"int16", "short"},          {"uint16", "unsigned short"},
    {"int32", "int"},           {"uint32", "unsigned long"},
};

class DataTypeConversionConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        passThroughDimensions(*this);
    }
    void generate() override {
        // Counted as partial because every convert node also leaves a log entry about its input
        // signal.
        FilterStatusAccess().countPartial();
        std::string type = settingText(*this, "DataType", "double");
        const char *native = "double";
        for (const TypeName &t : nativeTypes)
            if (type == t.simulink) native = t.native;
        DimensionPair d = knownInput(*this);
        ConversionLog log;
        const char *error = "Data Type Conversion";
        // Without an element-wise size one convert node takes the block's place. Otherwise the
        // signal is split, converted element by element and joined again.
        if (!elementWise(d)) {
            nativeBlock = makeNodeWithParams("convert", x, y, 1, native, error, nullptr);
            log.writeFormat(" - 'convert' at (%d, %d) \r\n", x, y);
            log.writeFormat("   Input signal must be converted to %s;\r\n", native);
        } else {
            int n = d.elementCount();
            Node *compound = makeCompoundNode(error, "convert", x, y, 1, 1);
            // The join needs n inputs and the shape text, so that the scalars become a signal of
            // the original shape.
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, shapeText(d).c_str(), error,
                                            compound);
            nodeConnect(join, 1, 0, compound, 1, 0);
            Node *split = makePlainNode("vecToScalar", 100, 200, 1, error, compound, n);
            // The compound's own input acts as a source inside it, which is why this end carries
            // flag 1.
            nodeConnect(compound, 1, 1, split, 1, 1);
            for (int k = 1; k <= n; ++k) {
                // Element 1 is at (295, 50) and element 3 at (285, 150).
                int ex = 295 - 5 * (k - 1), ey = 50 + 50 * (k - 1);
                Node *convert = makeNodeWithParams("convert", ex, ey, 1, native, error, compound);
                nodeConnect(split, k, 0, convert, 1, 1);
                // Element k leaves the split on port k and enters the join on port k, which keeps
                // the element order.
                nodeConnect(convert, 1, 0, join, k, 1);
                // The position logged is the one inside the compound, with one entry per element.
                log.writeFormat(" - 'convert' at (%d, %d) while generating %s\r\n", ex, ey, error);
                log.writeFormat("   Input signal must be converted to %s;\r\n", native);
            }
            placeCompoundNode(compound, x, y, 1, 1);
            nativeBlock = compound;
        }
        applyOrientation();
    }
};

const ConverterRegistration absRegistration({"Abs"}, makeConverter<AbsConverter>);
const ConverterRegistration clockRegistration({"Clock"}, makeConverter<ClockConverter>);
const ConverterRegistration constantRegistration({"Constant"}, makeConverter<ConstantConverter>);
const ConverterRegistration derivativeRegistration({"Derivative"},
                                                   makeConverter<DerivativeConverter>);
// Both spellings of the block type lead to the same converter.
const ConverterRegistration digitalClockRegistration({"Digital Clock", "DigitalClock"},
                                                     makeConverter<DigitalClockConverter>);
const ConverterRegistration
    dataTypeConversionRegistration({"DataTypeConversion"},
                                   makeConverter<DataTypeConversionConverter>);

} // namespace

} // namespace mdl
