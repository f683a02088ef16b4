// Writes a picture of every block dialog built so far, each opened through
// the properties dispatcher as the Block Properties command opens it, on
// the offscreen platform.
//   tn_dialog_screenshots <output folder> <diagram>
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/choose_diagram_dialog.h"
#include "tarnis32/dialogs/codegen_dialog.h"
#include "tarnis32/dialogs/create_report_dialog.h"
#include "tarnis32/dialogs/custom_prop_dialog.h"
#include "tarnis32/dialogs/customize_menu_dialog.h"
#include "tarnis32/dialogs/menu_dir_settings.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/app/slider_track.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/appearance_dialog.h"
#include "tarnis32/dialogs/color_combo.h"
#include "tarnis32/dialogs/diagram_colors.h"
#include "tarnis32/dialogs/find_dialogs.h"
#include "tarnis32/dialogs/diagram_info_dialog.h"
#include "tarnis32/dialogs/linear_dialogs.h"
#include "tarnis32/dialogs/plot_properties.h"
#include "tarnis32/dialogs/dynamic_model_wizard.h"
#include "tarnis32/dialogs/import_wizard.h"
#include "tarnis32/dialogs/tools_wizards.h"
#include "tarnis32/dialogs/preferences_sheet.h"
#include "tarnis32/dialogs/plot3d_sheet.h"
#include "tarnis32/view3d/plot3d_block.h"
#include "tarnis32/dialogs/settings_dialogs.h"
#include "tarnis32/dialogs/sim_properties.h"
#include "tarnis32/dialogs/tnl_workspace.h"
#include "tarnis32/model/node_record_types.h"
#include "platform/ui/property_sheet.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/variables.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWizard>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The 5 in kPluginType stands beside these five rows, so adding or removing a parameter means
// changing both.
constexpr NodeGenParam kPluginParams[] = {
    {"Gain", 2}, {"Offset", 0}, {"Lower Limit", -1}, {"Upper Limit", 1}, {"Rate", 10}};
// Built by hand instead of found by name, so main passes its address straight to makeNode and
// repeats the pin counts 1 and 1 there. Its static lifetime keeps that address valid for the whole
// run.
const NodeGenInfo kPluginType = {"userGain", 1, 1, 5, kPluginParams, nullptr, 140, 0, 0};
// The catalogue has no neural-net row (its engine is absent); the picture
// shows its dialog on a block of that kind all the same.
const NodeGenInfo kNeuralNetType = {"neuralNet", 1, 1, 0, nullptr, nullptr, 73, 0, 0};

// Result of the whole run, which main turns into the exit status. It starts true and is only ever
// lowered, by a picture that could not be saved or a window that was not found, so a later success
// cannot hide an earlier failure.
bool ok = true;

// Saves the picture of the next modal dialog, then cancels it.
void grabNext(const QString &path) {
    // The driver runs later, inside the call that opens the dialog, when the caller's temporary
    // path string is already gone. That is why the path is captured by value.
    tn::ui::setDialogDriver([path](tn::ui::QtDlgHandle &h) {
        // Handling one round of events can post further layout and paint events, so several rounds
        // run before the picture is taken.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        bool saved = h.dialog()->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        ok = ok && saved;
        // Cancelling from here ends the modal dialog, which lets the call that opened it return to
        // the caller.
        h.command(IDCANCEL);
    });
}

// Opens the block's dialog and saves its picture, then cancels it.
void shoot(Node *node, const QString &path) {
    // The driver has to be in place before the dialog opens, because openBlockDialog returns only
    // once the dialog is closed.
    grabNext(path);
    openBlockDialog(node, 1);
    // Clearing the driver keeps a later dialog from being saved over this path and cancelled.
    tn::ui::setDialogDriver(nullptr);
}

// The dialog table's two dialogs (a table of gains beside the pictures)
// and a compound's panel of four dialog constants.
void shootDialogTables(const QString &folder) {
    // The record holds only a file name, so the gains have to exist as a real file while the
    // dialog is open.
    std::string table = (folder + "/dialog_table_gains.csv").toStdString();
    std::FILE *file = std::fopen(table.c_str(), "w");
    if (file) {
        std::fputs("Name,Gain,Offset,Comment\nlow,1,0,slow start\nhigh,10,0.5,full speed\n", file);
        std::fclose(file);
    }
    const NodeGenInfo *info = getNodeGenInfoFromName("dialogTable");
    Node *block = makeNode(info, 0, 0, info->inputs, info->outputs);
    // The same block is pictured twice. The first time its record is as makeNode left it; the
    // second time it has a table file, a selected row and a name, and that state brings up the
    // other dialog.
    shoot(block, folder + "/dialog_table_properties.png");
    auto *record = static_cast<DialogTableRecord *>(block->typeRecord);
    // The copy is bounded by the size of the record's array: a longer path is cut and still ends
    // in a zero.
    std::snprintf(record->tableFile, sizeof record->tableFile, "%s", table.c_str());
    record->selectedRow = 1;
    setNodeName(block, "Mode: %r");
    shoot(block, folder + "/dialog_custom_table.png");
    // The table is deleted only after the last picture that refers to it.
    std::remove(table.c_str());

    const NodeGenInfo *compoundInfo = getNodeGenInfoFromName("Compound");
    Node *compound = makeNode(compoundInfo, 0, 0, 0, 0);
    setNodeName(compound, "pump station");
    auto *compoundRecord = static_cast<CompoundRecord *>(compound->typeRecord);
    compoundRecord->flags |= COMPOUND_FD;
    // A new compound may have no member list yet, and addListMember below is handed this pointer,
    // so a list is allocated first.
    if (!compoundRecord->members) compoundRecord->members = static_cast<List *>(galloc(sizeof(List)));
    const NodeGenInfo *constantInfo = getNodeGenInfoFromName("dialogConstant");
    // One row per constant on the panel, covering modes 0, 1 and 2. Only the mode 2 row has items,
    // three choices separated by newlines; a null leaves the record's list as makeNode set it.
    const struct {
        const char *name;
        int mode;
        double value;
        const char *items;
    } constants[] = {{"Flow rate", 0, 2.5, nullptr}, {"Pump on", 1, 1, nullptr},
                     {"Valve", 2, 1, "closed\nhalf open\nopen"}, {"Pressure limit", 0, 180, nullptr}};
    int top = 0;
    for (const auto &c : constants) {
        Node *member = makeNode(constantInfo, 0, top, 0, 1);
        // The old value of top goes to makeNode, then the advanced one is stored in the rectangle.
        // The first member is made at 0 and moved to 30, and the others end at 60, 90 and 120, so
        // no two share a top.
        member->rect.top = top += 30;
        setNodeName(member, c.name);
        auto *r = static_cast<DialogConstantRecord *>(member->typeRecord);
        r->mode = c.mode;
        r->value = c.value;
        // The record gets its own duplicate, not a pointer to the string literal.
        if (c.items) r->listItems = gstrdup(c.items);
        // The new node is taken out of the global list before it joins the compound's, so that it
        // is not in both. The parent pointer and the NF_IN_COMPOUND flag must agree with that
        // move.
        removeListMember(getGlobalNodes(), member);
        addListMember(compoundRecord->members, member);
        member->parent = compound;
        member->flags |= NF_IN_COMPOUND;
    }
    // This panel is opened by runCustomPropDlg and not through openBlockDialog, so shoot cannot be
    // used and the driver is set and cleared by hand.
    grabNext(folder + "/dialog_custom_compound.png");
    runCustomPropDlg(compound);
    tn::ui::setDialogDriver(nullptr);
}

// Opens the plot's properties sheet and saves a picture of every page.
void shootSheet(Node *plot, const QString &prefix, bool blockDialog = false) {
    // The timer is queued before the sheet opens and fires once the sheet's own modal loop handles
    // events, at which point the sheet is the active modal widget. The prefix is captured by value
    // because the lambda runs later.
    QTimer::singleShot(0, [prefix] {
        auto *sheet = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        auto *tabs = sheet ? sheet->findChild<QTabWidget *>() : nullptr;
        // The number of pages comes from the tab widget itself. If no sheet or no tab widget was
        // found, the loop does not run.
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (int k = 0; k < 5; ++k)
                QCoreApplication::processEvents();
            // The file is named after the tab's label in lower case: with the prefix
            // "sheet_plot3d_surface", a tab labelled "Appearance" gives
            // "sheet_plot3d_surface_appearance.png". Two tabs with the same label would write to
            // the same file.
            QString path = prefix + "_" + tabs->tabText(i).toLower() + ".png";
            bool saved = sheet->grab().save(path, "PNG");
            std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
            ok = ok && saved;
        }
        // Rejecting the sheet ends its modal loop, so the opening call below can return.
        if (sheet) sheet->reject();
    });
    // The 3D plots go through the block dispatcher, while plot and strip chart call
    // editPlotProperties directly. Both calls block until the timer's lambda has rejected the
    // sheet.
    if (blockDialog)
        openBlockDialog(plot, 1);
    else
        editPlotProperties(plot);
}

// Saves a picture of every page of the next property sheet, then cancels it.
void grabSheetPages(const QString &prefix, int pages) {
    // Call this just before the function that opens the sheet, since the timer fires inside that
    // sheet's modal loop. Unlike shootSheet, it looks for a PropertySheet and takes the page count
    // from the caller, which must match the sheet.
    QTimer::singleShot(0, [prefix, pages] {
        auto *sheet = dynamic_cast<tn::ui::PropertySheet *>(QApplication::activeModalWidget());
        if (!sheet) {
            ok = false;
            return;
        }
        for (int i = 0; i < pages; ++i) {
            sheet->setCurrentPage(i);
            for (int k = 0; k < 5; ++k)
                QCoreApplication::processEvents();
            // Pages are selected from 0 but files are numbered from 1, so page 0 of the
            // preferences becomes "sheet_preferences_1.png".
            QString path = prefix + QString::number(i + 1) + ".png";
            bool saved = sheet->grab().save(path, "PNG");
            std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
            ok = ok && saved;
        }
        sheet->done(IDCANCEL);
    });
}

} // namespace

// Prepares an isolated profile, starts the application on the given diagram, then opens the
// dialogs one after another. Each opening call blocks, so its driver or timer is always set up
// first. Returns 2 for wrong arguments, 1 if the application does not start or a picture failed,
// and 0 otherwise.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tn_dialog_screenshots <output folder> <diagram>\n");
        return 2;
    }
    // Qt chooses its platform when the application object is constructed, so this must come before
    // app. The last argument replaces a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    // The profile lives inside the output folder and is emptied first, so settings left by an
    // earlier run cannot change the pictures.
    std::string profile = folder.toStdString() + "/dialog-profile";
    QDir(QString::fromStdString(profile)).removeRecursively();
    // Both variables point into the temporary profile and are set before the application is
    // constructed, so it starts with these locations and not the user's own.
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    setenv("TARNIS_INI", (profile + "/tarnis.ini").c_str(), 1);
    // The Simulink filter for the import wizard's results.
    QDir().mkpath(QString::fromStdString(profile));
    if (std::FILE *ini = std::fopen((profile + "/tarnis.ini").c_str(), "w")) {
        // TN_PROGRAM_PLUGINS must be a string literal, because it is joined to its neighbours at
        // compile time.
        std::fputs("[Tarnis]\npluginDirs=" TN_PROGRAM_PLUGINS "\n", ini);
        std::fclose(ini);
    }
    // args points into this string's buffer, so the string must outlive app and must not be
    // changed after this.
    std::string diagram = std::filesystem::absolute(argv[2]).string();
    // A writable array, because args holds plain char pointers and a string literal cannot be used
    // as one.
    char nb[] = "-nb";
    char *args[] = {argv[0], nb, diagram.data(), nullptr};
    // Counts the program name, the switch and the diagram, but not the null that ends the array.
    int count = 3;
    CTarnisvcApp app(count, args);
    // Questions are answered No where No is offered: taking pictures never
    // writes a diagram.
    setMessageBoxResponder([](const char *text, unsigned type) {
        std::printf("message: %s\n", text);
        // The low four bits of a message box type hold its button set and the higher bits the icon
        // and other options. With the Win32 values, MB_YESNO with a question icon is 0x24, and
        // masking leaves 4, which is MB_YESNO.
        unsigned buttons = type & 0xF;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return int(IDNO);
        return unattendedAnswer(type);
    });
    if (!app.InitInstance()) return 1;

    // Makes a block with the pin counts from its catalogue row. The lookup result is used without
    // a test, so the name must be one the catalogue has.
    auto make = [](const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        return makeNode(info, 20, 20, info->inputs, info->outputs);
    };
    Node *gain = make("gain");
    setNodeName(gain, "scaled");
    shoot(gain, folder + "/dialog_change_parameters.png");
    // isHertz is global, so it is set for this one picture and put back to 0 before the next
    // block.
    isHertz = 1;
    shoot(make("sinusoid"), folder + "/dialog_sinusoid_hertz.png");
    isHertz = 0;
    shoot(make("abs"), folder + "/dialog_label_only.png");
    // This type is not looked up by name, so make cannot build it.
    shoot(makeNode(&kPluginType, 20, 20, 1, 1), folder + "/dialog_node12param.png");
    Node *expression = make("expression");
    setNodeName(expression, "$1*sin(2*pi*t)");
    shoot(expression, folder + "/dialog_expression.png");
    shoot(make("buffer"), folder + "/dialog_vector_buffer.png");
    shoot(make("scalarToVec"), folder + "/dialog_scalar_to_vector.png");
    shoot(make("convert"), folder + "/dialog_convert_to.png");
    shoot(makeNode(&kNeuralNetType, 20, 20, 1, 1), folder + "/dialog_neural_net.png");
    shootSheet(make("plot"), folder + "/dialog_plot_properties");
    shootSheet(make("stripChart"), folder + "/dialog_strip_chart_properties");
    Node *lag = make("transferFunction");
    auto *linear = static_cast<LinearBlockRecord *>(lag->typeRecord);
    // Each vector is sized before its values are written. One numerator coefficient of 1 over two
    // denominator coefficients of 1 gives 1/(s + 1), whichever end the powers start from.
    setDoubleVecSize(&linear->numerator, 1);
    linear->numerator.values[0] = 1;
    setDoubleVecSize(&linear->denominator, 2);
    linear->denominator.values[0] = linear->denominator.values[1] = 1;
    shoot(lag, folder + "/dialog_transfer_function.png");
    shoot(make("stateSpace"), folder + "/dialog_state_space.png");
    // Dialogs not opened through openBlockDialog are paired with grabNext directly. Each needs its
    // own call, because shoot clears the driver and the path belongs to one picture. The filter
    // dialogs here reuse the lag block.
    grabNext(folder + "/dialog_fir_filter.png");
    FirHandoff handoff;
    handoff.sampleTime = 0.1;
    runFirFilterDialog(lag, &handoff);
    grabNext(folder + "/dialog_iir_filter.png");
    IirHandoff iir;
    iir.discrete = true;
    iir.sampleTime = 0.1;
    runIirFilterDialog(lag, &iir);
    Node *dll = make("userFunction");
    setNodeName(dll, "blocks.v2.so.gainStep");
    shoot(dll, folder + "/dialog_dll_properties.png");
    grabNext(folder + "/dialog_dll_parameters.png");
    openDllParamDialog(dll, "Gain;Offset;Lower Limit;Upper Limit;Rate;Name;Delay");
    grabNext(folder + "/dialog_sampling_rate.png");
    double rate = 0.1;
    runSamplingRateDialog(nullptr, &rate);
    shoot(make("bezel"), folder + "/dialog_bezel.png");
    shoot(make("label"), folder + "/dialog_wire_label.png");
    shoot(make("lineDraw"), folder + "/dialog_line_draw.png");
    shoot(make("light"), folder + "/dialog_light.png");
    shoot(make("animate"), folder + "/dialog_animate.png");
    shoot(make("unitConversion"), folder + "/dialog_unit_conversion.png");
    shoot(make("import"), folder + "/dialog_import.png");
    shoot(make("export"), folder + "/dialog_export.png");
    shoot(make("map"), folder + "/dialog_map.png");
    shoot(make("DDEreceive"), folder + "/dialog_dde_receive.png");
    shoot(make("meter"), folder + "/dialog_meter.png");
    shoot(make("histogram"), folder + "/dialog_histogram.png");
    shoot(make("spectrumDisplay"), folder + "/dialog_spectrum_display.png");
    AppearanceSpec look{1, 0x000000, 0xFFFF00};
    grabNext(folder + "/dialog_appearance.png");
    runAppearanceDialog(&look);
    shoot(make("display"), folder + "/dialog_display.png");
    shoot(make("dialogConstant"), folder + "/dialog_dialog_constant.png");
    shootDialogTables(folder);
    shoot(make("button"), folder + "/dialog_button.png");
    shoot(make("eventLog"), folder + "/dialog_event_log.png");
    shoot(make("eventDisplay"), folder + "/dialog_event_display.png");
    // The slider's parameters are opened by their own function and not by the dispatcher, hence
    // grabNext in place of shoot.
    grabNext(folder + "/dialog_slider_parameters.png");
    editSliderParameters(make("slider"));
    Node *compound = make("Compound");
    setNodeName(compound, "pump station");
    shoot(compound, folder + "/dialog_compound.png");
    shoot(make("embed"), folder + "/dialog_embed.png");
    shoot(make("animation3D"), folder + "/dialog_animation3d.png");
    shoot(make("camera3D"), folder + "/dialog_camera3d.png");
    shoot(make("light3D"), folder + "/dialog_light3d.png");
    shoot(make("mesh3D"), folder + "/dialog_mesh3d.png");
    // The 3D plot's sheet with the Appearance page of each plot style.
    registerPlot3DSheet();
    for (int style : {kPlot3DSurface, kPlot3DCurve, kPlot3DWaterfall}) {
        // A new block for each style, so the lighting set for the surface does not carry over to
        // the curve and the waterfall.
        Node *plot3d = make("plot3D");
        plot3DRecord(plot3d)->settings.style = style;
        // The surface's Lighting page shows a lit spot light with its cone.
        if (style == kPlot3DSurface) plot3DRecord(plot3d)->settings.diffuseLighting = 1, plot3DRecord(plot3d)->settings.lightType = 1;
        // The style value is used as an index, so the three constants must be 0, 1 and 2 in the
        // order of these names.
        const char *names[] = {"surface", "curve", "waterfall"};
        shootSheet(plot3d, folder + "/sheet_plot3d_" + names[style], true);
    }
    // Mapping Color Setup with its colour map bar, from a surface's "More...".
    {
        Node *plot3d = make("plot3D");
        plot3DRecord(plot3d)->settings.colorMode = 0;
        // Two dialogs are nested here. The timer fires inside the sheet and installs a driver for
        // the second dialog; the click opens that dialog and returns once the driver has saved and
        // cancelled it; only then is the sheet itself rejected.
        QTimer::singleShot(0, [folder] {
            auto *sheet = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            auto *tabs = sheet ? sheet->findChild<QTabWidget *>() : nullptr;
            if (!tabs) return (void)(ok = false);
            // Tabs count from 0, so this is the fourth one. It has to be the page with the
            // "More..." button, since only the current page is searched below.
            tabs->setCurrentIndex(3);
            grabNext(folder + "/dialog_plot3d_mapping.png");
            for (QPushButton *b : tabs->currentWidget()->findChildren<QPushButton *>())
                if (b->text() == "More...") b->click();
            // Cleared as soon as the mapping dialog is done, so the driver does not outlast it.
            tn::ui::setDialogDriver(nullptr);
            sheet->reject();
        });
        openBlockDialog(plot3d, 1);
    }
    grabNext(folder + "/dialog_color_settings.png");
    editDiagramColors();
    grabNext(folder + "/dialog_color_selection.png");
    runBlockDialog("COLORSEL", selectColorDlg, 0);
    grabNext(folder + "/dialog_create_report.png");
    ReportOptions reportShown{REPORT_COMMENTS | REPORT_VARIABLES | REPORT_BY_LEVEL, "tnxreport.txt"};
    runCreateReportDialog(reportShown);
    grabNext(folder + "/dialog_code_generation.png");
    runCodeGenDialog();
    grabNext(folder + "/dialog_time_stamp.png");
    timeStampDlg(make("timeStamp"));
    grabNext(folder + "/dialog_view_tool_bar.png");
    bool bars[9] = {true, true, true, true, true, true, true, true, true};
    runViewToolBarDialog(bars);
    grabNext(folder + "/dialog_optimization_setup.png");
    runOptimizeDlg();
    grabNext(folder + "/dialog_implicit_solver.png");
    CompoundSolverFields solver = defaultCompoundSolverFields();
    editCompoundSolverSettings(solver);
    grabNext(folder + "/dialog_choose_diagram.png");
    // Two entries share the name pump.tnx and differ only in their folder, so the picture shows
    // how the list looks when the name alone does not tell diagrams apart.
    runChooseDiagramDialog({{"pump.tnx", "/home/user/old/pump.tnx", nullptr},
                            {"valve.tnx", "/home/user/valve.tnx", nullptr},
                            {"pump.tnx", "/home/user/new/pump.tnx", nullptr}});
    Node *variable = make("variable");
    setNodeName(variable, "flow");
    grabNext(folder + "/dialog_set_variable_name.png");
    editVariableName(variable);
    grabNext(folder + "/dialog_name_variable.png");
    // renameBlock is called for a variable, a bezel and a label in turn, each saved under its own
    // file name, because the dialog it shows depends on the kind of block.
    renameBlock(variable);
    grabNext(folder + "/dialog_rename_block.png");
    renameBlock(make("bezel"));
    grabNext(folder + "/dialog_label_properties.png");
    renameBlock(make("label"));
    grabNext(folder + "/dialog_find_block_id.png");
    gotoBlockById();
    // The modeless Find and Replace dialogs.
    for (int command : {251, 57641}) {
        // These dialogs are modeless, so the call returns with the dialog still open. The picture
        // can be taken right here, without a driver or a timer.
        findFrameCommand(command);
        auto *open = dynamic_cast<tn::ui::QtDlgHandle *>(openFindDialog());
        if (!open) {
            ok = false;
            continue;
        }
        open->setItemText(IDC_FIND_TEXT, "flow");
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
        // Command 251 is saved as the Find picture and the other command as Replace.
        QString path = folder + (command == 251 ? "/dialog_find.png" : "/dialog_replace.png");
        bool saved = open->dialog()->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        ok = ok && saved;
        // Closed before the next round, so that openFindDialog then returns the dialog of the next
        // command.
        closeFindDlg();
    }
    grabNext(folder + "/dialog_diagram_information.png");
    runDiagramInfoDialog();
    grabNext(folder + "/dialog_customize_menu.png");
    runCustomizeMenuDialog();
    grabNext(folder + "/dialog_menu_directory_settings.png");
    std::string entry;
    editMenuDirEntry("/home/user/models,5,Diagrams", &entry);
    // The sheets and wizards below are handled by timers, so the last driver is removed before
    // they open.
    tn::ui::setDialogDriver(nullptr);
    grabSheetPages(folder + "/sheet_simulation_properties_", 5);
    runSimPropertiesSheet();
    grabSheetPages(folder + "/sheet_preferences_", 5);
    runPreferencesSheet();
    // The 300 ms delay gives the wizard time to open and lay itself out, as this lambda runs no
    // event rounds of its own before the grab.
    QTimer::singleShot(300, [folder] {
        auto *wizard = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!wizard) {
            ok = false;
            return;
        }
        QString path = folder + "/wizard_dynamic_model.png";
        bool saved = wizard->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        ok = ok && saved;
        wizard->reject();
    });
    // The data file name is filled in beforehand so that the first page does not appear empty.
    std::string modelData = "/home/user/step response.dat", modelResult;
    runDynamicModelWizard(nullptr, &modelData, &modelResult);
    // The tools wizards, each on its first two pages.
    auto grabWizard = [folder](const QString &name) {
        // Folder and name are captured by value, because the timer fires after grabWizard has
        // returned.
        QTimer::singleShot(300, [folder, name] {
            auto *wizard = qobject_cast<QWizard *>(QApplication::activeModalWidget());
            if (!wizard) {
                ok = false;
                return;
            }
            for (int page = 1; page <= 2; ++page) {
                // The arguments are put into the pattern before it is joined to the folder, so a
                // percent sign in the folder's path is left alone. The name "matcom" and page 2
                // give "wizard_matcom_2.png".
                QString path = folder + QString("/wizard_%1_%2.png").arg(name).arg(page);
                bool saved = wizard->grab().save(path, "PNG");
                std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
                ok = ok && saved;
                // QWizard validates the current page before it moves on, so the choices passed to
                // each wizard are filled in beforehand. If validation refuses, the second picture
                // shows the same page again.
                wizard->next();
            }
            wizard->reject();
        });
    };
    grabWizard("lookup_table");
    LookupTableChoice table;
    table.dataFile = "/home/user/valve curve.map";
    runLookupTableWizard(nullptr, &table);
    grabWizard("matcom");
    std::string mFile = "/home/user/filters/lowpass.m";
    runMatcomWizard(nullptr, &mFile);
    // The import wizard: step 2 after the model was read; Cancel takes the
    // blocks out again.
    grabWizard("simulink_import");
    SimulinkImportOptions import;
    import.modelFile = TN_SCREENSHOT_MODEL;
    import.logFile = (folder + "/import.log").toStdString();
    // A log from an earlier run is deleted first, so its text cannot be mixed with this run's.
    std::remove(import.logFile.c_str());
    runSimulinkImportWizard(nullptr, &import);
    toggleTnlWorkspace(nullptr);
    if (QPlainTextEdit *console = tnlWorkspaceEditor()) {
        // insertPlainText writes at the cursor, so the cursor is first moved behind the text
        // already in the console.
        console->moveCursor(QTextCursor::End);
        // The text goes in one character at a time, as typing would, and each line ends with its
        // newline. The order matters, since the second line uses the matrix a defined by the
        // first.
        for (const char *line : {"a = [1 2; 3 4]\n", "a(2, 1) + 0.5\n"})
            for (const char *c = line; *c; ++c) console->insertPlainText(QString(QChar(*c)));
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
        QString path = folder + "/dialog_tnl_workspace.png";
        bool saved = console->window()->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        ok = ok && saved;
    }
    // The second toggle undoes the one that opened the workspace.
    toggleTnlWorkspace(nullptr);
    // Removes the temporary settings and leaves the pictures. If the application did not start,
    // this is not reached, and the next run into the same folder clears the profile at its start.
    QDir(QString::fromStdString(profile)).removeRecursively();
    return ok ? 0 : 1;
}
