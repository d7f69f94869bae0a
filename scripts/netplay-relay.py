#!/usr/bin/env python3
"""A TCP relay that delays every byte by half a round trip each way, for
measuring network games where tc netem is not available (it cannot drop
packets: TCP would resend them; with --loss P a share P of the pieces is
held back one extra retransmission timeout instead: the round trip plus
200 ms, Linux's least margin).

    netplay-relay.py LISTEN_PORT TARGET_PORT RTT_MS [--loss P]

Says "listening" on standard output once it takes connections.
"""
import asyncio
import random
import sys


async def pipe(reader, writer, delay, loss, timeout):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            try:
                if data is None:
                    # The end of one direction only: the other may still
                    # carry what was sent before it ended.
                    writer.write_eof()
                    break
                writer.write(data)
                await writer.drain()
            except (ConnectionError, OSError):
                break

    sender = asyncio.create_task(send())
    last = 0.0
    while True:
        try:
            data = await reader.read(65536)
        except (ConnectionError, OSError):
            data = b""
        due = loop.time() + delay + (timeout if data and random.random() < loss else 0.0)
        last = max(last, due)  # bytes stay in order
        await queue.put((last, data or None))
        if not data:
            break
    await sender


async def main():
    listen, target, rtt = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000
    loss = float(sys.argv[5]) if len(sys.argv) > 5 and sys.argv[4] == "--loss" else 0.0

    async def client(r, w):
        tr, tw = await asyncio.open_connection("127.0.0.1", target)
        timeout = rtt + 0.2
        await asyncio.gather(pipe(r, tw, rtt / 2, loss, timeout), pipe(tr, w, rtt / 2, loss, timeout))
        w.close()
        tw.close()

    server = await asyncio.start_server(client, "127.0.0.1", listen)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
