// Complex to Magnitude-Angle and Complex to Real-Imag: one native block
// splitting a complex scalar; complex vectors, which the native side does
// not carry, get a labelled pass-through.
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// Splits a complex signal into its two parts, with one converter serving both block kinds. The
// kinds differ only in the texts of a ComplexSplit, which two small subclasses hand to the shared
// base so that each can be made without arguments. analyse() passes the input size on to the
// outputs, and generate() then chooses between the native splitting block for scalars and a
// labelled pass-through for vectors.
struct ComplexSplit {
    const char *error, *compound, *native, *both5, *bothOld, *first, *second, *vectorLabel;
};

class ComplexSplitConverter : public LeafBlockConverter {
  public:
    explicit ComplexSplitConverter(const ComplexSplit &kind) : kind_(kind) {}

    void analyse(int, int) override {
        ++analysisCount;
        DimensionPair d = dimensions[P_IN].size() > 0 ? dimensions[P_IN].elementAt(0) : unknownDimensions;
        // Both parts of a complex value have the shape of the value itself; without an input the
        // outputs are set to unknown.
        for (int i = 0; i < dimensions[P_OUT].size(); ++i) dimensions[P_OUT].elementAt(i) = d;
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        std::string output = getParameter("Output");
        // Models before version 500 spell the default differently. Either spelling selects both
        // parts below, because it equals neither kind_.first nor kind_.second.
        if (output.empty()) output = SystemContainer::instance().modelVersion >= 500 ? kind_.both5 : kind_.bothOld;
        DimensionPair d = knownInput(*this);
        // The real pin counts can be 0, so the wiring below checks p and q before it touches a
        // pin.
        int p = nativeInputCount(*this), q = nativeOutputCount(*this);
        Node *c = makeCompoundNode(kind_.error, kind_.compound, x, y, p, q);
        if (d.isNonScalar()) {
            makeLabelNode(100, 50,
                          textf("This compound block was generated instead of original %s block.", kind_.error).c_str(),
                          kind_.error, c);
            makeLabelNode(100, 100, kind_.vectorLabel, kind_.error, c);
            ConversionLog().writeFormat(
                " - %s at (%d, %d) was not implemented. Empty compound block was created instead\r\n", kind_.error, x,
                y);
            Node *w = makePlainNode("wirePositioner", 200, 200, 1, kind_.error, c, 1);
            if (p > 0) nodeConnect(c, 1, 1, w, 1, 1);
            // Every output carries the unsplit input, whatever the Output setting says; the label
            // and the log line tell the user.
            for (int k = 1; k <= q; ++k) nodeConnect(w, 1, 0, c, k, 0);
        } else {
            Node *split = makePlainNode(kind_.native, 200, 200, 1, kind_.error, c, 2);
            if (p > 0) nodeConnect(c, 1, 1, split, 1, 1);
            if (q > 0) {
                if (output == kind_.first) {
                    nodeConnect(split, 1, 0, c, 1, 0);
                } else if (output == kind_.second) {
                    // A lone second part, such as the angle, leaves the split at pin 2 but the
                    // compound at its first output.
                    nodeConnect(split, 2, 0, c, 1, 0);
                } else {
                    nodeConnect(split, 1, 0, c, 1, 0);
                    // With only one output drawn, the second part is left unconnected.
                    if (q > 1) nodeConnect(split, 2, 0, c, 2, 0);
                }
            }
        }
        placeCompoundNode(c, x, y, p, q);
        nativeBlock = c;
        applyOrientation();
    }

  private:
    // A copy of the struct, whose pointers refer to string literals and so stay valid for the
    // whole run.
    ComplexSplit kind_;
};

// The texts are matched to the fields by position, so a change of order in ComplexSplit must be
// repeated in both tables.
const ComplexSplit kMagnitudeAngle{"Complex to Magnitude-Angle",
                                   "c->m/a",
                                   "magPhase",
                                   "Magnitude and angle",
                                   "MagnitudeAndAngle",
                                   "Magnitude",
                                   "Angle",
                                   "Vector Complex signals are not supported in the current Tarnis version."};
const ComplexSplit kRealImag{"Complex to Real-Imag", "c->r/i", "complexToReIm", "Real and imag", "RealAndImag",
                             "Real", "Imag", "Complex signals are not supported in the current Tarnis version."};

class ComplexToMagnitudeAngleConverter : public ComplexSplitConverter {
  public:
    ComplexToMagnitudeAngleConverter() : ComplexSplitConverter(kMagnitudeAngle) {}
};
class ComplexToRealImagConverter : public ComplexSplitConverter {
  public:
    ComplexToRealImagConverter() : ComplexSplitConverter(kRealImag) {}
};

const ConverterRegistration complexToMagnitudeAngle({"ComplexToMagnitudeAngle"}, makeConverter<ComplexToMagnitudeAngleConverter>);
const ConverterRegistration complexToRealImag({"ComplexToRealImag"}, makeConverter<ComplexToRealImagConverter>);

} // namespace

} // namespace mdl
