#!/usr/bin/env python3
"""Records what snes-headless produces for a set of ROMs, and compares two records.

    identity_capture.py capture BUILD OUT [--frames 1,2,3,5,10,20,40,60,100,150,200,300] [--jobs 4] [--keep] [ROM ...]
    identity_capture.py compare BASE NEW

capture runs every ROM (default: BUILD/roms/*.sfc) under each frame
driver (beam, generic) and each sound-unit pacing (master clock, the game's
guest clock: KESTRUNE_APU_MASTER_CLOCK unset or 0), once for every frame count
asked, and records the digests of the state hash, the last picture, the sound
from power-on and the work RAM at that frame. snes-headless reports its state
only once it stops, so "every frame" means every frame count in the list; the
sound file holds every sample from power-on, so its digest covers all earlier
frames too. The record is OUT/capture.json; --keep also leaves the files.

compare exits 1 and names ROM, configuration, frame count and output for every
difference (and every run present in only one of the records), 0 if none.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys
import tempfile

CONFIGS = {
    # name: (driver, extra environment)
    "beam-master": ("beam", {}),
    "beam-guest": ("beam", {"KESTRUNE_APU_MASTER_CLOCK": "0"}),
    "generic-master": ("generic", {}),
    "generic-guest": ("generic", {"KESTRUNE_APU_MASTER_CLOCK": "0"}),
}
OUTPUTS = ("state", "png", "wav", "wram")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def clean_env(extra):
    # Only the pacing variable of the configuration may reach the run: any
    # other KESTRUNE_ setting in the caller's shell would change the machine.
    env = {k: v for k, v in os.environ.items() if not k.startswith("KESTRUNE_")}
    env.update(extra)
    return env


def run_one(headless, rom, config, frames, keep_dir):
    driver, extra = CONFIGS[config]
    name = os.path.splitext(os.path.basename(rom))[0]
    with tempfile.TemporaryDirectory(prefix="idcap-") as tmp:
        out = keep_dir if keep_dir else tmp
        stem = os.path.join(out, f"{name}.{config}.f{frames}")
        files = {"png": stem + ".png", "wav": stem + ".wav", "wram": stem + ".wram"}
        cmd = [headless, "--rom", rom, "--frames", str(frames), "--driver", driver, "--state-hash",
               "--png", files["png"], "--wav", files["wav"], "--dump-wram", files["wram"]]
        p = subprocess.run(cmd, env=clean_env(extra), capture_output=True, text=True, timeout=600)
        rec = {"rc": p.returncode}
        state = [l.split()[1] for l in p.stdout.splitlines() if l.startswith("state-hash ")]
        rec["state"] = state[0] if state else None
        for k, path in files.items():
            rec[k] = digest(path) if os.path.exists(path) else None
        if p.returncode != 0:
            rec["stderr"] = p.stderr[-400:]
        return name, config, frames, rec


def capture(args):
    headless = os.path.join(args.build, "tools", "snes_headless", "snes-headless")
    if not os.access(headless, os.X_OK):
        sys.exit(f"identity_capture: no snes-headless at {headless}")
    roms = args.roms
    if not roms:
        d = os.path.join(args.build, "roms")
        roms = sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".sfc"))
    if not roms:
        sys.exit("identity_capture: no ROMs to run")
    frames = [int(x) for x in args.frames.split(",") if x]
    os.makedirs(args.out, exist_ok=True)
    keep = os.path.join(args.out, "files") if args.keep else None
    if keep:
        os.makedirs(keep, exist_ok=True)
    record = {"frames": frames, "configs": list(CONFIGS), "runs": {}}
    jobs = [(r, c, f) for r in roms for c in CONFIGS for f in frames]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futs = [pool.submit(run_one, headless, r, c, f, keep) for r, c, f in jobs]
        for fut in concurrent.futures.as_completed(futs):
            name, config, f, rec = fut.result()
            record["runs"][f"{name}|{config}|{f}"] = rec
    record["runs"] = dict(sorted(record["runs"].items()))
    with open(os.path.join(args.out, "capture.json"), "w") as f:
        json.dump(record, f, indent=1)
    failed = [k for k, v in record["runs"].items() if v["rc"] != 0]
    print(f"identity_capture: {len(jobs)} runs of {len(roms)} ROMs into {args.out}/capture.json"
          f" ({len(failed)} exited non-zero)")
    for k in failed:
        print(f"  non-zero exit: {k}")
    return 0


def compare(args):
    def load(d):
        p = d if d.endswith(".json") else os.path.join(d, "capture.json")
        with open(p) as f:
            return json.load(f)["runs"]
    base, new = load(args.base), load(args.new)
    diffs = 0
    for key in sorted(set(base) | set(new)):
        rom, config, frames = key.split("|")
        where = f"{rom} {config} frame {frames}"
        if key not in base or key not in new:
            print(f"only in {'new' if key not in base else 'base'}: {where}")
            diffs += 1
            continue
        for out in ("rc",) + OUTPUTS:
            if base[key].get(out) != new[key].get(out):
                print(f"differs: {where}: {out} {base[key].get(out)} -> {new[key].get(out)}")
                diffs += 1
    print(f"identity_capture: {len(set(base) | set(new))} runs compared, {diffs} differences")
    return 1 if diffs else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("capture")
    c.add_argument("build")
    c.add_argument("out")
    c.add_argument("roms", nargs="*")
    c.add_argument("--frames", default="1,2,3,5,10,20,40,60,100,150,200,300")
    c.add_argument("--jobs", type=int, default=4)
    c.add_argument("--keep", action="store_true")
    m = sub.add_parser("compare")
    m.add_argument("base")
    m.add_argument("new")
    args = ap.parse_args()
    return capture(args) if args.cmd == "capture" else compare(args)


if __name__ == "__main__":
    sys.exit(main())
