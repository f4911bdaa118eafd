#!/usr/bin/python3
"""run.py --keys PROG --joy PROG [--fakejs SO] [--artifacts DIR] TEST...
Runs unittest names (module.Class or module.Class.test) from this folder
against the given builds; CMake registers each as a ctest test."""
import argparse
import os
import sys
import unittest

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--keys')
    p.add_argument('--joy')
    p.add_argument('--fakejs')
    p.add_argument('--artifacts')
    p.add_argument('tests', nargs='+')
    a = p.parse_args()
    if a.keys:
        paths.PROGRAMS['keys'] = os.path.abspath(a.keys)
    if a.joy:
        paths.PROGRAMS['joy'] = os.path.abspath(a.joy)
    if a.fakejs:
        paths.FAKEJS = os.path.abspath(a.fakejs)
    if a.artifacts:
        paths.ARTIFACTS = os.path.abspath(a.artifacts)
    suite = unittest.defaultTestLoader.loadTestsFromNames(a.tests)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
