// The simulation control panel: a modeless window of the main frame with
// the run buttons and the simulated and real time of the run.
#pragma once

class QDialog;
class QWidget;

// Its controls and the command a Restart of a run that went on becomes.
enum {
    CP_STEP = 53,
    CP_RESTART = 55,
    CP_STOP = 56,
    CP_CONT = 57,
    CP_SIM_TIME = 98,
    CP_REAL_TIME = 99,
    CP_RESET_SIM = 1585,
};

// Opens the panel, or closes it when it is open (View > Control Panel).
void toggleControlPanel();
// The open panel, or null.
QDialog *getControlPanel();
// A control of the open panel by id, or null.
QWidget *getControlPanelItem(int id);
// A command of the panel: notification 0 is a click that runs it, 4 only
// brings the buttons up to date; any other is ignored.
void sendControlPanelCommand(int id, int notification);
// Enables each button by the run's state; Restart reads "Reset" once the
// run went on from its start time, else "Go".
void updateControlPanelButtons();
// Refreshes the status bar's and the panel's time displays when the
// elapsed seconds since startTick changed (always when forced); nothing
// while neither the panel is open nor the status bar shows the time.
void updateSimTimeDisplay(int startTick, bool force);
// Greys the panel while a message box is up.
void enableControlPanel(bool enable);
// Gives the run loop the panel's time display and button refresh.
void installControlPanelHooks();
