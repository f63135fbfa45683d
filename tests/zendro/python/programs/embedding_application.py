#!/usr/bin/python3
"""A stand-in for an application that embeds Python and names itself as sys.executable: whatever
its arguments, it runs the program $PROGRAM in a thread and notes each start in the file $STARTS.
Started again, it ends there, and the first start ends with status 3."""

import os
import runpy
import sys
import threading

with open(os.environ["STARTS"], "a") as starts:
    starts.write("started\n")
if os.environ.get("STARTED"):
    sys.exit(1)
os.environ["STARTED"] = "1"
sys.executable = os.path.abspath(__file__)
thread = threading.Thread(target=runpy.run_path, args=(os.environ["PROGRAM"],),
                          kwargs={"run_name": "__main__"})
thread.start()
thread.join()
with open(os.environ["STARTS"]) as starts:
    sys.exit(0 if starts.read() == "started\n" else 3)
