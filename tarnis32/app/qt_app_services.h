// The user interface's side of AppServices: message boxes, the status bar,
// the progress bar and the cursor. Canvas services are the canvas's own
// and answer as in a batch run until it installs them.
#pragma once

#include "tarnis32/model/app_services.h"

#include <functional>
#include <string>

class QtAppServices : public BatchAppServices {
  public:
    // The block tree pane of the active diagram (qt_app_services_tree.cpp).
    void treeAddCompound(Node *node) override;
    void treeRemoveCompound(Node *node) override;
    void treeSelectCompound(Node *node) override;
    void treeRenameCompound(Node *node) override;
    int messageBox(const char *text, const char *caption, unsigned type) override;
    void messageBeep() override;
    void enableControlPanel(bool enable) override;
    void updateStatusPane(int paneId) override;
    void updateStatusBar() override;
    void statusMsg(const char *text) override;
    void startProgress(int total, const char *message) override;
    void updateProgress(int done) override;
    void setWaitCursor(bool wait) override;
    const char *getDiagramTitle() override;
    const char *getDiagramPath() override;
    bool isDiagramReadOnly() override;
    const char *getDiagramDir() override;
    void setDiagramDir(const char *directory) override;
    void redrawMenuBar() override;
    void setMenuItemEnabled(int id, bool enabled) override;
    bool editBlockProperties(Node *node) override;
    // Dialogs built from the templates, owned by the active diagram frame,
    // and their controls by id (qt_app_services_dialogs.cpp). A template
    // that does not exist gives -1.
    intptr_t runModalDialog(const char *templateName, TnDialogProc proc, intptr_t param) override;
    TnWindow getDialogItem(TnWindow dialog, int id) override;
    void setDialogItemText(TnWindow dialog, int id, const char *text) override;
    int getDialogItemText(TnWindow dialog, int id, char *buffer, int size) override;
    int getComboSelectionText(TnWindow dialog, int id, char *buffer, int size) override;
    void selectDialogItemText(TnWindow dialog, int id) override;
    void endDialog(TnWindow dialog, intptr_t code) override;
    void resetComboBox(TnWindow combo) override;
    int addComboString(TnWindow combo, const char *text) override;
    // The List of DDE blocks the service answers for (dde_server.cpp).
    void addToSpecialGroup(Node *node) override;
    void disconnectDdeBlock(Node *node) override;
    void deleteDdeBlockLink(Node *node) override;

  private:
    std::string title;
};

// Installs (true) or removes (false) the Qt services.
void setQtAppServices(bool install);
// The instance setQtAppServices installs: the canvas registers its own
// derived services here (null: the plain ones).
void registerQtAppServices(QtAppServices *services);
QtAppServices &qtAppServices();

// Answers message boxes in place of the user (tests, scripted runs): gets
// the text and the MB_ type, returns the button. Empty: the box is shown.
using MessageBoxResponder = std::function<int(const char *text, unsigned type)>;
void setMessageBoxResponder(MessageBoxResponder responder);
