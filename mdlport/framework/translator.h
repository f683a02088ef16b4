// The translation driver: the record the host hands over, the conversion
// log, and the phases that turn a model file into native blocks.
#pragma once

#include "tnuser.h"

#include <string>

namespace mdl {

// Every touch of the host's FilterStatus record; nothing when none is kept.
class FilterStatusAccess {
  public:
    virtual ~FilterStatusAccess() = default;
    static void keep(FilterStatus *status);
    static FilterStatus *kept();
    void setModelVersion(int version);
    void countConverted();
    void countPartial();
    void countPlaceholder();
    void setLogFileName(const char *text);
    void setModelName(const char *text);
    char *logFileName();
};

// The conversion log: one file per translation, appended to by every Part.
class ConversionLog {
  public:
    virtual ~ConversionLog() = default;
    // Takes the record's log name, else "s2tn%d.log" in the model's folder;
    // creates or truncates the file.
    void create();
    // Appends; file errors are swallowed.
    void write(const char *text);
    void writeFormat(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The path written to ("" before the first create).
    static const std::string &path();
};

// The folder of the model being read ("" when unknown): generated log names
// and library files are taken there first.
std::string &modelDirectory();
// The model file's name without folder and extension ("" when unknown).
std::string &modelStem();

// Text to number for a simulation setting: true (value set) when the text is
// a plain number.
bool isPlainNumber(const std::string &text);

class ModelTranslator {
  public:
    virtual ~ModelTranslator() = default;
    // The phases; false when the compile phase failed (nothing generated).
    bool translate();
    void analyseModel();
    void generateSystem(int first, int end);
    void transferSimulationSettings();
    // False when the text is not a number the translator can read yet.
    bool evaluateSettingValue(const std::string &text, double *out);
};

// Called after generation and before the container is cleared (tests dump
// the container there); null by default.
using TranslationObserver = void (*)();
void setTranslationObserver(TranslationObserver observer);

} // namespace mdl
