/*
 * Binds variables of the caller to dialog controls and moves values both ways. Each binding call
 * appends one Field whose functions capture the control id and a pointer to the caller's variable,
 * so the variables must live as long as load or store may be called. load fills the controls in
 * the order of binding; store runs the checks of all fields first and then writes the variables.
 * Numbers travel as text through the parse and format helpers, while texts, buttons and lists have
 * a check that accepts whatever the control holds.
 */
#include "platform/ui/dlg_exchange.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tn::ui {

// Used as snprintf formats by formatted and formattedInt, so a new wording must keep two
// conversions of the same type, low before high.
const char *const kExchangeNumberRange = "Please enter a number between %g and %g.";
const char *const kExchangeIntegerRange = "Please enter an integer between %d and %d.";
const char *const kExchangeNotNumber = "Please enter a number.";

namespace {

std::string trimmed(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    // A text of blanks alone has no first non-blank character; it becomes empty here and both
    // parsers refuse it.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool parseDouble(const std::string &text, double *value) {
    std::string t = trimmed(text);
    if (t.empty()) return false;
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(t.c_str(), &end);
    // Trailing blanks are gone, so whatever is left at end is foreign text: "12mm" stops at the
    // "m". A text without a number leaves end at its start and fails the same way. "1e999" sets
    // ERANGE, and "inf" and "nan" are caught by isfinite.
    if (*end || errno == ERANGE || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parseLong(const std::string &text, long long *value) {
    std::string t = trimmed(text);
    if (t.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    // "12.5" stops at the point and is refused, not rounded.
    if (*end || errno == ERANGE) return false;
    *value = v;
    return true;
}

std::string formatted(const char *format, double a, double b) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

std::string formattedInt(const char *format, int32_t a, int32_t b) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

std::string numberText(double v) {
    char buffer[40];
    // Fifteen digits show 0.1 as "0.1"; seventeen would show 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

} // namespace

DlgExchange &DlgExchange::number(int id, double *field, double low, double high) {
    fields_.push_back({id, [=](DlgHandle &d) { d.setItemText(id, numberText(*field)); },
                       [=](DlgHandle &d) -> std::string {
                           double v;
                           if (!parseDouble(d.itemText(id), &v)) return kExchangeNotNumber;
                           if (v < low || v > high) return formatted(kExchangeNumberRange, low, high);
                           return {};
                       },
                       [=](DlgHandle &d) { parseDouble(d.itemText(id), field); }});
    return *this;
}

DlgExchange &DlgExchange::integer(int id, int32_t *field, int32_t low, int32_t high) {
    fields_.push_back({id, [=](DlgHandle &d) { d.setItemText(id, std::to_string(*field)); },
                       [=](DlgHandle &d) -> std::string {
                           long long v;
                           // Compared as long long, before the store function narrows the value:
                           // 4294967297 is refused here, where a cast to int32_t would make it 1.
                           // A text that is no number gets the same range message.
                           if (!parseLong(d.itemText(id), &v) || v < low || v > high)
                               return formattedInt(kExchangeIntegerRange, low, high);
                           return {};
                       },
                       [=](DlgHandle &d) {
                           long long v = 0;
                           parseLong(d.itemText(id), &v);
                           *field = int32_t(v);
                       }});
    return *this;
}

DlgExchange &DlgExchange::text(int id, std::string *field, size_t maxLength) {
    fields_.push_back({id, [=](DlgHandle &d) { d.setItemText(id, *field); },
                       [](DlgHandle &) { return std::string(); },
                       [=](DlgHandle &d) {
                           *field = d.itemText(id);
                           // Too long a text is cut without a message; the limit counts the chars
                           // of the std::string.
                           if (maxLength && field->size() > maxLength) field->resize(maxLength);
                       }});
    return *this;
}

DlgExchange &DlgExchange::check(int id, int *state) {
    fields_.push_back({id, [=](DlgHandle &d) { d.checkButton(id, *state); },
                       [](DlgHandle &) { return std::string(); },
                       [=](DlgHandle &d) { *state = d.buttonState(id); }});
    return *this;
}

// The buttons need consecutive ids. With firstId 101, lastId 103 and *index 1, load checks 102 and
// clears 101 and 103; an *index of -1 matches no button and clears them all. Storing gives -1 when
// none is checked.
DlgExchange &DlgExchange::radio(int firstId, int lastId, int *index) {
    fields_.push_back({firstId,
                       [=](DlgHandle &d) { d.checkRadioButton(firstId, lastId, firstId + *index); },
                       [](DlgHandle &) { return std::string(); },
                       [=](DlgHandle &d) {
                           *index = -1;
                           for (int id = firstId; id <= lastId; ++id)
                               if (d.buttonState(id)) *index = id - firstId;
                       }});
    return *this;
}

DlgExchange &DlgExchange::combo(int id, int *index) {
    fields_.push_back({id, [=](DlgHandle &d) { d.comboSetSelection(id, *index); },
                       [](DlgHandle &) { return std::string(); },
                       [=](DlgHandle &d) { *index = d.comboSelection(id); }});
    return *this;
}

void DlgExchange::load(DlgHandle &dialog) const {
    for (const Field &f : fields_)
        f.load(dialog);
}

bool DlgExchange::store(DlgHandle &dialog, std::string *message) const {
    // The first refused field in binding order ends the search, so the user sees one message at a
    // time.
    for (const Field &f : fields_) {
        std::string error = f.check(dialog);
        if (!error.empty()) {
            dialog.selectAllText(f.id);
            if (message) *message = error;
            return false;
        }
    }
    // Reached once all checks have passed, so a refusal of the third field leaves the first two
    // variables as they were. The store functions for numbers parse the text again without testing
    // the result, which is why they must not run earlier.
    for (const Field &f : fields_)
        f.store(dialog);
    return true;
}

} // namespace tn::ui
