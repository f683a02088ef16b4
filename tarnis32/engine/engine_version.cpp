// The engine library; its parts register with the model at start-up.
#include "tarnis32/model/app_services.h"

const char *engineLibraryName() { return "tn_engine"; }
