// Sources of recorded data: From File becomes a placeholder around a native
// "import" with instructions; From Workspace writes its matrix [t u1 u2 ...]
// as one table per element into the side-file folder and plays each back
// through a native "map" driven by the time.
#include "mdlport/converters/converter_texts.h"

#include <cstdio>

namespace mdl {

namespace {

// Leading and trailing blanks and tabs are cut. Both searches fail together on a string of nothing
// else, so testing b alone is enough to return an empty string.
std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int modelVersion() {
    return SystemContainer::instance().modelVersion;
}

// The recorded file is not opened here, so analyse reports an unknown output size and generate
// counts the block as a partial conversion, to be completed by hand from the labels.
class FromFileConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        setOutputDimensions(*this, unknownDimensions);
    }
    void generate() override {
        FilterStatusAccess().countPartial();
        std::string file = getParameter("FileName");
        if (file.empty()) file = "untitled.mat";
        const char *error = "From File";
        Node *compound = makeCompoundNode(error, "From File", x, y, 0, 1);
        Node *import = makePlainNode("import", 100, 200, 0, error, compound, 1);
        makeLabelNode(100, 250, file.c_str(), error, compound);
        makeLabelNode(100, 300, "Use this name of file to set up the 'import' block", error, compound);
        makeLabelNode(100, 330,
                      "Select the 'Time Data Column' radio button and put 1 in the edit box\nThe start "
                      "column must be 2",
                      error, compound);
        makeLabelNode(100, 360,
                      "Add extra output connectors and gather output using a 'scalarToVec' block if needed",
                      error, compound);
        // In nodeConnect the number after the port tells the side: 0 is an output, 1 an input.
        // Inside a compound its own output is the target, so import reaches the compound's output
        // 1 through this positioner.
        Node *wire = makePlainNode("wirePositioner", 400, 220, 1, error, compound, 1);
        nodeConnect(import, 1, 0, wire, 1, 1);
        nodeConnect(wire, 1, 0, compound, 1, 0);
        placeCompoundNode(compound, x, y, 0, 1);
        nativeBlock = compound;
        applyOrientation();
        // The log repeats the labels' instructions, so the manual work left over can be found
        // without opening each compound.
        ConversionLog log;
        log.writeFormat(" - import at (%d, %d) while generating %s\r\n", 100, 200, error);
        log.writeFormat("   Use the file '%s' to set up the 'import' block\r\n", file.c_str());
        log.write("   Select the 'Time Data Column' radio button and put 1 in the edit box. The start column "
                  "must be 2\r\n");
        log.write("   Add extra output connectors and gather output using 'scalarToVec' block if needed\r\n");
    }
};

// The analysed matrix fixes the output size, while generate builds one compound per played-back
// element. A single element becomes the native block directly; several are gathered in an outer
// compound.
class FromWorkspaceConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // The first column holds the time, so a table of 3 columns gives a 1 x 2 output. A scalar
        // or unknown size does not tell how many signals there are, and the output stays unknown.
        const DimensionPair &d = variable.analysedDimensions;
        if (d == unknownDimensions || d == scalarDimensions || !d.isSet())
            setOutputDimensions(*this, unknownDimensions);
        else
            setOutputDimensions(*this, elementSize(d.columns));
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        parse();
        const char *error = "From Workspace";
        int version = modelVersion();
        std::string variableText = getParameter("VariableName");
        if (variableText.empty()) variableText = defaultVariable();
        variableText = resolveVariables(variableText, false);
        std::string ts = sampleTimeText(sampleTime.evaluate(this, "SampleTime", "-1"), sampleTime.text);

        bool interpolate = resolveVariables(settingText(*this, "Interpolate", "on"), false) == "on";
        bool extrapolate, zero = false;
        std::string after;
        // Before version 400 the setting has two values, and "off" for holding means extrapolate.
        // From 400 on the setting is a text; one that matches neither comparison leaves both flags
        // false, so the map does not extrapolate and nothing forces zero.
        if (version < 400) {
            after = settingText(*this, "HoldFinalValue", "off");
            extrapolate = after == "off";
        } else {
            after = settingText(*this, "OutputAfterFinalValue", "Extrapolation");
            extrapolate = after == "Extrapolation";
            zero = after == "Setting to zero";
        }

        variable.evaluate(this);
        // When evaluation yields no values, the analysed size still decides how many elements are
        // built, but rows drops to 0 below, so the tables are written empty and no last time is
        // read.
        DimensionPair vd = variable.valuesSet ? variable.evaluatedDimensions : variable.analysedDimensions;
        int rows = vd.rows == 0 ? 1 : vd.rows, columns = vd.columns;
        if (!variable.valuesSet) rows = 0;
        // An 11 x 3 matrix gives a size of 1 x 2, and thus two elements if it is split element by
        // element. With fewer than two columns there is no separate value column and one scalar
        // element is built.
        DimensionPair e = columns >= 2 ? elementSize(columns) : scalarDimensions;
        bool vector = e.isNonScalar();
        int n = vector && elementWise(e) ? e.elementCount() : 1;
        // The text is compared, not the value: " 0 " and "-1" mean no sampling of its own, and
        // other texts, variable names included, add the hold block below.
        bool sampled = trimmed(sampleTime.text) != "0" && trimmed(sampleTime.text) != "-1";

        std::vector<Node *> elements;
        for (int k = 1; k <= n; ++k) {
            // Elements of a vector are stacked 40 apart inside the outer compound, while a scalar
            // takes the block's own place in the diagram.
            int ex = vector ? 100 : x, ey = vector ? 100 + 40 * (k - 1) : y;
            Node *c = makeCompoundNode(error, "From Workspace", ex, ey, 0, 1);
            labels(c, variableText, ts, interpolate, extrapolate, after, error);
            // Inside a vector the sample time is read from a variable of the enclosing compound,
            // so it is entered once there and not in each element.
            if (sampled)
                makeParameterVariable(error, vector ? "::_par0_1" : ts.c_str(), c, ":t", 50, 440,
                                      "Sample time", vector);
            Node *ramp = makeNodeWithParams("ramp", 200, 100, 0, "0;1", error, c);
            std::string path;
            // A failed write must still place the compound opened by makeCompoundNode before the
            // error travels on. The exception is rethrown, so nativeBlock is not set.
            try {
                // Column 1 is the time, so element k takes column k + 1. A matrix of a single
                // column supplies that column for both time and value.
                writeTable(path, rows, columns >= 2 ? k + 1 : 1, error);
            } catch (const CSyntaxException &) {
                placeCompoundNode(c, ex, ey, 0, 1);
                throw;
            }
            std::string mapText = textf("%s;%d;%d", path.c_str(), interpolate ? 1 : 0, extrapolate ? 1 : 0);
            Node *map = makeNodeWithParams("map", 300, 100, 1, mapText.c_str(), error, c);
            nodeConnect(ramp, 1, 0, map, 1, 1);
            Node *out = map;
            // After the last recorded time the output is multiplied by 0. The comparison is last
            // >= time: with a last row at 10 it gives 1 at time 10 and 0 at 10.5. Without rows
            // there is no last time to compare with.
            if (zero && rows > 0) {
                std::string last;
                variable.formatElement(rows, 1, last);
                Node *end = makeNodeWithParams("const", 300, 200, 0, last.c_str(), error, c);
                Node *before = makeNodeWithPortChars(">=", 380, 250, 2, "lr", error, c);
                Node *product = makePlainNode("*", 450, 250, 2, error, c, 1);
                nodeConnect(end, 1, 0, before, 1, 1);
                nodeConnect(ramp, 1, 0, before, 2, 1);
                nodeConnect(map, 1, 0, product, 1, 1);
                nodeConnect(before, 1, 0, product, 2, 1);
                out = product;
            }
            // The hold comes after the zeroing product, so the switch to zero also appears on the
            // sampling grid. From here on out names whichever block is last in the chain.
            if (sampled) {
                std::string period = "0;" + ts;
                Node *hold = makeSampleTimeSource(500, 70, period.c_str(), error, c, "0");
                nodeConnect(out, 1, 0, hold, 2, 1);
                out = hold;
            }
            nodeConnect(out, 1, 0, c, 1, 0);
            placeCompoundNode(c, ex, ey, 0, 1);
            elements.push_back(c);
        }
        // Each element compound is already placed by now; the outer one joins them into the vector
        // of size e and supplies the shared sample time.
        if (vector && n > 1) {
            Node *outer = makeCompoundNode(error, "From Workspace", x, y, 0, 1);
            connectWithAdapters(outer, elements, error, e, 0, 1);
            if (sampled) makeParameterSource(outer, ts.c_str(), scalarDimensions, error, 0, "Sample time");
            placeCompoundNode(outer, x, y, 0, 1);
            nativeBlock = outer;
        } else {
            nativeBlock = elements.front();
        }
        applyOrientation();
    }

  private:
    const char *defaultVariable() const { return modelVersion() >= 400 ? "simin" : "[T,U]"; }
    static DimensionPair elementSize(int columns) {
        return columns - 1 == 1 ? scalarDimensions : DimensionPair(1, columns - 1);
    }

    // Both analyse and generate call this. The hasTree checks keep an expression that is already
    // parsed, so the second call costs nothing and generate also works without a prior analysis.
    void parse() {
        MExprParser parser;
        if (!variable.hasTree()) parseParameter("VariableName", defaultVariable(), parser, variable);
        if (!sampleTime.hasTree()) parseParameter("SampleTime", "0", parser, sampleTime);
    }

    void labels(Node *c, const std::string &data, const std::string &ts, bool interpolate, bool extrapolate,
                const std::string &after, const char *error) {
        int version = modelVersion();
        if (version < 300) {
            makeLabelNode(100, 300, textf("Simulink parameter Matrix table: %s", data.c_str()).c_str(), error, c);
            return;
        }
        makeLabelNode(100, 300, textf("Simulink parameter Data: %s", data.c_str()).c_str(), error, c);
        makeLabelNode(100, 320, textf("                   Sample time: %s", ts.c_str()).c_str(), error, c);
        makeLabelNode(100, 340,
                      textf("                   Interpolate data: %s", interpolate ? "on" : "off").c_str(), error,
                      c);
        // Extrapolating was derived from "hold" being off, so the label turns the flag back to
        // show the setting as the model has it.
        if (version < 400)
            makeLabelNode(100, 360,
                          textf("                   Hold final data value: %s", extrapolate ? "off" : "on").c_str(),
                          error, c);
        else
            makeLabelNode(
                100, 360,
                textf("                   Form output after final data value by: %s", after.c_str()).c_str(),
                error, c);
    }

    // One line per data row: the time and the element's value, each in the
    // form that reads back as the same double.
    void writeTable(std::string &path, int rows, int column, const char *error) {
        std::FILE *file = SideFiles::create(uniqueNodeName(), ".map", error, path);
        // A failed write ends the loop, but the file is still closed before the exception is
        // thrown. The result of fclose counts as well, because buffered data may only reach the
        // disk then.
        bool ok = true;
        for (int j = 1; j <= rows && ok; ++j) {
            std::string t, v;
            variable.formatElement(j, 1, t);
            variable.formatElement(j, column, v);
            ok = std::fprintf(file, "\t%s\t%s\r\n", t.c_str(), v.c_str()) >= 0;
        }
        if (std::fclose(file) != 0) ok = false;
        if (!ok) throw CSyntaxException{error};
    }

    MExpression variable;
    MExpression sampleTime;
};

// These objects are constructed during static initialization and are the only link to the
// converter classes, which the unnamed namespace hides from other files. Both spellings of a block
// type lead to the same class.
const ConverterRegistration fromFileRegistration({"From File", "FromFile"}, makeConverter<FromFileConverter>);
const ConverterRegistration fromWorkspaceRegistration({"From Workspace", "FromWorkspace"},
                                                      makeConverter<FromWorkspaceConverter>);

} // namespace

} // namespace mdl
