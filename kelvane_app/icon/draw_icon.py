"""Draws the Kelvane window icon (64x64 PNG): a blue tile with a white feasible-region polygon."""
import struct
import sys
import zlib
from pathlib import Path

SIZE = 64
TILE = (37, 99, 235)
REGION = (255, 255, 255)
EDGE = (250, 204, 21)
# Corners of the polygon, clockwise, in pixels.
POLYGON = [(14, 50), (14, 22), (30, 12), (50, 24), (50, 50)]


def inside_tile(x, y):
    radius = 12
    cx = min(max(x, radius), SIZE - 1 - radius)
    cy = min(max(y, radius), SIZE - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def inside_polygon(x, y):
    inside = False
    for (x1, y1), (x2, y2) in zip(POLYGON, POLYGON[1:] + POLYGON[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def near_edge(x, y):
    for (x1, y1), (x2, y2) in zip(POLYGON, POLYGON[1:] + POLYGON[:1]):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        if (x1 + t * dx - x) ** 2 + (y1 + t * dy - y) ** 2 <= 2.5:
            return True
    return False


def pixel(x, y):
    if not inside_tile(x, y):
        return (0, 0, 0, 0)
    if near_edge(x, y):
        return EDGE + (255,)
    if inside_polygon(x, y):
        return REGION + (255,)
    return TILE + (255,)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png():
    rows = b"".join(
        b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = Path(sys.argv[1])
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(png())
