// The rule editor's table without widgets: rows of three cells (state, to
// state, condition), the cell cursor, the known state names offered in the
// state cells, which in-place editor is open, and the row commands. The
// dialog shows it and forwards keys, clicks and buttons to it.
#pragma once

#include <array>
#include <string>
#include <vector>

class RuleTable {
  public:
    using Row = std::array<std::string, 3>;
    enum class Editor { None, StateCombo, ConditionEdit };

    // Rows from a rule text (any line end); the known names are the state
    // fields in order of first appearance.
    void load(const std::string &text);
    // The rows as a rule text: "state;to state;condition\n" each.
    std::string text() const;

    const std::vector<Row> &rows() const { return rows_; }
    const std::vector<std::string> &knownNames() const { return known_; }
    int row() const { return row_; }
    int column() const { return column_; }
    Editor editor() const { return editor_; }

    // Moves the cursor; ignored for a column outside 0 .. 2 or a negative
    // row. A row past the last appends an empty row, unless the last row is
    // empty already. True when the cursor moved or a row was appended.
    bool moveTo(int row, int column);

    // Keys of the list.
    void left() { moveTo(row_, column_ - 1); }
    void right() { moveTo(row_, column_ + 1); }
    void up() { moveTo(row_ > 0 ? row_ - 1 : 0, column_); }
    void down() { moveTo(row_ + 1, column_); }
    void pageUp(int rowsPerPage);
    void pageDown(int rowsPerPage);
    // One cell right or left, across row ends; only while no editor is open.
    void tab();
    void backTab();
    // The Delete key: the cursor stays at the same row index.
    void deleteKey();

    // Row commands (buttons).
    void insertRow();
    void deleteRow();
    void rowUp();
    void rowDown();
    // Goto Rule: the number limited to the rows but the last two; the
    // number used.
    int gotoRule(int number);

    // In-place editing of the cursor's cell.
    Editor startEdit();
    // The editor's text becomes the cell's; a new state name becomes known.
    void commitEdit(const std::string &text);
    void cancelEdit() { editor_ = Editor::None; }
    // Enter while editing: commit, then one cell right.
    void enter(const std::string &text);

  private:
    bool rowIsEmpty(int row) const;
    void learn(const std::string &name);
    void clampCursor();

    std::vector<Row> rows_;
    std::vector<std::string> known_;
    int row_ = 0;
    int column_ = 0;
    Editor editor_ = Editor::None;
};
