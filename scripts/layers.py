#!/usr/bin/env python3
"""Checks that includes follow the layers: no module includes a module above it, and no
_internal.h is included from outside its own subsystem. Prints each fault; status 1 if any.
Usage: scripts/layers.py [source-root] | --self-test"""
import pathlib
import re
import sys

# Modules of the base layer use each other freely; every other module is a service placed by
# the step of the build order that first brings it.
BASE = {"core", "err", "quit", "prod", "ptr", "pool", "str", "array", "nfier", "vstr"}
SERVICE_STEP = {
    "sys": 7, "base": 7, "math": 7,
    "avl": 9,
    "hash": 10,
    "pack": 11, "packrle": 11, "packpkb": 11, "packlzw": 11, "packccit": 11,
    "crypt": 12, "cryptdes": 12, "cryptvig": 12,
    "dtime": 13,
    "format": 14,
    "fname": 16,
    "nfile": 18, "nfilebak": 18, "nfilerec": 18,
    "dict": 19,
    "fmgr": 21, "fmgrunx": 21,
    "file": 22, "fileansi": 22, "fileunx": 22, "fbuf": 22,
    "gbuf": 23, "gstr": 23,
    "bbuf": 26,
    "time": 27, "timer": 27,
    "args": 28,
    "btree": 29, "bname": 29,
    "dlist": 30, "dtree": 30,
    "prop": 31,
    "set": 32, "iset": 32,
    "latt2": 33, "cell2": 33,
    "strtrans": 34,
}

# Dependencies the library needs against the table, with the reason.
EXCEPTIONS = {
    ("core", "sys"): "installation runs the host services' initialisers and reads the 64 KB "
                     "switch through name translation",
    ("dtime", "format"): "the calendar's text conversions are format-engine calls",
    ("core", "args"): "installation builds the argument list",
}

# Helper headers shared inside a subsystem, placed at the lowest module that uses them.
HELPERS = {
    "release_internal": "vstr",  # clean-up frames of partly built containers
    "gap_internal": "gbuf",      # gap movement and growth of gap buffers and gap strings
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_fault(user, used):
    """Why module `user` may not include module `used`, or None."""
    if user == used or used == "defs" or used in BASE:
        return None
    if used not in SERVICE_STEP:
        return f"module {used} is not in the layer table"
    if (user, used) in EXCEPTIONS:
        return None
    if user in BASE:
        return f"base module {user} includes service {used}"
    if SERVICE_STEP[used] > SERVICE_STEP[user]:
        return f"service {user} includes {used}, which is built after it"
    return None


def module_of_source(path):
    """(subsystem, module) of a file under src/: <module>_<what>.h or .cpp is its module's."""
    stem = path.stem
    if stem in HELPERS:
        return path.parent.name, HELPERS[stem]
    prefix = stem.split("_")[0]
    known = prefix in BASE or prefix in SERVICE_STEP
    return path.parent.name, prefix if known else stem


def check(root):
    faults = []
    src = root / "src"

    def fault(path, line, text):
        faults.append(f"{path.relative_to(root)}:{line}: {text}")

    def includes(path):
        text = path.read_text(errors="replace")
        for m in INCLUDE.finditer(text):
            yield text.count("\n", 0, m.start()) + 1, m.group(1), m.group(2)

    def resolve(path, name):
        """The file under src/ that a quoted include names, or None."""
        for base in (path.parent, src):
            target = (base / name).resolve()
            if target.is_file() and src.resolve() in target.parents:
                return target
        return None

    # The library: its sources and its public headers.
    lib_files = [p for p in src.rglob("*") if p.suffix in (".cpp", ".h")]
    lib_files += sorted((root / "include" / "zrcore").glob("*.h"))
    for path in sorted(lib_files):
        if path.parent.name == "zrcore":
            sub, user = None, path.stem
            if user in ("zrcore", "defs"):
                continue
        else:
            sub, user = module_of_source(path)
        if user not in BASE and user not in SERVICE_STEP:
            fault(path, 1, f"module {user} is not in the layer table")
            continue
        for line, kind, name in includes(path):
            if kind == "<":
                parts = name.split("/")
                if parts[0] == "zrres":
                    fault(path, line, "the library includes the resource library")
                if parts[0] != "zrcore" or len(parts) != 2:
                    continue
                used = parts[1].removesuffix(".h")
                if used == "zrcore":
                    fault(path, line, "the umbrella header is for clients")
                    continue
            else:
                target = resolve(path, name)
                if target is None:
                    continue
                used_sub, used = module_of_source(target)
                if target.stem.endswith("_internal") and used_sub != sub:
                    fault(path, line, f"{name} is internal to {used_sub}")
            why = layer_fault(user, used)
            if why:
                fault(path, line, why)

    # The resource library and the programs reach the library through its public headers
    # only; tests may use the internals of their own subsystem.
    for folder in ("res", "tools", "bench", "fuzz", "tests"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".c"):
                continue
            for line, kind, name in includes(path):
                if kind != '"':
                    continue
                target = resolve(path, name)
                if target is None:
                    continue
                own = folder == "tests" and path.parent.parent.name == "tests"
                if own and target.parent.name == path.parent.name:
                    continue
                fault(path, line, f"{name} is inside the library")
    return faults


def self_test():
    """The check finds each kind of fault in a small tree, and only those."""
    import tempfile

    files = {
        "src/memory/ptr.cpp": "#include <zrcore/sys.h>\n#include <zrcore/str.h>\n",
        "src/memory/ptr_internal.h": "",
        "src/containers/avl_internal.h": "#include <zrcore/hash.h>\n",
        "src/containers/array.cpp": '#include "memory/ptr_internal.h"\n',
        "src/containers/btree.cpp": '#include "avl_internal.h"\n#include <zrcore/avl.h>\n',
        "src/time/dtime.cpp": "#include <zrcore/format.h>\n",
        "src/text/format.cpp": "#include <zrcore/dtime.h>\n#include <zrcore/zrcore.h>\n",
        "src/text/mystery.cpp": "",
        "include/zrcore/hash.h": "#include <zrcore/defs.h>\n#include <zrcore/latt2.h>\n",
        "res/zrres.cpp": '#include <zrcore/zrcore.h>\n#include "memory/ptr_internal.h"\n',
        "tools/zr/x.cpp": '#include "containers/avl_internal.h"\n',
        "tests/containers/t.cpp": '#include "containers/avl_internal.h"\n',
        "tests/text/t.cpp": '#include "containers/avl_internal.h"\n',
    }
    expected = [
        "include/zrcore/hash.h:2: service hash includes latt2, which is built after it",
        "res/zrres.cpp:2: memory/ptr_internal.h is inside the library",
        "src/containers/array.cpp:1: memory/ptr_internal.h is internal to memory",
        "src/containers/avl_internal.h:1: service avl includes hash, which is built after it",
        "src/memory/ptr.cpp:1: base module ptr includes service sys",
        "src/text/format.cpp:2: the umbrella header is for clients",
        "src/text/mystery.cpp:1: module mystery is not in the layer table",
        "tests/text/t.cpp:1: containers/avl_internal.h is inside the library",
        "tools/zr/x.cpp:1: containers/avl_internal.h is inside the library",
    ]
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        found = sorted(check(root))
    if found != expected:
        print("layers self-test: expected", *expected, "found", *found, sep="\n  ")
        return 1
    print("layers self-test: every planted fault found")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = check(root)
    for f in faults:
        print(f)
    if faults:
        print(f"layers: {len(faults)} include(s) against the layer table", file=sys.stderr)
        return 1
    print("layers: every include follows the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
