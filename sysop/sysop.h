// The sysop's tools in the door's binary: `quortela attach`, `quortela
// nodes`, `quortela watch`, `quortela web`. Each is a client of the doors' console sockets
// (pc/console_wire.h says what goes over them) and returns the process's
// exit status. argv[0] is the tool's own name.
#pragma once

int sysop_attach(int argc, char **argv);
int sysop_nodes(int argc, char **argv);
int sysop_watch(int argc, char **argv);
// `quortela web`: execs quortela-web (sysop/web/) with the arguments.
int sysop_web(int argc, char **argv);
