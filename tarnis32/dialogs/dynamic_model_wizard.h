// The Dynamic Model Wizard: one page that collects the data file; Next runs
// the user's model-fitting program on it.
#pragma once

#include "platform/ui/property_sheet.h"

#include <string>

class QWidget;

class DynamicModelPage : public tn::ui::PropertyPage {
  public:
    DynamicModelPage();
    ~DynamicModelPage() override;
    void onInitDialog() override;
    // Next: runs the fitting program; the page is not left.
    bool onKillActive() override;
    // "&Select Data File...": Cancel keeps the data file there was.
    void selectDataFile();

    std::string dataFile;
    std::string resultFile;
    int result = 2; // 1 when the fitting program ran
};

// Runs the wizard over owner: 1 with the result file when the fitting
// program ran, 2 when cancelled or the program could not be started.
int runDynamicModelWizard(QWidget *owner, std::string *dataFile, std::string *resultFile);
