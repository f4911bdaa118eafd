/* buttons TTY: a joystick with the device's 20 buttons, made with uinput
 * (the kernel's joydev shows it as /dev/input/js0), pressed as the host asks
 * over a serial line: "B\n" taps button B (down, then up a finger's press
 * later), and "ok B\n" goes back once it is up. Runs in the box's initramfs. */
#include <fcntl.h>
#include <linux/uinput.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define BUTTONS 20

static int pad;

static void emit(int type, int code, int value)
{
    struct input_event e;
    memset(&e, 0, sizeof e);
    e.type = type;
    e.code = code;
    e.value = value;
    if (write(pad, &e, sizeof e) != sizeof e) {
        perror("buttons: write");
        exit(1);
    }
}

static void tap(int b)
{
    const struct timespec finger = {0, 60 * 1000 * 1000};
    emit(EV_KEY, BTN_TRIGGER_HAPPY1 + b, 1);
    emit(EV_SYN, SYN_REPORT, 0);
    nanosleep(&finger, NULL);
    emit(EV_KEY, BTN_TRIGGER_HAPPY1 + b, 0);
    emit(EV_SYN, SYN_REPORT, 0);
}

static void make_pad(void)
{
    struct uinput_user_dev dev;
    pad = open("/dev/uinput", O_WRONLY);
    if (pad < 0) {
        perror("buttons: /dev/uinput");
        exit(1);
    }
    ioctl(pad, UI_SET_EVBIT, EV_KEY);
    /* joydev numbers the buttons in the order of their codes: these are 0 to 19 */
    for (int b = 0; b < BUTTONS; b++)
        ioctl(pad, UI_SET_KEYBIT, BTN_TRIGGER_HAPPY1 + b);
    memset(&dev, 0, sizeof dev);
    strcpy(dev.name, "box pad");
    dev.id.bustype = BUS_VIRTUAL;
    if (write(pad, &dev, sizeof dev) != sizeof dev || ioctl(pad, UI_DEV_CREATE) < 0) {
        perror("buttons: creating the pad");
        exit(1);
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: buttons TTY\n");
        return 2;
    }
    FILE *line = fopen(argv[1], "r+");
    if (!line) {
        perror(argv[1]);
        return 1;
    }
    struct termios t;
    if (tcgetattr(fileno(line), &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fileno(line), TCSANOW, &t);
    }
    make_pad();
    char text[32];
    while (fgets(text, sizeof text, line)) {
        int b = atoi(text);
        if (b < 0 || b >= BUTTONS)
            continue;
        tap(b);
        fprintf(line, "ok %d\n", b);
        fflush(line);
    }
    return 0;
}
