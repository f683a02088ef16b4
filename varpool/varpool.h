/* The shared variable pool: up to 4096 named doubles that every process of
   the user loading this library sees. Indexes are slot numbers. Plain C. */
#ifndef VARPOOL_VARPOOL_H
#define VARPOOL_VARPOOL_H

#if defined(__GNUC__)
#define VARPOOL_API __attribute__((visibility("default")))
#else
#define VARPOOL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the pool is attached (now or before), 0 on failure. */
VARPOOL_API int VarlinkInitialize(void);
/* Index of the slot holding name, -1 when there is none or no pool. */
VARPOOL_API int VarlinkGetVarEntry(const char *name);
/* Index of name's slot, added (use count 1) when absent; -1 for a null or
   empty name or no pool, -2 when all slots are taken. Further arguments
   (an initial value) are accepted and ignored. */
VARPOOL_API int VarlinkAddVar(const char *name, ...);
/* 1 and the value copied out; 0 for no pool or an index not in use. */
VARPOOL_API int VarlinkGetVal(int index, double *value);
/* 1 and the value stored; 0 as VarlinkGetVal. */
VARPOOL_API int VarlinkSetVal(int index, double value);
/* 1 and the slot freed; 0 as VarlinkGetVal. */
VARPOOL_API int VarlinkDeleteEntry(int index);
/* VarlinkDeleteEntry of name's slot. */
VARPOOL_API int VarlinkDeleteVar(const char *name);
/* Starts the enumeration of VarlinkGetNextVarName again at slot 0. */
VARPOOL_API void VarlinkResetGetVarList(void);
/* 1 and the next used slot's name (in the pool, zero-terminated within 32
   bytes); 0 at the end or with no pool. */
VARPOOL_API int VarlinkGetNextVarName(char **name);
/* The slot's use count after adding 1; 0 as VarlinkGetVal. */
VARPOOL_API int VarlinkIncUseCount(int index);
/* The slot's use count after taking 1 away, the slot freed at 0 or less;
   0 as VarlinkGetVal. */
VARPOOL_API int VarlinkDecUseCount(int index);
/* Where the pool's messages go (the host's message box); null: standard
   error. */
VARPOOL_API void VarlinkSetMessageFunction(void (*show)(const char *text, const char *caption));

#ifdef __cplusplus
}
#endif

#endif
