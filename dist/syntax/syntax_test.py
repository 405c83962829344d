#!/usr/bin/env python3
"""Checks the syntax files of the makefile language against the example.

Each editor's own highlighter colours the example makefile (and a few lines
with quotes and a switched-off construct): vim in ex mode with the Vim
syntax and its file type detection, kate-syntax-highlighter with the
KSyntaxHighlighting definition, and, since no TextMate engine is packaged,
a small engine here that follows the grammar's rules. At each probe the
token must carry the kind of colour the language gives it.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "makefile")

# Quotes and a switched-off construct, which the example keeps out of its text.
EXTRA = (
    'Notes ^xmake(a) { b; c; } after "q" """ end\r\n'
    '^vars { S = "a;b"; }\r\n'
    "^MAKEFILE(x, $S, 0) { y; }\r\n"
)

# (text that starts the line, token in it, kind); the token's first
# occurrence in the first line that starts with the text.
EXAMPLE_PROBES = [
    ("Example project for Talven", "Example", "commentary"),
    ("^vars {", "^vars", "keyword"),
    ("    CC = cc;", "CC", "definition"),
    ("    CC = cc;", "cc", "entry"),
    ("    OPT = ^get(11", "^get", "get"),
    ("    CFLAGS = $WARN", "$WARN", "reference"),
    ("    CFLAGS = $WARN", "$DEBUG", "reference"),
    ("    compile = $CC $CFLAGS -c $*.c;", "compile", "definition"),
    ("    compile = $CC $CFLAGS -c $*.c;", "$*.c", "reference"),
    ("^menu(10, Build options) {", "^menu", "keyword"),
    ("^workpath(example);", "^workpath", "keyword"),
    ("Rules, in the order they are decided", "Rules", "commentary"),
    ("^make(main.o, $compile", "^make", "keyword"),
    ("^make(main.o, $compile", "$compile", "reference"),
    (", 0) { main.c; greet.h; }", "main.c", "entry"),
    (", 0) { main.c; greet.h; }", "greet.h", "entry"),
    ("An out block writes", "An", "commentary"),
    ("^out { ./greeter Talven", "./greeter", "entry"),
]
EXTRA_PROBES = [
    ("Notes ^xmake", "Notes", "commentary"),
    ("Notes ^xmake", "^xmake", "disabled"),
    ("Notes ^xmake", "c;", "disabled"),
    ("Notes ^xmake", "after", "commentary"),
    ("Notes ^xmake", '"q"', "string"),
    ("Notes ^xmake", '"""', "string"),
    ("^vars { S", "S =", "definition"),
    ("^vars { S", '"a;b"', "string"),
    ("^MAKEFILE", "^MAKEFILE", "keyword"),
    ("^MAKEFILE", "$S", "reference"),
    ("^MAKEFILE", "y;", "entry"),
]


def read_lines(path):
    with open(path, encoding="utf-8", newline="") as f:
        return [line.rstrip("\r\n") for line in f.read().split("\n")]


def probe_places(lines, probes):
    """(line index, column, token, kind) of each probe, from 0."""
    places = []
    for start, token, kind in probes:
        index = next(i for i, line in enumerate(lines) if line.startswith(start))
        places.append((index, lines[index].index(token), token, kind))
    return places


class SyntaxCheck:
    """What every editor's check does; each names its highlighter's kinds."""

    KINDS = {}

    def highlight(self, path, places):
        raise NotImplementedError

    def check_file(self, path, probes):
        places = probe_places(read_lines(path), probes)
        found = self.highlight(path, places)
        for (line, column, token, kind), got in zip(places, found):
            with self.subTest(line=line + 1, token=token):
                self.assertEqual(got, self.KINDS[kind],
                                 "line %d column %d (%s)" % (line + 1, column + 1, token))

    def test_the_example_makefile(self):
        self.check_file(EXAMPLE, EXAMPLE_PROBES)

    def test_quotes_and_a_switched_off_construct(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "extra.mak")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(EXTRA)
            self.check_file(path, EXTRA_PROBES)


@unittest.skipUnless(shutil.which("vim"), "vim is not installed")
class VimTest(SyntaxCheck, unittest.TestCase):
    KINDS = {k: "talven" + k.capitalize() for k in
             ("commentary", "keyword", "definition", "entry", "get", "reference",
              "string", "disabled")}

    def run_vim(self, path, script_lines):
        with tempfile.TemporaryDirectory() as directory:
            script = os.path.join(directory, "probe.vim")
            out = os.path.join(directory, "out.txt")
            with open(script, "w") as f:
                f.write("\n".join(script_lines + [
                    "call writefile(g:answers, '%s')" % out, "qall!"]) + "\n")
            subprocess.run(
                ["vim", "-Es", "-N", "-u", "NONE", "-i", "NONE", "--cmd",
                 "set rtp^=" + os.path.join(HERE, "vim"), "-c", "filetype on",
                 "-c", "syntax on", "-c", "edit " + path, "-c", "source " + script],
                check=False, timeout=60, stdin=subprocess.DEVNULL)
            with open(out) as f:
                return f.read().split("\n")[:-1]

    def highlight(self, path, places):
        lines = ["let g:answers = []"]
        for line, column, _, _ in places:
            lines.append("call add(g:answers, synIDattr(synID(%d, %d, 1), 'name'))"
                         % (line + 1, column + 1))
        return self.run_vim(path, lines)

    def test_a_makefile_in_the_language_is_detected_and_another_is_not(self):
        with tempfile.TemporaryDirectory() as directory:
            other = os.path.join(directory, "Makefile")
            with open(other, "w") as f:
                f.write("all:\n\tcc -o app main.c\n")
            self.assertEqual(self.run_vim(other, ["let g:answers = [&filetype]"]), ["make"])
        self.assertEqual(self.run_vim(EXAMPLE, ["let g:answers = [&filetype]"]), ["talven"])


def kate_program():
    for name in ("kate-syntax-highlighter", "ksyntaxhighlighter6"):
        if shutil.which(name):
            return name
    return None


@unittest.skipUnless(kate_program(), "no KSyntaxHighlighting command is installed")
class KateTest(SyntaxCheck, unittest.TestCase):
    KINDS = {k: k.capitalize() for k in
             ("commentary", "keyword", "definition", "entry", "get", "reference",
              "string", "disabled")}
    FORMATS = ["Normal Text", "Commentary", "Disabled", "Keyword", "Get", "Reference",
               "String", "Entry", "Definition", "Delimiter", "Separator"]

    def trace(self, path):
        """The format trace: for each source line, column -> format name."""
        with tempfile.TemporaryDirectory() as data:
            syntax = os.path.join(data, "org.kde.syntax-highlighting", "syntax")
            os.makedirs(syntax)
            shutil.copy(os.path.join(HERE, "kate", "talven.xml"), syntax)
            env = dict(os.environ, XDG_DATA_HOME=data, QT_QPA_PLATFORM="offscreen")
            result = subprocess.run(
                [kate_program(), "-s", "Talven", "-f", "ansi", "--syntax-trace=format", path],
                capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("Unknown syntax", result.stderr)
        output = [re.sub(r"\x1b\[[0-9;]*[mK]", "", line) for line in result.stdout.split("\n")]
        source = read_lines(path)
        formats = []
        at = 0
        for line in source:
            while at < len(output) and output[at] != line:
                at += 1
            at += 1
            names = {}
            while at < len(output) and (len(formats) + 1 >= len(source) or
                                        output[at] != source[len(formats) + 1]):
                for column in range(len(output[at])):
                    if column > 0 and output[at][column - 1] not in " |":
                        continue
                    for name in self.FORMATS:
                        if output[at].startswith(name, column):
                            names.setdefault(column, name)
                at += 1
            formats.append(names)
        return formats

    def highlight(self, path, places):
        formats = self.trace(path)
        found = []
        for line, column, _, _ in places:
            starts = [start for start in formats[line] if start <= column]
            found.append(formats[line][max(starts)] if starts else "(no token)")
        return found


class TextMateEngine:
    """Enough of a TextMate engine for the grammar: match, begin/end with
    captures, patterns and includes, line by line with the rule stack kept
    from one line to the next."""

    def __init__(self, grammar):
        self.grammar = grammar

    def expand(self, patterns):
        rules = []
        for rule in patterns:
            if "include" in rule:
                name = rule["include"]
                target = self.grammar if name == "$self" else self.grammar["repository"][name[1:]]
                rules.extend(self.expand([target]) if ("match" in target or "begin" in target)
                             else self.expand(target["patterns"]))
            elif "match" in rule or "begin" in rule:
                rules.append(rule)
            else:
                rules.extend(self.expand(rule.get("patterns", [])))
        return rules

    @staticmethod
    def mark(scopes, start, end, names):
        for i in range(start, end):
            scopes[i] = scopes[i] + [n for n in names if n]

    def mark_captures(self, scopes, m, captures):
        for group, capture in (captures or {}).items():
            if m.group(int(group)) is not None:
                self.mark(scopes, m.start(int(group)), m.end(int(group)), [capture["name"]])

    def tokenize(self, lines):
        stack = [(self.grammar, None, [])]  # rule, its end, the scopes it adds
        result = []
        for line in lines:
            scopes = [[] for _ in line]
            pos = 0
            while pos <= len(line):
                rule, end, names = stack[-1]
                base = [n for _, _, added in stack for n in added]
                best = None
                if end is not None:
                    m = end.search(line, pos)
                    if m:
                        best = (m, None)
                for candidate in self.expand(rule.get("patterns", [])):
                    m = re.compile(candidate.get("match") or candidate["begin"]).search(line, pos)
                    if m and (best is None or m.start() < best[0].start()):
                        best = (m, candidate)
                if best is None:
                    self.mark(scopes, pos, len(line), base)
                    break
                m, candidate = best
                self.mark(scopes, pos, m.start(), base)
                if candidate is None:
                    self.mark(scopes, m.start(), m.end(), base)
                    self.mark_captures(scopes, m, rule.get("endCaptures"))
                    stack.pop()
                elif "match" in candidate:
                    self.mark(scopes, m.start(), m.end(), base + [candidate.get("name")])
                    self.mark_captures(scopes, m, candidate.get("captures"))
                else:
                    added = [candidate.get("name")] if candidate.get("name") else []
                    self.mark(scopes, m.start(), m.end(), base + added)
                    self.mark_captures(scopes, m, candidate.get("beginCaptures"))
                    stack.append((candidate, re.compile(candidate["end"]), added))
                if m.end() == pos and candidate is not None:
                    pos += 1  # an empty match that pops nothing moves on
                else:
                    pos = m.end()
            result.append(scopes)
        return result


class TextMateTest(SyntaxCheck, unittest.TestCase):
    KINDS = {
        "commentary": "comment.block.commentary.talven",
        "disabled": "comment.block.disabled.talven",
        "keyword": "keyword.control.section.talven",
        "definition": "entity.name.variable.definition.talven",
        "entry": "constant.other.entry.talven",
        "get": "support.function.get.talven",
        "reference": "variable.other.reference.talven",
        "string": "string.quoted.double.talven",
    }

    def setUp(self):
        with open(os.path.join(HERE, "textmate", "talven.tmLanguage.json")) as f:
            self.grammar = json.load(f)

    def highlight(self, path, places):
        scopes = TextMateEngine(self.grammar).tokenize(read_lines(path))
        found = []
        for line, column, _, _ in places:
            own = scopes[line][column]
            found.append(own[-1] if own else "(no scope)")
        return found

    def test_the_grammar_names_its_scope_and_every_rule_it_includes(self):
        self.assertEqual(self.grammar["scopeName"], "source.talven")
        text = json.dumps(self.grammar)
        for name in re.findall(r'"include": "#([^"]+)"', text):
            self.assertIn(name, self.grammar["repository"])


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main()
