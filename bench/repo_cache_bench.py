# Python's side of repo_cache_bench: json.load of every listing file, one
# after another, in each round, keeping the results until the round's time is
# taken; prints the median seconds of a round for json.load (open, read and
# parse) and for json.loads of bytes already read. The cycle collector is off
# while a round is timed: the kept documents would otherwise be walked again
# and again, which is no cost of the reading itself.
#
#   python3 repo_cache_bench.py ROUNDS FILE...

import gc
import json
import statistics
import sys
import time


def main() -> None:
    rounds = int(sys.argv[1])
    files = sys.argv[2:]
    datas = [open(p, "rb").read() for p in files]
    load, loads = [], []
    for _ in range(rounds):
        # What a round loads is kept until its time is taken, then freed.
        kept = []
        gc.disable()
        t = time.perf_counter()
        for p in files:
            with open(p, "rb") as f:
                kept.append(json.load(f))
        load.append(time.perf_counter() - t)
        gc.enable()
        del kept
        kept = []
        gc.disable()
        t = time.perf_counter()
        for d in datas:
            kept.append(json.loads(d))
        loads.append(time.perf_counter() - t)
        gc.enable()
        del kept
    print(statistics.median(load), statistics.median(loads))


if __name__ == "__main__":
    main()
