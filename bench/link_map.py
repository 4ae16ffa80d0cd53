#!/usr/bin/env python3
"""Sums a GNU ld link map of the setup stub by where the bytes come from.

    link_map.py MAP [--members N]

Prints, for each group (the project's own objects, libstdc++, libgcc and
libgcc_eh, winpthreads, libmingwex, the rest of the C runtime, import
thunks), the bytes of the input sections the linker kept, split into code
(.text), read-only data (.rdata), unwind tables (.eh_frame) and the rest;
then the N largest archive members. Sizes are before alignment padding and
without debug sections (the build strips them), and before the headers
and resources of the file, so they add up to a little
less than the executable.
"""
import collections
import re
import sys

SECTION_KINDS = (".text", ".rdata", ".eh_frame")


def group_of(source):
    name = source.rsplit("/", 1)[-1]
    if "libstdc++" in source:
        return "libstdc++"
    if "libgcc_eh" in source or "libgcc.a" in source:
        return "libgcc/libgcc_eh"
    if "libpthread" in source or "winpthread" in source:
        return "winpthreads"
    if "libmingwex" in source:
        return "libmingwex"
    if re.search(r"lib(mingw32|msvcrt|moldname)\.a|crt2|crtbegin|crtend|dllcrt", source):
        return "C runtime (mingw32, msvcrt)"
    if re.search(r"/usr/.*lib[a-z0-9_]+\.a\(", source) or "delayimp/" in source:
        return "import thunks"
    if name.endswith(".res"):
        return "resources"
    if source == "dll stuff" or source.startswith("linker stubs"):
        return "import thunks"
    if name.endswith(".obj") or ".obj)" in name or "/kx_" in source or "libkx_" in source:
        return "project"
    # Link-time optimisation compiles the project's objects anew into
    # temporary ones.
    if ".ltrans" in name:
        return "project"
    return "other"


def member_of(source):
    name = re.sub(r"^.*/", "", source)
    return re.sub(r"^\w+\.(ltrans\d+)\.ltrans\.o$", r"(link-time optimised project) \1", name)


def parse(path):
    sizes = collections.defaultdict(lambda: collections.Counter())
    members = collections.Counter()
    in_map = False
    output = None
    pending = None
    line_re = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            if line.startswith("/DISCARD/"):
                output = None
                continue
            top = re.match(r"^(\.[A-Za-z_$.0-9]+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+", line)
            if top:
                output = top.group(1)
                continue
            if re.match(r"^\.[A-Za-z_$.0-9]+\s*$", line):
                output = line.strip()
                continue
            if output is None or output.startswith((".debug", ".zdebug", ".stab")):
                continue
            m = line_re.match(line)
            if m:
                name = m.group(1) or pending
                pending = None
                address, size, source = int(m.group(2), 16), int(m.group(3), 16), m.group(4).strip()
                if size == 0 or address == 0 or not name or source.startswith("*"):
                    continue
                kind = next((k for k in SECTION_KINDS if output.startswith(k)), "other")
                group = group_of(source)
                sizes[group][kind] += size
                members[(group, member_of(source))] += size
                continue
            solo = re.match(r"^ (\S+)\s*$", line)
            pending = solo.group(1) if solo else None
    return sizes, members


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    count = 12
    if "--members" in args:
        i = args.index("--members")
        count = int(args[i + 1])
        del args[i:i + 2]
    sizes, members = parse(args[0])
    kinds = SECTION_KINDS + ("other",)
    print("%-30s %9s %9s %9s %9s %9s" % ("group", "total", ".text", ".rdata", ".eh_frame", "other"))
    grand = collections.Counter()
    for group, counter in sorted(sizes.items(), key=lambda item: -sum(item[1].values())):
        grand.update(counter)
        print("%-30s %9d %9d %9d %9d %9d" % ((group, sum(counter.values())) + tuple(counter[k] for k in kinds)))
    print("%-30s %9d %9d %9d %9d %9d" % (("all", sum(grand.values())) + tuple(grand[k] for k in kinds)))
    if count:
        print("largest members:")
        for (group, member), size in members.most_common(count):
            print("  %8d  %s" % (size, member))


if __name__ == "__main__":
    main()
