// Parses arbitrary text as an M expression of a block parameter and works
// it out in a scope whose variables refer to each other: dimensions, values
// and their texts stay consistent, and the value scanner reads it too.
#include "mdlport/framework/mexpr.h"
#include "mdlport/framework/model_items.h"

#include <string>

namespace {

class Plain : public mdl::LeafBlockConverter {
  public:
    void analyse(int, int) override {}
    void generate() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mdl::SystemItem *scope = [] {
        auto *s = new mdl::SystemItem;
        s->setEntry("x", "[1 2 3 4; 5 6 7 8; 9 10 11 12]");
        s->setEntry("A", "[4 -2; 1 1]");
        s->setEntry("a", "[b b; b b]");
        s->setEntry("b", "a(1) + x");
        s->setEntry("K", "K");
        s->setEntry("s", "'text'");
        return s;
    }();
    std::string text(reinterpret_cast<const char *>(data), size);
    scope->checkAll(scope);
    mdl::MExpression e;
    mdl::MExprParser().parse(text, e);
    e.text = text;
    e.checkDimensions(scope);
    if (const double *v = e.evaluate(scope)) {
        const mdl::DimensionPair &d = e.evaluatedDimensions;
        if (d.elementCount() != e.valueCount() || e.valueCount() > mdl::kMaxElements) __builtin_trap();
        (void)v;
    }
    std::string out;
    e.formatValues(out, true);
    e.formatRow(2, out, false);
    e.formatElement(3, 2, out);
    e.hasStringLiteral(scope);
    e.rowSourceText(scope, 2, out);
    int position = 0;
    mdl::MExprParser().parsePrefix(text, position, e);
    if (position < 0 || size_t(position) > text.size()) __builtin_trap();

    Plain block;
    mdl::DimensionPair dims;
    block.scanValueText(dims, text, true, {2, 3}, out);
    block.rowVectorText(text, 1, out, false);
    block.resolveVariables(text, true);
    mdl::BlockConverter::stripVectorBrackets(text);
    return 0;
}
