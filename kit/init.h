// Start-up pieces shared between od_init and the configuration reader.
#pragma once

// The rest of start-up after the configuration file: the drop file (unless a
// custom one was read), the caller's line, the console, the kit's defaults.
// The configuration reader calls it itself before it applies its held-back
// values; od_init calls it when no reader is installed.
void kit_startup_rest();
