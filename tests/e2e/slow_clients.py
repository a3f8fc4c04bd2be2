#!/usr/bin/env python3
"""Slow clients against a served site: 200 connections that send one header line every few
seconds and never end their request, and 50 POSTs to the front program that send their body a
byte at a time, all held for SECONDS; meanwhile a plain visit each second, timed.

    slow_clients.py PORT SECONDS

Prints one summary line per kind and exits 1 when a visit went unanswered or took 1 s or more. A connection the server cuts is opened again, as an attacker would.
"""
import asyncio
import statistics
import sys
import time

HOST = "127.0.0.1"
SLOW_HEADERS = 200
SLOW_BODIES = 50
HEADER_EVERY = 3.0
BYTE_EVERY = 0.5
# A visit's form, 200 bytes: it would be stored if it ever arrived whole.
BODY = ("HOST=slow&USER=slow-client&IDENT=" + "x" * 200)[:200].encode()
VISIT_LIMIT = 1.0
VISIT_GIVE_UP = 10.0

cuts = {"headers": 0, "bodies": 0}


async def hold(kind, opening, step, every, stop):
    while not stop.is_set():
        writer = None
        try:
            _, writer = await asyncio.open_connection(HOST, PORT)
            writer.write(opening)
            await writer.drain()
            sent = 0
            while not stop.is_set():
                await asyncio.sleep(every)
                writer.write(step(sent))
                await writer.drain()
                sent += 1
        except OSError:
            cuts[kind] += 1
            await asyncio.sleep(0.2)
        finally:
            if writer is not None:
                writer.close()


async def visit():
    started = time.monotonic()
    reader, writer = await asyncio.open_connection(HOST, PORT)
    writer.write(b"GET /quillant/quillant.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 b"User-Agent: slow-clients-visit\r\nConnection: close\r\n\r\n")
    await writer.drain()
    answer = await reader.read()
    writer.close()
    if not answer.startswith(b"HTTP/1.1 200"):
        raise OSError("answered " + answer[:40].decode("latin-1", "replace"))
    return time.monotonic() - started


async def main(seconds):
    stop = asyncio.Event()
    header_open = b"GET /quillant/quillant.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    body_open = (b"POST /quillant/quillant.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 b"Content-Type: application/x-www-form-urlencoded\r\n"
                 b"Content-Length: %d\r\n\r\n" % len(BODY))
    holders = [asyncio.create_task(hold("headers", header_open, lambda n: b"X-Slow-%d: 1\r\n" % n,
                                        HEADER_EVERY, stop)) for _ in range(SLOW_HEADERS)]
    holders += [asyncio.create_task(hold("bodies", body_open, lambda n: BODY[n:n + 1],
                                         BYTE_EVERY, stop)) for _ in range(SLOW_BODIES)]
    await asyncio.sleep(1.5)
    times, failures = [], []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            times.append(await asyncio.wait_for(visit(), VISIT_GIVE_UP))
        except (OSError, asyncio.TimeoutError) as error:
            failures.append(repr(error))
        await asyncio.sleep(1.0)
    stop.set()
    await asyncio.gather(*holders, return_exceptions=True)
    print(f"# {SLOW_HEADERS} slow-header and {SLOW_BODIES} slow-body connections held {seconds:.0f} s; "
          f"the server cut {cuts['headers']} slow-header and {cuts['bodies']} slow-body connections")
    if times:
        print(f"# {len(times)} visits answered: median {statistics.median(times) * 1000:.0f} ms, "
              f"slowest {max(times) * 1000:.0f} ms")
    for failure in failures:
        print(f"# a visit failed: {failure}")
    return 0 if times and not failures and max(times) < VISIT_LIMIT else 1


if __name__ == "__main__":
    PORT = int(sys.argv[1])
    sys.exit(asyncio.run(main(float(sys.argv[2]))))
