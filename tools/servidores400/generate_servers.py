#!/usr/bin/env python3
"""Writes the layout 4.00 keys of the servers files from the public table of web-service
addresses (webservices-4.00.md: which authority serves each state, and each authority's
addresses of both models and both environments).

    python3 tools/servidores400/generate_servers.py TABLE.md resources/

Each state's section of nfeServidoresHom.ini / nfeServidoresProd.ini gets, after its 2.00
keys, the 4.00 keys of the authority that serves it for model 55 (NFeAutorizacao4, ...) and
for model 65 (the same keys with "_65"); section AN gets the national services; the SCAN
files get sections SVC-AN and SVC-RS and section SVC naming each state's contingency. A
block written before is replaced, so the script may run again; the rest of each file is kept.
"""
import re
import sys
from pathlib import Path

BEGIN = "; --- leiaute 4.00 (Manual 7.0): início"
END = "; --- leiaute 4.00 (Manual 7.0): fim"


def parse(md):
    text = Path(md).read_text(encoding="utf-8")
    serves = {}  # UF -> (authority 55, authority 65, svc)
    sec4 = text.split("## 4.")[1].split("## 5.")[0]
    for line in sec4.splitlines():
        m = re.match(r"\| ([A-Z]{2}) \| (\d\d) \| ([\w-]+) \| ([\w-]+) \| (SVC-\w+)", line)
        if m:
            serves[m.group(1)] = (m.group(3), m.group(4), m.group(5), m.group(2))
    tables = {}
    for model, part in (("55", text.split("## 5.")[1].split("## 6.")[0]),
                        ("65", text.split("## 6.")[1].split("## 7.")[0])):
        for block in part.split("### ")[1:]:
            name = block.split(" ", 1)[0]
            rows = []
            for line in block.splitlines():
                cells = [c.strip() for c in line.strip().strip("|").split("|")]
                if len(cells) == 4 and cells[2].startswith(("https://", "(none)")):
                    rows.append((cells[0], cells[2], cells[3]))
            tables[(model, name)] = rows
    return serves, tables


def keys(rows, env, suffix, only=None):
    out = []
    for service, hom, prod in rows:
        url = hom if env == "Hom" else prod
        if only and service not in only:
            continue
        if url.startswith("https://"):
            out.append(f"{service}{suffix}={url}")
    return out


def replace_block(text, section, lines):
    """The block inside [section], after its keys; the section is added when missing."""
    block = "\n".join([BEGIN] + lines + [END]) + "\n"
    pattern = re.compile(r"(?ms)^\[" + re.escape(section) + r"\]\n(.*?)(?=^\[|\Z)")
    m = pattern.search(text)
    if not m:
        return text.rstrip("\n") + f"\n\n[{section}]\n" + block
    body = m.group(1)
    body = re.sub(r"(?ms)^" + re.escape(BEGIN) + r".*?^" + re.escape(END) + r"\n", "", body)
    # The blank and comment lines at the end of a section introduce the next one.
    lines_ = body.split("\n")
    cut = len(lines_)
    while cut > 0 and (not lines_[cut - 1].strip() or lines_[cut - 1].startswith(";")):
        cut -= 1
    keys_part = "\n".join(lines_[:cut])
    tail = "\n".join(lines_[cut:])
    body = (keys_part + "\n" if keys_part else "") + block + tail
    return text[: m.start(1)] + body + text[m.end():]


def read(path):
    raw = path.read_bytes().decode("utf-8")
    return raw.replace("\r\n", "\n"), "\r\n" in raw


def write(path, text, crlf):
    path.write_bytes((text.replace("\n", "\r\n") if crlf else text).encode("utf-8"))


def main():
    md, out = sys.argv[1], Path(sys.argv[2])
    serves, tables = parse(md)
    for env in ("Hom", "Prod"):
        path = out / f"nfeServidores{env}.ini"
        text, crlf = read(path)
        for uf, (a55, a65, svc, cuf) in sorted(serves.items()):
            lines = [f"; modelo 55: {a55}; modelo 65 (chaves com _65): {a65}; contingência: {svc}"]
            lines += keys(tables[("55", a55)], env, "")
            lines += keys(tables[("65", a65)], env, "_65")
            text = replace_block(text, uf, lines)
        lines = ["; serviços nacionais: eventos recebidos pelo AN (EPEC) e distribuição de documentos"]
        lines += keys(tables[("55", "AN")], env, "", {"NFeRecepcaoEvento4", "NFeDistribuicaoDFe"})
        text = replace_block(text, "AN", lines)
        write(path, text, crlf)

        scan = out / f"nfeServidores{env}SCAN.ini"
        text, crlf = read(scan)
        for svc in ("SVC-AN", "SVC-RS"):
            text = replace_block(text, svc, keys(tables[("55", svc)], env, ""))
        text = replace_block(text, "SVC", [f"{uf}={v[2]}" for uf, v in sorted(serves.items())])
        write(scan, text, crlf)


if __name__ == "__main__":
    main()
