"""What differs between the two programs as the tests drive them: the card
root each lists when given nothing, and its keys. For the viewer, the menu
and the selector, each command the tests give is bound here to its keys (as
xdotool names); `key` gives the first of them, which is the one the tests
press, and `keys` all of them. glintbox-joy's buttons 8 to 15 send keys
too, so the button for a command follows from its key. This is the one
place the end-to-end tests state the bindings."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Profile:
    name: str
    default_root: str
    viewer: dict            # command: key names
    menu: dict
    selector: dict
    button_keys: tuple = ()  # the keys that buttons 8, 9, ... send

    def keys(self, mode, command):
        """Every key bound to `command` in `mode` ('viewer', 'menu' or 'selector')."""
        return getattr(self, mode)[command]

    def key(self, mode, command):
        return self.keys(mode, command)[0]

    def button(self, mode, command):
        """The joystick button that sends the command's key."""
        return 8 + self.button_keys.index(self.key(mode, command))


PROFILES = {
    'keys': Profile(
        'keys', '/mnt/sd0/',
        viewer={'menu': ('space',), 'selector': ('Tab',), 'quit': ('Escape',), 'cw': ('End',),
                'ccw': ('Home',), 'zoom_in': ('Prior',), 'zoom_out': ('Next',), 'prev': ('comma',),
                'next': ('period', 'Return')},
        menu={'activate': ('Return', 'Home', 'End'), 'close': ('space', 'Prior', 'Next'),
              'selector': ('Tab',), 'quit': ('Escape',)},
        selector={'pick': ('Return', 'Home', 'End'), 'close': ('Tab', 'Next'), 'menu': ('space',),
                  'top': ('Prior',), 'page_up': ('comma',), 'page_down': ('period',), 'quit': ('Escape',)}),
    'joy': Profile(
        'joy', '/mnt/sd/',
        viewer={'menu': ('Return',), 'selector': ('backslash',), 'quit': ('Escape',), 'cw': ('Insert',),
                'ccw': ('Delete',), 'zoom_in': ('Home',), 'zoom_out': ('End',), 'prev': ('Prior',),
                'next': ('Next',)},
        menu={'activate': ('Insert', 'Delete'), 'close': ('Return', 'Home', 'End'),
              'selector': ('backslash',), 'quit': ('Escape',)},
        selector={'pick': ('Insert', 'Delete'), 'close': ('backslash', 'End'), 'menu': ('Return',),
                  'top': ('Home',), 'page_up': ('Prior',), 'page_down': ('Next',), 'quit': ('Escape',)},
        button_keys=('Return', 'backslash', 'Prior', 'Next', 'Delete', 'Insert', 'End', 'Home')),
}
