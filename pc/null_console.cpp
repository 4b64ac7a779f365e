// NullConsole is header-only; this unit keeps the one-file-per-type layout.
#include "pc/null_console.h"
