#!/usr/bin/env python3
"""Keeps docs/macos.md in step with shell/platform.h.

Every virtual function of the classes in shell/platform.h needs a table row in
docs/macos.md whose first cell is `Class::Function`, and every such row must
name a function the header still has. A destructor counts only in a class
that has no other virtual function (Timer): there, destroying the handle is
the whole interface.

Run directly (python3 platform_doc_test.py HEADER DOC) or through ctest, which
passes both paths.
"""

import re
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
HEADER = HERE.parent / "platform.h"
DOC = HERE.parent.parent / "docs" / "macos.md"


def strip_comments(text):
    """The C++ text without its comments (string literals do not occur in
    declarations, so they need no care here)."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def class_bodies(text):
    """(name, body) of each class or struct defined in `text`, outermost
    first."""
    for match in re.finditer(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::[^{;]*)?\{", text):
        depth = 1
        i = match.end()
        while depth and i < len(text):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        yield match.group(1), text[match.end() : i - 1]


def declared_name(declaration):
    """The function's name in a declaration that follows `virtual`: the
    identifier (or ~identifier) before the first parenthesis outside template
    brackets, so that `std::function<void()> F()` names F."""
    depth = 0
    for i, c in enumerate(declaration):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            name = re.search(r"(~?\w+)\s*$", declaration[:i])
            return name.group(1) if name else None
    return None


def virtual_functions(header_text):
    """{"Class::Function"} for the header's virtual functions."""
    found = set()
    for cls, body in class_bodies(strip_comments(header_text)):
        names = set()
        for match in re.finditer(r"\bvirtual\b([^;{]*)", body):
            name = declared_name(match.group(1))
            if name:
                names.add(name)
        ordinary = {n for n in names if not n.startswith("~")}
        kept = ordinary if ordinary else names
        found |= {f"{cls}::{n}" for n in kept}
    return found


def documented_functions(doc_text, classes):
    """The `Class::Function` of every table row whose first cell names one,
    for the given classes; a list, so that a row written twice shows."""
    rows = []
    for line in doc_text.splitlines():
        match = re.match(r"\|\s*`(\w+)::(~?\w+)`\s*\|", line)
        if match and match.group(1) in classes:
            rows.append(f"{match.group(1)}::{match.group(2)}")
    return rows


def compare(header_text, doc_text):
    """(missing, extra, repeated): functions without a row, rows without a
    function, rows written more than once; each sorted."""
    functions = virtual_functions(header_text)
    classes = {name.split("::")[0] for name in functions}
    rows = documented_functions(doc_text, classes)
    repeated = sorted({r for r in rows if rows.count(r) > 1})
    return sorted(functions - set(rows)), sorted(set(rows) - functions), repeated


SAMPLE_HEADER = """
// virtual void Commented() = 0;
struct Rect { int x = 0; };
class Timer {
 public:
  virtual ~Timer() = default;
};
class Window {
 public:
  virtual ~Window() = default;
  virtual void OnClosed(std::function<void()> handler) = 0;
  /* virtual void Gone() = 0; */
  virtual std::function<void()> Handler() const = 0;
  virtual Rect
      Bounds() const = 0;
};
"""

SAMPLE_DOC = """
| Function | On macOS | What differs |
| --- | --- | --- |
| `Timer::~Timer` | cancel | - |
| `Window::OnClosed` | windowWillClose | - |
| `Window::Handler` | - | - |
| `Window::Bounds` | frame | - |
| `Shell::Run` | not a class of the header: ignored | - |
"""


class ParserTest(unittest.TestCase):
    def test_reads_the_header_as_declared(self):
        self.assertEqual(
            virtual_functions(SAMPLE_HEADER),
            {"Timer::~Timer", "Window::OnClosed", "Window::Handler", "Window::Bounds"},
        )

    def test_finds_each_kind_of_disagreement(self):
        cases = [
            # (what the doc does, missing, extra, repeated)
            ("matches", [], [], []),
            ("drops a row", ["Window::Bounds"], [], []),
            ("names a function the header lost", [], ["Window::Gone"], []),
            ("writes a row twice", [], [], ["Window::OnClosed"]),
        ]
        for what, missing, extra, repeated in cases:
            doc = SAMPLE_DOC
            if what == "drops a row":
                doc = doc.replace("| `Window::Bounds` | frame | - |\n", "")
            elif what == "names a function the header lost":
                doc += "| `Window::Gone` | - | - |\n"
            elif what == "writes a row twice":
                doc += "| `Window::OnClosed` | again | - |\n"
            with self.subTest(what):
                self.assertEqual(compare(SAMPLE_HEADER, doc), (missing, extra, repeated))


class PlatformDocTest(unittest.TestCase):
    def test_every_function_of_the_platform_interface_has_one_row(self):
        header = HEADER.read_text(encoding="utf-8")
        doc = DOC.read_text(encoding="utf-8")
        functions = virtual_functions(header)
        # A parser that finds nothing would pass any document.
        self.assertGreater(len(functions), 40)
        missing, extra, repeated = compare(header, doc)
        self.assertEqual(missing, [], f"functions of {HEADER.name} without a row in {DOC.name}")
        self.assertEqual(extra, [], f"rows of {DOC.name} naming no function of {HEADER.name}")
        self.assertEqual(repeated, [], f"rows written twice in {DOC.name}")


if __name__ == "__main__":
    if len(sys.argv) >= 3:
        HEADER = Path(sys.argv[1])
        DOC = Path(sys.argv[2])
        del sys.argv[1:3]
    unittest.main(verbosity=2)
