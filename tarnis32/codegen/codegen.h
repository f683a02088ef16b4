// The C code generator: writes a diagram as one C source file that the
// run-time library in runtime/ turns into a program reproducing the
// simulated run, and builds it with the generated program's script.
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

// Writes the diagram as C to resultPath (a relative path is taken in the
// code-generation directory: the diagram's directory, else the working
// directory), with the step function named after entryName. description is
// the root compound's name or null. 0 when written; else the number of
// blocks refused (each named in a message, the file not written), or -1
// when nothing could be generated or written.
int generateCode(const char *resultPath, const char *entryName, const char *description);

// The path the last generation wrote (empty before the first).
const std::string &lastGeneratedFile();

// Routes the code-generation requests of plug-ins to the generator.
void installCodeGenHooks();

// ---- Names in generated text ------------------------------------------------------

// Letters and digits kept, every other character '_', '_' before a leading
// digit; at most 255 characters.
std::string makeIdentifier(const char *text);
// Every text of a diagram that reaches C goes through here (or, for an
// identifier, through makeIdentifier): as a string literal with its quotes,
// every control character escaped; or as the inside of a comment that
// cannot end or nest early nor leave its line. limit (0: none) bounds the
// result, an escape that does not fit left out whole.
enum CgTextUse { CG_TEXT_STRING, CG_TEXT_COMMENT };
std::string cgEscapeText(const char *text, CgTextUse use, size_t limit = 0);
// The text as a C string literal of at most 128 characters before the
// closing quote; an escape pair that does not fit is left out whole.
std::string quoteCString(const char *text);
// Decodes the C escapes of a quoted text (its first character, the opening
// quote, skipped) up to the first unescaped double quote.
std::string unescapeString(const char *quoted);
// The file name without its directory and without the text from its last ".".
std::string fileBaseName(const char *path);
// An expression of the simulator's interpreter written again as C from its
// tokens ("$N" standing for input N); a text the program cannot compute as
// the simulator does marks the block in error, is reported naming the
// block, and gives an error marker.
std::string cgTranslateExpression(Node *block, const char *text);

// ---- Building ---------------------------------------------------------------------

// The folder that holds the run-time library and the build scripts.
std::string codeGenRuntimeDir();
// Runs script (e.g. "tnxcg32.sh") of the run-time folder in directory dir
// with the base name, heap and stack sizes and options as its arguments;
// its exit status, -1 when it could not be started. What it printed is
// appended to output when given.
int runBuildScript(const char *script, const std::string &dir, const std::string &baseName,
                   int heapSize, int stackSize, const std::string &options,
                   std::string *output = nullptr);
