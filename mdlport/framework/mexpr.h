// The M-language values of block parameters and workspace variables: a
// parser to a tree, the dimensions of the tree and its evaluation to a real
// matrix in the scope of a model item.
#pragma once

#include "mdlport/framework/dimensions.h"

#include <memory>
#include <string>
#include <vector>

namespace mdl {

class ModelItem;

// Node kinds; 26 to 84 are the built-in functions in the order of their names.
enum MExprKind {
    MX_NONE = 0,
    MX_ADD = 1, MX_SUB = 2, MX_MUL = 3, MX_DIV = 4, MX_LDIV = 5, MX_POW = 6,
    MX_EMUL = 7, MX_EDIV = 8, MX_ELDIV = 9, MX_EPOW = 10,
    MX_PLUS = 11, MX_MINUS = 12, MX_CTRANSPOSE = 13, MX_TRANSPOSE = 14,
    MX_VARIABLE = 15, MX_LITERAL = 16, MX_EMPTY = 18, MX_INDEXED = 19,
    MX_ROW = 20, MX_RANGE = 21, MX_ROWS = 22, MX_INDEX_PAIR = 23, MX_ALL = 24,
    MX_FIRST_FUNCTION = 26, MX_LAST_FUNCTION = 84,
};

struct MExprNode {
    int kind = MX_NONE;
    std::unique_ptr<MExprNode> left, right;
    // The name (variables, indexed variables) or the token text (literals).
    std::string text;
    // The longest path down from here (1 for a leaf).
    int height = 1;
};

// The kind of a built-in function name, or 0.
int mFunctionKind(const std::string &name);

class MExpression {
  public:
    // Computes and keeps the dimensions of the tree in the scope; unknown
    // without a tree.
    DimensionPair checkDimensions(ModelItem *scope);
    // Evaluates the tree in the scope. A non-empty parameter name first takes
    // the scope item's own text of it (or the default text) as source text.
    // Null when there is no value.
    const double *evaluate(ModelItem *scope, const std::string &parameter = "",
                           const std::string &defaultText = "");
    // Forgets values and tree; dimensions and text stay.
    void clear();

    void formatRow(int row, std::string &out, bool brackets) const;
    void formatElement(int row, int column, std::string &out) const;
    void elementValue(int row, int column, double &out) const;
    void formatValues(std::string &out, bool brackets) const;
    bool hasStringLiteral(ModelItem *scope) const;
    void rowSourceText(ModelItem *scope, int row, std::string &out) const;

    bool hasValues() const { return valuesSet; }
    bool hasTree() const { return bool(tree); }
    int valueCount() const { return int(values.size()); }

    DimensionPair analysedDimensions = emptyDimensions;
    DimensionPair evaluatedDimensions = emptyDimensions;
    std::vector<double> values;
    bool valuesSet = false;
    std::unique_ptr<MExprNode> tree;
    std::string text;
};

class MExprParser {
  public:
    // Replaces the expression's tree and values by the parse of text; a text
    // that is no whole expression leaves no tree.
    void parse(const std::string &text, MExpression &expression);
    // Parses one expression from position on, leaving text after it; position
    // out is where the reading stopped.
    void parsePrefix(const std::string &text, int &position, MExpression &expression);
};

// The shortest text that reads back as the same double.
std::string formatNumber(double value);

// Elements above this make a value unknown.
constexpr long long kMaxElements = 1LL << 24;

} // namespace mdl
