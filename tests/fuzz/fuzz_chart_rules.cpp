// Reads arbitrary bytes as a state chart's rule text, as the block compiles
// it at run start and as the rule editor loads an imported file: every
// rule leads to a state of the table or to the one dead state after it,
// and the editor's text loads back to the same rows.
#include "blocksets/chartflow/chart_rules.h"
#include "blocksets/chartflow/rule_files.h"
#include "blocksets/chartflow/rule_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string raw(reinterpret_cast<const char *>(data), size);
    std::string text = withNewlines(raw.substr(0, raw.find('\0')));
    auto *record = static_cast<StateChartRecord *>(galloc(sizeof(StateChartRecord)));
    compileChartRules(record, text.c_str());
    StateTable table = buildStateTable(text.c_str());
    for (const ChartRule *head : record->rules.heads)
        for (const ChartRule *r = head; r; r = r->next)
            if (r->target < 0 || size_t(r->target) > table.names.size() || !r->condition)
                std::abort();
    checkReachability(record, text.c_str());
    std::string normal = normalisedRuleText(record, text.c_str());
    std::string code = transitionCode(record, text.c_str(), 7, [](const char *c) { return std::string(c); });
    std::string alloc = allocationText(table, 7);
    freeChartRules(record);
    gfree(record);

    RuleTable rules;
    rules.load(text);
    RuleTable again;
    again.load(rules.text());
    if (again.rows() != rules.rows()) std::abort();
    return 0;
}
