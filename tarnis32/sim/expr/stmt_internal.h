// Shared parts of the statement layer, split over the stmt_* files by stage:
// the parse state, declaration specifiers and the declaration reader.
#pragma once

#include "tarnis32/sim/expr/cint_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cintstmt {

struct SwitchRecord {
    int32_t firstCase = -1;
    int32_t defaultPos = -1;
};

struct ParseState {
    std::vector<SwitchRecord> switches;
    std::vector<CintSymbol *> gotoLabels; // labels named by goto in the body being parsed
};

extern ParseState parsing;
// Functions the program being parsed defines.
extern std::vector<CintSymbol *> definedFunctions;

struct Specifiers {
    int storageClass = -1;
    bool isTypedef = false;
    int base = CT_NONE;
    bool isUnsigned = false;
    CintSymbol *tag = nullptr;
    bool fromTypedef = false;
    CintType type{};
};

// An initializer of a local, to be run each time its declaration executes.
struct PendingInit {
    CintSymbol *symbol;
    int32_t count; // values of a brace list; -1 for one expression
    int32_t start, end;
    uint16_t line;
};

int next(CintValue &v);
int32_t lastIndex();
bool accept(int wanted);
void expect(int wanted, const char *message);
void setJumps(int32_t index, int32_t a, int32_t b = -1, int32_t c = -1, int32_t d = -1);
void parseExpression();
CintOperand evaluateNow();
int32_t intOfValue(const CintValue &v);
void checkGotoLabels();
const CintType *scalarElement(const CintType &type, int64_t &count);
uint32_t storageAddress(const CintSymbol *s);
void startSkipping(int32_t target);
void stopSkipping();
bool targetWithin(int32_t start, int32_t end);
CintSymbol *declaredSymbol(CintSymbol *found);
CintSymbol *newTag(const std::string &name, int kind);
CintSymbol *readTagName(int kind, bool &hasBody);
CintSymbol *readStructSpecifier(bool isUnion);
CintSymbol *readEnumSpecifier();
void readSpecifiers(int code, CintValue v, Specifiers &spec);
CintType specifiedType(const Specifiers &spec);
const CintType *internOf(const CintType &t);
CintType declaredType(const CintType &base, int pointers, const std::vector<int32_t> &dims);
bool sameType(const CintType &a, const CintType &b);
void storeList(CintSymbol *s, uint32_t addr, const std::vector<CintValue> &values);
void rewriteDeclaration(int32_t start, const std::vector<PendingInit> &inits);
void readParameterNames();
void parseNext();
void parseBlock(int32_t index);
void parseCondition(const char *open, const char *close);
void parseIf(int32_t index);
void parseWhile(int32_t index);
void parseFor(int32_t index);
void parseSwitch(int32_t index);
void parseCase(int32_t index);
void parseDefault(int32_t index);
void parseGoto();
void parseStatementAt(int code, CintValue &v);
void execNext();
const CintJumps &jumpsAt(int32_t index);
bool evaluateCondition();
void execBlock(int32_t index);
void execIf(int32_t index);
bool bodyEndedLoop(int32_t end);
void execWhile(int32_t index);
void execFor(int32_t index);
void execSwitch(int32_t index);
void execReturn();
void execGoto();
void execInitializer(const CintValue &head);
void skipDeclaration();
void execStatement(int code, CintValue &v);
// Runs the statement at index from its read-once form and leaves the
// stream after it; false when the token executor must run it.
bool runStatementTree(int32_t index);
void runActivation(bool functionBody);
const char *parseProgram(FileSlot *slot);

class DeclarationReader {
  public:
    DeclarationReader(const Specifiers &spec, CintSymbol *fillingTag,
                      std::vector<PendingInit> *inits)
        : spec(spec), base(specifiedType(spec)), fillingTag(fillingTag), inits(inits) {}

    void read();

  private:
    bool readDeclarator();
    void readDimensions(CintValue &v, int &code, std::vector<int32_t> &dims, bool &open);
    void apply(CintSymbol *s, const CintType &type, bool open);
    void readInitializer(CintSymbol *s, bool open);
    bool readFunction(CintSymbol *s, int pointers);

    const Specifiers &spec;
    CintType base;
    CintSymbol *fillingTag;
    std::vector<PendingInit> *inits;
    bool done = false;
};

} // namespace cintstmt
