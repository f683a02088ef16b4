// The Create Report dialog: picks what the diagram report holds and where
// it goes, writes it and shows it.
#pragma once

#include "tarnis32/app/diagram_report.h"

// Runs the dialog on the options; on "&Done" they hold what the dialog
// showed last. The dialog's result (IDOK for Done, IDCANCEL).
int runCreateReportDialog(ReportOptions &options);
// The File > Create Report command: the remembered options in, the
// dialog's out when it ends with Done.
void createReportCommand();
