"""Tachyboard's benchmark suite: the program beside references on this machine.

procs    running things: child processes, /proc, the X display, the window tool
measure  the runs themselves, each returning raw numbers
figures  from raw numbers to the figures the goals judge
goals    the goals, in one table
report   the tables in Markdown and their place in bench/README.md
"""
