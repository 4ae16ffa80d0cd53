#!/usr/bin/env python3
"""Runs a command and writes "wall_s cpu_s maxrss_kib exit_code" to a file.

cpu_s is user+system time of the command and every descendant it waited for
(wait4's rusage), at microsecond resolution; maxrss is the largest resident
set of any of them. Output of the command goes where this script's goes.

    measure.py RESULT_FILE COMMAND [ARGS...]
"""
import os
import sys
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    result_file, command = sys.argv[1], sys.argv[2:]
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    with open(result_file, "w") as out:
        out.write("%.4f %.4f %d %d\n" % (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss,
                                         os.waitstatus_to_exitcode(status)))


if __name__ == "__main__":
    main()
