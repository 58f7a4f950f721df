#!/usr/bin/env python3
"""Writes a large plant for load and failover runs: N analog measurements and one schema
whose movie binds M elements to them, for korvel-sim --plant and a client whose
PathToSchemas is the output folder.

    scripts/gen-plant.py --signals 50000 --elements 100000 --out /tmp/plant

writes OUT/plant.json and OUT/schemas/load.swf with load.swf.cmds (the movie commands the
trace player replays). Signal numbers are 1000 + k (k = 0..N-1): analog measurements up to
the protocol's 32767 signals of a kind per schema (16-bit indexes), breakers beyond that
(they trip now and then); the movie binds them with "genDBC" ranges (Fcoef 1000),
ELEMENTS / SIGNALS elements per signal under the prefixes _level0.a, _level0.b, ... Users, groups, stations and texts are those of the
demo plant. With --swfc (the build's korvel-swfc) the movie is compiled for real, its
first frame sending those commands, so that the web player binds the same elements;
without it load.swf is a placeholder that only the trace player can play.
"""
import argparse
import json
import os
import subprocess
import sys


def ranges(first, last):
    return f"{first}-{last}" if last > first else f"{first}"


def gen_dbc(prefix, first, count):
    """genDBC lines binding signal numbers first .. first + count - 1 under prefix
    (Fcoef 1000: element prefix.i.j is signal 1000 * i + j)."""
    lines = []
    n, last = first, first + count - 1
    while n <= last:
        i, j = divmod(n, 1000)
        if j == 0 and last - n >= 999:
            rows = (last - n + 1) // 1000
            lines.append(f"genDBC\t{prefix};{ranges(i, i + rows - 1)};0-999")
            n += rows * 1000
        else:
            end = min(last, i * 1000 + 999)
            lines.append(f"genDBC\t{prefix};{i};{ranges(j, end % 1000)}")
            n = end + 1
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--signals", type=int, default=50000)
    ap.add_argument("--elements", type=int, default=100000)
    ap.add_argument("--out", required=True)
    ap.add_argument("--demo-plant", default=os.path.join(os.path.dirname(__file__), "..", "demo", "plant.json"))
    ap.add_argument("--swfc", help="korvel-swfc, to compile a real load.swf (default: a placeholder)")
    ap.add_argument("--excursions-per-hour", type=float, default=0.05,
                    help="limit excursions per signal and hour (alarms and events from the plant)")
    ap.add_argument("--trips-per-hour", type=float, default=0.05, help="trips per breaker and hour")
    args = ap.parse_args()
    if args.signals < 1 or args.signals > 65534 or args.elements < args.signals:
        sys.exit("gen-plant: need 1 <= signals <= 65534 and elements >= signals")
    analog_count = min(args.signals, 32767)

    with open(args.demo_plant, encoding="utf-8") as f:
        demo = json.load(f)
    groups = [g["id"] for g in demo["groups"]]
    stations = [s["id"] for s in demo["stations"]]
    analogs = []
    for k in range(analog_count):
        nominal = 100.0 + (k % 50)
        analogs.append({
            "number": 1000 + k,
            "name": f"Load measurement {k + 1}",
            "station": stations[k % len(stations)],
            "group": groups[k % len(groups)],
            "unit": "A",
            "nominal": nominal,
            "noise": 2.0,
            "digits": 2,
            "deadband": 0.5,
            "limits": {"criticalMin": nominal - 40, "alarmMin": nominal - 20,
                       "alarmMax": nominal + 20, "criticalMax": nominal + 40},
            "scale": {"low": 0, "high": nominal * 3},
            "priority": 1 + k % 4,
        })
    digitals = []
    for k in range(analog_count, args.signals):
        digitals.append({
            "number": 1000 + k,
            "name": f"Load breaker {k + 1}",
            "station": stations[k % len(stations)],
            "group": groups[k % len(groups)],
            "kind": "breaker",
            "tripsPerHour": args.trips_per_hour,
            "recloseSeconds": 30,
            "priority": 1 + k % 4,
        })
    plant = {
        "format": 1,
        "name": f"Load plant ({args.signals} signals, {args.elements} elements)",
        "codePage": demo.get("codePage", "windows-1257"),
        "server": demo["server"],
        "simulation": {"rate": 10, "seed": 1, "tripsPerHour": 0, "recloseSeconds": 20, "faultsPerHour": 0,
                       "excursionsPerHour": args.excursions_per_hour},
        "systemStatus": demo["systemStatus"],
        "operatorTexts": demo["operatorTexts"],
        "groups": demo["groups"],
        "stations": demo["stations"],
        "bays": demo["bays"],
        "voltageClasses": demo["voltageClasses"],
        "users": demo["users"],
        "schemas": [{"id": 1, "name": "Load", "file": "load", "preferred": True}],
        "analogs": analogs,
        "digitals": digitals, "controls": [], "outputs": [], "events": [],
    }
    schemas = os.path.join(args.out, "schemas")
    os.makedirs(schemas, exist_ok=True)
    with open(os.path.join(args.out, "plant.json"), "w", encoding="utf-8") as f:
        json.dump(plant, f, indent=0)
    cmds = ["loaded\t0:load", "baseID\t0", "setFcoef\t1000", "conc\t0"]
    left = args.elements
    prefix = 0
    while left > 0:
        n = min(left, args.signals)
        cmds += gen_dbc(f"_level0.{chr(ord('a') + prefix)}.", 1000, n)
        left -= n
        prefix += 1
    movie = os.path.join(schemas, "load.swf")
    if args.swfc:
        source = {
            "width": 1280, "height": 800, "fps": 12, "background": "#D0D0D0",
            "script": [{"fscommand": c.split("\t", 1)} for c in cmds] + [{"stop": True}],
            "items": [{"text": f"Load schema: {args.signals} signals, {args.elements} elements",
                       "x": 20, "y": 12, "w": 900, "size": 22, "bold": True}],
        }
        json_path = os.path.join(schemas, "load.json")
        with open(json_path, "w", encoding="utf-8") as f:
            json.dump(source, f, indent=1)
        subprocess.run([args.swfc, "--cmds", "-o", movie, json_path], check=True)
    else:
        with open(movie, "wb") as f:
            f.write(b"FWS\x08\x15\x00\x00\x00\x00")   # placeholder: the trace player reads only the .cmds
        with open(movie + ".cmds", "w", encoding="utf-8") as f:
            f.write("\n".join(cmds) + "\n")
    print(f"gen-plant: {args.signals} signals, {args.elements} elements in {args.out}")


if __name__ == "__main__":
    main()
