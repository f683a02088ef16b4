// Tools > Customize > User Tool Bar...: the Customize Toolbar dialog that
// edits the user tool bar's buttons on a copy of the table.
#pragma once

// The dialog's command list: the Function box shows "<none>" and then
// these, "popup->item" with " (P)" for commands that take a parameter.
struct UserToolCommand {
    const char *popup;
    int id;
    const char *item;
};
int userToolCommandCount();
const UserToolCommand &userToolCommand(int index);
// The text the Function box shows for a row of the list.
const char *userToolCommandText(int index);

// Runs the dialog; on OK the table is replaced by the edited copy, saved,
// and the user bar rebuilt. IDOK or IDCANCEL.
int runCustomizeToolbarDialog();
