"""The five-byte glintbox.pref in the working directory: read at start,
written back at a normal end, left alone when it cannot be written, and
then one line on stderr says why; a working folder that cannot be written
is said at start, under the selector's list or over the picture."""
import os
import shlex
import subprocess
import unittest

from checks import all_pixels
from fixtures import make_standard_folder, read_bytes, shows_picture
from harness import Case
from layers import selector_at, selector_is, text_box, text_is
from screen import BLACK, WHITE
from program import nobody_prefix


class FullDisk:
    """A full file system at `path`, in a mount namespace of its own that a
    sleeping holder keeps alive: programs enter it with `prefix`, and `read`
    looks at what they left there."""

    def __init__(self, path, seed=None):
        os.makedirs(path, exist_ok=True)
        self.path = path
        fill = 'cat /dev/zero > %s/fill 2>/dev/null; ' % shlex.quote(path)
        seed_cmd = ''
        if seed is not None:
            seed_cmd = "printf '%s' > %s/glintbox.pref && " % (
                ''.join('\\%03o' % b for b in seed), shlex.quote(path))
        script = 'mount -t tmpfs -o size=64k none %s && %s%secho ready && exec sleep 600' % (
            shlex.quote(path), seed_cmd, fill)
        self.holder = subprocess.Popen(['unshare', '-m', '--propagation', 'private', 'sh', '-c', script],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if self.holder.stdout.readline().strip() != b'ready':
            self.holder.wait()
            raise unittest.SkipTest('no private mount namespace with a tmpfs here (needs root)')
        self.prefix = ['nsenter', '-t', str(self.holder.pid), '-m', '--', 'sh', '-c',
                       'cd %s && exec "$0" "$@"' % shlex.quote(path)]

    def run(self, *cmd):
        return subprocess.run(['nsenter', '-t', str(self.holder.pid), '-m', '--'] + list(cmd),
                              stdout=subprocess.PIPE, check=True).stdout

    def names(self):
        return sorted(self.run('ls', '-A', self.path).decode().split())

    def read(self, name):
        return self.run('cat', os.path.join(self.path, name))

    def close(self):
        self.holder.kill()
        self.holder.wait()

# (case, file content before the run or None for no file, bytes after Escape)
PREFERENCES = [
    ('no file: the defaults', None, '00 01 00 01 00'),
    ('options normalised to 0/1', b'\x01\x05\x00\x00', '01 01 00 00 00'),
    ('short file: missing bytes read as end of file', b'\x01\x00', '01 00 01 01 00'),
    ('empty file', b'', 'ff 01 01 01 00'),
    ('bytes after the fifth ignored', b'\x02\x00\x01\x00\x00\x07', '02 00 01 00 00'),
]


class PrefsTests:
    profile = None

    def run_in(self, cwd, pics, not_saved=None, **kw):
        """A run that quits normally; not_saved: why its preferences could
        not be saved, which it must say (strerror's words)."""
        app = self.start(self.profile, [pics], cwd=cwd, **kw)
        app.wait_for(selector_at(2))
        self.assertQuits(app)
        self.assertEqual(app.stdout, '')
        said = 'glintbox: cannot save preferences to glintbox.pref: %s\n' % not_saved if not_saved else ''
        self.assertEqual(app.stderr, said)

    def test_written_back_at_exit(self):
        pics = make_standard_folder(self.tmp)
        for name, before, after in PREFERENCES:
            with self.subTest(name):
                cwd = os.path.join(self.tmp, 'run%d' % len(os.listdir(self.tmp)))
                os.mkdir(cwd)
                if before is not None:
                    with open(os.path.join(cwd, 'glintbox.pref'), 'wb') as f:
                        f.write(before)
                self.run_in(cwd, pics)
                self.assertPrefs(cwd, after)

    def test_unwritable_pref_path(self):
        # Tests run as root, whom chmod does not stop, so a directory takes
        # the file's place: opening it for writing fails (for reading it
        # opens, and every byte reads as end of file).
        pics = make_standard_folder(self.tmp)
        os.mkdir(os.path.join(self.tmp, 'glintbox.pref'))
        self.run_in(self.tmp, pics, not_saved='Is a directory')
        self.assertTrue(os.path.isdir(os.path.join(self.tmp, 'glintbox.pref')))

    def test_full_disk_leaves_the_old_file_as_it_was(self):
        pics = make_standard_folder(self.tmp)
        for before in (None, b'\x01\x05\x00\x00'):
            with self.subTest(before=before):
                disk = FullDisk(os.path.join(self.tmp, 'full%d' % len(os.listdir(self.tmp))), before)
                self.addCleanup(disk.close)
                self.run_in(self.tmp, pics, not_saved='No space left on device', prefix=disk.prefix)
                if before is None:
                    self.assertEqual(disk.names(), ['fill'])
                else:
                    self.assertEqual(disk.names(), ['fill', 'glintbox.pref'])
                    self.assertEqual(disk.read('glintbox.pref'), before)

    def test_a_symbolic_link_is_replaced_not_written_through(self):
        pics = make_standard_folder(self.tmp)
        target = os.path.join(self.tmp, 'target')
        with open(target, 'wb') as f:
            f.write(b'keep\0')
        # Reading follows the link as before: "keep" and a zero read as 6b 01 01 01 00.
        for to, after in ((target, '6b 01 01 01 00'), (os.path.join(self.tmp, 'dangling'), '00 01 00 01 00')):
            with self.subTest(to=to):
                pref = os.path.join(self.tmp, 'glintbox.pref')
                if os.path.lexists(pref):
                    os.unlink(pref)
                os.symlink(to, pref)
                self.run_in(self.tmp, pics)
                self.assertFalse(os.path.islink(pref))
                self.assertPrefs(self.tmp, after)
                self.assertEqual(read_bytes(target), b'keep\0')
                self.assertFalse(os.path.lexists(os.path.join(self.tmp, 'dangling')))

    def test_the_new_file_of_a_killed_save_goes_at_the_next_start(self):
        # A kill between a save's new file and its rename leaves that file
        # (glintbox.pref. and six letters or digits): the next start removes
        # it before its first frame, and nothing of another name.
        pics = make_standard_folder(self.tmp)
        for name, data in (('glintbox.pref.Ab12Cd', b'\x01\x00'), ('glintbox.pref.keep', b'\x01')):
            with open(os.path.join(self.tmp, name), 'wb') as f:
                f.write(data)
        app = self.start(self.profile, [pics])
        app.wait_for(selector_at(2))
        self.assertEqual(sorted(os.listdir(self.tmp)), ['glintbox.pref.keep', 'pics'])
        self.assertQuits(app)
        self.assertEqual(sorted(os.listdir(self.tmp)), ['glintbox.pref', 'glintbox.pref.keep', 'pics'])

    def test_read_only_directory_as_another_user(self):
        # The plain case, a read-only working directory, run as nobody.
        pics = make_standard_folder(self.tmp)
        cwd = os.path.join(self.tmp, 'ro')
        os.mkdir(cwd, 0o555)
        os.chmod(self.tmp, 0o755)
        nobody = nobody_prefix()
        self.run_in(cwd, pics, not_saved='Permission denied', prefix=nobody)
        self.assertEqual(os.listdir(cwd), [])

    def test_a_read_only_folder_is_said_at_start(self):
        # Root writes wherever the permissions say no, so the working folder
        # is bound read-only onto itself in a mount namespace of its own.
        pics = make_standard_folder(self.tmp)
        cwd = os.path.join(self.tmp, 'ro')
        os.mkdir(cwd)
        script = 'mount --bind {0} {0} && mount -o remount,bind,ro {0} {0} && cd {0} && exec "$0" "$@"'.format(
            shlex.quote(cwd))
        prefix = ['unshare', '-m', '--propagation', 'private', 'sh', '-c', script]
        if subprocess.run(prefix + ['true'], stderr=subprocess.DEVNULL).returncode != 0:
            raise unittest.SkipTest('no read-only bind mount in a namespace of its own here (needs root)')
        words = 'Settings will not be saved'
        entries = ['../', 'sub/', 'a.bmp', 'b.gif', 'c.jpg', 'd.png']
        said = 'glintbox: cannot save preferences to glintbox.pref: Read-only file system\n'
        with self.subTest('the selector'):
            app = self.start(self.profile, [pics], cwd=cwd, prefix=prefix)
            app.wait_for(selector_is(pics + '/', entries, 2, note=words))
            self.press_until(app, 'a', selector_is(pics + '/', entries, 2))   # a key bound to nothing
            self.assertQuits(app)
            self.assertEqual((app.stdout, app.stderr), ('', said))
        with self.subTest('the viewer'):
            app = self.start(self.profile, [os.path.join(pics, 'c.jpg')], cwd=cwd, prefix=prefix)
            app.wait_for(shows_picture('blue') & text_is(2, 220, words, WHITE, BLACK, outline=BLACK))
            app.wait_for(all_pixels(BLACK, text_box(2, 220, words)), timeout=8)   # for a few seconds
            self.assertQuits(app)
            self.assertEqual((app.stdout, app.stderr), ('', said))
        self.assertEqual(os.listdir(cwd), [])


class Keys(PrefsTests, Case):
    profile = 'keys'


class Joy(PrefsTests, Case):
    profile = 'joy'
