#!/usr/bin/env python3
"""Runs CTest on one tree and prints one line per test program: what ran,
how many of its cases passed, how long it took. The whole output of a
failing test is printed; everything CTest says goes to the log file.

    ctest_summary.py LABEL LOG BUILD_DIR [ctest arguments...]

A native tree registers each GoogleTest case as a CTest test; they are
grouped by the program that runs them (the case names hold a dot). A Windows tree
runs one CTest test per program; its case count comes from GoogleTest's
"[  PASSED  ] N tests" line. The last line of stdout is machine-readable:
"counts: PASSED FAILED". Exits 1 when a test failed.
"""
import collections
import re
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    label, log_path, build = sys.argv[1:4]
    extra = sys.argv[4:]
    started = time.monotonic()
    with open(log_path, "a", encoding="utf-8", errors="replace") as log:
        log.write("== %s: ctest --test-dir %s -V %s\n" % (label, build, " ".join(extra)))
        log.flush()
        process = subprocess.run(["ctest", "--test-dir", build, "-V"] + extra,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = process.stdout.decode("utf-8", errors="replace")
        log.write(text)
    elapsed = time.monotonic() - started

    names = {}          # test number -> name
    commands = {}       # test number -> the program it runs
    outputs = collections.defaultdict(list)
    results = {}        # name -> (passed, seconds)
    for line in text.splitlines():
        m = re.match(r"^test (\d+)$", line)
        m2 = re.match(r"^\s*(\d+): Test command: (\S+)", line)
        if m2:
            commands[int(m2.group(1))] = re.split(r"[/\\]", m2.group(2))[-1]
        m3 = re.match(r"^(\d+): (.*)$", line)
        if m3:
            outputs[int(m3.group(1))].append(m3.group(2))
        # Names of parameterised cases may hold spaces: the name ends at the
        # run of dots before the result (a name too long for its column has
        # none, and then no space of its own).
        r = (re.match(r"^\s*\d+/\d+ Test\s+#(\d+): (.+?) \.+\s*(\S.*?)\s+([\d.]+) sec$", line) or
             re.match(r"^\s*\d+/\d+ Test\s+#(\d+): (\S+)\s+(\S.*?)\s+([\d.]+) sec$", line))
        if r:
            names[int(r.group(1))] = r.group(2)
            results[r.group(2)] = (r.group(3).strip("* ") == "Passed", float(r.group(4)), int(r.group(1)))

    groups = collections.OrderedDict()
    for name, (passed, seconds, number) in results.items():
        cases = None
        for out in outputs.get(number, []):
            c = re.match(r"^\[  PASSED  \] (\d+) tests?\.", out)
            if c:
                cases = int(c.group(1))
        program = commands.get(number, name) if "." in name else name
        g = groups.setdefault(program, {"passed": 0, "failed": 0, "seconds": 0.0, "failures": []})
        if passed:
            g["passed"] += cases if cases is not None else 1
        else:
            g["failed"] += 1
            g["failures"].append((name, number))
        g["seconds"] += seconds

    total_passed = total_failed = 0
    for program, g in groups.items():
        total_passed += g["passed"]
        total_failed += g["failed"]
        print("%s: %s: %d passed, %d failed (%.1f s)" % (label, program, g["passed"], g["failed"], g["seconds"]))
        for name, number in g["failures"]:
            print("---- output of the failed test %s:" % name)
            print("\n".join(outputs.get(number, [])))
            print("---- end of %s" % name)
    if not results:
        print("%s: no test ran (ctest exit %d); see %s" % (label, process.returncode, log_path))
        total_failed += 1
    elif process.returncode != 0 and total_failed == 0:
        print("%s: ctest failed (exit %d); see %s" % (label, process.returncode, log_path))
        total_failed += 1
    print("%s: %d passed, %d failed in %.0f s" % (label, total_passed, total_failed, elapsed))
    print("counts: %d %d" % (total_passed, total_failed))
    sys.exit(1 if total_failed else 0)


if __name__ == "__main__":
    main()
