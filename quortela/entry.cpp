/*
 * Passes the command line to door_main; its result, if it returns, becomes the exit status.
 */
#include "quortela/door.h"

int main(int argc, char **argv) { return door_main(argc, argv); }
