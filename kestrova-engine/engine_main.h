// The process entry: start-up, the request loop, and exit.
#pragma once

#include "kestrova-engine/startup.h"

namespace kestrova {

// Never returns: ends the process with the exit code of the run.
[[noreturn]] void engine_main(int argc, char** argv, BackendFactory make_backend);

}  // namespace kestrova
