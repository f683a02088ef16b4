// The frame's two tool wizards: the look-up table wizard ("Fitwright") that
// collects a data file and the map block's interpolation settings, and the
// Matcom wizard that collects an M-file to compile.
#pragma once

#include "platform/ui/property_sheet.h"

#include <string>

class QWidget;

struct LookupTableChoice {
    std::string dataFile;
    bool interpolate = true;
    bool extrapolate = true;
    int dimension = 0; // 0 1-D, 1 2-D, 2 3-D
};

// The four pages in order; IDOK on Finish (choice filled), else IDCANCEL.
int runLookupTableWizard(QWidget *owner, LookupTableChoice *choice);
// The two pages; IDOK on Finish with the M-file's path, else IDCANCEL.
int runMatcomWizard(QWidget *owner, std::string *mFile);

// The pages, for tests that drive them.
class CWizGetFile : public tn::ui::PropertyPage {
  public:
    CWizGetFile();
    void onInitDialog() override;
    void onSetActive() override;
    bool onKillActive() override;
    // Next only for a name of a file holding something.
    void updateButtons();
    void selectDataFile();
    std::string fileName;
};

class CFitwrightInterpolate : public tn::ui::PropertyPage {
  public:
    CFitwrightInterpolate();
    void onInitDialog() override;
    bool onKillActive() override;
    bool interpolate = true, extrapolate = true;
};

class CFitwrightDim : public tn::ui::PropertyPage {
  public:
    CFitwrightDim();
    void onInitDialog() override;
    bool onKillActive() override;
    int dimension = 0;
};

class CMatcompg : public tn::ui::PropertyPage {
  public:
    CMatcompg();
    void onInitDialog() override;
    bool onKillActive() override;
    void selectMFile();
    std::string fileName;
};

// The wizard pages shown last (tests).
CWizGetFile *shownGetFilePage();
CMatcompg *shownMatcomPage();
