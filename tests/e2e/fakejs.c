/* An LD_PRELOAD shim that makes a FIFO look like a Linux joystick.
 * SDL reads js_event records from whatever SDL_JOYSTICK_DEVICE names, but
 * without answers to the JS ioctls it assumes 2 buttons and drops the rest.
 * Here FIFOs answer: FAKEJS_BUTTONS buttons (20 by default), 2 axes, and the
 * name "fake js". The evdev ioctls fail, so SDL takes its js path. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/joystick.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

static const char fake_name[] = "fake js";

static int fake_ioctl(unsigned long req, void *arg)
{
    if (req == JSIOCGBUTTONS) {
        const char *n = getenv("FAKEJS_BUTTONS");
        *(unsigned char *)arg = (unsigned char)(n ? atoi(n) : 20);
        return 0;
    }
    if (req == JSIOCGAXES) {
        *(unsigned char *)arg = 2;
        return 0;
    }
    if (_IOC_TYPE(req) == 'j' && _IOC_NR(req) == _IOC_NR(JSIOCGNAME(0))) {
        strncpy((char *)arg, fake_name, _IOC_SIZE(req));
        return (int)strlen(fake_name);
    }
    errno = ENOTTY;
    return -1;
}

int ioctl(int fd, unsigned long req, ...)
{
    va_list ap;
    va_start(ap, req);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    struct stat sb;
    if (fstat(fd, &sb) == 0 && S_ISFIFO(sb.st_mode))
        return fake_ioctl(req, arg);
    static int (*real)(int, unsigned long, ...);
    if (!real)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real(fd, req, arg);
}
