// Dialog data exchange for class-style dialogs: typed fields bound to
// controls by id, loaded into the controls and stored back with range
// checks. A value out of range or no number is refused: nothing is stored,
// the control is selected and the message says what is expected, so that
// the dialog stays open.
#pragma once

#include "platform/ui/dlg_handle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tn::ui {

extern const char *const kExchangeNumberRange;  // "%g" low, "%g" high
extern const char *const kExchangeIntegerRange; // "%d" low, "%d" high
extern const char *const kExchangeNotNumber;

class DlgExchange {
  public:
    // A number read as a plain real number, within low..high.
    DlgExchange &number(int id, double *field, double low = -1e308, double high = 1e308);
    // A whole number within low..high.
    DlgExchange &integer(int id, int32_t *field, int32_t low = INT32_MIN, int32_t high = INT32_MAX);
    // A text of at most maxLength characters (0: any length).
    DlgExchange &text(int id, std::string *field, size_t maxLength = 0);
    DlgExchange &check(int id, int *state);
    // The 0-based position of the checked button among firstId..lastId.
    DlgExchange &radio(int firstId, int lastId, int *index);
    // The selected 0-based index of a combo box or list.
    DlgExchange &combo(int id, int *index);

    // Fields into controls.
    void load(DlgHandle &dialog) const;
    // Controls into fields. On a refused value nothing is stored, the
    // control is selected, *message (when given) says why and the result
    // is false.
    bool store(DlgHandle &dialog, std::string *message = nullptr) const;

  private:
    struct Field {
        int id;
        std::function<void(DlgHandle &)> load;
        // Checks the control; the error message, empty when good.
        std::function<std::string(DlgHandle &)> check;
        std::function<void(DlgHandle &)> store;
    };
    std::vector<Field> fields_;
};

} // namespace tn::ui
