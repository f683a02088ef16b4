// The diagram's answer to path macros: the run counter, then the variables
// seen from the current diagram.
#include "tarnis32/engine/path_variables.h"

#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/variables.h"

#include <cstdio>

namespace {

// The run counter is answered first, so a diagram variable named runCount is not consulted. False
// means no value was found, and value is then untouched.
bool pathVariable(const std::string &name, std::string &value) {
    char text[64];
    if (name == "runCount") {
        std::snprintf(text, sizeof text, "%d", getRunCount());
        value = text;
        return true;
    }
    SIGNAL *signal = nullptr;
    if (!lookupVariableSignal(nullptr, name.c_str(), &signal) || !signal) return false;
    if (signal->type == T_STRING) {
        const SignalText *s = signal->v.s;
        // A negative length counts as 0, since converting it to size_t would give a huge size.
        value = (s && s->text) ? std::string(s->text, size_t(s->length > 0 ? s->length : 0))
                               : std::string();
        if (value.size() > kMaxExpandedPath) value.resize(kMaxExpandedPath);
        return true;
    }
    // %g keeps six significant digits, so 1234567 becomes 1.23457e+06 in the path.
    std::snprintf(text, sizeof text, "%g", signalToDouble(signal));
    value = text;
    return true;
}

} // namespace

void installPathVariables() {
    setPathVariableLookup(pathVariable);
}
