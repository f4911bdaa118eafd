"""Where things are: the checkout, the two programs under test, the joystick
shim and the folder for the screens of failed checks. run.py (and the other
scripts) set them from their command lines; CMake knows the paths."""
import os
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

PROGRAMS = {
    'keys': os.path.join(REPO, 'build', 'glintbox-keys'),
    'joy': os.path.join(REPO, 'build', 'glintbox-joy'),
}
FAKEJS = None
ARTIFACTS = os.path.join(tempfile.gettempdir(), 'glintbox-e2e-failures')
