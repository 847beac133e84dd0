#!/usr/bin/env python3
"""A stand-in for the framework's generator, for the rebuild host's tests.

It runs in the project root (its working folder) and reads the scenario to
play from the file "fake_scenario" there:

  plain         plain lines only, exit 0
  wrong_dump    one line, exit 3 (the ROM is not the expected dump)
  eight_errors  eight error lines (the last a long one) and a plain one, exit 2
  dirty         Ninja's "still dirty" complaint, exit 1
  phases        JSON progress events mixed with odd lines, exit 0
  hold          one phase event, then waits for the file "go", exit 0
  argv          compares its arguments with "expected_argv.json", exit 9 when they differ
"""
import json
import os
import sys
import time


def out(text, end="\n"):
    sys.stdout.write(text + end)
    sys.stdout.flush()


def event(**members):
    # Compact, as the real generator writes it: no blank after a colon.
    out(json.dumps(members, separators=(",", ":")))


def main():
    with open("fake_scenario", encoding="utf-8") as f:
        scenario = f.read().strip()

    if scenario == "plain":
        out("reading banks")
        out("wrote 3 files")
        return 0
    if scenario == "wrong_dump":
        out("checking the ROM")
        return 3
    if scenario == "eight_errors":
        for n in range(1, 8):
            out("error: fault %d" % n)
        out("error: fault 8 " + "x" * 150)
        out("giving up")
        return 2
    if scenario == "dirty":
        out("ninja: warning: still dirty after 100 tries")
        return 1
    if scenario == "phases":
        event(event="phase", phase="decode", pct=0.25, message="Decoding banks")
        event(event="phase", phase="emit", pct=0.5)
        out('{"event":"phase","message":"Linking","pct":  0.75}')
        out('{"event":"phase","pct":"soon"}')
        event(event="log", message="note one")
        event(event="error", message="error: bad bank")
        event(event="other", message="not shown")
        event(event="log", message="")
        out("windows line", end="\r\n")
        out("L" * 2000)
        out("last line without a line feed", end="")
        return 0
    if scenario == "hold":
        event(event="phase", phase="decode", pct=0.5, message="Decoding banks")
        deadline = time.time() + 20
        while not os.path.exists("go"):
            if time.time() > deadline:
                return 4
            time.sleep(0.01)
        return 0
    if scenario == "argv":
        with open("expected_argv.json", encoding="utf-8") as f:
            expected = json.load(f)
        if sys.argv != expected:
            sys.stderr.write("fake generator: argv %r\n" % (sys.argv,))
            return 9
        return 0
    sys.stderr.write("fake generator: unknown scenario %r\n" % scenario)
    return 8


if __name__ == "__main__":
    sys.exit(main())
