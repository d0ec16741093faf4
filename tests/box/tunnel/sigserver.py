#!/usr/bin/python3
"""The signalling server of the test network: a websocket endpoint over TLS
(default port 8888, no path) that pairs two peers in a room and relays their
candidate lines.

Texts it understands (one websocket text message each):
  "HELLO <n>"            -> "HELLO"
  "ROOM <id>"            -> "CREATED" (first peer), or "JOIN" to the newcomer and
                            "JOINED" to the peer already there, or "FULL"
  "ROOM_PEER_MSG <json>" -> <json> relayed to the other peer of the room
  "ZU_KEEPALIVE"         -> "ZU_KEEPALIVE" (echo)
  anything else          -> "ERROR unknown command"
When a peer leaves, the other one gets "ROOM_PEER_LEFT".

Scripting (command line, or at run time through JSON lines on stdin, see
README.md): silence, an error text for ROOM, FULL for the next N joins, extra
malformed texts after HELLO, no keep-alive echo, injected texts, dropped
connections. Every event goes to stdout as one JSON line (the transcript).
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ws  # noqa: E402


def emit(**ev):
    sys.stdout.write(json.dumps(ev) + "\n")
    sys.stdout.flush()


class Peer:
    seq = 0

    def __init__(self, writer):
        Peer.seq += 1
        self.id = Peer.seq
        self.writer = writer
        self.room = None

    def send(self, text, op=ws.OP_TEXT):
        try:
            self.writer.write(ws.encode_frame(op, text, False))
        except (ConnectionError, RuntimeError):
            pass

    def close(self):
        try:
            self.writer.write(ws.encode_frame(ws.OP_CLOSE, b"\x03\xe8", False))
            self.writer.close()
        except (ConnectionError, RuntimeError):
            pass


class Server:
    def __init__(self, opts):
        self.script = {
            "silent": opts.silent,
            "no_keepalive_echo": opts.no_keepalive_echo,
            "room_error": opts.room_error,
            "full_times": opts.full_times,
            "after_hello": list(opts.after_hello or []),
        }
        self.rooms = {}  # id -> [Peer]

    # --- websocket plumbing -------------------------------------------------
    async def handle(self, reader, writer):
        peer = Peer(writer)
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = await reader.read(4096)
                if not chunk or len(head) > 16384:
                    return
                head += chunk
            head, rest = head.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            hdrs = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip()
                    for l in lines[1:] if ":" in l}
            key = hdrs.get("sec-websocket-key")
            if not lines[0].startswith("GET ") or not key or \
                    hdrs.get("upgrade", "").lower() != "websocket":
                writer.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                return
            writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n"
                          % ws.accept_key(key)).encode())
            emit(event="connect", peer=peer.id)
            frames = ws.FrameReader()
            pending = frames.feed(rest)
            while True:
                for op, payload in pending:
                    if op == ws.OP_CLOSE:  # answer the closing handshake
                        peer.send(payload[:2] or b"\x03\xe8", ws.OP_CLOSE)
                        await writer.drain()
                        return
                    if op == ws.OP_PING:
                        peer.send(payload, ws.OP_PONG)
                    elif op == ws.OP_TEXT:
                        self.on_text(peer, payload.decode("utf-8", "replace"))
                    elif op == ws.OP_BINARY:
                        emit(event="binary", peer=peer.id, length=len(payload))
                await writer.drain()
                chunk = await reader.read(65536)
                if not chunk:
                    return
                pending = frames.feed(chunk)
        except (ws.ProtocolError, ConnectionError, ssl.SSLError) as e:
            emit(event="error", peer=peer.id, reason=str(e))
        finally:
            self.leave(peer)
            emit(event="close", peer=peer.id)
            try:
                writer.close()
            except Exception:
                pass

    # --- the signalling protocol --------------------------------------------
    def on_text(self, peer, text):
        emit(event="recv", peer=peer.id, text=text)
        s = self.script
        if s["silent"]:
            return
        if text == "HELLO" or text.startswith("HELLO "):
            peer.send("HELLO")
            for extra in s["after_hello"]:
                if extra == "<binary>":
                    peer.send(b"\x00\x01binary", ws.OP_BINARY)
                else:
                    peer.send(extra)
        elif text.startswith("ROOM_PEER_MSG"):
            body = text[len("ROOM_PEER_MSG"):].lstrip(" ")
            others = [p for p in self.rooms.get(peer.room, []) if p is not peer]
            if not others:
                peer.send("ERROR peer is not in the room")
            for p in others:
                p.send(body)
                emit(event="relay", peer=peer.id, to=p.id)
        elif text.startswith("ROOM "):
            self.join(peer, text[5:].strip())
        elif text == "ZU_KEEPALIVE":
            if not s["no_keepalive_echo"]:
                peer.send("ZU_KEEPALIVE")
        else:
            peer.send("ERROR unknown command")

    def join(self, peer, room):
        s = self.script
        if s["room_error"]:
            peer.send(s["room_error"])
            return
        if peer.room == room:
            members = self.rooms[room]
            peer.send("CREATED" if len(members) == 1 else "JOIN")
            return
        self.leave(peer)
        members = self.rooms.setdefault(room, [])
        if len(members) >= 2 or (members and s["full_times"] > 0):
            if s["full_times"] > 0 and members:
                s["full_times"] -= 1
            peer.send("FULL")
            emit(event="full", peer=peer.id, room=room)
            if not members:
                del self.rooms[room]
            return
        members.append(peer)
        peer.room = room
        if len(members) == 1:
            peer.send("CREATED")
            emit(event="created", peer=peer.id, room=room)
        else:
            peer.send("JOIN")
            members[0].send("JOINED")
            emit(event="joined", peer=peer.id, room=room, other=members[0].id)

    def leave(self, peer):
        members = self.rooms.get(peer.room)
        if members and peer in members:
            members.remove(peer)
            for p in members:
                p.send("ROOM_PEER_LEFT")
            if not members:
                del self.rooms[peer.room]
        peer.room = None

    # --- run-time control -----------------------------------------------------
    def control(self, line):
        try:
            c = json.loads(line)
        except ValueError:
            emit(event="control_error", line=line)
            return
        cmd = c.get("cmd")
        if cmd == "set":
            self.script[c["key"]] = c["value"]
        elif cmd == "inject":
            for p in self.rooms.get(c.get("room"), []):
                p.send(c.get("text", ""))
        elif cmd == "drop":
            for p in list(self.rooms.get(c.get("room"), [])):
                p.close()
        emit(event="control_ok", cmd=cmd)


async def main_async(opts):
    server = Server(opts)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(opts.cert, opts.key)
    srv = await asyncio.start_server(server.handle, opts.host, opts.port, ssl=ctx)
    emit(event="listening", host=opts.host, port=srv.sockets[0].getsockname()[1])
    loop = asyncio.get_running_loop()
    stdin_reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin_reader), sys.stdin)
    while True:
        line = await stdin_reader.readline()
        if not line:  # the test went away: end with it
            break
        text = line.decode().strip()
        if text == '{"cmd": "quit"}' or text == '{"cmd":"quit"}':
            break
        if text:
            server.control(text)
    srv.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--host", default="127.0.0.2")
    ap.add_argument("--port", type=int, default=8888)
    ap.add_argument("--cert", required=True, help="server certificate (PEM)")
    ap.add_argument("--key", required=True, help="server key (PEM)")
    ap.add_argument("--silent", action="store_true", help="answer nothing at all")
    ap.add_argument("--no-keepalive-echo", action="store_true")
    ap.add_argument("--room-error", default="", help="answer every ROOM with this text")
    ap.add_argument("--full-times", type=int, default=0,
                    help="answer FULL to the next N peers that would join")
    ap.add_argument("--after-hello", action="append",
                    help="extra text sent after HELLO (repeatable; <binary> sends a binary frame)")
    opts = ap.parse_args()
    try:
        asyncio.run(main_async(opts))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
