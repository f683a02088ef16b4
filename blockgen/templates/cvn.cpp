$$// The block source of the generated project.
// $$root$$: a block library for Tarnis with one block.
//
// The program loads it as an add-on: name "$$root$$" in the setting
// "addons70" of tarnis.ini and put $$root$$.so in the program's plugins
// folder or in a folder the setting "pluginDirs" names. tnxInit registers
// the block's menu row; the program then finds the block's entries by the
// base name $$BASE_FUNCTION_NAME$$ and the suffixes PA, PI, SS, PC, SE and
// Event.
#include "tnuser.h"
$$IF(WANT_DIALOG)
#include "tnxdialog.h"
$$ENDIF

#include <cstdio>
#include <cstring>

TNX_DECLARE_INTERFACE_VERSION;

// The block's parameter record: the program allocates, saves and restores
// one per block.
typedef struct $$SAFE_ROOT$$_INFO {
    int32_t myInt;
    double myDouble;
    char *myStr;
} $$SAFE_ROOT$$_INFO;

// The record's layout for the program: I int, F 64-bit float, f 32-bit
// float, s string, c char, b byte.
#define $$SAFE_ROOT$$_INFO_STR "IFs"

static TnWindow tnxHWnd;   // the main window
static char fmtBuf[128];   // for your own use
static int includedFile;   // the include line went out in this code-generation run

$$IF(L1_MENU_NAME)
// The block's menu: top menu, category, the block, the About command.
static USER_MENU_ITEM um1[] = {
    {"&$$L1_MENU_NAME$$", "$$Safe_root$$", -2, 0, 0, 0},
$$IF(L2_MENU_NAME)
    {"&$$L2_MENU_NAME$$", "$$Safe_root$$", -1, 0, 0, 0},
$$ENDIF
    {"$$L3_MENU_NAME$$", "$$BASE_FUNCTION_NAME$$", $$INPUT_COUNT$$, $$OUTPUT_COUNT$$,
     (int32_t)sizeof($$SAFE_ROOT$$_INFO), "Output data to $$root$$ "},
    {"About $$root$$ Block", "about", 0, 0, 0, "About Tarnis $$root$$ Block"},
    {0, 0, 0, 0, 0, 0}};
$$ENDIF

$$IF(INPUT_LABEL_NAMES)
static const char *inCxName[$$INPUT_COUNT$$] = {$$INPUT_LABEL_NAMES$$};
$$ENDIF
$$IF(OUTPUT_LABEL_NAMES)
static const char *outCxName[$$OUTPUT_COUNT$$] = {$$OUTPUT_LABEL_NAMES$$};
$$ENDIF

$$IF(WANT_SIGNALS)
// The type of each connector: {type, dim1, dim2}; for T_SCALED_INT dim1 is
// the radix point and dim2 the word length, for T_MAT_DOUBLE the sizes.
static const ARG_DESC inDesc[] = {
$$IN_ARG_DESCR$$};
static const ARG_DESC outDesc[] = {
$$OUT_ARG_DESCR$$};
$$ENDIF

$$IF(WANT_CODE_GEN)
// The block's C text for the code generator (%d: the block's id).
static const char cgInclude[] = "$$CG_INCLUDE$$";
static const char cgInit[] = "$$CG_INIT$$";
static const char cgDecl[] = "$$CG_DECL$$";
static const char cgMain[] = "$$CG_MAIN$$";
static const char cgPortRef[] = "$$CG_PORT_REF$$";
static const char cgEnd[] = "$$CG_END$$";
$$ENDIF

extern "C" {

// The simulation time, from the program.
void getSimTime(double *out);

TNAPI int32_t tnxInit(void) {
$$IF(L1_MENU_NAME)
    setUserBlockMenu(um1);
$$ENDIF
    return 0;
}

// The time step function: the program calls it at each time step with the
// block's inputs; set the outputs here.
$$IF(WANT_SIGNALS)
TNAPI void $$BASE_FUNCTION_NAME$$($$SAFE_ROOT$$_INFO *info, SIGNAL *in[], SIGNAL out[]) {
    // For example, the sum of two inputs as a scaled integer with radix 8:
    //   out[0].v.si.value = (in[0]->v.si.value + in[1]->v.si.value);
$$ELSE
TNAPI void $$BASE_FUNCTION_NAME$$($$SAFE_ROOT$$_INFO *info, double in[], double out[]) {
    // For example, the sum of two inputs:
    //   out[0] = in[0] + in[1];
$$ENDIF
    (void)info;
    (void)in;
    (void)out;
    // time step function: your code goes here
}

// The size of the parameter record.
TNAPI int32_t $$BASE_FUNCTION_NAME$$PA(int16_t *ppCount) {
    (void)ppCount;
    return (int32_t)sizeof($$SAFE_ROOT$$_INFO);
}

// The record of a new block: set its defaults here.
TNAPI void $$BASE_FUNCTION_NAME$$PI($$SAFE_ROOT$$_INFO *info) {
    (void)info;
}

// Simulation start.
TNAPI int32_t $$BASE_FUNCTION_NAME$$SS($$SAFE_ROOT$$_INFO *info, int32_t *runCount) {
    (void)info;
    (void)runCount;
    return 0;
}

$$IF(WANT_DIALOG)
// The block's properties: its own dialog; the answer 0 tells the program
// that no default dialog is wanted.
TNAPI const char *$$BASE_FUNCTION_NAME$$PC($$SAFE_ROOT$$_INFO *info, intptr_t window) {
    (void)window;
    CTnxDialog dialog;
    dialog.m_myInt = info->myInt;
    dialog.m_myDouble = info->myDouble;
    dialog.m_myString = QString::fromUtf8(info->myStr ? info->myStr : "");
    if (dialog.exec() != QDialog::Accepted) return 0;
    info->myInt = dialog.m_myInt;
    info->myDouble = dialog.m_myDouble;
    QByteArray text = dialog.m_myString.toUtf8();
    if (char *grown = (char *)grealloc(info->myStr, unsigned(text.size()) + 1)) {
        std::memcpy(grown, text.constData(), size_t(text.size()) + 1);
        info->myStr = grown;
    }
    return 0;
}
$$ELSE
// The block's properties: the field labels of the program's default
// dialog for the record.
TNAPI const char *$$BASE_FUNCTION_NAME$$PC($$SAFE_ROOT$$_INFO *info, intptr_t window) {
    (void)info;
    (void)window;
    return "my int;my double;my string";
}
$$ENDIF

// Simulation end.
TNAPI int32_t $$BASE_FUNCTION_NAME$$SE($$SAFE_ROOT$$_INFO *info, int32_t *runCount) {
    (void)info;
    (void)runCount;
    return 0;
}

// The block's events; lParam is the block.
TNAPI intptr_t $$BASE_FUNCTION_NAME$$Event(TnWindow window, int msg, intptr_t wParam, intptr_t lParam) {
    (void)window;
    // The block the event is for: lParam, else the program's current block.
    void *block = lParam ? (void *)lParam : (void *)tarnisRequest(TRQ_GET_CURRENT_BLOCK, 0, 0);
$$IF(WANT_CODE_GEN)
    static char cgBuf[4096];
$$ENDIF
    switch (msg) {
    case WM_TNX_GET_PARAM_DESC:
        return (intptr_t)$$SAFE_ROOT$$_INFO_STR;
    case WM_TNX_CONNECTOR_NAME: {
        int port = (int)wParam;
$$IF(INPUT_LABEL_NAMES)
        if (port > 0 && port <= $$INPUT_COUNT$$) return (intptr_t)inCxName[port - 1];
$$ENDIF
$$IF(OUTPUT_LABEL_NAMES)
        if (port < 0 && -port <= $$OUTPUT_COUNT$$) return (intptr_t)outCxName[-port - 1];
$$ENDIF
        (void)port;
        return 0;
    }
$$IF(WANT_SIGNALS)
    case WM_TNX_GET_CONNECTOR_TYPE: {
        int port = (int)wParam;
        if (port > 0 && port <= $$INPUT_COUNT$$) return inDesc[port - 1].type;
        if (port < 0 && -port <= $$OUTPUT_COUNT$$) {
            int i = -(port + 1);
            if (outDesc[i].type == T_SCALED_INT && block) {
                SIGNAL *outputs = (SIGNAL *)tarnisRequest(TRQ_GET_BLOCK_OUTPUT, block, 0);
                if (outputs && outputs != (SIGNAL *)-1) {
                    outputs[i].type = T_SCALED_INT;
                    outputs[i].v.si.radixPoint = (unsigned char)outDesc[i].dim1;
                    outputs[i].v.si.wordLength = (unsigned char)outDesc[i].dim2;
                }
            }
            return outDesc[i].type;
        }
        return 0;
    }
    case WM_TNX_CREATE:
        return TBF_USE_SIGNAL_DESCRIPTORS;
$$ELSE
    case WM_TNX_CREATE:
        return 0;
$$ENDIF
    case WM_TNX_DESTROY:
        return 0;
    case WM_TNX_GET_BLOCK_NAME:
$$IF(BLOCK_NAME)
        return (intptr_t) "$$BLOCK_NAME$$";
$$ELSE
        return 0;
$$ENDIF
    case WM_TNX_SIM_START: {
        // The block's record, for your own use at the start of a run.
        $$SAFE_ROOT$$_INFO *info = ($$SAFE_ROOT$$_INFO *)tarnisRequest(TRQ_GET_BLOCK_PARAMS, block, 0);
        (void)info;
        return 0;
    }
$$IF(WANT_CODE_GEN)
    case WM_TNX_GET_CODEGEN_ALLOC_STRING:
        std::snprintf(cgBuf, sizeof cgBuf, cgDecl, (int)tarnisRequest(TRQ_GET_BLOCK_ID, block, 0));
        return (intptr_t)cgBuf;
    case WM_TNX_GET_CODEGEN_START_STRING:
        std::snprintf(cgBuf, sizeof cgBuf, cgInit, (int)tarnisRequest(TRQ_GET_BLOCK_ID, block, 0));
        return (intptr_t)cgBuf;
    case WM_TNX_GET_CODEGEN_INCLUDE_STRING:
        if (includedFile || !cgInclude[0]) return 0;
        includedFile = 1;
        std::snprintf(cgBuf, sizeof cgBuf, "%s\n", cgInclude);
        return (intptr_t)cgBuf;
    case WM_TNX_GET_CODEGEN_STRING:
        std::snprintf(cgBuf, sizeof cgBuf, cgMain, (int)tarnisRequest(TRQ_GET_BLOCK_ID, block, 0));
        return (intptr_t)cgBuf;
    case WM_TNX_GET_CODEGEN_PORT_STORAGE:
        std::snprintf(cgBuf, sizeof cgBuf, cgPortRef, (int)tarnisRequest(TRQ_GET_BLOCK_ID, block, 0),
                      (int)wParam);
        return (intptr_t)cgBuf;
    case WM_TNX_GET_CODEGEN_END_STRING:
        return cgEnd[0] ? (intptr_t)cgEnd : 0;
$$ENDIF
    case WM_TNX_ADD_CONNECTOR:
    case WM_TNX_DEL_CONNECTOR:
        return 0; // the connector counts are fixed
    default:
        return 0;
    }
}

// The About command's row: a command, not a block.
TNAPI intptr_t aboutEvent(TnWindow window, int msg, intptr_t wParam, intptr_t lParam) {
    (void)window;
    (void)wParam;
    (void)lParam;
    return msg == WM_TNX_CREATE ? TBF_MENU_ONLY : 0;
}

// The library's events.
TNAPI intptr_t tnxEvent(int msg, intptr_t wParam, intptr_t arg) {
    (void)wParam;
    switch (msg) {
    case WM_TNX_WINDOW_HANDLE:
        tnxHWnd = (TnWindow)arg;
        break;
    case TSE_TIME_STEP: {
        double time = 0;
        getSimTime(&time);
        (void)time;
        break;
    }
    case TSE_PRE_SIM_START:
        includedFile = 0; // the include line goes out once per code-generation run
        break;
    case WM_DESTROY:
    case WM_TNX_STOP_SIM:
    case TSE_POST_SIM_START:
    default:
        break;
    }
    (void)fmtBuf;
    (void)tnxHWnd;
    return 0;
}

} // extern "C"
