/*
 * Passes the command line and the backend factory to engine_main.
 */
#include "engine-libqz/core_backend.h"
#include "kestrova-engine/engine_main.h"

int main(int argc, char** argv) { kestrova::engine_main(argc, argv, kestrova::make_qz_backend); }
