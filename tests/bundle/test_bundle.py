#!/usr/bin/python3
"""The release as scripts/bundle.sh leaves it, checked the way it will be used:
the handheld bundle's programs as the device gets them (static ARMv5TE soft
float, with NEEDS.txt saying so; they run in the box, tests/box), the .debs'
programs under qemu-arm (armhf) and natively in Xvfb on pictures, the .debs
installed with dpkg into a scratch root with the packages that the ARM loader
finds the libraries in.

    test_bundle.py --out DIR --sysroot DIR --build DIR TEST...

--out is the folder bundle.sh wrote, --sysroot the armhf sysroot it built
against, --build a configured build tree (for the install rules)."""
import argparse
import glob
import gzip
import os
import re
import shlex
import shutil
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
MAN_PAGES = tuple('docs/man/%s.1' % p for p in PROGRAMS)
MACHINES = {'armhf': 'ARM', 'amd64': 'Advanced Micro Devices X86-64'}


def one(pattern):
    found = glob.glob(os.path.join(OUT, pattern))
    if len(found) != 1:
        raise AssertionError('expected one %s in %s, found %s' % (pattern, OUT, found))
    return found[0]


def tarball():
    return one('glintbox-*-arm.tar.gz')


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


def source_names(program):
    """The source files a program names: startup.cpp in its start-failure
    message, and every file with an assertion where they are compiled in."""
    return set(re.findall(rb'src/[a-z]+/[a-z_]+\.cpp', read_bytes(program)))


class Programs(Case):
    """The handheld bundle's programs as files; both programs of each .deb
    started on a picture, stepped once and quit with Escape, the whole
    screen read back exactly at each step."""

    @classmethod
    def setUpClass(cls):
        cls.unpacked = tempfile.mkdtemp(prefix='gbbundle')
        cls.folder = extract_tarball(cls.unpacked)
        for arch in ('armhf', 'amd64'):
            run('dpkg-deb', '-x', deb(arch), os.path.join(cls.unpacked, arch))
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(['rm', '-rf', cls.unpacked])
        super().tearDownClass()

    def test_tarball_holds_the_programs_and_the_texts(self):
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(PROGRAMS + TEXTS + ('NEEDS.txt',)))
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
                self.assertRegex(header, r'Type:\s+EXEC')
                self.assertNotIn('interpreter', readelf('-l', path), 'not statically linked')
                self.assertIn('no dynamic section', readelf('-d', path))
                attributes = readelf('-A', path)
                self.assertRegex(attributes, r'Tag_CPU_arch: v5TE\n')
                self.assertNotIn('Tag_ABI_VFP_args', attributes, 'hard-float calls')
                self.assertRegex(readelf('-n', path), r'OS: Linux, ABI: 3\.2\.0')
                sections = readelf('-S', path)
                self.assertNotIn('.symtab', sections, 'not stripped')
                self.assertNotIn('.debug_info', sections)
                asserts = source_names(path) - {b'src/main/startup.cpp'}
                self.assertEqual(bool(asserts), name == 'glintbox-joy', 'assertions compiled in')

    def test_start_on_a_picture_step_and_quit(self):
        pics = os.path.join(self.tmp, 'pics')
        make_picture(os.path.join(pics, 'c.jpg'), 'blue')     # SDL_image's JPEG path
        make_picture(os.path.join(pics, 'd.png'), 'yellow')   # and its PNG one
        cases = [('armhf', p, os.path.join(self.unpacked, 'armhf', 'usr', 'bin', p), [QEMU, SYSROOT])
                 for p in PROGRAMS]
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
                self.assertPrefs(cwd, '00 01 00 01 00')   # the defaults, written by the normal end


# ------------------------------------------------------------- packages ----

class Packages(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='gbdeb')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.tmp])

    def test_install_into_a_scratch_root(self):
        folder = extract_tarball(os.path.join(self.tmp, 'tarball'))
        version = os.path.basename(folder).split('-', 1)[1]
        expected_files = (['/usr/bin/' + p for p in PROGRAMS] + ['/usr/share/doc/glintbox/' + t for t in TEXTS] +
                          ['/usr/share/man/man1/%s.1.gz' % p for p in PROGRAMS] +
                          ['/usr/share/doc/glintbox/copyright', '/usr/share/doc/glintbox/changelog.gz'])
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
                    self.assertIn('interpreter', readelf('-l', installed), 'a Debian build links dynamically')
                for t in TEXTS:
                    self.assertEqual(read_bytes(root + '/usr/share/doc/glintbox/' + t),
                                     read_bytes(os.path.join(paths.REPO, t)), t)
                for p, source in zip(PROGRAMS, MAN_PAGES):
                    self.assertEqual(gzip.decompress(read_bytes(root + '/usr/share/man/man1/%s.1.gz' % p)),
                                     read_bytes(os.path.join(paths.REPO, source)), p)
                self.assertEqual(read_bytes(root + '/usr/share/doc/glintbox/copyright'),
                                 read_bytes(os.path.join(paths.REPO, 'debian', 'copyright')))

    def test_lintian_finds_no_errors(self):
        """lintian's checks of each package; what it still says at any other
        level is printed."""
        for arch in ('armhf', 'amd64'):
            with self.subTest(arch=arch):
                r = subprocess.run(['lintian', '--no-cfg', '--fail-on', 'error', '--display-level', '>=info',
                                    deb(arch)],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
                said = [line for line in r.stdout.splitlines()
                        if re.match(r'[EWIPX]: ', line)]
                print('lintian %s:\n  %s' % (arch, '\n  '.join(said) or '(nothing)'))
                self.assertEqual([line for line in said if line.startswith('E: ')], [], r.stdout)
                self.assertEqual(r.returncode, 0, r.stdout)

    def test_man_pages_render_without_warnings(self):
        """From the checkout, as `man -l` reads them, and as installed."""
        unpacked = os.path.join(self.tmp, 'amd64')
        run('dpkg-deb', '-x', deb('amd64'), unpacked)
        pages = [os.path.join(paths.REPO, m) for m in MAN_PAGES]
        pages += [os.path.join(unpacked, 'usr', 'share', 'man', 'man1', '%s.1.gz' % p) for p in PROGRAMS]
        env = dict(os.environ, MANWIDTH='80', LC_ALL='C.UTF-8')
        for page in pages:
            with self.subTest(page=page):
                r = subprocess.run(['man', '--warnings', '-l', page], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, universal_newlines=True)
                self.assertEqual((r.returncode, r.stderr), (0, ''))
                for section in ('SYNOPSIS', 'KEYS', 'FILES', 'ENVIRONMENT', 'EXIT STATUS'):
                    self.assertRegex(r.stdout, r'(?m)^%s$' % section)
                self.assertIn('GLINTBOX_MEMORY_MB', r.stdout)

    def test_depends_name_the_packages_of_the_libraries(self):
        # armhf: the packages the ARM loader finds the libraries in, in the sysroot
        unpacked = os.path.join(self.tmp, 'armhf')
        run('dpkg-deb', '-x', deb('armhf'), unpacked)
        sysroot_files = sysroot_owners()
        owners = set()
        for p in PROGRAMS:
            program = os.path.join(unpacked, 'usr', 'bin', p)
            found = arm_loader_list(program)
            for so in needed(program):
                self.assertNotEqual(found.get(so, 'not found'), 'not found', so)
                listed = '/' + os.path.relpath(os.path.abspath(found[so]), SYSROOT)
                self.assertIn(listed, sysroot_files, '%s belongs to no package' % listed)
                owners.add(sysroot_files[listed])
        self.assertEqual(sorted(depends(deb('armhf'))), sorted(owners))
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
                                       ['share/doc/glintbox/' + t for t in TEXTS] +
                                       ['share/man/man1/%s.1' % p for p in PROGRAMS]))
        for p in PROGRAMS:
            self.assertTrue(os.access(os.path.join(prefix, 'bin', p), os.X_OK), p)


# --------------------------------------------------------------- chroot ----

def debian_mirror():
    """The first Debian archive this machine's apt reads (its .sources files,
    then sources.list), for the chroot to read too."""
    found = []
    for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
        with open(path) as f:
            for stanza in f.read().split('\n\n'):
                fields = dict(re.findall(r'(?m)^(\w+):\s*(.*)$', stanza))
                if 'bookworm' in fields.get('Suites', '').split() and 'deb' in fields.get('Types', '').split():
                    found += fields.get('URIs', '').split()
    if os.path.exists('/etc/apt/sources.list'):
        with open('/etc/apt/sources.list') as f:
            found += re.findall(r'(?m)^deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+bookworm\s', f.read())
    if not found:
        raise AssertionError('no Debian 12 archive in /etc/apt to debootstrap from')
    return found[0]


class Chroot(Case):
    """The amd64 package as a fresh Debian 12 gets it: `apt install` of the
    .deb into a minimal system made by debootstrap (made once, kept in the
    build tree, copied for each run), and both programs run in it on a
    picture in this class's Xvfb, stepped and quit."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not shutil.which('debootstrap'):
            raise unittest.SkipTest('a chroot needs root and debootstrap')
        base = os.path.join(BUILD, 'tests', 'bundle', 'debian12-minbase')
        if not os.path.exists(os.path.join(base, '.complete')):
            subprocess.run(['rm', '-rf', base])
            run('debootstrap', '--variant=minbase', 'bookworm', base, debian_mirror())
            open(os.path.join(base, '.complete'), 'w').close()
        cls.root = tempfile.mkdtemp(prefix='gbchroot')
        subprocess.run(['rmdir', cls.root])
        run('cp', '-a', base, cls.root)
        shutil.copy(deb('amd64'), os.path.join(cls.root, 'tmp'))
        cls.installed = run('chroot', cls.root, 'sh', '-c',
                            'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq '
                            '--no-install-recommends /tmp/%s' % os.path.basename(deb('amd64'))).stdout
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(['rm', '-rf', cls.root])
        super().tearDownClass()

    def prefix(self, cwd):
        """Runs a program of the chroot in a mount namespace of its own, with
        the X server's socket, /proc and /dev/shm, in the folder cwd."""
        r = shlex.quote(self.root)
        script = ('mount --bind /tmp/.X11-unix {r}/tmp/.X11-unix && mount -t proc proc {r}/proc && '
                  'mount -t tmpfs tmpfs {r}/dev/shm && exec chroot {r} env --chdir={cwd} "$0" "$@"').format(
                      r=r, cwd=shlex.quote(cwd))
        os.makedirs(os.path.join(self.root, 'tmp', '.X11-unix'), exist_ok=True)
        return ['unshare', '-m', '--propagation', 'private', 'sh', '-c', script]

    def test_installed_with_apt_it_runs(self):
        self.assertRegex(self.installed, r'Setting up glintbox \(')
        pics = os.path.join(self.root, 'tmp', 'pics')
        make_picture(os.path.join(pics, 'c.jpg'), 'blue')
        make_picture(os.path.join(pics, 'd.png'), 'yellow')
        for name in PROGRAMS:
            with self.subTest(program=name):
                profile = name.split('-')[1]
                paths.PROGRAMS[profile] = '/usr/bin/' + name
                run_dir = '/tmp/run-' + profile
                os.makedirs(self.root + run_dir)
                app = self.start(profile, ['/tmp/pics/c.jpg'], prefix=self.prefix(run_dir))
                app.wait_for(fitted_screen('blue', [('name', 'c.jpg 1/2'), ('zoom', '64x48 400%')]),
                             timeout=10)
                app.wait_for(fitted_screen('blue'))
                self.press_until(app, PROFILES[profile].key('viewer', 'next'),
                                 fitted_screen('yellow', [('name', 'd.png 2/2')]))
                self.assertQuits(app)
                self.assertEqual((app.stdout, app.stderr), ('', ''))
                self.assertPrefs(self.root + run_dir, '00 01 00 01 00')
        for name in PROGRAMS:
            r = subprocess.run(['chroot', self.root, name, '--version'], stdout=subprocess.PIPE,
                               universal_newlines=True)
            self.assertEqual(r.returncode, 0)
            self.assertRegex(r.stdout, r'^%s \d+\.\d+\n$' % name)


# ---------------------------------------------------------------- needs ----

class Needs(unittest.TestCase):
    """NEEDS.txt against the handheld bundle's programs."""

    @classmethod
    def setUpClass(cls):
        cls.unpacked = tempfile.mkdtemp(prefix='gbneeds')
        cls.folder = extract_tarball(cls.unpacked)
        cls.text = read_bytes(os.path.join(cls.folder, 'NEEDS.txt')).decode()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(['rm', '-rf', cls.unpacked])

    def field(self, name):
        m = re.search(r'^%s: +(.*(?:\n {11}.*)*)' % name, self.text, re.M)
        self.assertTrue(m, 'no %s in NEEDS.txt' % name)
        return ' '.join(m.group(1).split())

    def test_it_says_what_the_programs_are_built_for(self):
        path = os.path.join(self.folder, 'glintbox-joy')
        self.assertRegex(self.field('Processor'), r'^ARMv5TE or any later 32-bit ARM core soft float')
        kernel = re.search(r'OS: Linux, ABI: (\S+)', readelf('-n', path)).group(1)
        self.assertEqual(self.field('Kernel'), 'Linux %s or newer' % kernel)
        self.assertRegex(self.field('Libraries'), r'^none: both programs are statically linked')

    def test_the_sizes_are_the_programs(self):
        sizes = dict((name, int(n)) for n, name in re.findall(r'^ +(\d+) bytes +(\S+)$', self.text, re.M))
        self.assertEqual(sizes, {p: os.path.getsize(os.path.join(self.folder, p)) for p in PROGRAMS})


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
