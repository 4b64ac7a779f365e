/*
 * Clears by form feed, with the RIPscrip reset before it on request.
 */
#include "term/plain_encoder.h"

void PlainEncoder::clear_screen(std::string &out, bool rip) {
    if (rip) out += "!|*";
    out += '\x0c';
}
