"""The four-byte glintbox.pref in the working directory: read at start,
written back at a normal end, left alone when it cannot be written."""
import os
import subprocess

from harness import Case, make_standard_folder, selector_at

# (case, file content before the run or None for no file, bytes after Escape)
PREFERENCES = [
    ('no file: the defaults', None, '00 01 00 01'),
    ('options normalised to 0/1', b'\x01\x05\x00\x00', '01 01 00 00'),
    ('short file: missing bytes read as end of file', b'\x01\x00', '01 00 01 01'),
    ('empty file', b'', 'ff 01 01 01'),
    ('bytes after the fourth ignored', b'\x02\x00\x01\x00\x07\x07', '02 00 01 00'),
]


class PrefsTests:
    profile = None

    def run_in(self, cwd, pics, **kw):
        app = self.start(self.profile, [pics], cwd=cwd, **kw)
        app.wait_for(selector_at(2))
        self.assertQuits(app)
        self.assertEqual(app.stdout, '')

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
        self.run_in(self.tmp, pics)
        self.assertTrue(os.path.isdir(os.path.join(self.tmp, 'glintbox.pref')))

    def test_read_only_directory_as_another_user(self):
        # The plain case, a read-only working directory, run as nobody.
        pics = make_standard_folder(self.tmp)
        cwd = os.path.join(self.tmp, 'ro')
        os.mkdir(cwd, 0o555)
        os.chmod(self.tmp, 0o755)
        nobody = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']
        if subprocess.run(nobody + ['true']).returncode != 0:
            self.skipTest('setpriv cannot change user here')
        self.run_in(cwd, pics, prefix=nobody)
        self.assertEqual(os.listdir(cwd), [])


class Keys(PrefsTests, Case):
    profile = 'keys'


class Joy(PrefsTests, Case):
    profile = 'joy'
