"""The device in a box: a board booted in qemu-system-arm from a kernel and
an initramfs that holds Debian's static busybox, the init of this folder,
the device build of one program, its joystick presser and the pictures.
The program on it is driven like the e2e tests' Program: keys through
QEMU's monitor (sendkey), the screen read with its screendump, so the e2e
checks and helpers (wait_for, press_until) work on it unchanged."""
import gzip
import os
import re
import shutil
import socket
import subprocess
import time

import numpy as np

import program as e2e_program
from profiles import PROFILES
from screen import pixels_to_565

HERE = os.path.dirname(os.path.abspath(__file__))

# The boards. Each kernel command line leaves a 320x240 framebuffer at 16 bits
# per pixel, the serial console on the first UART; the second UART carries
# the joystick presser's line. oneframe, twoframes and notmpfs are
# versatilepb with the same kernel told to take a virtual height of two
# screens with the memory for one, told to give its display the memory for
# two, and built without TMPFS (no memfd_create), with a read-only TMPDIR.
VERSATILEPB = 'console=ttyAMA0 video=VGA-1:320x240M-16@60'
BOARDS = {
    'versatilepb': dict(
        machine='versatilepb', kernel='versatilepb/zImage', dtb='versatilepb/versatile-pb.dtb', modules=None,
        append=VERSATILEPB),
    'oneframe': dict(
        machine='versatilepb', kernel='versatilepb/zImage', dtb='versatilepb/versatile-pb.dtb', modules=None,
        append=VERSATILEPB + ' drm_kms_helper.fbdev_lax_virtual=1'),
    'twoframes': dict(
        machine='versatilepb', kernel='versatilepb/zImage', dtb='versatilepb/versatile-pb.dtb', modules=None,
        append=VERSATILEPB + ' drm_kms_helper.drm_fbdev_overalloc=200'),
    'notmpfs': dict(
        machine='versatilepb', kernel='versatilepb/zImage-notmpfs', dtb='versatilepb/versatile-pb.dtb',
        modules=None, append=VERSATILEPB + ' box.tmpdir=readonly'),
    'vexpress': dict(
        machine='vexpress-a9', kernel='vexpress/vmlinuz', dtb='vexpress/vexpress-v2p-ca9.dtb',
        modules='vexpress/modules', append='console=ttyAMA0'),
}

# xdotool key names (as profiles.py gives them) as QEMU's sendkey names them
SENDKEY = {
    'Return': 'ret', 'Escape': 'esc', 'period': 'dot', 'comma': 'comma', 'Tab': 'tab', 'space': 'spc',
    'Prior': 'pgup', 'Next': 'pgdn', 'Home': 'home', 'End': 'end', 'Insert': 'insert',
    'Delete': 'delete', 'backslash': 'backslash', 'Up': 'up', 'Down': 'down', 'Left': 'left',
    'Right': 'right',
}


def ppm_to_565(data):
    """A binary PPM (QEMU's screendump) as RGB565 values: the 8-bit channels
    truncated back, as the e2e reader does for a 24-bit X server."""
    m = re.match(rb'P6\s+(\d+)\s+(\d+)\s+(\d+)\s', data)
    if not m or m.group(3) != b'255':
        raise ValueError('not an 8-bit PPM')
    w, h = int(m.group(1)), int(m.group(2))
    return pixels_to_565(data[m.end():], w, h, 24, 3 * w, 1, 24, 0xFF0000, 0xFF00, 0xFF)


def cpio_newc(root):
    """The tree under root as a newc cpio archive (what the kernel unpacks
    as its initramfs), owned by root; each folder before what it holds."""
    paths = []
    for d, dirs, files in os.walk(root):
        dirs.sort()
        paths += [os.path.join(d, n) for n in sorted(dirs) + sorted(files)]
    out = []
    for ino, path in enumerate(paths, 1):
        st = os.lstat(path)
        if os.path.islink(path):
            body = os.readlink(path).encode()
        elif os.path.isdir(path):
            body = b''
        else:
            with open(path, 'rb') as f:
                body = f.read()
        out.append(_cpio_entry(os.path.relpath(path, root).encode(), ino, st.st_mode, body))
    out.append(_cpio_entry(b'TRAILER!!!', 0, 0, b''))
    return b''.join(out)


def _cpio_entry(name, ino, mode, body):
    nlink = 2 if mode & 0o040000 else 1
    head = b'070701' + b''.join(b'%08X' % v for v in (
        ino, mode, 0, 0, nlink, 0, len(body), 0, 0, 0, 0, len(name) + 1, 0))
    pad = lambda n: b'\0' * (-n % 4)  # noqa: E731
    return head + name + b'\0' + pad(len(head) + len(name) + 1) + body + pad(len(body))


def make_initramfs(path, busybox, programs, buttons, pictures, modules=None):
    """The initramfs at path: busybox, /init, the programs (stripped
    copies), the joystick presser, the pictures in /card/pictures and the
    modules the board's kernel loads."""
    stage = path + '.d'
    shutil.rmtree(stage, ignore_errors=True)
    for d in ('bin', 'dev', 'proc', 'sys', 'card', 'lib/modules'):
        os.makedirs(os.path.join(stage, d))
    shutil.copy(busybox, os.path.join(stage, 'bin', 'busybox'))
    shutil.copy(os.path.join(HERE, 'init'), os.path.join(stage, 'init'))
    os.chmod(os.path.join(stage, 'init'), 0o755)
    for p in programs:
        target = os.path.join(stage, os.path.basename(p))
        subprocess.run(['arm-linux-gnueabi-strip', '-o', target, p], check=True)
    shutil.copy(buttons, os.path.join(stage, 'bin', 'buttons'))
    shutil.copytree(pictures, os.path.join(stage, 'card', 'pictures'))
    if modules:
        for f in os.listdir(modules):
            shutil.copy(os.path.join(modules, f), os.path.join(stage, 'lib', 'modules', f))
    with open(path, 'wb') as f:
        f.write(gzip.compress(cpio_newc(stage), 6))
    shutil.rmtree(stage)


class Monitor:
    """QEMU's human monitor on a unix socket: a command, then its answer up
    to the next prompt."""

    def __init__(self, path, qemu, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if qemu.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError('no QEMU monitor at %s (qemu exited %s)' % (path, qemu.poll()))
                time.sleep(0.02)
        self.sock.settimeout(timeout)
        self._until_prompt()

    def _until_prompt(self):
        data = b''
        while not data.endswith(b'(qemu) '):
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError('QEMU monitor closed')
            data += chunk
        return data

    def command(self, text):
        self.sock.sendall(text.encode() + b'\n')
        return self._until_prompt()

    def close(self):
        self.sock.close()


class Box(e2e_program.Program):
    """One boot of a board running one program, driven as a Program is:
    key(), wait_for(), screenshot(); the joystick through press(button).
    stdout is the serial console's log from the init on."""

    def __init__(self, board, profile, kernels, initramfs, work):
        b = BOARDS[board]
        self.profile = PROFILES[profile]
        self.exe = 'glintbox-' + profile
        self.work = work
        self.log = os.path.join(work, 'serial.log')
        self.shot = os.path.join(work, 'screen.ppm')
        monitor = os.path.join(work, 'monitor.sock')
        self.pad_path = os.path.join(work, 'pad.sock')
        env = dict(os.environ, QEMU_AUDIO_DRV='none')
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            ['qemu-system-arm', '-M', b['machine'], '-m', '256',
             '-kernel', os.path.join(kernels, b['kernel']), '-dtb', os.path.join(kernels, b['dtb']),
             '-initrd', initramfs, '-append', '%s glintbox=%s' % (b['append'], profile),
             '-display', 'none', '-no-reboot',
             '-serial', 'file:' + self.log, '-serial', 'unix:%s,server=on,wait=off' % self.pad_path,
             '-monitor', 'unix:%s,server=on,wait=off' % monitor],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.monitor = Monitor(monitor, self.proc)
        self.pad = None

    # -- as Program does it

    @property
    def console(self):
        """Everything the serial console said, the kernel's boot included."""
        try:
            with open(self.log, 'rb') as f:
                return f.read().decode(errors='replace').replace('\r\n', '\n')
        except FileNotFoundError:
            return ''

    @property
    def stdout(self):
        """What the console said from the init on: the program's own output
        among it."""
        text = self.console
        return text[text.find('Run /init'):] if 'Run /init' in text else text

    @property
    def stderr(self):
        return ''

    def key(self, *names, delay=60):
        for n in names:
            self.monitor.command('sendkey ' + SENDKEY[n])
            time.sleep(delay / 1000)

    def screenshot(self):
        try:
            self.monitor.command('screendump ' + self.shot)
        except (OSError, AssertionError) as e:   # the monitor gone: was it the board?
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                raise e from None
            raise AssertionError('the board went down (qemu exited %s); console:\n%s' % (
                self.proc.poll(), self.stdout[-2000:])) from None
        with open(self.shot, 'rb') as f:
            return ppm_to_565(f.read())

    def kill(self):
        if self.pad:
            self.pad.close()
        self.monitor.close()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    # -- the box's own

    def press(self, button, timeout=10):
        """Taps a joystick button through the presser in the box; returns
        once the button is up again."""
        if not self.pad:
            self.pad = socket.socket(socket.AF_UNIX)
            self.pad.connect(self.pad_path)
            self.pad.settimeout(timeout)
            self.pad_answers = b''
        self.pad.sendall(b'%d\n' % button)
        want = b'ok %d\n' % button
        while want not in self.pad_answers:
            chunk = self.pad.recv(4096)
            if not chunk:
                raise AssertionError('the joystick presser went away')
            self.pad_answers += chunk
        self.pad_answers = self.pad_answers.split(want, 1)[1]

    def wait_log(self, pattern, timeout=30):
        """Waits for a line of the serial console to match; returns the match."""
        deadline = time.monotonic() + timeout
        while True:
            m = re.search(pattern, self.stdout, re.M)
            if m:
                return m
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError('the console never said %r (qemu exited %s); console:\n%s' % (
                    pattern, self.proc.poll(), self.console[-3000:]))
            time.sleep(0.05)

    def wait_end(self, timeout=30):
        """What the init said of the program's end, and QEMU's own exit
        status: (program's exit status, preferences as hex or None)."""
        self.wait_log(r'^box: done', timeout)
        status = int(self.wait_log(r'^box: exit (\d+)').group(1))
        pref = re.search(r'^box: pref (.*)$', self.stdout, re.M)
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError('the board did not go down after the program ended')
        return status, (' '.join(pref.group(1).split()) if pref else None)
