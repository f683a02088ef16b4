// The Dynamic Model Wizard's Next: the user's model-fitting program runs on
// the data file, and the wizard ends with the path of its result file.
#pragma once

#include <string>

// Runs the program "FITWRIGHT_PATH" names (any program of the user's, found
// on PATH without a '/') with the data file as its one argument and waits
// for it. 1 with the result file ("FITWRIGHT_RESULT_FILE") in resultPath;
// 2 when the program could not be started, after a message naming it and
// the setting.
int runModelFittingProgram(const std::string &dataFile, std::string *resultPath);
