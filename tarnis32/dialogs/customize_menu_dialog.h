// Tools > Customize > Menu...: the Customize Menu dialog of the user menu
// items.
#pragma once

// Runs the dialog until Done; 1.
int runCustomizeMenuDialog();
