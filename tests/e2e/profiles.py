"""What differs between the two programs as the tests drive them."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Profile:
    name: str
    next_keys: tuple
    prev_keys: tuple
    selector_key: str   # opens the selector from the viewer, and closes it
    default_root: str


PROFILES = {
    'keys': Profile('keys', ('Return', 'period'), ('comma',), 'Tab', '/mnt/sd0/'),
    'joy': Profile('joy', ('Next',), ('Prior',), 'backslash', '/mnt/sd/'),
}
