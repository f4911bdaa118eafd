"""One run of a program under test: started (in an X server, or with the SD
card stood in for), fed keys, its screen polled until a check holds, and
ended; and the helpers that drive it over time."""
import atexit
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import paths
from checks import Check
from profiles import PROFILES
from screen import save_png

# SDL_Init failing on X: seen when the server reset as SDL's probe connection
# closed (Xvfb runs with -noreset for that reason); kept as a one-time retry.
X11_OPEN_FAILURE = b'src/main/startup.cpp:82'


_readable_suppressions = None


_cache = None


def _scratch_cache():
    """A thumbnail cache for every program of this run, outside the
    folders the tests list, removed at the end."""
    global _cache
    if not _cache:
        _cache = tempfile.mkdtemp(prefix='gbcache')
        atexit.register(shutil.rmtree, _cache, True)
    return _cache


class Program:
    """One run of glintbox-keys or glintbox-joy in `x` (an Xvfb, or None for
    a run without X, e.g. with SDL_VIDEODRIVER set in env)."""

    def __init__(self, x, profile, args=(), cwd=None, env=None, wait=True, prefix=(), card=None):
        self.x = x
        self.profile = PROFILES[profile]
        self.exe = paths.PROGRAMS[profile]
        self.args = [str(a) for a in args]
        self.cwd = cwd
        self.extra_env = dict(env or {})
        # card: the SD card's folder, or NO_CARD
        self.prefix = (card_prefix(card) if card is not None else []) + list(prefix)
        self.proc = None
        self.window_w, self.window_h = x.size if x and profile == 'keys' else (320, 240)
        self._start()
        if wait and x:
            if not self.wait_window():
                if self.proc.poll() == 255 and X11_OPEN_FAILURE in self.stdout_bytes:
                    sys.stderr.write('retrying after: %s' % self.stdout)
                    self._start()
                    if self.wait_window():
                        return
                raise AssertionError('%s never showed its window (exit %s), output: %r %r' % (
                    os.path.basename(self.exe), self.proc.poll(), self.stdout, self.stderr))

    def _suppressions(self):
        """The LSan suppressions, where the program's user can read them: a
        run as another user may not reach the checkout."""
        global _readable_suppressions
        path = os.path.join(paths.HERE, '..', 'lsan.supp')
        if not self.prefix:
            return path
        if not _readable_suppressions:
            fd, _readable_suppressions = tempfile.mkstemp(suffix='.supp')
            with os.fdopen(fd, 'w') as f, open(path) as original:
                f.write(original.read())
            os.chmod(_readable_suppressions, 0o644)
            atexit.register(os.unlink, _readable_suppressions)
        return _readable_suppressions

    def _start(self):
        env = self.x.env() if self.x else dict(os.environ)
        # For sanitizer builds: the shim is preloaded before the ASan runtime,
        # and libX11 leaks a little at exit.
        # The thumbnail cache in a scratch folder of the run's, not the
        # user's, unless the test says where.
        env['XDG_CACHE_HOME'] = _scratch_cache()
        env.update(self.extra_env)
        if 'LD_PRELOAD' in self.extra_env:
            env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'verify_asan_link_order=0']))
        lsan = [o for o in env.get('LSAN_OPTIONS', '').split(':') if o and not o.startswith('suppressions=')]
        env['LSAN_OPTIONS'] = ':'.join(lsan + ['suppressions=' + self._suppressions()])
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.started = time.monotonic()
        self.proc = subprocess.Popen(self.prefix + [self.exe] + self.args, cwd=self.cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err)

    # -- window and keys

    def window_ids(self):
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.proc.pid)],
                           env=self.x.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return r.stdout.split()

    def wait_window(self, timeout=10):
        """Polls for the mapped window (faster than xdotool --sync's 0.5 s),
        then parks the pointer on it: with no window manager focus follows
        the pointer, and a 320x240 window on a larger screen misses it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            if self.window_ids():
                self.x.xdotool('mousemove', 10, 10)
                return True
            time.sleep(0.01)
        return False

    def key(self, *names, delay=60):
        """Taps keys (xdotool names: Return period comma Prior Next Tab ...).
        delay 60 ms puts each in a frame of its own; 0 packs them in one."""
        self.x.xdotool('key', '--delay', delay, *names)

    def keydown(self, *names):
        self.x.xdotool('keydown', *names)

    def keyup(self, *names):
        self.x.xdotool('keyup', *names)

    # -- screen

    def screenshot(self):
        return self.x.screenshot()

    def wait_for(self, check, timeout=10.0, interval=0.02):
        """Polls screenshots until `check` holds; returns that screenshot.
        On time-out the last screen is saved as a PNG and the test fails."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if check(shot):
                return shot
            gone = self.proc.poll()
            if gone is not None or time.monotonic() > deadline:
                break
            time.sleep(interval)
        path = os.path.join(paths.ARTIFACTS, '%s-%d.png' % (self.profile.name, int(time.time() * 1000)))
        save_png(shot, path)
        why = check.explain(shot) if check.explain else ''
        raise AssertionError('screen never showed %s within %.1f s%s%s; last screen: %s; output: %r' % (
            check.what, timeout, ' (program exited %s)' % gone if gone is not None else '',
            '; ' + why if why else '', path, self.stdout))

    # -- ending

    @property
    def stdout_bytes(self):
        self._out.seek(0)
        return self._out.read()

    @property
    def stdout(self):
        return self.stdout_bytes.decode(errors='replace')

    @property
    def stderr(self):
        self._err.seek(0)
        return self._err.read().decode(errors='replace')

    def alive(self):
        return self.proc.poll() is None

    def decoders(self, running_only=False):
        """The pids of this run's decoder processes (see decoder_processes)."""
        return decoder_processes(self.proc.pid, running_only)

    def wait_decoders(self, check, timeout=10.0, what='the decoders as wanted'):
        """Polls this run's decoder processes (running or ended, as a dict of
        pid to state_of) until `check` holds; returns that dict."""
        deadline = time.monotonic() + timeout
        while True:
            found = {p: state_of(p) for p in self.decoders()}
            found = {p: s for p, s in found.items() if s}
            if check(found):
                return found
            if time.monotonic() > deadline:
                raise AssertionError('never saw %s within %.1f s; saw %r; output: %r' % (
                    what, timeout, found, self.stdout))
            time.sleep(0.005)

    def wait_exit(self, timeout=5):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError('%s did not end within %s s' % (os.path.basename(self.exe), timeout))

    def quit(self, key=None):
        """Quits with a key (the profile's quit key unless another is given)
        and returns the exit status."""
        self.key(key or self.profile.key('viewer', 'quit'))
        return self.wait_exit()

    def terminate(self):
        """SIGTERM arrives as SDL_QUIT; returns the exit status."""
        self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command's name (state first),
    or None when there is no such process."""
    try:
        with open('/proc/%s/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()
    except (OSError, IndexError):
        return None


def decoder_processes(pid, running_only=False):
    """The pids of the processes that decode pictures for the program whose
    process is `pid`: the children of its decoder parent, which is its own
    child. Ended ones not yet reaped count too, unless running_only. The one
    place that knows where decoders are."""
    parents = {pid}
    for _ in range(2):
        level = []
        for p in os.listdir('/proc'):
            if p.isdigit():
                fields = _stat_fields(p)
                if fields and int(fields[1]) in parents:
                    level.append(int(p))
        parents = set(level)
    return [p for p in parents if not running_only or alive(p)]


def state_of(pid):
    """'running', or for an ended process the signal that ended it ('SIGKILL',
    'SIGSEGV', ...) or 'exit N'; None when there is no such process."""
    fields = _stat_fields(pid)
    if not fields:
        return None
    if fields[0] != 'Z':
        return 'running'
    status = int(fields[49]) if len(fields) > 49 else 0   # exit_code, as waitpid reports it
    if status & 0x7F:
        try:
            return signal.Signals(status & 0x7F).name
        except ValueError:
            return 'signal %d' % (status & 0x7F)
    return 'exit %d' % (status >> 8)


def alive(pid):
    """Not ended: a zombie has (and an orphan's may wait for a reaper)."""
    fields = _stat_fields(pid)
    return bool(fields) and fields[0] != 'Z'


def tap_until(app, key, check, timeout=3.0, taps=12):
    """Taps a key (an arrow moves a cursor a row a press), each tap once
    the last one has changed the screen, until the screen shows `check`."""
    for _ in range(taps):
        before = app.screenshot()
        if check(before):
            return before
        app.key(key)
        app.wait_for(check | Check(lambda s: (s != before).any(), 'the screen changed by %s' % key), timeout)
    return app.wait_for(check, 0)


_card_permitted = None
_CARD_MOUNT = ('mount -t tmpfs none /mnt && mkdir -p /mnt/sd0 /mnt/sd'
               ' && mount --bind {0} /mnt/sd0 && mount --bind {0} /mnt/sd')
_NO_CARD_MOUNT = 'mount -t tmpfs none /mnt'
NO_CARD = ''   # card=NO_CARD: an empty /mnt, where neither card root exists


def card_prefix(folder):
    """A command prefix that runs the program with `folder` as the SD card
    ("/mnt/sd0/" and "/mnt/sd/"), or with no card (NO_CARD), in a mount
    namespace of its own; the test is skipped where such a namespace is not
    permitted (needs root)."""
    global _card_permitted
    if _card_permitted is None:
        try:
            _card_permitted = subprocess.run(
                ['unshare', '-m', '--propagation', 'private', 'sh', '-c', 'mount -t tmpfs none /mnt'],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        except OSError:
            _card_permitted = False
    if not _card_permitted:
        raise unittest.SkipTest('no SD card stand-in: a private mount namespace with a tmpfs on /mnt '
                                '(unshare -m) is not permitted here; it needs root')
    mount = _NO_CARD_MOUNT if folder == NO_CARD else _CARD_MOUNT.format(shlex.quote(os.path.abspath(folder)))
    script = mount + ' && exec "$0" "$@"'
    return ['unshare', '-m', '--propagation', 'private', 'sh', '-c', script]


def nobody_prefix():
    """A command prefix that runs the program as the user nobody, without
    groups: where the owner's permissions are not its; the test is skipped
    where the user cannot be changed (needs root)."""
    nobody = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']
    if subprocess.run(nobody + ['true']).returncode != 0:
        raise unittest.SkipTest('setpriv cannot change user here')
    return nobody


def hold_steady(app, check, seconds):
    """`check` holds in every screenshot for `seconds`: nothing changes on."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        shot = app.screenshot()
        if not check(shot):
            app.wait_for(check, 0)   # fails with what was there
        time.sleep(0.02)
