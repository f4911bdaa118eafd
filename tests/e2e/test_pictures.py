"""Placeholder until the pictures checks land."""
from harness import Case


class Keys(Case):
    profile = 'keys'


class Joy(Case):
    profile = 'joy'
