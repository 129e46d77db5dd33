#!/usr/bin/env python3
"""The shell blocks of the README and the guides, made checkable.

    guide_blocks.py emit OUT.sh SOURCE_DIR BIN_DIR VERSION DOC...
        Checks every `shop` and `long` block here (syntax, the programs and
        scripts they name) and writes OUT.sh, which runs every `sh` block
        line by line (sourced by guide_commands.sh, which provides the live
        bridge). Exit status 1 when a static check failed.
    guide_blocks.py compare ANSWER_FILE EXPECTED_JSON
        Whether the answer holds every key the guide shows, with the same
        text; numbers need only be numbers.

A block's tag says how it is checked; the README's "Commands in these pages"
tells the reader the same.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

RUN, SHOP, LONG = "sh", "shop", "long"
NOT_COMMANDS = {"text", "ini", "json", "yaml"}

# Lines that fail today for a known reason outside the guides, with the
# reason. A marked line that fails is reported and forgiven; a marked line
# that passes fails the test, so the mark goes when its cause is mended.
EXPECTED_TO_FAIL = []

# Programs a shop machine has that a build machine may lack.
SHOP_SYSTEM_PROGRAMS = {"apt", "systemctl", "udevadm", "usermod", "groupadd", "journalctl", "tar", "sudo"}


def blocks(path):
    """(tag, first line number, lines) of every fenced block."""
    found, tag, start, body = [], None, 0, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if tag is None:
                m = re.match(r"^```\s*(\S*)", line)
                if m:
                    tag, start, body = m.group(1), number + 1, []
            elif line.startswith("```"):
                found.append((tag, start, body))
                tag = None
            else:
                body.append(line)
    return found


def commands(start, lines):
    """(line number, command, shown answer or None): continuations joined,
    comment lines dropped, a `# {...}` line taken as the answer of the
    command before it."""
    out, pending, first = [], "", start
    for offset, line in enumerate(lines):
        number = start + offset
        if not pending:
            first = number
            stripped = line.strip()
            if stripped.startswith("# {") and out:
                out[-1] = (out[-1][0], out[-1][1], stripped[2:])
                continue
            if not stripped or stripped.startswith("#"):
                continue
        if line.endswith("\\"):
            pending += line[:-1].rstrip() + " "
            continue
        out.append((first, (pending + line.strip()).strip(), None))
        pending = ""
    return out


def syntax_error(text):
    r = subprocess.run(["bash", "-n"], input=text, text=True, capture_output=True)
    return r.stderr.strip() if r.returncode else None


def programs(command):
    """The programs a command line starts: the first word of each simple
    command, past sudo, env and assignments."""
    try:
        lexer = shlex.shlex(command, posix=True, punctuation_chars=True)
        lexer.whitespace_split = True
        words = list(lexer)
    except ValueError:
        return []
    found, at_start = [], True
    for w in words:
        if w in ("&&", "||", ";", "|", "&"):
            at_start = True
            continue
        if not at_start:
            continue
        if w in ("sudo", "env") or re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", w):
            continue
        found.append(w)
        at_start = False
    return found


def check_static(doc, tag, start, lines, source, bin_dir, version):
    problems = []
    where = f"{doc}:{start}"
    error = syntax_error("\n".join(lines) + "\n")
    if error:
        # bash counts the block's lines from 1.
        m = re.search(r"line (\d+):", error)
        at = f"{doc}:{start + int(m.group(1)) - 1}" if m else where
        problems.append(f"{at}: not valid shell: {error.splitlines()[0]}")
    packaged = {name for _, _, names in os.walk(os.path.join(source, "packaging")) for name in names}
    for number, command, _ in commands(start, lines):
        for program in programs(command):
            name = os.path.basename(program)
            if tag == SHOP:
                known = (os.path.exists(os.path.join(bin_dir, name)) or name in packaged
                         or name in SHOP_SYSTEM_PROGRAMS or shutil.which(name))
                if not known:
                    problems.append(f"{doc}:{number}: '{program}' is neither built, packaged nor a system program")
            elif tag == LONG and "/" in program and not program.startswith("build/"):
                # (what lies under build/ is made by the block itself)
                path = os.path.join(source, program)
                if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                    problems.append(f"{doc}:{number}: '{program}' is not an executable of the source tree")
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    script = f.read()
                for option in re.findall(r"\s(--[a-z][a-z-]*)", " " + command):
                    if option not in script:
                        problems.append(f"{doc}:{number}: {program} knows no option {option}")
        # The package's file names carry the version being built.
        for shown in re.findall(r"veltar2000[_-](\d+\.\d+\.\d+)", command):
            if tag == SHOP and shown != version:
                problems.append(f"{doc}:{number}: version {shown}, the build is {version}")
    return problems


def slug(heading):
    """The anchor a Markdown heading gets on the forge: lower case, only
    letters, digits, hyphens and underscores kept, spaces made hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    found, fenced = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                fenced = not fenced
            elif not fenced and re.match(r"^#{1,6} ", line):
                found.add(slug(line.lstrip("#")))
    return found


def check_links(doc, shown_doc):
    """Every link to a file of the tree, and to a heading, leads somewhere."""
    problems = []
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    for number, line in enumerate(text.split("\n"), 1):
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"^[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            if not os.path.exists(file):
                problems.append(f"{shown_doc}:{number}: the link {target} leads to no file")
            elif anchor and file.endswith(".md") and anchor not in anchors(file):
                problems.append(f"{shown_doc}:{number}: the link {target} leads to no heading")
    return problems


def emit(out_path, source, bin_dir, version, docs):
    problems, script = [], []
    for doc in docs:
        shown_doc = os.path.relpath(doc, source)
        problems += check_links(doc, shown_doc)
        for tag, start, lines in blocks(doc):
            if tag == RUN:
                script.append(f"guide_block_begin {shlex.quote(shown_doc)}:{start}")
                script.append("(")
                script.append('  cd "$guide_tree" || exit 1')
                for number, command, answer in commands(start, lines):
                    cause = next((c for pattern, c in EXPECTED_TO_FAIL if pattern.search(command)), "")
                    script.append(f"  {{ {command}\n  }} >\"$guide_out\"; "
                                  f"guide_check $? {shlex.quote(f'{shown_doc}:{number}')} "
                                  f"{shlex.quote(command)} {shlex.quote(cause)} {shlex.quote(answer or '')}")
                # Whatever the block left running ends with it.
                script.append('  for j in $(jobs -p); do kill "$j" 2>/dev/null; wait "$j" 2>/dev/null; done')
                script.append(")")
            elif tag in (SHOP, LONG):
                problems += check_static(shown_doc, tag, start, lines, source, bin_dir, version)
            elif tag not in NOT_COMMANDS:
                problems.append(f"{shown_doc}:{start - 1}: a block tagged '{tag}': tag it sh, shop, long or text")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(script) + "\n")
    for p in problems:
        print("FAILED:", p)
    return 1 if problems else 0


def compare(answer_path, expected_text):
    try:
        expected = json.loads(expected_text)
        with open(answer_path, encoding="utf-8") as f:
            got = json.loads(f.read())
    except (ValueError, OSError) as e:
        print(f"not JSON: {e}")
        return 1
    for key, want in expected.items():
        if key not in got:
            print(f"the answer has no '{key}'")
            return 1
        have = got[key]
        if isinstance(want, (int, float)) and not isinstance(want, bool):
            if not isinstance(have, (int, float)) or isinstance(have, bool):
                print(f"'{key}' is {have!r}, not a number")
                return 1
        elif have != want:
            print(f"'{key}' is {have!r}, the guide shows {want!r}")
            return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 6 and sys.argv[1] == "emit":
        sys.exit(emit(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:]))
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
