"""Calls under resource limits: a capped address space, no threads to be had, small stacks.

The module never ends the process for lack of threads or memory: a batch runs on the threads
that could be started (the caller alone if none) or raises MemoryError, and once memory is back
the next batch works as before. Each case runs in a child interpreter with a time limit, so that
a hang fails the test instead of stopping the suite.
"""
import concurrent.futures
import os
import resource
import subprocess
import sys
import textwrap

import pytest

PRELUDE = textwrap.dedent("""
    import ctypes, os, resource, signal, sys, threading, time
    sys.path[:0] = %r
    import _tessary as t
    SCHEMA = t.Schema({"Person": ["name", "age"], "Movie": ["title"]},
                      {"ACTED_IN": ("Person", "Movie", ["role"])})
    QUERIES = [
        "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WHERE p.age > 30 RETURN p.name, m.title",
        "MATCH (p:Persn)-[:ACTD_IN]->(m:Movie) RETURN p.nam",
        "MATCH (p:Person RETURN p",
    ]
    # A query at the nesting bound: it needs more stack than a small thread has.
    NESTED = "RETURN " + "[" * 250 + "1" + "]" * 250
    v = t.Tessary(SCHEMA)
    EXPECTED = [v.validate(q).to_json() for q in QUERIES]
    NESTED_EXPECTED = v.validate(NESTED).to_json()

    def batch(times):
        # "right" when the batch gave the expected results; MemoryError when it, or reading its
        # results, raised that.
        try:
            results = v.validate_batch(QUERIES * times)
            return "right" if [r.to_json() for r in results] == EXPECTED * times else "wrong"
        except MemoryError:
            return "MemoryError"

    def cap_address_space(extra_mb):
        vm = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status")
                  if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (vm + extra_mb * 2**20, resource.RLIM_INFINITY))

    def uncap_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY,) * 2)

    def threads_now():
        return len(os.listdir("/proc/self/task"))

    def no_more_threads():
        # A thread limit this process already meets. Root is not held to it: the child takes
        # an unprivileged user first (nothing it opens later needs more).
        if os.getuid() == 0:
            os.setgid(65534)
            os.setuid(65534)
        resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
""") % (sys.path,)

OK_OR_MEMORY_ERROR = {"right", "MemoryError"}


def run(code, threads=4, timeout=120, limits=()):
    env = dict(os.environ)
    env.pop("RAYON_RS_NUM_CPUS", None)
    env["RAYON_NUM_THREADS"] = str(threads)

    def set_limits():
        for which, value in limits:
            resource.setrlimit(which, (value, value))

    try:
        return subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], env=env,
                              capture_output=True, text=True, timeout=timeout,
                              preexec_fn=set_limits if limits else None)
    except subprocess.TimeoutExpired as e:
        pytest.fail("the child interpreter hung; its output: %r" % (e.stdout,))


def outcome(proc):
    """The child's printed words, once it is known to have ended normally."""
    assert proc.returncode == 0, (proc.returncode, proc.stdout, proc.stderr[-3000:])
    assert "ABORT" not in proc.stderr and "terminate called" not in proc.stderr, proc.stderr
    return proc.stdout.split()


@pytest.mark.parametrize("extra_mb,first_size", [(2, 100), (3, 100), (8, 100), (2, 20000)])
def test_after_a_batch_under_a_tight_address_space_the_next_batches_work_and_scale(
        extra_mb, first_size):
    proc = run("""
        v.validate_batch(QUERIES)
        cap_address_space(%d)
        print(batch(%d))
        uncap_address_space()
        print(batch(40))
        # The pool has its threads again: a long batch uses them...
        print(batch(20000), threads_now() >= 4)
        # ...and still runs signal handlers: Ctrl-C stops it.
        signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt))
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        start = time.monotonic()
        try:
            v.validate_batch([NESTED] * 2000000)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", time.monotonic() - start < 30)
    """ % (extra_mb, first_size), threads=4)
    words = outcome(proc)
    assert words[0] in OK_OR_MEMORY_ERROR
    assert words[1:] == ["right", "right", "True", "interrupted", "True"]


# Caps from none to well past what the pool's threads take, where the thread library once ended
# the process; and `ulimit -v 262144` set before the interpreter starts.
ADDRESS_SPACE_CAPS = list(range(0, 160, 6))


def test_batches_under_any_address_space_cap_return_or_raise_memory_error():
    def one(extra_mb):
        return extra_mb, run("""
            cap_address_space(%d)
            print(batch(30000), batch(30000))
            uncap_address_space()
            print(batch(100))
        """ % extra_mb, threads=8)

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for extra_mb, proc in pool.map(one, ADDRESS_SPACE_CAPS):
            words = outcome(proc)
            assert set(words[:2]) <= OK_OR_MEMORY_ERROR, (extra_mb, words)
            assert words[2:] == ["right"], (extra_mb, words)


def test_batches_under_ulimit_v_run_on_the_threads_they_can_have():
    proc = run("""
        print(batch(30000), batch(30000))
    """, threads=8, limits=[(resource.RLIMIT_AS, 262144 * 1024)])
    assert set(outcome(proc)) <= OK_OR_MEMORY_ERROR


def test_without_threads_to_be_had_batches_run_on_the_caller_and_deep_queries_fail_softly():
    # The thread limit is met: no worker, no deep-stack helper can start. `ulimit -s 1024`
    # leaves the main thread too little stack for a query at the nesting bound.
    proc = run("""
        def outcome(call):
            try:
                return call()
            except MemoryError:
                return "MemoryError"
        go, said = threading.Event(), []
        def on_small_stack():
            go.wait()
            said.append(batch(300))
            said.append(outcome(lambda: v.validate(QUERIES[0]).to_json() == EXPECTED[0]))
            said.append(outcome(lambda: v.validate(NESTED).to_json() == NESTED_EXPECTED))
        threading.stack_size(256 << 10)
        small = threading.Thread(target=on_small_stack)
        small.start()
        no_more_threads()
        print(batch(3000), v.validate(QUERIES[1]).to_json() == EXPECTED[1])
        print(outcome(lambda: t.parse_query(NESTED).is_valid))
        go.set()
        small.join()
        print(*said)
    """, threads=4, limits=[(resource.RLIMIT_STACK, 1 << 20)])
    # A build with many times larger frames (sanitized) finds no query small enough for the
    # small thread's stack: every call there would need a helper.
    small = (["MemoryError"] * 3 if os.environ.get("TESSARY_SANITIZED") == "1"
             else ["right", "True", "MemoryError"])
    assert outcome(proc) == ["right", "True", "MemoryError"] + small


def test_a_helper_thread_without_memory_for_its_thread_locals_gives_memory_error():
    # The helper's stack is one the thread library kept from the helper before, so the thread
    # starts; then memory is used up before it runs.
    proc = run("""
        go, said = threading.Event(), []
        def on_small_stack():
            said.append(v.validate(NESTED).to_json() == NESTED_EXPECTED)
            go.wait()
            try:
                said.append(v.validate(NESTED).is_valid)
            except MemoryError:
                said.append("MemoryError")
        threading.stack_size(256 << 10)
        small = threading.Thread(target=on_small_stack)
        small.start()
        while not said:
            time.sleep(0.01)
        libc = ctypes.CDLL(None)
        libc.malloc.restype = ctypes.c_void_p
        libc.malloc.argtypes = [ctypes.c_size_t]
        libc.free.argtypes = [ctypes.c_void_p]
        held = (ctypes.c_void_p * (1 << 20))()
        cap_address_space(0)
        n = 0
        for size in (1 << 20, 1 << 16, 1 << 12, 512, 64, 16):
            while n < len(held):
                held[n] = libc.malloc(size)
                if not held[n]:
                    break
                n += 1
        go.set()
        small.join()
        for i in range(n):
            libc.free(held[i])
        uncap_address_space()
        print(*said, v.validate(NESTED).to_json() == NESTED_EXPECTED)
    """)
    words = outcome(proc)
    assert words[0] == "True" and words[2] == "True"
    assert words[1] in {"True", "MemoryError"}


@pytest.mark.parametrize("kib", [256, 1024])
def test_calls_from_a_thread_with_a_small_stack_give_the_main_threads_results(kib):
    proc = run("""
        queries = QUERIES + [NESTED, "RETURN " + "(" * 300 + "1" + ")" * 300,
                             "RETURN 1" + " + 1" * 998, "RETURN " + "[" * 100000]
        expected = [v.validate(q).to_json() for q in queries]
        infos = [repr(t.parse_query(q)) for q in queries]
        said = []
        def on_small_stack():
            said.append([v.validate(q).to_json() for q in queries] == expected)
            said.append([repr(t.parse_query(q)) for q in queries] == infos)
            said.append([r.to_json() for r in v.validate_batch(queries * 50)] == expected * 50)
        threading.stack_size(%d << 10)
        small = threading.Thread(target=on_small_stack)
        small.start()
        small.join()
        print(*said)
    """ % kib)
    assert outcome(proc) == ["True", "True", "True"]
