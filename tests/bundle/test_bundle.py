#!/usr/bin/python3
"""The release as scripts/bundle.sh leaves it, checked the way it will be used:
the tarball's ARM programs run under qemu-arm in Xvfb on pictures, the .debs
installed with dpkg into a scratch root, and the tarball's library list held
against what the programs ask for and what the ARM loader finds for them.

    test_bundle.py --out DIR --sysroot DIR --build DIR TEST...

--out is the folder bundle.sh wrote, --sysroot the armhf sysroot it built
against, --build a configured build tree (for the install rules)."""
import argparse
import glob
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'e2e'))
import numpy as np  # noqa: E402
import paths  # noqa: E402
from checks import screen_is  # noqa: E402
from fixtures import FIXTURE_COLOURS, make_picture, read_bytes  # noqa: E402
from harness import Case  # noqa: E402
from layers import LABEL_PLACES, draw_text_outline  # noqa: E402
from profiles import PROFILES  # noqa: E402
from screen import BLACK, WHITE, rgb565  # noqa: E402

OUT = SYSROOT = BUILD = None
QEMU = os.path.join(paths.REPO, 'scripts', 'qemu-arm.sh')
PROGRAMS = ('glintbox-keys', 'glintbox-joy')
TEXTS = ('README.md', 'LICENSE')
MACHINES = {'armhf': 'ARM', 'amd64': 'Advanced Micro Devices X86-64'}


def one(pattern):
    found = glob.glob(os.path.join(OUT, pattern))
    if len(found) != 1:
        raise AssertionError('expected one %s in %s, found %s' % (pattern, OUT, found))
    return found[0]


def tarball():
    return one('glintbox-*-armhf.tar.gz')


def deb(arch):
    return one('glintbox_*_%s.deb' % arch)


def run(*args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, **kw)


def extract_tarball(into):
    """The tarball unpacked into `into`; returns its one top folder."""
    with tarfile.open(tarball()) as t:
        tops = {m.name.split('/')[0] for m in t.getmembers()}
        t.extractall(into)
    if len(tops) != 1:
        raise AssertionError('tarball has %s at its top, expected one folder' % sorted(tops))
    return os.path.join(into, tops.pop())


def readelf(*args):
    return run('readelf', '--wide', *args).stdout


def needed(program):
    return re.findall(r'\(NEEDED\)\s+Shared library: \[(.*)\]', readelf('-d', program))


def version_needs(program):
    """{soname: [symbol versions asked of it]}, from the version needs section."""
    needs, current = {}, None
    for line in readelf('-V', program).splitlines():
        m = re.search(r'File: (\S+)', line)
        if m:
            current = needs.setdefault(m.group(1), [])
        m = re.search(r'Name: (\S+)', line)
        if m and current is not None:
            current.append(m.group(1))
    return needs


def version_key(v):
    return [int(n) if n.isdigit() else n for n in re.split(r'[._]', v)]


def sysroot_owners():
    """{path: package} for every file the sysroot's packages brought."""
    owners = {}
    with open(os.path.join(SYSROOT, '.debs', 'files')) as f:
        for line in f:
            pkg, path = line.rstrip('\n').split(' ', 1)
            owners[path] = pkg
    return owners


def host_owner(path):
    """The package dpkg says installed `path`, tried with and without /usr
    (libraries live in /usr/lib, some packages list them under /lib)."""
    tries = [path, os.path.realpath(path)]
    tries += [p[4:] if p.startswith('/usr/') else '/usr' + p for p in list(tries)]
    for p in tries:
        r = subprocess.run(['dpkg', '-S', p], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           universal_newlines=True)
        for line in r.stdout.splitlines():
            pkg, _, listed = line.partition(': ')
            if listed == p and ',' not in pkg:
                return pkg.split(':')[0]
    return None


def libraries_table(text):
    """LIBRARIES.txt's table: {soname: (newest version, package, needed by)}."""
    rows = {}
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.split()[:1] == ['library'])
    for line in lines[start + 1:]:
        if not line.strip():
            break
        so, newest, pkg, by = line.split()
        rows[so] = (newest, pkg, by)
    return rows


def loader_line(text):
    m = re.search(r'^Loader: +(\S+) \(Debian armhf package (\S+)\)$', text, re.M)
    return m and m.groups()


def arm_loader_list(program):
    """{soname: resolved path} as the ARM dynamic loader finds the program's
    libraries in the sysroot (ldd's listing, under qemu)."""
    lib = os.path.join(SYSROOT, 'lib', 'arm-linux-gnueabihf')
    usrlib = os.path.join(SYSROOT, 'usr', 'lib', 'arm-linux-gnueabihf')
    out = run('qemu-arm', os.path.join(lib, 'ld-linux-armhf.so.3'),
              '--library-path', ':'.join([lib, usrlib, os.path.join(usrlib, 'pulseaudio')]),
              '--list', program).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r'\s*(\S+) => (.*?)(?: \(0x[0-9a-f]+\))?$', line)
        if m:
            found[m.group(1)] = m.group(2)
    return found


def control(path, field):
    return run('dpkg-deb', '-f', path, field).stdout.strip()


def depends(path):
    return [d.strip() for d in control(path, 'Depends').split(',') if d.strip()]


# ------------------------------------------------------------- programs ----

def fitted_screen(colour, labels=()):
    """The whole 320x240 screen, every pixel: a solid 64x48 fixture fitted at
    400% (256x192 at (32,24)) on black, and the labels ((which, text) pairs)
    over it as the program draws them."""
    s = np.zeros((240, 320), np.uint16)
    s[24:216, 32:288] = rgb565(*FIXTURE_COLOURS[colour])
    for which, text in labels:
        x, y = LABEL_PLACES[which](len(text), 320, 240)
        draw_text_outline(s, x, y, text, WHITE, BLACK)
    c = screen_is(s)
    c.what = 'the whole screen: the %s picture on black%s' % (
        colour, ''.join(', %s label "%s"' % l for l in labels))
    return c


class Programs(Case):
    """Both ARM programs of the tarball, and both programs of this machine's
    .deb, each started on a picture, stepped once and quit with Escape, the
    whole screen read back exactly at each step."""

    @classmethod
    def setUpClass(cls):
        cls.unpacked = tempfile.mkdtemp(prefix='gbbundle')
        cls.folder = extract_tarball(cls.unpacked)
        run('dpkg-deb', '-x', deb('amd64'), os.path.join(cls.unpacked, 'amd64'))
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(['rm', '-rf', cls.unpacked])
        super().tearDownClass()

    def test_tarball_holds_the_programs_and_the_texts(self):
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(PROGRAMS + TEXTS + ('LIBRARIES.txt',)))
        for name in TEXTS:
            self.assertEqual(read_bytes(os.path.join(self.folder, name)),
                             read_bytes(os.path.join(paths.REPO, name)), name)
        for name in PROGRAMS:
            with self.subTest(program=name):
                path = os.path.join(self.folder, name)
                self.assertTrue(os.access(path, os.X_OK), 'not executable')
                header = readelf('-h', path)
                self.assertRegex(header, r'Class:\s+ELF32')
                self.assertRegex(header, r'Machine:\s+ARM\n')
                sections = readelf('-S', path)
                self.assertNotIn('.symtab', sections, 'not stripped')
                self.assertNotIn('.debug_info', sections)
                asserts = '__assert_fail' in readelf('--dyn-syms', path)
                self.assertEqual(asserts, name == 'glintbox-joy', 'assertions compiled in')

    def test_start_on_a_picture_step_and_quit(self):
        pics = os.path.join(self.tmp, 'pics')
        make_picture(os.path.join(pics, 'c.jpg'), 'blue')     # SDL_image's JPEG path
        make_picture(os.path.join(pics, 'd.png'), 'yellow')   # and its PNG one
        cases = [('armhf', p, os.path.join(self.folder, p), [QEMU, SYSROOT]) for p in PROGRAMS]
        cases += [('amd64', p, os.path.join(self.unpacked, 'amd64', 'usr', 'bin', p), []) for p in PROGRAMS]
        for arch, name, path, prefix in cases:
            with self.subTest(arch=arch, program=name):
                profile = name.split('-')[1]
                paths.PROGRAMS[profile] = path
                cwd = tempfile.mkdtemp(dir=self.tmp)
                app = self.start(profile, [os.path.join(pics, 'c.jpg')], cwd=cwd, prefix=prefix)
                # A picture just shown has its name label for a second, and
                # the zoom label too where the zoom changed; then the picture
                # alone. (The JPEG blue decodes as (0,0,254), still 0x001F.)
                app.wait_for(fitted_screen('blue', [('name', 'c.jpg 1/2'), ('zoom', '64x48 400%')]),
                             timeout=10)
                app.wait_for(fitted_screen('blue'))
                self.press_until(app, PROFILES[profile].key('viewer', 'next'),
                                 fitted_screen('yellow', [('name', 'd.png 2/2')]))
                app.wait_for(fitted_screen('yellow'))
                self.assertQuits(app)
                self.assertEqual(app.stdout, '')
                self.assertPrefs(cwd, '00 01 00 01')   # the defaults, written by the normal end


# ------------------------------------------------------------- packages ----

class Packages(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='gbdeb')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.tmp])

    def test_install_into_a_scratch_root(self):
        folder = extract_tarball(os.path.join(self.tmp, 'tarball'))
        version = os.path.basename(folder).split('-', 1)[1]
        expected_files = ['/usr/bin/' + p for p in PROGRAMS] + ['/usr/share/doc/glintbox/' + t for t in TEXTS]
        for arch in ('armhf', 'amd64'):
            with self.subTest(arch=arch):
                path = deb(arch)
                self.assertEqual(os.path.basename(path), 'glintbox_%s_%s.deb' % (version, arch))
                self.assertEqual([control(path, f) for f in ('Package', 'Version', 'Architecture')],
                                 ['glintbox', version, arch])
                root = os.path.join(self.tmp, arch)
                admin = os.path.join(root, 'var', 'lib', 'dpkg')
                for d in ('info', 'updates'):
                    os.makedirs(os.path.join(admin, d))
                open(os.path.join(admin, 'status'), 'w').close()
                dpkg = ['dpkg', '--root=' + root, '--log=/dev/null', '--force-not-root']
                run(*dpkg, '--add-architecture', arch)
                # Nothing else is in the scratch root, so dpkg names every dependency as missing.
                r = run(*dpkg, '--force-depends', '-i', path)
                missing = re.findall(r'depends on (\S+?)[.;](?:\s|$)', r.stderr)
                self.assertEqual(sorted(missing), sorted(depends(path)))
                self.assertRegex(run(*dpkg, '-s', 'glintbox').stdout, r'Status: install ok installed')
                listed = run(*dpkg, '-L', 'glintbox').stdout.split()
                self.assertEqual(sorted(p for p in listed if os.path.isfile(root + p)), sorted(expected_files))
                for p in PROGRAMS:
                    installed = root + '/usr/bin/' + p
                    self.assertTrue(os.access(installed, os.X_OK), p)
                    self.assertRegex(readelf('-h', installed), r'Machine:\s+%s\n' % MACHINES[arch])
                    if arch == 'armhf':
                        self.assertEqual(read_bytes(installed), read_bytes(os.path.join(folder, p)),
                                         '%s differs from the tarball\'s' % p)
                for t in TEXTS:
                    self.assertEqual(read_bytes(root + '/usr/share/doc/glintbox/' + t),
                                     read_bytes(os.path.join(paths.REPO, t)), t)

    def test_depends_name_the_packages_of_the_libraries(self):
        folder = extract_tarball(os.path.join(self.tmp, 'tarball'))
        table = libraries_table(read_bytes(os.path.join(folder, 'LIBRARIES.txt')).decode())
        self.assertEqual(sorted(depends(deb('armhf'))), sorted({pkg for _, pkg, _ in table.values()}))
        # This machine's: its own ldd and dpkg, independently of the bundle script.
        unpacked = os.path.join(self.tmp, 'amd64')
        run('dpkg-deb', '-x', deb('amd64'), unpacked)
        owners = set()
        for p in PROGRAMS:
            program = os.path.join(unpacked, 'usr', 'bin', p)
            resolved = dict(re.findall(r'^\s*(\S+) => (\S+)', run('ldd', program).stdout, re.M))
            for so in needed(program):
                owner = host_owner(resolved[so])
                self.assertTrue(owner, '%s (%s) belongs to no package' % (so, resolved[so]))
                owners.add(owner)
        self.assertEqual(sorted(depends(deb('amd64'))), sorted(owners))
        # and every one is a package Debian has for armhf
        for pkg in depends(deb('armhf')):
            r = subprocess.run(['apt-cache', 'show', '--no-all-versions', pkg + ':armhf'],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, 'apt knows no %s:armhf' % pkg)

    def test_install_rules_under_any_prefix(self):
        prefix = os.path.join(self.tmp, 'any prefix', 'glint')
        run('cmake', '--install', BUILD, '--prefix', prefix)
        found = sorted(os.path.relpath(os.path.join(d, f), prefix)
                       for d, _, files in os.walk(prefix) for f in files)
        self.assertEqual(found, sorted(['bin/' + p for p in PROGRAMS] +
                                       ['share/doc/glintbox/' + t for t in TEXTS]))
        for p in PROGRAMS:
            self.assertTrue(os.access(os.path.join(prefix, 'bin', p), os.X_OK), p)


# ---------------------------------------------------------------- needs ----

class Needs(unittest.TestCase):
    """LIBRARIES.txt against the tarball's programs."""

    @classmethod
    def setUpClass(cls):
        cls.unpacked = tempfile.mkdtemp(prefix='gbneeds')
        cls.folder = extract_tarball(cls.unpacked)
        cls.text = read_bytes(os.path.join(cls.folder, 'LIBRARIES.txt')).decode()
        cls.table = libraries_table(cls.text)
        cls.programs = {p: os.path.join(cls.folder, p) for p in PROGRAMS}

    @classmethod
    def tearDownClass(cls):
        subprocess.run(['rm', '-rf', cls.unpacked])

    def test_the_list_is_what_the_programs_ask_for(self):
        asked = {p: needed(path) for p, path in self.programs.items()}
        self.assertEqual(sorted(self.table), sorted(set(asked['glintbox-keys']) | set(asked['glintbox-joy'])))
        versions = {p: version_needs(path) for p, path in self.programs.items()}
        for so, (newest, _, by) in self.table.items():
            with self.subTest(library=so):
                users = [p for p in PROGRAMS if so in asked[p]]
                self.assertEqual(by, 'both' if len(users) == 2 else ' '.join(users))
                asks = [v for p in users for v in versions[p].get(so, [])]
                self.assertEqual(newest, max(asks, key=version_key) if asks else '-')

    def test_the_loader_finds_each_in_its_package(self):
        owners = sysroot_owners()
        for p, path in self.programs.items():
            found = arm_loader_list(path)
            for so in needed(path):
                with self.subTest(program=p, library=so):
                    self.assertIn(so, self.table, 'not in LIBRARIES.txt')
                    self.assertIn(so, found)
                    self.assertNotEqual(found[so], 'not found')
                    listed = '/' + os.path.relpath(os.path.abspath(found[so]), SYSROOT)
                    self.assertEqual(owners.get(listed), self.table[so][1], listed)
        interp = re.search(r'Requesting program interpreter: (\S+)\]',
                           readelf('-l', self.programs['glintbox-joy']))
        self.assertEqual(loader_line(self.text), (interp.group(1), owners[interp.group(1)]))


def main():
    global OUT, SYSROOT, BUILD
    p = argparse.ArgumentParser()
    p.add_argument('--out', required=True)
    p.add_argument('--sysroot', required=True)
    p.add_argument('--build', required=True)
    p.add_argument('--artifacts')
    p.add_argument('tests', nargs='+')
    a = p.parse_args()
    OUT, SYSROOT, BUILD = (os.path.abspath(d) for d in (a.out, a.sysroot, a.build))
    if a.artifacts:
        paths.ARTIFACTS = os.path.abspath(a.artifacts)
    suite = unittest.defaultTestLoader.loadTestsFromNames(a.tests, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
