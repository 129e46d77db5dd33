#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<harness>/ from the example
request files and the strings of the tests. Run it again after the examples
or the tests change; reproducers of findings are kept beside the seeds under
names starting with "finding-" and are never touched here."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
SEP = b"\xff"

LITERAL = re.compile(rb'"((?:[^"\\\n]|\\.)*)"')
GAP = re.compile(rb'^(\s|//[^\n]*\n)*$')


def unescape(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != 0x5C:
            out.append(c)
            i += 1
            continue
        n = body[i + 1:i + 2]
        i += 2
        if n == b"x":
            m = re.match(rb"[0-9A-Fa-f]{1,2}", body[i:])
            out.append(int(m.group(0), 16))
            i += len(m.group(0))
        elif n in (b"0",):
            out.append(0)
        else:
            out += {b"t": b"\t", b"r": b"\r", b"n": b"\n", b"\\": b"\\", b'"': b'"',
                    b"'": b"'"}.get(n, n)
    return bytes(out)


def literals(path):
    """Adjacent string literals joined, as the compiler joins them."""
    data = open(os.path.join(ROOT, path), "rb").read()
    joined, last_end, current = [], None, None
    for m in LITERAL.finditer(data):
        if current is not None and GAP.match(data[last_end:m.start()]):
            current += unescape(m.group(1))
        else:
            if current is not None:
                joined.append(current)
            current = unescape(m.group(1))
        last_end = m.end()
    if current is not None:
        joined.append(current)
    return joined


def example(name):
    return open(os.path.join(ROOT, "examples", "requests", name), "rb").read()


def write(harness, seeds):
    directory = os.path.join(CORPUS, harness)
    os.makedirs(directory, exist_ok=True)
    for old in os.listdir(directory):
        if old.startswith("seed-"):
            os.remove(os.path.join(directory, old))
    unique = []
    for s in seeds:
        if s not in unique:
            unique.append(s)
    for k, s in enumerate(unique):
        with open(os.path.join(directory, "seed-%03d" % k), "wb") as f:
            f.write(s)


def field(text):
    return text.rjust(20, b"0")


def z_reply(counter_a=b"7", amounts=(b"150000", b"90000", b"0", b"0", b"0", b"240000"),
            counter_b=b"12", moment=bytes([0x15, 0x30, 0x18, 0x11, 0x12, 0x26])):
    return field(counter_a) + b"".join(field(a) for a in amounts) + field(counter_b) + moment


def checksum(block):
    return sum(block) & 0xFFFF


def reply_frame(seq, cmd, data, status=bytes(8)):
    n = 10 + len(data)
    body = bytes([n, seq]) + status + bytes([cmd]) + data
    s = checksum(body)
    return b"\x01" + body + bytes([s & 0xFF, s >> 8, 3])


def request_frame(seq, cmd, payload):
    body = bytes([len(payload) + 2, seq, cmd]) + payload
    s = checksum(body)
    return b"\x01" + body + bytes([s & 0xFF, s >> 8, 3])


def main():
    # 1. VANZARI.TXT (+ description), behind the settings byte.
    sales = [example("VANZARI.TXT")]
    sales += [s for s in literals("tests/bridge/exchange/sales_file_test.cpp")
              if b"\t" in s and len(s) < 2000]
    seeds = []
    for k, s in enumerate(sales):
        seeds.append(bytes([k & 0x7F]) + s + SEP + (example("DESCRIERE.TXT") if k % 3 == 0 else b""))
    write("fuzz_sales_file", seeds)

    # 2. TVA.TXT and the rates the printer gives.
    rates = bytes([19, ord("."), 0, ord(","), 9, ord("."), 0, ord(","), 5, ord("."), 0,
                   ord(","), 0, ord("."), 0, ord(",")])
    vat = [example("TVA.TXT")] + [s for s in literals("tests/bridge/exchange/prechecks_test.cpp")
                                  if b"\t" in s and len(s) < 200]
    write("fuzz_vat_file", [v + SEP + rates + SEP + bytes([k & 1]) for k, v in enumerate(vat)])

    # 3. The smaller requests.
    aux = [bytes([0]) + example("FTEXT.TXT") + SEP + b"" + SEP,
           bytes([1]) + example("SUME.TXT") + SEP + b"D,150000,160000,10000" + SEP,
           bytes([1]) + b"-150.5\r\n" + SEP + b"D,1,2,3" + SEP,
           bytes([2]) + example("FCT.TXT") + SEP + bytes([0x15, 0x30, 0x10, 0x11, 0x12, 0x26]) + SEP,
           bytes([2]) + b"2\r\n" + SEP + b"1,3,1715,700,12," + SEP,
           bytes([2]) + b"47,Text pe afisaj\r\n" + SEP + b"" + SEP,
           bytes([3]) + example("NEFISCAL.TXT") + SEP + SEP,
           bytes([7]) + b"linia 1\r\n$\r\nlinia 2" + SEP + SEP]
    write("fuzz_aux_requests", aux)

    # 4. Conf.ini and GENERALE.TXT, a key and a value.
    conf = [example("Conf.ini"), b"", b"[mag]\nComPort = 3 \nmultiplu=1\n",
            b"[Alt]\r\nNRPOS=7\r\n[Mag]\r\n\r\nNRPOS=300\r\n[Mag]\r\nTitlu=X\r\n",
            b"; comentariu\r\n[ Mag ]\r\nTitlu = Magazin ; nu e comentariu\r\n"]
    settings = []
    for k, c in enumerate(conf):
        settings.append(c + SEP + example("GENERALE.TXT") + SEP + [b"NRPOS", b"Cheie", b"titlu"][k % 3]
                        + SEP + b"12")
    write("fuzz_settings", settings)

    # 5. Printer replies: the day-end report and the transaction state.
    z = z_reply()
    replies = [bytes([0]) + z, bytes([0x04]) + z, bytes([0x10]) + z, bytes([1]) + z,
               bytes([0]) + z_reply(b"-3", (b"-5",) * 6, b"", bytes([0x99, 0x99, 0x23, 0x31, 0x12, 0x99])),
               bytes([2]) + b"\x00\x10" + b"1,0,0,0,12," + SEP + b"\x01\x00" + bytes([0, 3, 0, 7])
               + SEP + b"\x02\x00" + b"13" + SEP + b"\x00\x10" + b"1,2,7500,0,13," + SEP
               + b"\x03\x00" + b"R,0" + SEP + b"\x00\x00" + b"0,0,0,0,13," + SEP
               + b"\x01\x00" + bytes([0, 4, 0, 7]),
               bytes([3]) + b"\x00\x10" + b"2,2,7500,7500,13," + SEP + b"\x03\x00" + b"D,2500"]
    write("fuzz_printer_replies", replies)

    # 6. What the printer sends to the library.
    link = []
    for k, (cmd, data) in enumerate([(0x21, b""), (0x2C, b"abc"), (8, b""), (10, b"R,0"),
                                     (15, bytes([19, 46, 0, 44] * 4)), (38, b""), (31, b""),
                                     (42, b"D,1,2,3")]):
        seq = 0x10 if k != 1 else 0
        frame = reply_frame(seq, cmd, data)
        link.append(bytes([0x10, k]) + frame + frame)
    link.append(bytes([0x10, 0]) + reply_frame(0x10, 0x21, b"x" * 245))
    link.append(bytes([0x10, 0]) + b"\x01\x09" + bytes(12))
    write("fuzz_link_reply", link)

    # 7. What the library sends to fpsim.
    frames = [(0x21, b"F"), (7, b"\x01\x01"), (8, b"Paine\tA1000*250"), (10, b"\tC100"),
              (11, b""), (2, b""), (29, b""), (32, b""), (33, b"G"), (15, b""),
              (38, bytes([0x15, 0x30, 0x10, 0x11, 0x12, 0x26])), (42, b"+1000"), (51, b""),
              (17, b""), (18, b"text"), (19, b""), (47, b"afisaj"), (0x2C, b"")]
    sim = [request_frame(0x20 + k, c, p) for k, (c, p) in enumerate(frames)]
    sim.append(b"".join(sim[:8]))
    sim.append(b"\x55\x01\x00" + sim[0])
    write("fuzz_sim_request", sim)
    return 0


if __name__ == "__main__":
    sys.exit(main())
