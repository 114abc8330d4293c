#!/usr/bin/env bash
# check-links.sh DIR|FILE...: every relative link in the Markdown files under
# each DIR (build folders and hidden ones aside), or in each FILE, leads to a file or folder that is there, and a "#anchor" to a heading
# of the file linked (GitHub's anchor form: lower case, blanks as '-',
# punctuation other than '-' and '_' dropped). Links with a scheme
# (https:, mailto:) are not followed. Names each broken link.
set -uo pipefail
exec python3 - "$@" <<'PY'
import os, re, sys

LINK = re.compile(r'\[[^\]]*\]\(([^)\s]+)\)')
FENCE = re.compile(r'^\s*```')

def anchors(path):
    found = set()
    with open(path, encoding="utf-8") as f:
        fenced = False
        for line in f:
            if FENCE.match(line):
                fenced = not fenced
                continue
            if fenced or not line.startswith("#"):
                continue
            title = line.lstrip("#").strip().lower()
            title = re.sub(r'[^\w\- ]', '', title)
            found.add(title.replace(" ", "-"))
    return found

def links(path):
    with open(path, encoding="utf-8") as f:
        fenced = False
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                fenced = not fenced
                continue
            if fenced:
                continue
            for target in LINK.findall(re.sub(r'`[^`]*`', '', line)):
                yield number, target

broken = checked = 0
def markdown_files(top):
    if os.path.isfile(top):
        yield os.path.dirname(top) or ".", top
        return
    for folder, subfolders, files in os.walk(top):
        subfolders[:] = [d for d in subfolders if not d.startswith((".", "build"))]
        for name in sorted(files):
            if name.endswith(".md"):
                yield folder, os.path.join(folder, name)

for top in sys.argv[1:]:
    if not os.path.exists(top):
        print(f"{top}: no such file or folder"); broken += 1; continue
    for folder, path in markdown_files(top):
        if True:
            for number, target in links(path):
                if re.match(r'^[a-z][a-z0-9+.-]*:', target):
                    continue
                checked += 1
                file_part, _, anchor = target.partition("#")
                dest = os.path.normpath(os.path.join(folder, file_part)) if file_part else path
                if not os.path.exists(dest):
                    print(f"{path}:{number}: {target}: no {dest}"); broken += 1; continue
                if anchor and dest.endswith(".md") and anchor not in anchors(dest):
                    print(f"{path}:{number}: {target}: no heading #{anchor} in {dest}"); broken += 1
print(f"{checked} links checked, {broken} broken")
sys.exit(1 if broken else 0)
PY
