// glintbox-keys and glintbox-joy: a picture viewer for a small handheld.
#include "main/frame.h"
#include "main/startup.h"

int main(int argc, char **argv)
{
    if (!start_up(argc, argv))
        return -1;
    frame_loop();
    shut_down();
    return 0;
}
