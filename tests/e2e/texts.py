# The application's interface texts, read from its own language tables, so that the suite
# finds controls by exactly what a screen reader would say.

import os
import re

_ENTRY = re.compile(r'^\s*"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;')
_ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def _unescape(value):
    return re.sub(r"\\(.)", lambda match: _ESCAPES.get(match.group(1), match.group(1)), value)


class Texts:
    def __init__(self, resources, language):
        path = os.path.join(resources, f"{language}.lproj", "Localizable.strings")
        self.language = language
        self.table = {}
        with open(path, encoding="utf-8") as strings:
            for line in strings:
                match = _ENTRY.match(line)
                if match:
                    self.table[_unescape(match.group(1))] = _unescape(match.group(2))

    def __call__(self, key, **values):
        if key not in self.table:
            raise KeyError(f"{self.language}.lproj has no text {key!r}")
        text = self.table[key]
        for name, value in values.items():
            text = text.replace("{" + name + "}", str(value))
        return text

    def before_placeholder(self, key):
        """The text up to its first placeholder, to recognise it whatever fills it in."""
        return self(key).split("{", 1)[0]
