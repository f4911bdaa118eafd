/*
 * Formats the reply to a help or version option into one static buffer, which main prints before
 * exiting; for other arguments main gets null and goes on to start_up.
 */
#include "main/options.h"

#include <cstdio>
#include <cstring>

#include "main/labels.h"
#include "profile/profile.h"

namespace {

char text[1024];   // main thread only, before anything else runs

// The number of "Glintbox v0.10", the version the about banner shows.
const char *version_number()
{
    // Searching from the end skips a v earlier in the text: "Glintbox v0.10" gives "0.10". Without
    // a v the whole text is returned.
    const char *v = strrchr(version_text, 'v');
    return v ? v + 1 : version_text;
}

const char *help()
{
    // Text past 1023 characters is cut, so a longer key_summary costs the option lines at the end
    // first.
    snprintf(text, sizeof text,
             "Usage: %s [PICTURE | FOLDER]\n"
             "A picture viewer for a 320x240 handheld%s.\n"
             "\n"
             "PICTURE opens its folder with that picture shown; FOLDER opens the file\n"
             "selector on it; with neither (or anything else) the selector opens on the\n"
             "card, %s.\n"
             "\n"
             "Keys in the viewer:\n%s"
             "The selector's and the menu's keys, and glintbox.keys, which moves any key:\n"
             "man %s\n"
             "\n"
             "  -h, --help     print this and exit\n"
             "  -V, --version  print the version and exit\n",
             program_name,
             joystick_profile ? " whose buttons are joystick 0's" : " whose buttons arrive as keyboard keys",
             default_root, key_summary, program_name);
    return text;
}

const char *version()
{
    snprintf(text, sizeof text, "%s %s\n", program_name, version_number());
    return text;
}

}  // namespace

const char *option_text(int argc, char **argv)
{
    // With no arguments argv[1] is null, which strcmp must not be given.
    if (argc < 2)
        return nullptr;
    const char *a = argv[1];
    if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        return help();
    if (!strcmp(a, "-V") || !strcmp(a, "--version"))
        return version();
    return nullptr;
}
