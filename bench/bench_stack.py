"""Times calls from threads with small stacks (threading.stack_size) against the main thread.

A call whose query could need more stack than its thread has left runs on a helper thread with a
large stack; a query that fits runs where it is called. This shows what the thread's stack size
costs:

1. `validate` and `parse_query` per call, on the main thread and on threads with 256 KiB and
   1 MiB stacks, for a short query (48 bytes) and for the corpus of bench_validate.py (typical
   queries of 100-400 bytes), with each small-stack figure's ratio to the main thread's;
2. `validate_batch` of 50,000 corpus queries on one worker thread (RAYON_NUM_THREADS=1, so the
   calling thread does all the work) called from each of those threads.

Every setting runs in a fresh process, the best of several repeats. With --baseline DIR (a folder
holding another build's _tessary module) that build runs the same, the two taking turns.

Run: PYTHONPATH=build/src/bindings .venv/bin/python bench/bench_stack.py [--quick]
         [--baseline DIR] [--rounds R]
"""

import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

SHORT = "MATCH (n:Person) WHERE n.age > 30 RETURN n.name"
STACKS = [("main", 0), ("256 KiB", 256 << 10), ("1 MiB", 1 << 20)]

CHILD = """
import json, sys, threading, time
sys.path[:0] = {path!r}
import _tessary
from bench_validate import CORPUS, SCHEMA
from bench_stack import SHORT
validator = _tessary.Tessary(_tessary.Schema(SCHEMA["nodes"], SCHEMA["relationships"]))
repeats, batch = {repeats}, {batch}

def per_call(call, queries):
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(repeats):
            for q in queries:
                call(q)
        best = min(best, (time.perf_counter() - start) / (repeats * len(queries)))
    return best

def measure():
    out = {{}}
    for name, queries in (("short", [SHORT]), ("corpus", CORPUS)):
        out["validate " + name] = per_call(validator.validate, queries)
        out["parse_query " + name] = per_call(_tessary.parse_query, queries)
    texts = [CORPUS[i % len(CORPUS)] for i in range(batch)]
    validator.validate_batch(texts[:1000])
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        validator.validate_batch(texts)
        best = min(best, time.perf_counter() - start)
    out["validate_batch"] = best
    return out

result = {{}}
if {stack}:
    threading.stack_size({stack})
    thread = threading.Thread(target=lambda: result.update(measure()))
    thread.start()
    thread.join()
else:
    result.update(measure())
print(json.dumps(result))
"""


def run(path, stack, repeats, batch):
    env = dict(os.environ, RAYON_NUM_THREADS="1")
    code = CHILD.format(path=path, stack=stack, repeats=repeats, batch=batch)
    proc = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          check=True)
    return json.loads(proc.stdout)


def main(argv):
    quick = "--quick" in argv
    repeats = 20 if quick else 100
    batch = 50_000
    rounds = int(argv[argv.index("--rounds") + 1]) if "--rounds" in argv else (1 if quick else 3)
    sides = {"this": [HERE] + sys.path}
    if "--baseline" in argv:
        sides["baseline"] = [HERE, os.path.abspath(argv[argv.index("--baseline") + 1])] + sys.path
    print("calls from threads with small stacks; %d round(s), load average %.2f"
          % (rounds, os.getloadavg()[0]))
    runs = {(side, name): [] for side in sides for name, _ in STACKS}
    for _ in range(rounds):
        for name, stack in STACKS:
            for side, path in sides.items():
                runs[(side, name)].append(run(path, stack, repeats, batch))
    keys = list(runs[("this", "main")][0])
    for side in sides:
        print("\n%s" % side)
        print("  %-22s" % "" + "".join("%22s" % name for name, _ in STACKS))
        for key in keys:
            main_value = statistics.median(r[key] for r in runs[(side, "main")])
            cells = []
            for name, _ in STACKS:
                value = statistics.median(r[key] for r in runs[(side, name)])
                shown = "%.2f s" % value if key == "validate_batch" else "%.2f us" % (value * 1e6)
                cells.append("%22s" % (shown if name == "main"
                                       else "%s (%.1fx)" % (shown, value / main_value)))
            print("  %-22s%s" % (key, "".join(cells)))
    print("\nload average after: %.2f" % os.getloadavg()[0])


if __name__ == "__main__":
    main(sys.argv[1:])
