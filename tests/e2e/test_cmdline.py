"""What the command line opens: a picture in the viewer (selector closed,
current picture the named one), a directory or anything else in the file
selector, with its title and cursor; and for a path that opens neither, the
line under the list that names it and says why, until the first key."""
import os
import time
from dataclasses import dataclass
from typing import Optional

from checks import Check, drawn
from fixtures import make_picture, make_standard_folder, picture_on_black
from harness import Case
from layers import selector_at, selector_is, selector_shown
from profiles import PROFILES
from program import NO_CARD, nobody_prefix


@dataclass
class Opening:
    name: str
    args: list                   # '{pics}' is the fixture folder
    cwd: str = '{tmp}'
    viewer: Optional[int] = None  # listed index of the picture shown
    title: Optional[str] = None  # selector: its current_dir ('{root}' the profile's SD root)
    cursor: int = 0
    entries: Optional[int] = None
    screen: Optional[Check] = None  # e.g. shows_picture('green') once pictures draw


# The fixture folder lists "../", "sub/", a.bmp, b.gif, c.jpg, d.png.
OPENINGS = [
    Opening('bare picture name', ['b.gif'], cwd='{pics}', viewer=3, screen=picture_on_black('green')),
    Opening('picture with its directory', ['{pics}/c.jpg'], viewer=4, screen=picture_on_black('blue')),
    Opening('picture through a dotted path', ['{pics}/sub/../d.png'], viewer=5,
            screen=picture_on_black('yellow')),
    Opening('directory with "/"', ['{pics}/'], title='{pics}/', cursor=2, entries=6),
    Opening('directory without "/"', ['{pics}'], title='{pics}/', cursor=2, entries=6),
    Opening('relative directory', ['pics'], title='pics/', cursor=2, entries=6),
    Opening('directory with no pictures', ['{tmp}/empty'], title='{tmp}/empty/', cursor=0, entries=1),
    Opening('non-picture file', ['{pics}/notes.txt'], title='{root}'),
    Opening('missing path', ['{pics}/gone.png'], title='{root}'),
    Opening('no argument', [], title='{root}'),
]


class CommandLineTests:
    profile = None

    def fill(self, text, pics):
        return text.format(pics=pics, tmp=self.tmp, root=PROFILES[self.profile].default_root)

    def test_openings(self):
        pics = make_standard_folder(self.tmp)
        os.mkdir(os.path.join(self.tmp, 'empty'))
        root = PROFILES[self.profile].default_root
        for o in OPENINGS:
            with self.subTest(o.name):
                app = self.start(self.profile, [self.fill(a, pics) for a in o.args], cwd=self.fill(o.cwd, pics))
                if o.screen:   # before the viewer's check opens the selector over it
                    app.wait_for(o.screen)
                if o.viewer is not None:
                    self.check_viewer(app, o)
                else:
                    title = self.fill(o.title, pics)
                    entries = o.entries
                    if title == root and not os.path.exists(root):
                        entries = 1   # an unlistable root lists "../" alone
                    app.wait_for(selector_at(o.cursor, entries=entries, title_chars=len(title)))
                self.assertQuits(app)
                self.assertEqual(app.stdout, '')

    def check_viewer(self, app, o):
        app.wait_for(drawn())
        time.sleep(0.2)   # the first frames: a selector opened at start-up would show by now (none may)
        self.assertFalse(selector_shown()(app.screenshot()), 'the selector is open')
        # The selector opens on the shown picture, which must be the named one.
        self.press_until(app, self.k('viewer', 'selector'), selector_at(o.viewer, entries=6))

# (argument, from the scratch folder, and the line the selector shows on the card)
UNOPENED = [
    ('pics/gone.png', 'Cannot open pics/gone.png: no such file'),   # 39 characters: whole
    ('pics/notes.txt', 'Cannot open notes.txt: not a picture'),     # too long whole: its name
    ('pipe.jpg', 'Cannot open pipe.jpg: not a file'),
    ('photo.heic', 'Cannot open photo.heic: not supported'),
    ('holiday-at-the-seaside-with-everyone.jpg', 'Cannot open holiday...jpg: no such file'),
]

class UnopenedTests:
    profile = None

    def card(self):
        """The card: one picture, so no note about the list."""
        card = os.path.join(self.tmp, 'card')
        make_picture(os.path.join(card, 'a.png'), 'red')
        return card

    def test_a_path_that_does_not_open_is_named_with_why(self):
        make_standard_folder(self.tmp)
        os.mkfifo(os.path.join(self.tmp, 'pipe.jpg'))
        with open(os.path.join(self.tmp, 'photo.heic'), 'wb') as f:
            f.write(b'\0\0\0\x18ftypheic')
        card, root = self.card(), PROFILES[self.profile].default_root
        for arg, line in UNOPENED:
            with self.subTest(arg):
                app = self.start(self.profile, [arg], card=card)
                app.wait_for(selector_is(root, ['../', 'a.png'], 1, note=line))
                self.assertQuits(app)
                self.assertEqual((app.stdout, app.stderr), ('', ''))

    def test_the_line_goes_at_the_first_key(self):
        make_standard_folder(self.tmp)
        app = self.start(self.profile, ['pics/gone.png'], card=self.card())
        root = PROFILES[self.profile].default_root
        app.wait_for(selector_is(root, ['../', 'a.png'], 1, note='Cannot open pics/gone.png: no such file'))
        self.press_until(app, 'a', selector_is(root, ['../', 'a.png'], 1))   # a key bound to nothing
        self.assertQuits(app)

    def test_with_no_card_both_lines_show(self):
        make_standard_folder(self.tmp)
        app = self.start(self.profile, ['pics/gone.png'], card=NO_CARD)
        app.wait_for(selector_is(PROFILES[self.profile].default_root, ['../'], 0,
                                 note=['Cannot open pics/gone.png: no such file', 'No card found']))
        self.assertQuits(app)

    def test_a_path_the_user_may_not_look_into(self):
        nobody = nobody_prefix()
        card = self.card()
        locked = os.path.join(self.tmp, 'locked')
        make_picture(os.path.join(locked, 'a.png'), 'red')
        os.chmod(locked, 0o700)
        os.chmod(self.tmp, 0o755)
        run = os.path.join(self.tmp, 'run')   # where nobody may save the preferences
        os.mkdir(run)
        os.chmod(run, 0o777)
        app = self.start(self.profile, ['../locked/a.png'], cwd=run, card=card, prefix=nobody)
        app.wait_for(selector_is(PROFILES[self.profile].default_root, ['../', 'a.png'], 1,
                                 note='Cannot open a.png: no permission'))
        self.assertQuits(app)


class Keys(CommandLineTests, Case):
    profile = 'keys'


class Joy(CommandLineTests, Case):
    profile = 'joy'


class UnopenedKeys(UnopenedTests, Case):
    profile = 'keys'


class UnopenedJoy(UnopenedTests, Case):
    profile = 'joy'
