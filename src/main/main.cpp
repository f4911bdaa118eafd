// glintbox-keys and glintbox-joy: a picture viewer for a small handheld.
#include <cstdio>

#include "main/frame.h"
#include "main/options.h"
#include "main/startup.h"

int main(int argc, char **argv)
{
    if (const char *text = option_text(argc, argv)) {
        fputs(text, stdout);
        return 0;
    }
    if (!start_up(argc, argv))
        return -1;
    frame_loop();
    shut_down();
    return 0;
}
