// The block properties dispatcher: picks a block's dialog by its type code,
// runs it and brings the block up to date afterwards. Dialogs register by
// type code; a type whose dialog is not registered says so.
#pragma once

#include "tnuser.h"

#include <string>

// What opens the properties of a block of a type: the dialog's result
// (IDOK counts as accepted). fromCommand: 1 for the Block Properties
// command or a prompt after an error, 0 for a double click.
using BlockDialogFn = int (*)(Node *node, int fromCommand);

// The message for a type whose dialog this version does not have.
extern const char *const kBlockDialogMissing;

// Registers the dialog of a type code (null: the type goes back to the
// dispatcher's own answer).
void registerBlockDialog(int typeCode, BlockDialogFn dialog);

// The plot properties sheet that the Block Properties command opens for plot
// blocks (null: none in this version).
void registerPlotPropertiesDialog(BlockDialogFn dialog);
// The Block Properties command on a block: a plot's properties sheet, any
// other block's dialog. 1 when it was accepted.
int editBlockProperties(Node *node);

// 1 when the dialog was accepted, else 0.
extern "C" TNAPI int openBlockDialog(Node *node, int fromCommand);

// The dialog kind and parameter count of the dialog that runs.
int getDlgKind();
int getDlgParamCount();
void setDlgParamCount(int count);

// The number of leading labelled parameter rows, at most the count.
int countLabeledParams(const NodeGenInfo *type);
// The dialog resource name for this system's layouts (unchanged here).
const char *localizedDlgName(const char *name);

// Runs a dialog template modally (name or "#n") with the procedure and init
// parameter, owned by the active diagram frame.
intptr_t runBlockDialog(const char *templateName, TnDialogProc proc, intptr_t param);

namespace tn::ui {
class DlgHandle;
}
// The end of a block dialog's procedure, given the messages it did not
// take: Cancel ends the dialog, the Help button (helpId) and F1 show the
// block's help. 1 for a message it took, else 0.
intptr_t blockDialogTail(tn::ui::DlgHandle &dialog, unsigned message, uintptr_t wParam, Node *node,
                         int helpId);

// The generic parameter dialog: "Node12Param" for more than three labelled
// parameters, else dialog 463.
int runGenericParamDialog(Node *node, int fromCommand);
extern "C" TNAPI intptr_t changeParamDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                         intptr_t lParam);

namespace tn::ui {
class DlgHandle;
}
// Stores the labelled parameters shown from control baseId on as OK of the
// generic dialog does; false (nothing stored) when a value was refused.
bool storeParamsFromDialog(tn::ui::DlgHandle &dialog, Node *node, int baseId);

// Frequency texts of the sinusoid: the text as a whole one real number;
// the text with "/(2*pi)" (toHertz) or "*(2*pi)" appended, or without the
// opposite suffix when it ends with it.
bool isPlainNumber(const char *text);
std::string toggleTwoPiSuffix(const std::string &text, bool toHertz);

// The expression block's "ExpressionSetup" dialog registers for type codes
// 86 and 89 (calling this keeps it linked in).
void registerExpressionDialog();
// The buffer, vector/scalar and convert dialogs (codes 102, 80, 81, 92).
void registerVectorDialogs();
// The neural-net set-up (code 73).
void registerNeuralNetDialog();

// The bezel, line drawing, wire label, light and animate dialogs (codes 5,
// 18, 21, 47, 48).
void registerPictureDialogs();
// The colour and font dialogs the block dialogs' buttons run (null: the
// program's own; tests put theirs in). The colour one: 1 with the chosen
// colour. The font one: the font, its size in points and the text colour;
// 1 with the choice.
struct LOGFONT;
void setDialogColorPicker(int (*picker)(TnWindow, uint32_t *));
void setDialogFontPicker(int (*picker)(TnWindow, LOGFONT *, int *, uint32_t *));
int runDialogColorPicker(TnWindow owner, uint32_t *colour);
int runDialogFontPicker(TnWindow owner, LOGFONT *font, int *points, uint32_t *colour);

// Display Properties and Dialog Constant Properties (codes 46 and 110).
void registerDisplayConstantDialogs();
// A dialogConstant block after its dialog: its value from its text, its
// output a whole number for a check box or a list, else a double.
void refreshDialogConstant(Node *node);

// "Unit Conversion Properties" (code 105) and its combo fillers: the units
// of a class (every unit for a negative id), the unit classes.
void registerUnitConversionDialog();
void fillUnitCombo(TnWindow dialog, int control, int selection, int classId);
void fillUnitClassCombo(TnWindow dialog, int control, int selection);
extern "C" TNAPI intptr_t unitConvertSetupDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                              intptr_t lParam);

// "Button Properties" (code 57).
void registerButtonDialog();
// eventLog and eventDisplay Block Properties (codes 137 and 136).
void registerEventDialogs();

// "Compound Properties" (code 16) and "Embed Properties" (code 17).
void registerCompoundDialogs();
void registerEmbedDialog();

// "3D Animation Properties", "3D Light Properties" and "Camera 3D
// Properties" (codes 129, 131, 132).
void registerScene3DDialogs();

// "Import Properties" and "Export Properties" (codes 7 and 8) and their
// helpers: the file choice of a control, the refresh after a file or an
// option changed (null name: the file is kept), the file's information line
// and the precision combo.
void registerDataFileDialogs();
extern "C" TNAPI intptr_t changeDataParamDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                             intptr_t lParam);
void selectDataFile(TnWindow dialog, Node *block, int control);
void refreshDataDialog(TnWindow dialog, const char *name);
void showDataFileInfo(TnWindow dialog, const char *name);

// "Map Properties" (code 56).
void registerMapDialog();
extern "C" TNAPI intptr_t setupMapDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// "DDE Link Configure" (codes 77, 78 and 79).
void registerDdeLinkDialog();
extern "C" TNAPI intptr_t changeDDEParamDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                            intptr_t lParam);

// "Meter Properties" (code 3).
void registerMeterDialog();
extern "C" TNAPI intptr_t changeMeterDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
// "Histogram Properties" (code 6) and "Spectrum Display Properties" (code
// 123; laid out again and repainted after it, accepted or not).
void registerHistogramDialog();
void registerSpectrumDialog();
extern "C" TNAPI intptr_t histogramDlgProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
extern "C" TNAPI intptr_t spectrumPropDlgProc(TnWindow dialog, unsigned message, uintptr_t wParam,
                                              intptr_t lParam);

// User DLL blocks (code 75): the plug-in's own set-up (PC entry or
// WM_TNX_BLOCK_SETUP), the default parameter dialog from its labels
// ("NodeParam", "Node6Param", "Node12Param", "Node30Param") and "DLL
// Properties" ("USER_FUNC").
void registerUserDllDialogs();
// The default parameter dialog for the labels ("a;b;c"); its result, 0 for
// null labels.
int openDllParamDialog(Node *node, const char *labels);
// 0 when the block has neither a PC entry nor an Event function; 1 when the
// plug-in's set-up was handled and accepted; -1 when the default dialog it
// asked for was cancelled.
int runDllBlockSetup(Node *node);
namespace tn::ui {
class DlgHandle;
}
// A plug-in record's fields by its layout string to the controls 1000 up
// (toDialog 1) or back (0): s a heap text (at most 255 characters back), c[n]
// a character array, M a matrix (its first element shown for MF, nothing
// back), numbers with "%.15g". Fields past recordBytes are left alone.
void exchangeDllParamFields(tn::ui::DlgHandle &dialog, const char *layout, void *record, size_t recordBytes,
                            int toDialog);
extern "C" TNAPI intptr_t changeDllParamDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                            intptr_t lParam);
extern "C" TNAPI intptr_t setDllDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// The colour override of a display: the layout of DisplayRecord's
// overrideColor, textColor and backColor.
struct DisplayColorRecord {
    int32_t colorOverride;
    uint32_t text; // 0xBBGGRR
    uint32_t back;
};
// Plug-in templates' procedures: "O&verride Default Colors" 1076,
// "&Foreground..." 1049 (swatch 1051), "&Background..." 1050 (swatch 1052)
// on the colour record given as lParam with every message; OK stores the
// override and, when set, both colours; OK and Cancel end the dialog.
extern "C" TNAPI intptr_t setupColorDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                        intptr_t colours);
// The dialog block's numeric display: the generic parameter dialog's rows
// plus "&Display Digits:" 1048 (1 to 50), 1074 room for exponents, 1075 hex
// notation and the colour controls of setupColorDlg.
extern "C" TNAPI intptr_t changeDisplayParamDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                                intptr_t lParam);

// Registers the templates of the dialogs of this folder (once).
void registerBlockDialogTemplates();
