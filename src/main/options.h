// The command line's options: --help and --version, answered before
// anything else starts (no display, no decoder).
#pragma once

// The text that argv[1] asks for (-h, --help, -V, --version), else none.
const char *option_text(int argc, char **argv);
