"""What the command-line tools share: a --help that shows the whole module docstring, one line
naming the Debian package when a Python module or a program is missing (imported or looked for
only by the command that needs it, so --help always works), and where generated files go: under
build/ unless --record asks for the tracked record in tools/results/."""
import argparse
import importlib
import os
import shutil

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
BUILD = os.path.join(ROOT, "build", "results")
RECORDS = os.path.join(TOOLS, "results")

# Debian's package of each module or program a tool may want.
PACKAGES = {"numpy": "python3-numpy", "scipy": "python3-scipy",
            "matplotlib": "python3-matplotlib", "torch": "python3-torch",
            "gnuplot": "gnuplot-nox", "stockfish": "stockfish", "ethereal-chess": "ethereal-chess",
            "toga2": "toga2", "wine": "wine", "objdump": "binutils"}


def parser(doc, **kwargs):
    """An ArgumentParser whose --help is the docstring, laid out as written."""
    return argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter,
                                   **kwargs)


def missing(what, name, alternative=""):
    """Stops the tool with one line: what needs the module or program and how to get it."""
    base = os.path.basename(name)
    how = ("apt-get install %s" % PACKAGES[base] if base in PACKAGES else
           "build it with make" if base.startswith("quarn") else "not found")
    raise SystemExit("%s needs %s%s: %s" % (what, name, alternative, how))


def need_module(name, what):
    """The module, imported; if it is missing, one line naming its package and exit status 1.
    `what` says who needs it, such as "wdl_fit.py fit"."""
    try:
        return importlib.import_module(name)
    except ImportError:
        missing(what, name)


def need_program(command, what):
    """The program's path (a path or a name looked up on PATH); if there is none, one line
    naming its package and exit status 1."""
    found = shutil.which(command)
    if found is None:
        missing(what, command)
    return found


def output(given, record, name, build=BUILD):
    """Where a tool writes a generated file: the path given, else the tracked record
    tools/results/NAME with --record, else build/results/NAME (folders made as needed)."""
    path = given or os.path.join(RECORDS if record else build, name)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    return path
