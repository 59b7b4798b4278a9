#!/usr/bin/env python3
"""Hostile and heavy load on radirivo-service over loopback, with figures.

Each scenario starts the service itself on a fresh data folder (unless --data is
given), is bounded in requests and time, prints what it measured and ends with
PASS or FAIL against the goal it checks:

  slow        200 clients trickle request heads; a normal chkExist keeps answering
              within 1 s, and SIGTERM still stops the service within 2 s
  logins      200 concurrent wrong-password logins; the version and the feed keep
              answering within 500 ms (our probe and wrk)
  limits      heads and bodies beyond the limits are refused; the service's memory
              (RSS) before, at its peak and after
  mix         an hour's traffic in 5 minutes (registrations, logins, uploads, feed
              reads, submissions, version checks): 0 errors, every acknowledged
              upload in the database afterwards, PRAGMA integrity_check ok
  kill        the mix while the service is killed with SIGKILL and restarted:
              no acknowledged write lost
  durability  writes per second (article submissions) with SQLite's synchronous=FULL
              (what the service uses) against NORMAL: the price of a commit that
              survives a power cut

  tools/load/service_load.py build-release/service/radirivo-service SCENARIO... [options]

Only the standard library and, for `logins` and `durability`, wrk.
"""

import argparse
import asyncio
import hashlib
import html
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HOST = "127.0.0.1"

VERSION = "/info_Sugar/f_GetVersion.asp"
LOGIN = "/info_Sugar/chklogin.asp"
EXIST = "/info_Sugar/chkExist.asp"
ADD_USER = "/info_Sugar/_AddUser.asp"
UPLOAD = "/info_Sugar/f_UpdateTestData.asp"
FEED = "/info_Sugar/f_GetInfo.asp"
SUBMIT = "/Info_Sugar/f_submit.asp"

CATEGORIES = ["饮食", "运动", "药物"]


# ----------------------------------------------------------------------------- the service

class Service:
    """radirivo-service on a loopback port, with its own data folder."""

    def __init__(self, binary, data, port=0, env=None, seed=True):
        self.binary, self.data, self.env = binary, data, env
        self.port = port or free_port()
        self.proc = None
        self.seed = seed

    def start(self):
        args = [self.binary, "--port", str(self.port), "--data", self.data]
        if self.seed:
            args.append("--seed")
        env = dict(os.environ, **(self.env or {}))
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=open(os.path.join(self.data, "stderr.txt"), "ab"),
                                     env=env)
        line = self.proc.stdout.readline().decode()
        if "listening on" not in line:
            raise SystemExit("the service did not start: %r (see %s/stderr.txt)" % (line, self.data))
        return self

    def rss(self):
        """(VmRSS, VmHWM) in KiB."""
        values = {}
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(rest.split()[0])
        return values["VmRSS"], values["VmHWM"]

    def reset_peak(self):
        """Starts VmHWM again from the present RSS (Linux, own process or root)."""
        try:
            with open("/proc/%d/clear_refs" % self.proc.pid, "w") as f:
                f.write("5")
        except OSError:
            pass

    def terminate(self):
        """SIGTERM; the seconds until the process has ended."""
        start = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return float("inf")
        return time.monotonic() - start

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


# ----------------------------------------------------------------------------- HTTP

def query(path, keys):
    return path + "".join(("?" if i == 0 else "&") + k + "=" + urllib.parse.quote(v, safe="")
                          for i, (k, v) in enumerate(keys))


def body_text(page):
    """The body's text as the program reads it: <br> a line break, entities decoded."""
    text = page.decode("utf-8", "replace")
    m = re.search(r"<body>(.*)</body>", text, re.S)
    inner = m.group(1) if m else text
    return html.unescape(inner.replace("<br>", "\r\n"))


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    @property
    def text(self):
        return body_text(self.body)

    def cookie(self):
        value = self.headers.get("set-cookie", "")
        return value.split(";")[0] if value else ""


async def request(port, target, method="GET", cookie="", body=b"", content_type="", timeout=30):
    """One request on a connection of its own; raises on a failed connection."""
    reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), timeout)
    try:
        head = "%s %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n" % (method, target, HOST)
        if cookie:
            head += "Cookie: %s\r\n" % cookie
        if body or method == "POST":
            head += "Content-Type: %s\r\nContent-Length: %d\r\n" % (content_type, len(body))
        writer.write(head.encode() + b"\r\n" + body)
        await writer.drain()
        raw_head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)
        lines = raw_head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        length = int(headers.get("content-length", "0"))
        data = await asyncio.wait_for(reader.readexactly(length), timeout) if method != "HEAD" else b""
        return Reply(status, headers, data)
    finally:
        writer.close()


async def timed(coro):
    start = time.monotonic()
    result = await coro
    return result, time.monotonic() - start


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def ms(seconds):
    return "%.0f ms" % (seconds * 1000)


def verdict(name, ok, failures):
    print("%s: %s" % (name, "PASS" if ok else "FAIL"))
    if not ok:
        failures.append(name)


def md5_hex_gbk(password):
    return hashlib.md5(password.encode("gbk")).hexdigest()


# ----------------------------------------------------------------------------- scenarios

async def trickle(port, i, stop, cut_off, connected):
    """A client that sends a request head one byte at a time and never finishes it;
    cut off by the service, it connects again and starts over."""
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection(HOST, port)
        except OSError:
            await asyncio.sleep(0.5)
            continue
        connected[i] = True
        try:
            writer.write(("GET %s?USER=slow%d HTTP/1.1\r\nHost: %s\r\nX-Slow: " % (EXIST, i, HOST)).encode())
            while not stop.is_set():
                try:
                    # Anything from the service (a 408, or the end) means it let go.
                    await asyncio.wait_for(reader.read(1024), random.uniform(0.5, 1.5))
                    break
                except asyncio.TimeoutError:
                    pass
                writer.write(b"a")
                await writer.drain()
            else:
                return
            cut_off.append(i)
        except (ConnectionError, OSError):
            cut_off.append(i)
        finally:
            connected[i] = False
            writer.close()


async def scenario_slow(args, failures):
    data = fresh_folder(args, "slow")
    service = Service(args.binary, data).start()
    stop = asyncio.Event()
    cut_off, connected = [], [False] * args.slow_clients
    clients = [asyncio.create_task(trickle(service.port, i, stop, cut_off, connected))
               for i in range(args.slow_clients)]
    await asyncio.sleep(2)
    latencies, wrong = [], 0
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        try:
            reply, took = await timed(request(service.port, query(EXIST, [("USER", "someone")]), timeout=5))
            latencies.append(took)
            wrong += reply.text != "帐号可用"
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            latencies.append(float("inf"))
        await asyncio.sleep(0.25)
    print("slow: %d clients trickling heads (cut off %d times by the head limit and back again); %d chkExist from "
          "a normal client meanwhile: median %s, max %s, %d wrong"
          % (args.slow_clients, len(cut_off), len(latencies), ms(statistics.median(latencies)), ms(max(latencies)),
             wrong))
    rss, _ = service.rss()
    trickling = sum(connected)
    loop = asyncio.get_running_loop()
    stopped_in = await loop.run_in_executor(None, service.terminate)
    print("slow: SIGTERM with %d slow clients connected: stopped in %s (RSS before %d KiB)"
          % (trickling, ms(stopped_in), rss))
    stop.set()
    await asyncio.gather(*clients, return_exceptions=True)
    verdict("slow: chkExist within 1 s", max(latencies) < 1.0 and wrong == 0, failures)
    verdict("slow: SIGTERM within 2 s", stopped_in < 2.0, failures)


async def login_storm(port, user, stop, counts):
    while not stop.is_set():
        try:
            reply = await request(port, query(LOGIN, [("USER", user), ("PWD", "wrong-%d" % random.randrange(10**6))]))
            counts[reply.status] = counts.get(reply.status, 0) + 1
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            counts["failed"] = counts.get("failed", 0) + 1


def run_wrk(port, lua, seconds, connections=4, extra_env=None):
    """wrk's figures as a dict: rps, p50/p99/max latency in seconds, errors."""
    if not shutil.which("wrk"):
        raise SystemExit("wrk is not installed (apt-get install wrk)")
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(lua)
        script = f.name
    try:
        out = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ds" % seconds, "--latency", "--timeout", "5s",
                              "-s", script, "http://%s:%d/" % (HOST, port)],
                             capture_output=True, text=True, env=dict(os.environ, **(extra_env or {}))).stdout
    finally:
        os.unlink(script)

    def duration(text):
        m = re.match(r"([\d.]+)(us|ms|s|m)", text)
        return float(m.group(1)) * {"us": 1e-6, "ms": 1e-3, "s": 1.0, "m": 60.0}[m.group(2)]

    figures = {"raw": out}
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    figures["rps"] = float(m.group(1)) if m else 0.0
    m = re.search(r"Latency\s+(\S+)\s+(\S+)\s+(\S+)", out)
    figures["max"] = duration(m.group(3)) if m else float("inf")
    for p in ("50", "99"):
        m = re.search(r"\s%s%%\s+(\S+)" % p, out)
        figures["p" + p] = duration(m.group(1)) if m else float("inf")
    m = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    errors = int(m.group(1)) if m else 0
    m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    if m:
        errors += sum(int(x) for x in m.groups())
    figures["errors"] = errors
    m = re.search(r"(\d+) requests in", out)
    figures["requests"] = int(m.group(1)) if m else 0
    return figures


VERSION_AND_FEED_LUA = """
local paths = {"%s", "%s?type=%%E9%%A5%%AE%%E9%%A3%%9F"}
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", paths[n %% 2 + 1])
end
""" % (VERSION, FEED)


async def scenario_logins(args, failures):
    data = fresh_folder(args, "logins")
    service = Service(args.binary, data).start()
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    counts = {}
    storm = [asyncio.create_task(login_storm(service.port, "demo", stop, counts)) for _ in range(args.logins)]
    await asyncio.sleep(1)
    wrk = loop.run_in_executor(None, run_wrk, service.port, VERSION_AND_FEED_LUA, args.seconds)
    probe, wrong = [], 0
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        for target in (VERSION, query(FEED, [("type", "饮食")])):
            try:
                reply, took = await timed(request(service.port, target, timeout=5))
                probe.append(took)
                wrong += reply.status != 200
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                probe.append(float("inf"))
        await asyncio.sleep(0.1)
    figures = await wrk
    stop.set()
    await asyncio.gather(*storm, return_exceptions=True)
    service.terminate()
    logins = sum(v for k, v in counts.items() if k != "failed")
    print("logins: %d clients sent %d wrong-password logins in %d s: %s"
          % (args.logins, logins + counts.get("failed", 0), args.seconds,
             ", ".join("%s: %d" % (k, v) for k, v in sorted(counts.items(), key=str))))
    print("logins: our probe, %d version and feed requests: median %s, p99 %s, max %s, %d not 200"
          % (len(probe), ms(statistics.median(probe)), ms(percentile(probe, 99)), ms(max(probe)), wrong))
    print("logins: wrk, version and feed on 4 connections: %d requests, %.0f/s, median %s, p99 %s, max %s, %d errors"
          % (figures["requests"], figures["rps"], ms(figures["p50"]), ms(figures["p99"]), ms(figures["max"]),
             figures["errors"]))
    verdict("logins: version and feed within 500 ms",
            max(probe) < 0.5 and wrong == 0 and figures["max"] < 0.5 and figures["errors"] == 0, failures)


async def oversized(port, kind, i):
    """One request past a limit; the status it got (or 'closed')."""
    try:
        reader, writer = await asyncio.open_connection(HOST, port)
    except OSError:
        return "connect failed"
    try:
        if kind == "headers":
            head = "GET %s?USER=a HTTP/1.1\r\nHost: x\r\n" % EXIST
            writer.write(head.encode())
            filler = ("X-Filler-%d: " % i + "f" * 100 + "\r\n").encode() * 10000  # about 1 MiB of header lines
            writer.write(filler + b"\r\n")
        elif kind == "request-line":
            writer.write(("GET /" + "a" * (1 << 20) + " HTTP/1.1\r\nHost: x\r\n\r\n").encode())
        elif kind == "body":
            writer.write(("POST %s HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: %d\r\n\r\n" % (UPLOAD, 100 << 20)).encode())
            writer.write(b"0" * (1 << 20))
        elif kind == "chunked":
            writer.write(("POST %s HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n" % UPLOAD).encode())
            writer.write(b"100000\r\n" + b"0" * 0x100000 + b"\r\n")
        elif kind == "get-body":
            writer.write(("GET %s?USER=a HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (EXIST, 1 << 20)).encode())
            writer.write(b"0" * (1 << 20))
        try:
            await writer.drain()
        except (ConnectionError, OSError):
            pass
        line = await asyncio.wait_for(reader.readline(), 15)
        return int(line.split()[1]) if line.startswith(b"HTTP/1.1 ") else "closed"
    except (ConnectionError, OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ValueError, IndexError):
        return "closed"
    finally:
        writer.close()


async def scenario_limits(args, failures):
    data = fresh_folder(args, "limits")
    service = Service(args.binary, data).start()
    # Warm up: every kind of ordinary request once, so what the service keeps for good is there.
    for _ in range(50):
        await request(service.port, VERSION)
        await request(service.port, query(FEED, [("type", "饮食")]))
    before, _ = service.rss()
    service.reset_peak()  # the seed's password hash (64 MiB) is not what is measured
    kinds = ["headers", "request-line", "body", "chunked", "get-body"]
    statuses = {}
    per_kind = args.limit_requests // len(kinds)
    for kind in kinds:
        for batch in range(0, per_kind, 50):
            got = await asyncio.gather(*(oversized(service.port, kind, i) for i in range(batch, min(per_kind, batch + 50))))
            for g in got:
                statuses.setdefault(kind, {}).setdefault(g, 0)
                statuses[kind][g] += 1
    await asyncio.sleep(1)
    after, peak = service.rss()
    ok_reply = await request(service.port, query(EXIST, [("USER", "someone")]))
    service.terminate()
    for kind in kinds:
        print("limits: %-12s %s" % (kind, ", ".join("%s: %d" % kv for kv in sorted(statuses[kind].items(), key=str))))
    print("limits: %d requests past the limits (%.0f MiB sent or announced); service RSS before %d KiB, peak %d KiB, "
          "after %d KiB (growth %+d KiB)" % (per_kind * len(kinds), per_kind * (1 + 1 + 100 + 1 + 1), before, peak,
                                             after, after - before))
    refused = all(isinstance(k, int) and 400 <= k < 500 or k == "closed" for s in statuses.values() for k in s)
    # A refusal must be an answer, not a dropped connection, for the heads and announced bodies.
    answered = all("closed" not in statuses[k] for k in ("headers", "request-line", "get-body", "chunked"))
    verdict("limits: every request past a limit refused", refused and answered and ok_reply.text == "帐号可用",
            failures)
    verdict("limits: no memory growth (under 8 MiB)", after - before < 8 * 1024, failures)


def series(n, rng):
    return "||".join("20%02d-%02d-%02d;%.1f" % (rng.randrange(20, 30), rng.randrange(1, 13), rng.randrange(1, 29),
                                                rng.uniform(3.5, 12.0)) for _ in range(n))


class Mix:
    """Sessions of the desktop program as an hour brings them, each a short story:
    start (version), maybe register, log in, read the feed, upload, maybe submit."""

    # The service stores two uploads of an account in any minute; a returning user is one
    # whose last two uploads began longer ago than this (with room for slow replies).
    UPLOAD_SPACING = 90

    def __init__(self, port_of, rng, prefix):
        self.port_of = port_of  # the service's current port
        self.rng = rng
        self.prefix = prefix
        self.users = []  # [name, password, cookie, times its uploads began] of registered accounts
        self.acked_uploads = []  # (user, fasting, post_meal)
        self.acked_users = []
        self.acked_articles = []
        self.errors = []
        self.unanswered = 0  # requests cut off by a kill (the kill scenario only)
        self.requests = 0
        self.counter = 0

    async def call(self, target, expect, **kw):
        self.requests += 1
        try:
            reply = await request(self.port_of(), target, **kw)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            self.unanswered += 1
            return None
        if reply.status != 200 or (expect and reply.text not in expect):
            self.errors.append("%s -> %d %r" % (target[:80], reply.status, reply.text[:80]))
            return None
        return reply

    async def session(self):
        rng = self.rng
        await self.call(VERSION, None)
        now = time.monotonic()
        returning = [u for u in self.users if sum(now - t < self.UPLOAD_SPACING for t in u[3]) < 2]
        if not returning or rng.random() < 0.2:
            self.counter += 1
            name = "%s%d" % (self.prefix, self.counter) if rng.random() < 0.7 else "用户%s%d" % (self.prefix, self.counter)
            password = "pw-%d" % rng.randrange(10**6)
            if not await self.call(query(EXIST, [("USER", name)]), ["帐号可用"]):
                return
            keys = [("USER", name), ("PWD", md5_hex_gbk(password)), ("Name", "张三"), ("sex", "男"), ("age", "63"),
                    ("country", "中国"), ("addr", "北京"), ("bl", "5"), ("phone", "123"), ("Email", "a@b.c")]
            if not await self.call(query(ADD_USER, keys), ["用户添加成功"]):
                return
            self.acked_users.append(name)
            self.users.append([name, password, "", []])
            returning = [self.users[-1]]
        user = rng.choice(returning)
        user[3] = [t for t in user[3] if now - t < self.UPLOAD_SPACING] + [now]  # taken before anyone else
        reply = await self.call(query(LOGIN, [("USER", user[0]), ("PWD", user[1])]), ["登录成功！"])
        if not reply:
            return
        user[2] = reply.cookie()
        for _ in range(2):
            await self.call(query(FEED, [("type", rng.choice(CATEGORIES))]), None)
        fasting, post_meal = series(rng.randrange(1, 300), rng), series(rng.randrange(1, 300), rng)
        keys = [("USER", user[0]), ("beforEateValue", fasting), ("afterEateValue", post_meal)]
        target = query(UPLOAD, keys)
        if len(target) + 30 <= 2000:
            ok = await self.call(target, ["同步成功！"], cookie=user[2])
        else:  # the program posts a long upload as a form
            form = query("", keys)[1:].encode()
            ok = await self.call(UPLOAD, ["同步成功！"], method="POST", cookie=user[2], body=form,
                                 content_type="application/x-www-form-urlencoded")
        if ok:
            self.acked_uploads.append((user[0], fasting, post_meal))
        if rng.random() < 0.2:
            self.counter += 1
            url = "https://example.org/%s/article-%d.html" % (self.prefix, self.counter)
            keys = [("URL", url), ("Title", "文章 %d" % self.counter), ("User", user[0]),
                    ("type", rng.choice(CATEGORIES))]
            if await self.call(query(SUBMIT, keys), ["提交成功！"], cookie=user[2]):
                self.acked_articles.append(url)


async def run_mix(mix, sessions, seconds):
    """Starts the sessions at even intervals over the given time."""
    tasks = []
    start = time.monotonic()
    for i in range(sessions):
        delay = start + seconds * i / sessions - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        tasks.append(asyncio.create_task(mix.session()))
    await asyncio.gather(*tasks)


def check_database(data, mix):
    """(lost uploads, lost accounts, lost articles, integrity_check)."""
    db = sqlite3.connect(os.path.join(data, "radirivo.db"))
    try:
        integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
        uploads = {}
        for account, fasting, post_meal in db.execute("SELECT account, fasting, post_meal FROM upload"):
            key = (account, fasting, post_meal)
            uploads[key] = uploads.get(key, 0) + 1
        lost_uploads = 0
        for key in mix.acked_uploads:
            if uploads.get(key, 0) > 0:
                uploads[key] -= 1
            else:
                lost_uploads += 1
        accounts = {row[0] for row in db.execute("SELECT name FROM account")}
        articles = {row[0] for row in db.execute("SELECT url FROM article")}
        return (lost_uploads, sum(u not in accounts for u in mix.acked_users),
                sum(a not in articles for a in mix.acked_articles), integrity)
    finally:
        db.close()


async def scenario_mix(args, failures):
    data = fresh_folder(args, "mix")
    service = Service(args.binary, data).start()
    mix = Mix(lambda: service.port, random.Random(args.seed), "m")
    start = time.monotonic()
    await run_mix(mix, args.sessions, args.mix_seconds)
    took = time.monotonic() - start
    rss, peak = service.rss()
    service.terminate()
    lost, lost_users, lost_articles, integrity = check_database(data, mix)
    print("mix: %d sessions (an hour's worth) in %.0f s: %d requests, %d errors, %d unanswered; %d uploads, "
          "%d registrations, %d articles acknowledged; lost: %d uploads, %d accounts, %d articles; "
          "integrity_check: %s; RSS %d KiB (peak %d KiB)"
          % (args.sessions, took, mix.requests, len(mix.errors), mix.unanswered, len(mix.acked_uploads),
             len(mix.acked_users), len(mix.acked_articles), lost, lost_users, lost_articles, integrity, rss, peak))
    for e in mix.errors[:10]:
        print("  error:", e)
    verdict("mix: 0 errors, 0 lost, integrity ok",
            not mix.errors and mix.unanswered == 0 and lost == lost_users == lost_articles == 0 and integrity == "ok",
            failures)


async def scenario_kill(args, failures):
    data = fresh_folder(args, "kill")
    holder = {"service": Service(args.binary, data).start()}
    mix = Mix(lambda: holder["service"].port, random.Random(args.seed + 1), "k")
    kills = 0

    async def killer():
        nonlocal kills
        while True:
            await asyncio.sleep(random.uniform(3, 12))
            old = holder["service"]
            old.kill()
            kills += 1
            holder["service"] = Service(args.binary, data, port=old.port, seed=False).start()

    task = asyncio.create_task(killer())
    sessions = max(1, args.sessions * args.kill_seconds // args.mix_seconds)
    await run_mix(mix, sessions, args.kill_seconds)
    task.cancel()
    holder["service"].terminate()
    lost, lost_users, lost_articles, integrity = check_database(data, mix)
    print("kill: %d SIGKILLs during %d sessions over %d s: %d requests, %d cut off by a kill, %d errors; "
          "acknowledged %d uploads, %d registrations, %d articles; lost: %d uploads, %d accounts, %d articles; "
          "integrity_check: %s"
          % (kills, sessions, args.kill_seconds, mix.requests, mix.unanswered, len(mix.errors),
             len(mix.acked_uploads), len(mix.acked_users), len(mix.acked_articles), lost, lost_users,
             lost_articles, integrity))
    for e in mix.errors[:10]:
        print("  error:", e)
    verdict("kill: no acknowledged write lost", lost == lost_users == lost_articles == 0 and integrity == "ok",
            failures)


# Article submissions of the public account, each of an address of its own: one commit
# each, as an upload is, and free of the per-account limit on uploads. Each wrk thread
# numbers its own.
SUBMIT_LUA = """
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", "%s?URL=https%%3A%%2F%%2Fexample.org%%2Fd%%2F" .. id .. "-" .. n .. "&Title=t&User=%s&type=%s")
end
"""


async def scenario_durability(args, failures):
    results = {}
    for mode in ("NORMAL", "FULL"):
        data = fresh_folder(args, "durability-" + mode.lower())
        service = Service(args.binary, data, env={"RADIRIVO_SQLITE_SYNCHRONOUS": mode}).start()
        lua = SUBMIT_LUA % (SUBMIT, urllib.parse.quote("公用帐号"),
                            urllib.parse.quote(CATEGORIES[0]))
        before = article_count(data)
        figures = run_wrk(service.port, lua, args.seconds)
        service.terminate()
        figures["stored"] = article_count(data) - before
        results[mode] = figures
        print("durability: synchronous=%s: %d submissions in %d s (%d stored), %.0f/s, median %s, p99 %s, %d errors"
              % (mode, figures["requests"], args.seconds, figures["stored"], figures["rps"], ms(figures["p50"]),
                 ms(figures["p99"]), figures["errors"]))
    normal, full = results["NORMAL"]["rps"], results["FULL"]["rps"]
    print("durability: FULL costs %.0f%% of the write rate (%.0f/s against %.0f/s)"
          % (100.0 * (1 - full / normal) if normal else float("nan"), full, normal))
    verdict("durability: no errors, every submission stored",
            all(r["errors"] == 0 and r["stored"] >= r["requests"] for r in results.values()), failures)


def article_count(data):
    db = sqlite3.connect(os.path.join(data, "radirivo.db"))
    try:
        return db.execute("SELECT count(*) FROM article").fetchone()[0]
    finally:
        db.close()


def fresh_folder(args, name):
    path = os.path.join(args.data, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


SCENARIOS = {"slow": scenario_slow, "logins": scenario_logins, "limits": scenario_limits, "mix": scenario_mix,
             "kill": scenario_kill, "durability": scenario_durability}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("binary", help="the radirivo-service program")
    p.add_argument("scenarios", nargs="+", choices=list(SCENARIOS) + ["all"])
    p.add_argument("--data", help="folder for the data folders (default: a temporary one)")
    p.add_argument("--seconds", type=int, default=20, help="length of the slow, logins and durability runs")
    p.add_argument("--slow-clients", type=int, default=200)
    p.add_argument("--logins", type=int, default=200)
    p.add_argument("--limit-requests", type=int, default=1000)
    p.add_argument("--sessions", type=int, default=1500, help="sessions in an hour of the mix")
    p.add_argument("--mix-seconds", type=int, default=300, help="the hour compressed into this")
    p.add_argument("--kill-seconds", type=int, default=120)
    p.add_argument("--seed", type=int, default=14)
    args = p.parse_args()
    args.binary = os.path.abspath(args.binary)
    temp = None
    if not args.data:
        temp = tempfile.mkdtemp(prefix="radirivo-load-")
        args.data = temp
    random.seed(args.seed)
    failures = []
    names = list(SCENARIOS) if "all" in args.scenarios else args.scenarios
    try:
        for name in names:
            asyncio.run(SCENARIOS[name](args, failures))
    finally:
        if temp:
            shutil.rmtree(temp, ignore_errors=True)
    print("FAILED: " + ", ".join(failures) if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
