// The configuration reader over any file: the input is QUORTELA.CFG, read
// from memory like the custom drop file CUSTOM.DAT that a "CustomFileName"
// line can open (wherever the reader looks for either). The kit is reset before every run and the
// rest of start-up is left out, so only the reader, its value readers, the
// custom drop file and the door's callback run. "DoorDir" may change the
// working directory: it goes back after every run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "kit/config/config.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "quortela/door.h"

namespace {

const char kCustomFile[] =
    "COM1\r\n38400\r\nJOHN SMITH\r\nSmitty\r\n1:30\r\n2700\r\nY\r\nN\r\n24\r\n50\r\n"
    "SPRINGFIELD, USA\r\nJane\r\nDoe\r\nThe Test Board\r\n"
    "A line of more than two hundred and fifty-four characters, so that the reader has to cut "
    "it and skip the rest of it up to its line feed before it reads the next line of the "
    "file: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n"
    "0\r\n";

char config_name[] = "QUORTELA.CFG";

void no_startup_rest() {}

// Strings the reader fills must stay terminated within their fields.
void check_terminated(const char *field, size_t size, const char *what) {
    if (strnlen(field, size) == size) fuzz::fail(what);
}

}  // namespace

namespace {

// The run's input as QUORTELA.CFG.
std::string_view config_bytes;

bool named(const std::string &path, const char *name) {
    size_t slash = path.rfind('/');
    return strcasecmp(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), name) == 0;
}

// The two files there are, wherever the reader looks for them, read from
// memory.
FILE *open_in_memory(const std::string &path) {
    std::string_view bytes;
    if (named(path, "QUORTELA.CFG"))
        bytes = config_bytes;
    else if (named(path, "CUSTOM.DAT"))
        bytes = std::string_view(kCustomFile, sizeof kCustomFile - 1);
    else
        return nullptr;
    // fmemopen wants a buffer of at least one byte; an empty file is one
    // with its end at the start.
    static const char nothing[1] = {0};
    FILE *f = bytes.empty() ? ::fmemopen(const_cast<char *>(nothing), 1, "r")
                            : ::fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
    if (f && bytes.empty()) std::fgetc(f);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The custom drop file is searched in these directories too, and the
    // node number comes from TASK: none of them from the fuzzing machine.
    for (const char *name : {"RA", "QUICK", "PCB", "BBS", "TASK"}) ::unsetenv(name);
    config_set_file_opener(open_in_memory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &dir = fuzz::scratch_dir();
    config_bytes = std::string_view(reinterpret_cast<const char *>(data), size);

    kit_reset();
    door_reset();
    config_set_startup_rest(no_startup_rest);
    // Which weekday's paging hours count follows from the input alone.
    auto clock = std::make_unique<FakeClock>(TimeOfDay{12, 0, 0, int(size % 7)});
    auto waiter = std::make_unique<FakeWaiter>(*clock);
    kit_use(nullptr, nullptr, std::move(clock), std::move(waiter), nullptr);
    od_control.od_config_file = option_config;
    od_control.od_config_filename = config_name;
    od_control.od_config_function = CustomConfigFunction;
    od_control.od_mps = option_mps;
    {
        fuzz::InDir here(dir);
        option_config();
    }
    if (kit.config.is_callback || kit.config.called_from_config)
        fuzz::fail("reader left its start-up flags raised");
    const OdControl &c = od_control;
    check_terminated(c.info_path, sizeof c.info_path, "BBSDir not terminated");
    check_terminated(c.od_logfile_name, sizeof c.od_logfile_name, "LogFileName not terminated");
    check_terminated(c.od_swapping_path, sizeof c.od_swapping_path, "SwappingDir not terminated");
    check_terminated(c.sysop_name, sizeof c.sysop_name, "sysop name not terminated");
    check_terminated(c.system_name, sizeof c.system_name, "system name not terminated");
    check_terminated(c.user_name, sizeof c.user_name, "user name not terminated");
    check_terminated(c.user_handle, sizeof c.user_handle, "user handle not terminated");
    check_terminated(c.user_location, sizeof c.user_location, "user location not terminated");
    check_terminated(kit.config.desired_personality, sizeof kit.config.desired_personality,
                     "personality not terminated");
    kit_reset();
    return 0;
}
