// The Simulink Diagram Import Wizard: step 1 names the model, the result
// log and an optional MATLAB workspace script, and leaving it reads the model
// into the open diagram through its diagram filter; step 2 shows what the
// filter made of it. Back and Cancel take the read's blocks out again.
#pragma once

#include "platform/ui/property_sheet.h"

#include <cstdint>
#include <string>

class QWidget;

// What the wizard asks for; the import command keeps it from one import to
// the next.
struct SimulinkImportOptions {
    std::string logFile;
    std::string modelFile;
    std::string scriptFile;
};

class CImportWizPage1 : public tn::ui::PropertyPage {
  public:
    CImportWizPage1();
    ~CImportWizPage1() override;
    void onInitDialog() override;
    // Next: asks before an existing log is overwritten, then reads the
    // model; false keeps the wizard on this step.
    bool onKillActive() override;
    void browseLog();
    void browseModel();
    void browseScript();
    // The blocks the last read made leave the diagram, and the simulation
    // settings it took from the model go back; nothing when no read is left.
    void removeReadBlocks();
    bool hasReadBlocks() const { return read_; }

    // The three texts from the page's edits (when it was shown).
    void readFields();

    std::string logFile, modelFile, scriptFile;

  private:
    void showFields();
    bool read_ = false;
    bool modifiedBefore_ = false; // the diagram's modified flag before the read
    // The simulation settings a model brings, as they were before the read.
    struct Settings {
        double startTime, timeStep, endTime, currentTime;
        int16_t integrationMethod;
    } settingsBefore_{};
};

class CImportWizPage2 : public tn::ui::PropertyPage {
  public:
    explicit CImportWizPage2(CImportWizPage1 *first);
    ~CImportWizPage2() override;
    // The four numbers and the message from the filter's record.
    void onSetActive() override;
    // Back to step 1: the read's blocks go, Next reads the model anew.
    void onWizardBack() override;
    void viewLogFile();

  private:
    CImportWizPage1 *first_;
};

// The pages live before the wizard and go after it: its steps refer to them.
struct ImportWizPages {
    CImportWizPage1 page1;
    CImportWizPage2 page2{&page1};
};

class CImportWizProp : private ImportWizPages, public tn::ui::WizardBase {
  public:
    CImportWizProp(const char *title, QWidget *parent, int firstPage = 0);
    CImportWizPage1 &modelPage() { return page1; }
    // Cancel (the button, Escape, closing the window) takes the read's
    // blocks out.
    void done(int result) override;
};

// Runs the wizard over owner with the options of the previous import:
// IDOK after Finish (the read's blocks are the new-nodes list), else
// IDCANCEL. The options keep what was entered either way.
int runSimulinkImportWizard(QWidget *owner, SimulinkImportOptions *options);

// The log an import writes when none was named yet: "import.log" in the
// setting "instdir", or beside the settings file without one.
std::string defaultImportLogFile();
// Tools > Import > Simulink Diagram...: the wizard with the previous
// import's texts; after Finish the imported blocks follow the mouse.
int simulinkImportCommand();
