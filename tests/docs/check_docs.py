#!/usr/bin/env python3
"""Checks that the pages of the checkout name only what exists.

  check_docs.py ROOT [FILE ...]

Reads README.md and docs/*.md of the checkout ROOT (or the FILEs given) and
reports every path that is not in the checkout and every command of
scripts/dvrctl that the simulated board's control socket does not know.

What is read: the text between single backticks, the lines of fenced code
blocks (up to a " #" comment), and the targets of Markdown links.  Each is
cut into words at blanks; a word "NAME=value" or "--option=value" is taken
by its value.

A word is a path of the checkout when it holds a "/" and a letter, or ends in
a source ending (.h .c .cpp .inc .py .sh .md .cmake), except:
  - a word starting with "/" (a board path such as /mnt/hda1/..., /root/...,
    /dev/..., which the simulated board maps under its sandbox, or a path of
    the machine), "$" (under an environment variable, e.g. $DVR_ROOT/sim/...),
    "~" or "-";
  - a word starting with "build/" or "run/": build trees and the sandbox of
    ./run.sh, made by the build and the run, not kept in the checkout;
  - a URL ("://").
A leading "$PWD/" is the checkout itself (the scripts run from its top) and
is taken off first, as is "./".  Then:
  - a path with a slash is relative to the checkout's top (a link's target to
    the page's own folder) and must exist; one ending in "/" must be a folder;
  - a bare file name must be the name of a file somewhere in the checkout;
  - "<...>" (a placeholder) and "*" match any part of a name, "..." any
    folders between: such a pattern must match at least one file.

A dvrctl command is the word after "dvrctl" (or ".../dvrctl", past a
"--socket PATH"), and the first word of the first cell of every row of a
table whose heading's first cell names dvrctl.  It must be a command the
control socket registers: its table is read from the sources of the
simulated board (platform/sim/*.cpp: every {"name", "usage", "help",
handler} record), not from a running board.

Prints each finding as FILE:LINE: and a count; exits 1 on a finding, 0 when
clean, 2 when the command table cannot be read.
"""
import fnmatch
import glob
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".c", ".cpp", ".inc", ".py", ".sh", ".md", ".cmake")
NOT_CHECKOUT = ("/", "$", "~", "-", "build/", "run/")
SKIPPED_FOLDERS = {".git", "build", "run"}

# A span may go on to the next line, not past a blank line.
INLINE_CODE = re.compile(r"`((?:[^`\n]|\n(?!\s*\n))+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
STRING = r'"(?:[^"\\]|\\.)*"'
# {"name", "usage", "help" (maybe several literals), cmd_handler}
COMMAND_RECORD = re.compile(r'\{\s*"([a-z][a-z0-9-]*)"\s*,\s*' + STRING + r"\s*,\s*(?:" + STRING + r"\s*)+,\s*[A-Za-z_]\w*\s*\}")


def control_commands(root):
    """The command names registered with the control socket, from the source."""
    names = set()
    for path in sorted(glob.glob(os.path.join(root, "platform", "sim", "*.cpp"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "sim_control_" in text:
            names.update(COMMAND_RECORD.findall(text))
    return names


def checkout_names(root):
    names = set()
    for folder, dirs, files in os.walk(root):
        if folder == root:
            dirs[:] = [d for d in dirs if d not in SKIPPED_FOLDERS]
        names.update(files)
    return names


def split_words(text):
    """Words at blanks; a placeholder "<...>" stays whole."""
    return re.findall(r"(?:<[^>]*>|\S)+", text)


def strip_word(word):
    word = word.strip("\"',;")
    while word.endswith((")", ":", ".")) and not word.endswith("..."):
        if word.endswith(")") and word.count("(") >= word.count(")"):
            break
        word = word[:-1]
    if word.startswith("(") and word.count("(") > word.count(")"):
        word = word[1:]
    if "=" in word and (word.startswith("--") or re.match(r"^-?[A-Za-z_][A-Za-z0-9_]*=", word)):
        word = word.split("=", 1)[1]
    if word.startswith("$PWD/"):  # the checkout's top
        word = word[len("$PWD/"):]
    while word.startswith("./"):
        word = word[2:]
    return word


def is_checkout_path(word):
    if word in SOURCE_ENDINGS:  # an ending alone ("a new .cpp file")
        return False
    if "://" in word or word.startswith(NOT_CHECKOUT):
        return False
    return ("/" in word and re.search(r"[A-Za-z]", word) is not None) or word.endswith(SOURCE_ENDINGS)


def path_exists(root, word, names):
    pattern = re.sub(r"<[^>]*>", "*", word).replace("...", "**")
    if "/" not in pattern.rstrip("/"):
        if "*" not in pattern:
            return pattern.rstrip("/") in names or os.path.exists(os.path.join(root, pattern))
        return any(fnmatch.fnmatch(n, pattern) for n in names)
    full = os.path.join(root, pattern)
    if "*" in pattern:
        return bool(glob.glob(full, recursive=True))
    return os.path.isdir(full) if word.endswith("/") else os.path.exists(full)


def dvrctl_commands(words):
    """The commands named after a dvrctl in a list of words."""
    found = []
    i = 0
    while i < len(words):
        w = words[i]
        if w == "dvrctl" or w.endswith("/dvrctl"):
            j = i + 1
            if j < len(words) and words[j] == "--socket":
                j += 2
            if j < len(words) and not words[j].startswith(("-", "<", "#", "|", "[")):
                found.append(words[j].strip("`,;:.()"))
            i = j
        else:
            i += 1
    return found


def table_cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def read_page(path):
    """(line number, kind, text) of what a page names: 'words' for backticked
    spans and code lines, 'link' for link targets, 'command' for the first
    word of a dvrctl table's rows."""
    items = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    # Fenced blocks are read line by line and blanked out of the prose, which
    # keeps its line numbers; a backticked span may go on to the next line.
    prose = []
    in_fence = False
    table_is_dvrctl = None
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("```"):
            in_fence = not in_fence
            prose.append("")
            continue
        if in_fence:
            code = re.split(r"\s#", " " + line, maxsplit=1)[0]
            items.append((number, "words", code))
            prose.append("")
            continue
        prose.append(line)
        if line.lstrip().startswith("|"):
            if table_is_dvrctl is None:
                table_is_dvrctl = "dvrctl" in table_cells(line)[0]
            elif table_is_dvrctl and not re.match(r"^\s*\|[\s:|-]+\|\s*$", line):
                first = INLINE_CODE.search(table_cells(line)[0])
                if first:
                    items.append((number, "command", first.group(1).split()[0]))
        else:
            table_is_dvrctl = None
    text = "\n".join(prose)
    for m in INLINE_CODE.finditer(text):
        items.append((text.count("\n", 0, m.start()) + 1, "words", m.group(1)))
    for m in LINK.finditer(text):
        items.append((text.count("\n", 0, m.start()) + 1, "link", m.group(1).split("#", 1)[0]))
    return sorted(items)


def check(root, pages, commands):
    names = checkout_names(root)
    bad_paths, bad_commands = [], []
    for page in pages:
        shown = os.path.relpath(page, root) if page.startswith(root + os.sep) else page
        for number, kind, text in read_page(page):
            where = f"{shown}:{number}"
            if kind == "command":
                if text not in commands:
                    bad_commands.append(f"{where}: not a command of the control socket: dvrctl {text}")
                continue
            if kind == "link":
                if text and "://" not in text and not text.startswith("mailto:"):
                    if not os.path.exists(os.path.join(os.path.dirname(page), text)):
                        bad_paths.append(f"{where}: the link's target is not in the checkout: {text}")
                continue
            words = split_words(text)
            for command in dvrctl_commands(words):
                if command not in commands:
                    bad_commands.append(f"{where}: not a command of the control socket: dvrctl {command}")
            for w in map(strip_word, words):
                if is_checkout_path(w) and not path_exists(root, w, names):
                    bad_paths.append(f"{where}: not in the checkout: {w}")
    for b in bad_paths + bad_commands:
        print(b)
    print(f"missing paths {len(bad_paths)}, unknown dvrctl commands {len(bad_commands)}, pages read {len(pages)}")
    return 1 if bad_paths or bad_commands else 0


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[0])
    commands = control_commands(root)
    # The table must be found: a checker that reads no command would refuse
    # every dvrctl step of the pages for the wrong reason.
    if not {"help", "key", "screen"} <= commands:
        print(f"the control socket's command table was not found under {root}/platform/sim")
        return 2
    pages = [os.path.abspath(p) for p in argv[1:]]
    if not pages:
        pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    return check(root, pages, commands)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
