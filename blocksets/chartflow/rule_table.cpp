// The rule editor's table: rows, cursor and row commands.
#include "blocksets/chartflow/rule_table.h"

#include <algorithm>

void RuleTable::load(const std::string &text) {
    rows_.clear();
    known_.clear();
    row_ = column_ = 0;
    editor_ = Editor::None;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a newline this lands past the end, which stops the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Every line is kept, a line without its separators as far as it
        // goes; only blank lines are passed over.
        if (line.empty()) continue;
        Row r;
        // Only the first two semicolons separate: "A;B;x;y" gives "A", "B" and "x;y". A line "A"
        // fills the first cell alone.
        size_t first = line.find(';');
        r[0] = line.substr(0, first);
        if (first != std::string::npos) {
            size_t second = line.find(';', first + 1);
            r[1] = line.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                      : second - first - 1);
            if (second != std::string::npos) r[2] = line.substr(second + 1);
        }
        learn(r[0]);
        rows_.push_back(std::move(r));
    }
}

std::string RuleTable::text() const {
    std::string out;
    for (const Row &r : rows_)
        out += r[0] + ";" + r[1] + ";" + r[2] + "\n";
    return out;
}

bool RuleTable::rowIsEmpty(int row) const {
    const Row &r = rows_[size_t(row)];
    return r[0].empty() && r[1].empty() && r[2].empty();
}

void RuleTable::learn(const std::string &name) {
    // Keeps each name once, in the order met; empty names are not offered.
    if (!name.empty() && std::find(known_.begin(), known_.end(), name) == known_.end())
        known_.push_back(name);
}

bool RuleTable::moveTo(int row, int column) {
    if (column < 0 || column > 2 || row < 0) return false;
    int count = int(rows_.size());
    // However far past the end, the new row is the next one: row 20 of a table of 3 becomes index
    // 3. An empty last row refuses, so empty rows do not pile up.
    if (row >= count) {
        if (count > 0 && rowIsEmpty(count - 1)) return false;
        rows_.push_back(Row{});
        row = count;
    }
    row_ = row;
    column_ = column;
    return true;
}

void RuleTable::clampCursor() {
    if (rows_.empty()) {
        // Removing the last remaining row leaves one empty row, so the cursor has a cell to stand
        // on.
        moveTo(0, column_);
        return;
    }
    row_ = std::min(row_, int(rows_.size()) - 1);
}

void RuleTable::pageUp(int rowsPerPage) {
    moveTo(std::max(row_ - std::max(rowsPerPage, 1), 0), column_);
}

void RuleTable::pageDown(int rowsPerPage) {
    // Paging stops at the last row but one: with 10 rows, from row 5 by 4 it reaches 8.
    int last = std::max(int(rows_.size()) - 2, 0);
    int to = std::min(row_ + std::max(rowsPerPage, 1), last);
    // From the last row the target lies above the cursor; the test keeps Page Down from moving up.
    if (to > row_) moveTo(to, column_);
}

void RuleTable::tab() {
    if (editor_ != Editor::None) return;
    if (column_ < 2)
        moveTo(row_, column_ + 1);
    else
        moveTo(row_ + 1, 0);
}

void RuleTable::backTab() {
    if (editor_ != Editor::None) return;
    if (column_ > 0)
        moveTo(row_, column_ - 1);
    else if (row_ > 0)
        moveTo(row_ - 1, 2);
}

void RuleTable::deleteKey() {
    if (row_ < int(rows_.size())) rows_.erase(rows_.begin() + row_);
    clampCursor();
}

void RuleTable::insertRow() {
    // The new row is a copy of the cursor's row, put in front of it; the cursor's index stays and
    // so now names the copy.
    Row copy = row_ < int(rows_.size()) ? rows_[size_t(row_)] : Row{};
    rows_.insert(rows_.begin() + std::min(row_, int(rows_.size())), copy);
    column_ = 0;
}

void RuleTable::deleteRow() {
    if (row_ < int(rows_.size())) rows_.erase(rows_.begin() + row_);
    // Unlike the Delete key, this moves the cursor on: deleting row 1 of 5 leaves it at 2,
    // deleting row 3 of 5 leaves it at 3, the new last one.
    ++row_;
    clampCursor();
}

void RuleTable::rowUp() {
    if (row_ <= 0 || row_ >= int(rows_.size())) return;
    std::swap(rows_[size_t(row_)], rows_[size_t(row_ - 1)]);
    --row_;
}

void RuleTable::rowDown() {
    // The last row is not swapped downwards into: with 5 rows, row 2 can still move to 3, but row
    // 3 stays.
    if (row_ >= int(rows_.size()) - 2) return;
    std::swap(rows_[size_t(row_)], rows_[size_t(row_ + 1)]);
    ++row_;
}

int RuleTable::gotoRule(int number) {
    // The outer limit wins for short tables: a single row gives -1 inside and 0 as the result.
    number = std::max(std::min(number, int(rows_.size()) - 2), 0);
    moveTo(number, 0);
    return number;
}

RuleTable::Editor RuleTable::startEdit() {
    // Only an empty table has its cursor past the rows; moveTo then appends the row to edit.
    if (row_ >= int(rows_.size())) moveTo(row_, column_);
    editor_ = column_ < 2 ? Editor::StateCombo : Editor::ConditionEdit;
    return editor_;
}

void RuleTable::commitEdit(const std::string &text) {
    if (editor_ == Editor::None) return;
    editor_ = Editor::None;
    if (row_ >= int(rows_.size())) return;
    rows_[size_t(row_)][size_t(column_)] = text;
    // Names typed in either state column become known, while load learns from the first column
    // only.
    if (column_ < 2) learn(text);
}

void RuleTable::enter(const std::string &text) {
    if (editor_ == Editor::None) {
        startEdit();
        return;
    }
    // commitEdit closes the editor first; tab does nothing while one is open.
    commitEdit(text);
    tab();
}
