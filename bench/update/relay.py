#!/usr/bin/env python3
"""A TCP relay on loopback that behaves like a link with a round-trip time.

Each new connection becomes usable one round trip after the client asks for it (what the handshake
costs on a real link): bytes the client sends before then leave when it is usable. Every piece of data
then arrives half a round trip after it was sent, in each direction. Bandwidth is not limited.

Usage: relay.py --rtt-ms MS UPSTREAM_PORT [--upstream-host HOST] [--port PORT] [--log FILE]
Prints the port it listens on, then relays until SIGTERM or SIGINT. With --log, one line per accepted
connection: "accepted <seconds since the epoch>".
"""

import argparse
import asyncio
import signal
import socket
import sys
import time


class Pipe:
    """Delivers what is read from one side to the other side, each piece at its due time."""

    def __init__(self, reader, writer, delay, not_before):
        self.reader = reader
        self.writer = writer
        self.delay = delay
        self.not_before = not_before
        self.queue = asyncio.Queue()

    async def read_side(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                data = await self.reader.read(256 * 1024)
                sent = max(loop.time(), self.not_before)
                self.queue.put_nowait((sent + self.delay, data))
                if not data:
                    return
        except (ConnectionError, OSError):
            self.queue.put_nowait((loop.time(), None))

    async def write_side(self):
        loop = asyncio.get_running_loop()
        while True:
            due, data = await self.queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                raise ConnectionResetError
            if not data:
                if self.writer.can_write_eof():
                    self.writer.write_eof()
                return
            self.writer.write(data)
            await self.writer.drain()


class Relay:
    def __init__(self, upstream_host, upstream_port, rtt, log):
        self.upstream = (upstream_host, upstream_port)
        self.rtt = rtt
        self.log = log
        self.tasks = set()

    async def handle(self, client_reader, client_writer):
        task = asyncio.current_task()
        self.tasks.add(task)
        loop = asyncio.get_running_loop()
        accepted = loop.time()
        if self.log:
            self.log.write(f"accepted {time.time():.6f}\n")
            self.log.flush()
        upstream_writer = None
        pipes = []
        try:
            upstream_reader, upstream_writer = await asyncio.open_connection(*self.upstream)
            for writer in (client_writer, upstream_writer):
                writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            # What the client sends before the handshake would have crossed the link leaves only then.
            up = Pipe(client_reader, upstream_writer, self.rtt / 2, accepted + self.rtt)
            down = Pipe(upstream_reader, client_writer, self.rtt / 2, 0.0)
            pipes = [asyncio.ensure_future(step())
                     for step in (up.read_side, up.write_side, down.read_side, down.write_side)]
            await asyncio.gather(pipes[1], pipes[3])
        except (ConnectionError, OSError, asyncio.CancelledError):
            pass
        finally:
            for pipe in pipes:
                pipe.cancel()
            await asyncio.gather(*pipes, return_exceptions=True)
            for writer in (client_writer, upstream_writer):
                if writer is not None:
                    writer.close()
            self.tasks.discard(task)

    async def run(self, port):
        server = await asyncio.start_server(self.handle, "127.0.0.1", port)
        print(server.sockets[0].getsockname()[1], flush=True)
        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for signum in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(signum, stop.set)
        await stop.wait()
        server.close()
        for task in list(self.tasks):
            task.cancel()
        await asyncio.gather(*self.tasks, return_exceptions=True)
        await server.wait_closed()


def main():
    parser = argparse.ArgumentParser(description="TCP relay with a round-trip time, on loopback")
    parser.add_argument("upstream_port", type=int)
    parser.add_argument("--rtt-ms", type=float, required=True)
    parser.add_argument("--upstream-host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (default: a free one)")
    parser.add_argument("--log", help="file that gets one line per accepted connection")
    args = parser.parse_args()
    log = open(args.log, "a", encoding="ascii") if args.log else None
    try:
        asyncio.run(Relay(args.upstream_host, args.upstream_port, args.rtt_ms / 1000.0, log).run(args.port))
    finally:
        if log:
            log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
