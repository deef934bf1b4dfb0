#!/usr/bin/env python3
"""deploy/local-cluster end to end: three `framewright serve` instances behind nginx.

Through the front: different pictures are spread over every instance and come back at the size
asked; a repeated request is a cache hit that no instance receives (their /metrics); errors are
never cached; WebP and JPEG answers of one picture are cached apart, by the formats the Accept
line names; with one instance killed (SIGKILL) in the middle of a load, every request is still
answered 200; with a second one stopped for good, the last one answers everything and nginx's
error log names the instances it could not reach. Stopping local-cluster (SIGTERM, SIGINT) or a
failure of its own leaves no nginx or serve process behind. Loopback only.

    cluster_test.py LOCAL_CLUSTER COMMAND FIXTURES_DIR
"""
import http.client
import io
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from fractions import Fraction

from PIL import Image

# Each picture is served under several names, so that the root holds 20 different files.
PICTURES = {  # fixture: (width, height, copies)
    "jpeg/hopper.jpg": (128, 128, 10),
    "bmp/g/rgb24.bmp": (127, 64, 5),
    "png/basn2c08.png": (32, 32, 5),
}
LOAD_REQUESTS = 200
LOAD_CLIENTS = 8
KILL_AFTER = 40  # answers received before the SIGKILL
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"


def fail(message):
    raise AssertionError(message)


def check(condition, message):
    if not condition:
        fail(message)


# --- the picture root ---------------------------------------------------------------------------

def make_root(fixtures, folder):
    """Copies the fixtures under many names; returns [(name, width, height)]."""
    os.makedirs(folder)
    files = []
    for fixture, (width, height, copies) in PICTURES.items():
        extension = os.path.splitext(fixture)[1]
        for copy in range(copies):
            name = f"{os.path.basename(fixture).split('.')[0]}_{copy}{extension}"
            shutil.copyfile(os.path.join(fixtures, fixture), os.path.join(folder, name))
            files.append((name, width, height))
    return files


def fitted(width, height, box_w, box_h):
    """The size of a picture fitted inside the box with its aspect kept: the side that binds
    equals its bound, the other is rounded to nearest. None for a tie at .5."""
    if width * box_h >= height * box_w:
        exact, size = Fraction(height * box_w, width), lambda other: (box_w, other)
    else:
        exact, size = Fraction(width * box_h, height), lambda other: (other, box_h)
    if exact - int(exact) == Fraction(1, 2):
        return None
    return size(int(exact + Fraction(1, 2)))


def distinct_targets(files, count, first_box):
    """count request targets, each a different picture or size: [(target, expected size)]."""
    targets, box = [], first_box
    while len(targets) < count:
        for name, width, height in files:
            expected = fitted(width, height, box, box - 20)
            if expected and len(targets) < count:
                targets.append((f"/{name}?fit={box}x{box - 20}&Quality=80", expected))
        box += 1
    return targets


# --- HTTP ---------------------------------------------------------------------------------------

class Answer:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        return self.headers.get(name.lower())


def get(connection, target, headers=None):
    connection.request("GET", target, headers=headers or {})
    reply = connection.getresponse()
    body = reply.read()
    return Answer(reply.status, {k.lower(): v for k, v in reply.getheaders()}, body)


def get_once(url, target="", headers=None):
    host, port = re.match(r"http://([^:/]+):(\d+)/", url).groups()
    connection = http.client.HTTPConnection(host, int(port), timeout=30)
    try:
        return get(connection, target or "/", headers)
    finally:
        connection.close()


def connect(url):
    host, port = re.match(r"http://([^:/]+):(\d+)/", url).groups()
    return http.client.HTTPConnection(host, int(port), timeout=30)


def requests_received(admin_url):
    """The instance's framewright_http_requests_total over every status."""
    text = get_once(admin_url, "/metrics").body.decode()
    counts = re.findall(r"^framewright_http_requests_total\{[^}]*\} (\d+)$", text, re.M)
    return sum(int(count) for count in counts)


def check_picture(answer, target, expected_size):
    check(answer.status == 200, f"{target}: HTTP {answer.status} {answer.body[:200]!r}")
    check(answer.header("content-type") == "image/jpeg", f"{target}: not image/jpeg")
    if expected_size:
        size = Image.open(io.BytesIO(answer.body)).size
        check(size == expected_size, f"{target}: {size}, expected {expected_size}")
    else:
        check(answer.body[:2] == b"\xff\xd8", f"{target}: not JPEG data")


# --- local-cluster ------------------------------------------------------------------------------

class Cluster:
    """local-cluster running, with what it printed: front, instances, nginx."""

    def __init__(self, local_cluster, command, root, work, instances, port=0):
        self.stderr_path = os.path.join(work, f"cluster-{os.path.basename(root)}.err")
        self.root = root
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(
                [local_cluster, "--instances", str(instances), "--port", str(port),
                 "--root", root, "--command", command],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
        self.instances = {}  # name: {"url", "admin", "pid", "log"}
        self.front = self.nginx = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self.process.poll() is None:
            self.stop(signal.SIGTERM)

    def wait_ready(self, seconds=60):
        # A cluster that does not get ready in time is killed, which ends the reading.
        watchdog = threading.Timer(seconds, self.process.kill)
        watchdog.start()
        try:
            for line in self.process.stdout:
                words = line.decode().split()
                if words == ["ready"]:
                    return
                if words[0] == "front":
                    self.front = words[1]
                elif words[0] == "instance":
                    self.instances[words[1]] = dict(zip(words[2::2], words[3::2]))
                elif words[0] == "nginx":
                    self.nginx = dict(zip(words[1::2], words[2::2]))
        finally:
            watchdog.cancel()
        fail(f"local-cluster did not get ready:\n{self.errors()}")

    def errors(self):
        with open(self.stderr_path, errors="replace") as err:
            return err.read()

    def pid(self, name):
        return int(self.instances[name]["pid"])

    def stop(self, signum, seconds=40):
        self.process.send_signal(signum)
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            fail(f"local-cluster did not stop within {seconds} s:\n{self.errors()}")


def pgrep(pattern):
    found = subprocess.run(["pgrep", "-a", "-f", pattern], capture_output=True, text=True)
    return found.stdout.strip()


def running(pid):
    """True while pid is a live process (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def nginx_processes(cluster):
    master = int(cluster.nginx["pid"])
    workers = subprocess.run(["pgrep", "-P", str(master)], capture_output=True, text=True)
    return [master] + [int(pid) for pid in workers.stdout.split()]


def check_nothing_left(cluster, pids, what):
    check(not pgrep(re.escape(cluster.root)), f"{what}: left behind:\n{pgrep(cluster.root)}")
    if cluster.nginx:
        prefix = cluster.nginx["prefix"]
        check(not pgrep(re.escape(prefix)), f"{what}: left behind:\n{pgrep(prefix)}")
        check(not os.path.exists(prefix), f"{what}: {prefix} was not removed")
    left = [pid for pid in pids if running(pid)]
    check(not left, f"{what}: processes {left} still run")


# --- the checks ---------------------------------------------------------------------------------

def check_rendered_config(cluster):
    result = subprocess.run([NGINX, "-t", "-p", cluster.nginx["prefix"],
                             "-c", cluster.nginx["config"]], capture_output=True, text=True)
    check(result.returncode == 0, f"nginx -t refused the rendered configuration:\n"
                                  f"{result.stderr}")


def check_spread(cluster, targets):
    """Different pictures: every one a cache miss, answered at its size, by every instance."""
    served_by = set()
    connection = connect(cluster.front)
    for target, expected in targets:
        answer = get(connection, target)
        check_picture(answer, target, expected)
        check(answer.header("x-cache-status") == "MISS",
              f"{target}: X-Cache-Status {answer.header('x-cache-status')}, expected MISS")
        served_by.add(answer.header("x-served-by"))
    connection.close()
    check(served_by == set(cluster.instances),
          f"{len(targets)} pictures were answered by {sorted(served_by, key=str)}, "
          f"not by each of {sorted(cluster.instances)}")


def total_received(cluster):
    return sum(requests_received(i["admin"]) for i in cluster.instances.values())


def check_cache(cluster, target):
    """A repeated picture comes from the cache, byte for byte what an instance makes, and no
    instance sees the request; an error is never kept."""
    before = total_received(cluster)
    check(before >= 60, f"the instances counted {before} requests, fewer than were sent")
    answer = get_once(cluster.front, target)
    check_picture(answer, target, None)
    check(answer.header("x-cache-status") == "HIT",
          f"{target} again: X-Cache-Status {answer.header('x-cache-status')}, expected HIT")
    check(total_received(cluster) == before, "a cache hit reached an instance")

    instance = next(iter(cluster.instances.values()))
    direct = get_once(instance["url"], target)
    check(direct.status == 200 and direct.body == answer.body,
          f"{target}: the cached answer differs from the instance's own")

    before = total_received(cluster)
    for _ in range(2):
        missing = get_once(cluster.front, "/no-such-picture.jpg")
        check(missing.status == 404, f"a missing picture answered {missing.status}")
        check(missing.header("x-cache-status") != "HIT", "a 404 was answered from the cache")
    check(total_received(cluster) == before + 2, "an error answer was kept in the cache")


def check_formats(cluster, target, expected_size):
    """A client that takes WebP gets WebP through the front, one that names no modern format
    JPEG; each is kept under the formats its Accept line names, not under the line itself, so
    another browser's line naming the same formats is a hit that no instance sees."""
    firsts = {
        "webp": get_once(cluster.front, target, {"Accept": "image/webp,*/*"}),
        "jpeg": get_once(cluster.front, target),
    }
    seconds_headers = {
        "webp": {"Accept": "text/html, IMAGE/WEBP;q=0.9, image/avif;q=0, */*;q=0.1"},
        "jpeg": {"Accept": "image/png,image/*;q=0.8,*/*;q=0.5"},
    }
    for kind, answer in firsts.items():
        check(answer.status == 200, f"{target} ({kind}): HTTP {answer.status} {answer.body[:200]!r}")
        check(answer.header("content-type") == f"image/{kind}",
              f"{target} ({kind}): Content-Type {answer.header('content-type')}")
        check(answer.header("x-cache-status") == "MISS",
              f"{target} ({kind}): X-Cache-Status {answer.header('x-cache-status')}, expected MISS")
        check(answer.header("vary") == "Accept", f"{target} ({kind}): Vary {answer.header('vary')}")
        picture = Image.open(io.BytesIO(answer.body))
        check(picture.format == kind.upper() and picture.size == expected_size,
              f"{target} ({kind}): {picture.format} {picture.size}, expected {expected_size}")
    before = total_received(cluster)
    for kind, headers in seconds_headers.items():
        answer = get_once(cluster.front, target, headers)
        check(answer.header("x-cache-status") == "HIT",
              f"{target} ({kind}) again: X-Cache-Status {answer.header('x-cache-status')}, "
              f"expected HIT")
        check(answer.header("content-type") == f"image/{kind}" and
              answer.body == firsts[kind].body,
              f"{target} ({kind}) again: not the {kind} answer kept")
    check(total_received(cluster) == before, "a cache hit reached an instance")


def load_with_kill(cluster, targets, victim):
    """LOAD_CLIENTS clients share the targets; after KILL_AFTER answers the victim is killed."""
    answers, lock = [], threading.Lock()
    killed = threading.Event()
    pending = list(targets)

    def client():
        connection = connect(cluster.front)
        while True:
            with lock:
                if not pending:
                    break
                target, expected = pending.pop()
            try:
                answer = get(connection, target)
            except (OSError, http.client.HTTPException) as problem:
                answer = Answer(0, {}, str(problem).encode())
                connection.close()
                connection = connect(cluster.front)
            with lock:
                answers.append((target, answer, killed.is_set()))
                if len(answers) == KILL_AFTER and not killed.is_set():
                    os.kill(cluster.pid(victim), signal.SIGKILL)
                    killed.set()
        connection.close()

    threads = [threading.Thread(target=client) for _ in range(LOAD_CLIENTS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(120)
    check(killed.is_set(), f"{victim} was never killed")
    check(len(answers) == len(targets), f"{len(answers)} of {len(targets)} requests answered")
    for target, answer, _ in answers:
        check_picture(answer, target, None)
    check(not running(cluster.pid(victim)), f"{victim} survived its SIGKILL")


def wait_until_ended(pid, seconds=20):
    deadline = time.monotonic() + seconds
    while running(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    check(not running(pid), f"process {pid} did not end within {seconds} s")


# What nginx's error log says of an instance it could not use: the failure itself (a killed
# instance's connections break mid-answer or are refused; one that has ended refuses them), then
# the passive check taking it out of the rotation for fail_timeout.
ANY_FAILURE = r"\[error\] .*"
REFUSED = r"\[error\] .*connect\(\) failed \(111: Connection refused\) while connecting to upstream"
DISABLED = r"\[warn\] .*upstream server temporarily disabled while .*"


def check_one_left(cluster, targets, gone, survivor):
    """Instances stopped for good: the survivor answers every request, their /healthz is gone,
    and nginx's error log names each of them. gone: {name: the failure its log line says}."""
    connection = connect(cluster.front)
    for target, expected in targets:
        answer = get(connection, target)
        check_picture(answer, target, expected)
        check(answer.header("x-served-by") == survivor,
              f"{target}: answered by {answer.header('x-served-by')} with only {survivor} up")
    connection.close()

    check(get_once(cluster.instances[survivor]["admin"], "/healthz").status == 200,
          f"{survivor}'s /healthz does not answer 200")
    with open(cluster.nginx["error-log"], errors="replace") as log:
        error_log = log.read()
    for name, failure in gone.items():
        try:
            get_once(cluster.instances[name]["admin"], "/healthz")
            fail(f"{name} was stopped, yet its /healthz answers")
        except ConnectionRefusedError:
            pass
        upstream = re.escape(cluster.instances[name]["url"])
        for message in (failure, DISABLED):
            check(re.search(rf"{message}.*, upstream: \"{upstream}", error_log),
                  f"nginx's error log has no line '{message}' for {name}:\n{error_log[-3000:]}")


def check_start_failure(local_cluster, command, work, files):
    """nginx cannot listen on a port that is taken: local-cluster fails, and the instances it
    had started are gone."""
    root = os.path.join(work, "root-failure")
    os.makedirs(root)
    shutil.copyfile(os.path.join(work, "root", files[0][0]), os.path.join(root, "a.jpg"))
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        with Cluster(local_cluster, command, root, work, 2, taken.getsockname()[1]) as cluster:
            try:
                status = cluster.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                fail("local-cluster started on a port that was taken")
    check(status == 1, f"local-cluster on a taken port exited {status}:\n{cluster.errors()}")
    check("nginx" in cluster.errors(), f"the failure does not name nginx:\n{cluster.errors()}")
    check_nothing_left(cluster, [], "after a failure to start")


def check_interrupt(local_cluster, command, work, files):
    """Ctrl-C (SIGINT) stops a running cluster whole."""
    root = os.path.join(work, "root-interrupt")
    os.makedirs(root)
    shutil.copyfile(os.path.join(work, "root", files[0][0]), os.path.join(root, "a.jpg"))
    with Cluster(local_cluster, command, root, work, 1) as cluster:
        cluster.wait_ready()
        check(get_once(cluster.front, "/a.jpg").status == 200, "the one-instance cluster failed")
        pids = nginx_processes(cluster) + [cluster.pid("instance-1")]
        status = cluster.stop(signal.SIGINT)
    check(status == 0, f"local-cluster exited {status} on SIGINT:\n{cluster.errors()}")
    check_nothing_left(cluster, pids, "after SIGINT")


def run(local_cluster, command, fixtures, work):
    files = make_root(fixtures, os.path.join(work, "root"))
    targets = distinct_targets(files, 60 + LOAD_REQUESTS + 30, 40)
    spread, load, last = targets[:60], targets[60:60 + LOAD_REQUESTS], targets[60 + LOAD_REQUESTS:]

    check_start_failure(local_cluster, command, work, files)
    print("ok: a failure to start leaves nothing behind", flush=True)
    check_interrupt(local_cluster, command, work, files)
    print("ok: SIGINT stops the cluster whole", flush=True)

    with Cluster(local_cluster, command, os.path.join(work, "root"), work, 3) as cluster:
        try:
            cluster.wait_ready()
            check(len(cluster.instances) == 3, f"instances printed: {sorted(cluster.instances)}")
            check_rendered_config(cluster)
            print("ok: nginx -t accepts the rendered configuration", flush=True)
            check_spread(cluster, spread)
            print(f"ok: {len(spread)} pictures spread over {len(cluster.instances)} instances",
                  flush=True)
            check_cache(cluster, spread[0][0])
            print("ok: a repeated picture is a cache hit no instance sees; errors are not kept",
                  flush=True)
            name, width, height = files[0]
            check_formats(cluster, f"/{name}?fit=90x70&Quality=81", fitted(width, height, 90, 70))
            print("ok: WebP and JPEG answers are cached apart, by the formats clients take",
                  flush=True)
            load_with_kill(cluster, load, "instance-2")
            print(f"ok: {LOAD_REQUESTS} requests answered 200 with instance-2 killed midway",
                  flush=True)
            os.kill(cluster.pid("instance-3"), signal.SIGTERM)
            wait_until_ended(cluster.pid("instance-3"))
            check_one_left(cluster, last, {"instance-2": ANY_FAILURE, "instance-3": REFUSED},
                           "instance-1")
            print("ok: with two instances stopped for good, instance-1 answers and nginx logs them",
                  flush=True)
            pids = nginx_processes(cluster) + [cluster.pid(name) for name in cluster.instances]
        except BaseException:
            print(cluster.errors(), file=sys.stderr)
            raise
        status = cluster.stop(signal.SIGTERM)
    check(status == 0, f"local-cluster exited {status} on SIGTERM:\n{cluster.errors()}")
    check_nothing_left(cluster, pids, "after SIGTERM")
    print("ok: SIGTERM leaves no nginx or serve process behind", flush=True)


def main():
    local_cluster, command, fixtures = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="cluster-test-")
    # The command's private registry, in the test's own folder.
    os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    os.environ["FRAMEWRIGHT_REGISTRY"] = os.path.join(work, "registry")
    try:
        run(local_cluster, command, fixtures, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
