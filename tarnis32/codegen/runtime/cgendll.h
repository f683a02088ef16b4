/* Declarations of generated user blocks and simulation objects: the
   signal descriptions of a generated block's ports and its entry points. */
#ifndef TARNIS_CGENDLL_H
#define TARNIS_CGENDLL_H

#include "cgen.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value on a port of a block with typed ports, laid out as the
   program's signal record: the type code, then the value; the program keeps
   a float as a double and every integer type as 32 bits. Bytes 16 to 31
   are the program's own. */
typedef struct SIGNAL {
    unsigned char type;
    unsigned char unused[7];
    union {
        CGDOUBLE Double;
        CGDOUBLE Float;
        CGLONG Int;
        CGLONG Long;
        CGULONG ULong;
        CGLONG Char;
        CGLONG UChar;
        CGLONG Short;
        CGLONG UShort;
        MATRIX *m;
        struct {
            unsigned char radixPoint;
            unsigned char wordLength;
            unsigned char pad[2];
            CGLONG val; /* the number is val / 2^(wordLength - radixPoint) */
        } scaledInt;
    } u;
    union {
        CGDOUBLE im;
        int32_t matInfo[2];
    } x;
    void *owner;
} SIGNAL;
#ifndef __cplusplus
_Static_assert(sizeof(SIGNAL) == 32 && offsetof(SIGNAL, u) == 8 && offsetof(SIGNAL, x) == 16 &&
                   offsetof(SIGNAL, u.scaledInt.val) == 12,
               "SIGNAL is laid out as the program's signal record");
#endif

typedef struct EVENT_FUNC_TAB {
    intptr_t (*event)(void *block, int code, intptr_t a, intptr_t b);
    void *params;
} EVENT_FUNC_TAB;

#define TBF_HAS_STATE 0x0001

/* ---- A generated compound as a plug-in block of the program ----
   The generated file writes DLL_SIG_DECL (port counts), DLL_FUNC_DEF (the
   block's step entry), DLL_EVENT_DEF (the library's start-up and the
   block's event entry), its step function NAMEDeriv and the record tSim,
   the template table of its subsystems' records and the run start and end
   entries NAMESS and NAMESE. The block steps the compound with the
   library's own integration: its states move once a step of the program's
   run, with the inputs of the step's sample instant held through the step,
   and the compound is evaluated once an instant, with that instant's inputs
   (a block whose outputs all come from states, called also before they are
   known, gives its outputs from its states then).
   Every block of the program using the library (an instance) steps a
   record of its own, made from tSim at its first run start as a
   simulation object is, and found again by the program's block (the
   current block of the step and of the SS and SE entries); it is freed
   when its block is deleted or the library is unloaded. */

/* A row of the program's block menu table, laid out as the program reads it. */
typedef struct CG_MENU_ITEM {
    const char *menuText;
    const char *funcName;
    int32_t inputs;
    int32_t outputs;
    int32_t paramBytes;
    const char *description;
} CG_MENU_ITEM;

/* The block's flags for the program, TBF_HAS_STATE when every output comes
   from a state; 0 unless the generated file sets it. */
extern CGLONG userBlockCreateFlag;

/* The record of the program's current block, made from templateRecord
   (with cgNewSimObject) the first time that block asks. */
SIM_STATE *cgDllInstance(const SIM_STATE *templateRecord);
/* The same for the step entry: a block stepped before its run start gets
   its record from the run start entry ss, called for it once. */
SIM_STATE *cgDllStepInstance(const SIM_STATE *templateRecord,
                             void (*ss)(SIM_STATE *, CGLONG *));
/* The record of the block (the event's lParam) freed with all it holds. */
void cgDllFreeInstance(void *block);
/* Run start: 1 for a continued run (the program's time past the run's
   start, where the instance's record stands), which the record goes on
   from as it stands, its exports writing on from its next step; 0 when
   the run starts the record anew. */
int cgDllContinued(SIM_STATE *state, CGLONG runCount);
/* Run start: the instance's record and its subsystems' copies made ready
   for a run (the library's own integration restarts at the program's time
   of the first step). */
void cgDllSimInit(void *params, SIM_STATE *state, CGLONG runCount);
/* The instance's data-file rows (rows of them, exports first) at its run
   start, as a simulation object's: a run from the start opens its exports
   anew and reads its imports and maps again; an export whose file another
   instance writes goes to "name-2.ext" (the first free number); a second
   start before the instance stepped keeps them; a continued run writes on
   after the rows of its exports. Called before cgDllSimInit. */
void cgDllDataFiles(SIM_STATE *state, int exports, int rows);
/* Run end: the instance's exports closed. Its rows are freed at its next
   run start, when its block is deleted or when the library is unloaded. */
void cgDllDataFilesEnd(SIM_STATE *state);
/* One call of the block by the program: the compound's outputs for the
   program's current time and the given inputs. */
void cgDllStep(SIM_STATE *state, const CGDOUBLE *inputs, CGDOUBLE *outputs);
/* Registers the block's menu row with the program (from tnxInit). */
int32_t cgDllRegister(CG_MENU_ITEM *menu, const char *funcName, const char *description,
                      const char *library, int inputs, int outputs);
intptr_t cgDllEvent(int code, intptr_t wParam, intptr_t lParam, CGLONG createFlags);

/* A block with typed ports: the program passes its input records by
   pointer and its output records in a row; the block's ports take the types
   of the record's port descriptions (inArgInfo, outArgInfo). */
void cgDllStepS(SIM_STATE *state, SIGNAL *const *inputs, SIGNAL *outputs);
/* The block's events: its flags at creation, and for typed ports the type
   of each connector, the types its inputs take and the sizes of its matrix
   and scaled outputs. */
intptr_t cgDllPortEvent(SIM_STATE *state, int typedPorts, int code, intptr_t wParam,
                        intptr_t lParam, CGLONG createFlags);

#define DLL_SIG_DECL(nin, nout)                                                       \
    enum { cgDllInputCount = (nin), cgDllOutputCount = (nout), cgDllTypedPorts = 0 };
#define DLL_SIG_DECL_M(nin, nout)                                                     \
    enum { cgDllInputCount = (nin), cgDllOutputCount = (nout), cgDllTypedPorts = 1 };
#define DLL_FUNC_DEF(name)                                                            \
    static SIM_STATE tSim;                                                            \
    extern SIM_STATE *sim;                                                            \
    EXPORT32 void PASCAL EXPORT name##SS(SIM_STATE *pSim, CGLONG *runCount);          \
    EXPORT32 void name(void *params, void *inputs, void *outputs) {                   \
        (void)params;                                                                 \
        sim = cgDllStepInstance(&tSim, name##SS);                                     \
        cgDllStep(sim, (const CGDOUBLE *)inputs, (CGDOUBLE *)outputs);                \
    }
#define DLL_FUNC_DEF_M(name)                                                          \
    static SIM_STATE tSim;                                                            \
    extern SIM_STATE *sim;                                                            \
    EXPORT32 void PASCAL EXPORT name##SS(SIM_STATE *pSim, CGLONG *runCount);          \
    EXPORT32 void name(void *params, void *inputs, void *outputs) {                   \
        (void)params;                                                                 \
        sim = cgDllStepInstance(&tSim, name##SS);                                     \
        cgDllStepS(sim, (SIGNAL *const *)inputs, (SIGNAL *)outputs);                  \
    }
#define DLL_EVENT_DEF(name, description, library)                                     \
    EXPORT32 const int32_t tnxInterfaceVersion = 1;                                   \
    static CG_MENU_ITEM cgDllMenu[3];                                                 \
    EXPORT32 int32_t tnxInit(void) {                                                  \
        return cgDllRegister(cgDllMenu, #name, description, #library, cgDllInputCount, \
                             cgDllOutputCount);                                       \
    }                                                                                 \
    EXPORT32 intptr_t name##Event(void *window, int code, intptr_t w, intptr_t l) {   \
        (void)window;                                                                 \
        return cgDllPortEvent(&tSim, cgDllTypedPorts, code, w, l, userBlockCreateFlag); \
    }

/* ---- A generated compound as a simulation object ----
   The generated file writes its record tSim (with its entries NAMESS and
   NAMESE and the count of subsystems), the template table of the
   subsystems' records, "SIM_STATE *sim;" and DECL_CREATE_SIM(NAME). An
   application makes any number of instances with NAMECreate, steps one
   with NAMEStep (its inputs in inSig, its outputs in outSig; 0 once the
   run has ended) and ends it with NAMEDelete. With typed ports (typedPorts
   set) the inputs are the records inSigS[i] and the outputs the records
   outSigS[i], of the ports' types (a scaled integer in its port's format,
   a matrix of its port's size): the instance's own, made with it. */
SIM_STATE *cgNewSimObject(const SIM_STATE *templateRecord);
void cgSimObjectPorts(SIM_STATE *object);
void cgFreeSimObjectPorts(SIM_STATE *object);
void cgInitSimObjectSubsystem(SIM_STATE *object, SIM_STATE **templates);
/* The instance's own slots of step-to-step state (count of them), zero,
   reached also from its subsystems' copies. */
void cgSimObjectLocals(SIM_STATE *object, int count);
/* The instance's own rows of the data-file table (rows of them, exports
   first): its exports opened, its imports and maps read. An export whose
   file another live instance writes goes to "name-2.ext" (the first free
   number) and says so on stderr; every file is closed when the instance is
   deleted. */
void cgSimObjectDataFiles(SIM_STATE *object, int exports, int rows);
/* The instance's own matrix variables (count of them, each made by
   initMatVars) and matrix buffers' timing records (count of them, each's
   interval set by the caller), reached also from its subsystems' copies. */
void cgSimObjectMatrices(SIM_STATE *object, int count);
void cgSimObjectBuffers(SIM_STATE *object, int count);
int cgSimObjectStep(SIM_STATE *object);
void cgFreeSimObject(SIM_STATE *object);

#define DECL_CREATE_SIM(name)                                                         \
    EXPORT32 SIM_STATE *name##Create(void) {                                          \
        CGLONG run = 1;                                                               \
        SIM_STATE *o = cgNewSimObject(&tSim);                                         \
        if (o) {                                                                      \
            sim = o;                                                                  \
            cgSimObjectPorts(o);                                                      \
            name##SS(o, &run);                                                        \
        }                                                                             \
        return o;                                                                     \
    }                                                                                 \
    EXPORT32 int name##Step(SIM_STATE *o) {                                           \
        sim = o;                                                                      \
        return cgSimObjectStep(o);                                                    \
    }                                                                                 \
    EXPORT32 void name##Delete(SIM_STATE *o) {                                        \
        CGLONG run;                                                                   \
        if (!o) return;                                                               \
        run = o->runCount;                                                            \
        sim = o;                                                                      \
        name##SE(o, &run);                                                            \
        cgFreeSimObjectPorts(o);                                                      \
        cgFreeSimObject(o);                                                           \
        sim = 0;                                                                      \
    }

#ifdef __cplusplus
}
#endif
#endif
