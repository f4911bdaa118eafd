"""What the command line opens: a picture in the viewer (selector closed,
current picture the named one), a directory or anything else in the file
selector, with its title and cursor."""
import os
import time
from dataclasses import dataclass
from typing import Optional

from checks import Check, drawn
from fixtures import make_standard_folder, picture_on_black
from harness import Case
from layers import selector_at, selector_shown
from profiles import PROFILES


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


class Keys(CommandLineTests, Case):
    profile = 'keys'


class Joy(CommandLineTests, Case):
    profile = 'joy'
