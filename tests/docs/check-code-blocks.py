#!/usr/bin/env python3
"""check-code-blocks.py SOURCE_DIR PREFIX: every fenced code block in the
project's Markdown docs, as a reader pastes it.

  c      compiled as C11 with -Wall -Wextra -pedantic -Werror against include/
  cpp    compiled as C++17 with the same warnings
  cmake  a project made of the block and a one-line host, configured and
         built against the installed tree PREFIX (cmake --install)
  sh     bash -n, and every command it runs is a program of this project or
         one found on PATH (a transcript's "$ " lines only)
Blocks without a language (file formats, sample output) and diagrams are
data: the tests that read those forms run them (the README's policy example
is one). Names each block that fails, with its file and line."""
import os, re, shlex, shutil, subprocess, sys, tempfile

source, prefix = sys.argv[1], sys.argv[2]
DOCS = ["README.md", "CONTRIBUTING.md", "tests/faults/README.md"] + sorted(
    os.path.join("docs", n) for n in os.listdir(os.path.join(source, "docs")) if n.endswith(".md"))
OURS = {"qorclient-service", "qorclient-mainserver", "qorclient-sigcheck", "qorclient-debugview",
        "qorclient-doctor", "qorclient-consumer", "qorclient-c-host"}
# Programs an administrator's machine has that a build machine may lack.
ELSEWHERE = {"jq", "systemctl", "journalctl"}
SHELL_WORDS = {"if", "then", "else", "fi", "for", "do", "done", "while", "case", "esac", "export",
               "cd", "set", "read", "echo", "printf", "local", "exec", "source", ".", "{", "}",
               "true", "false", "umask", "test", "["}
WARN = ["-Wall", "-Wextra", "-pedantic", "-Werror"]


def blocks(path):
    lang, start, body = None, 0, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fence = re.match(r"^```(\S*)\s*$", line)
            if fence and lang is None:
                lang, start, body = fence.group(1), number, []
            elif fence:
                yield lang, start, "".join(body)
                lang = None
            elif lang is not None:
                body.append(line)


def run(argv, cwd=None):
    done = subprocess.run(argv, cwd=cwd, capture_output=True, text=True)
    return done.returncode == 0, done.stdout + done.stderr


def compile_block(work, text, suffix, compiler, standard):
    path = os.path.join(work, "block" + suffix)
    with open(path, "w") as f:
        f.write(text)
    return run([compiler, standard, *WARN, "-fsyntax-only", "-I", os.path.join(source, "include"),
                path])


def cmake_block(work, text):
    project = os.path.join(work, "project")
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.16)\nproject(docblock LANGUAGES CXX)\n" + text)
    with open(os.path.join(project, "main.cpp"), "w") as f:
        f.write("#include <qorclient.h>\nint main() { return Term() ? 1 : 0; }\n")
    configure = ["cmake", "-S", project, "-B", os.path.join(work, "b"), "-G", "Ninja",
                 "-DCMAKE_PREFIX_PATH=" + prefix]
    # A reader builds for the word size of the installed tree: a 32-bit tree
    # is found only by a 32-bit build (its toolchain file).
    toolchain = os.environ.get("QORCLIENT_DOCS_TOOLCHAIN", "")
    if toolchain:
        configure.append("-DCMAKE_TOOLCHAIN_FILE=" + toolchain)
    ok, out = run(configure)
    if not ok:
        return ok, out
    return run(["cmake", "--build", os.path.join(work, "b")])


def commands(text):
    lines = text.splitlines()
    if any(l.startswith("$ ") for l in lines):
        lines = [l[2:] for l in lines if l.startswith("$ ")]
    joined = re.sub(r"\\\n", " ", "\n".join(lines))
    for line in joined.splitlines():
        lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
        lexer.commenters = "#"
        lexer.wordchars += "$=/.-+:,{}*@%~"
        try:
            tokens = list(lexer)
        except ValueError:
            continue  # bash -n judges the quoting
        at_start = True
        for token in tokens:
            if token in ("|", "||", "&&", ";", "(", "&", "$(", ")"):
                at_start = token != ")"
                continue
            if not at_start:
                continue
            if re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", token) or token in ("sudo", "env", "exec"):
                continue  # VAR=value or a prefix before the command
            at_start = False
            if not token.startswith(("-", "$", ">", "<", "/dev/", "./", "~")):
                yield token


def shell_block(work, text):
    path = os.path.join(work, "block.sh")
    with open(path, "w") as f:
        f.write("\n".join(l[2:] if l.startswith("$ ") else l for l in text.splitlines()
                          if l.startswith("$ ") or not any(x.startswith("$ ") for x in text.splitlines())))
    ok, out = run(["bash", "-n", path])
    if not ok:
        return ok, out
    unknown = sorted({c for c in commands(text)
                      if c not in OURS | ELSEWHERE | SHELL_WORDS and shutil.which(c) is None
                      and not os.path.isabs(c)})
    return (not unknown), ("commands not found: " + " ".join(unknown)) if unknown else ""


failed = checked = 0
for doc in DOCS:
    for lang, line, text in blocks(os.path.join(source, doc)):
        check = {"c": lambda w, t: compile_block(w, t, ".c", "cc", "-std=c11"),
                 "cpp": lambda w, t: compile_block(w, t, ".cpp", "c++", "-std=c++17"),
                 "cmake": cmake_block, "sh": shell_block}.get(lang)
        if check is None:
            continue
        checked += 1
        with tempfile.TemporaryDirectory(prefix="qorclient-docblock-") as work:
            ok, out = check(work, text)
        if not ok:
            failed += 1
            print(f"{doc}:{line}: ```{lang} block fails:\n" + "\n".join("    " + l for l in out.splitlines()[-15:]))
print(f"{checked} code blocks checked, {failed} failed")
sys.exit(1 if failed else 0)
