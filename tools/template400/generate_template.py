#!/usr/bin/env python3
"""Writes the dataset template of layout 4.00 (Conversor/NFeDataSets.xml) from the NF-e
schema (leiauteNFe_v4.00.xsd and the type files it includes) and the TXT 4.00 layout
(txt-layout-4.00.md), so a new schema package is a regeneration and a review.

    generate_template.py --xsd-dir resources/Esquemas/vm70 \
        --txt tools/template400/txt-layout-4.00.md \
        --labels-from resources/Templates/vm40/Conversor/NFeDataSets.xml \
        --out resources/Templates/vm70/Conversor/NFeDataSets.xml

Every leaf of TNFe (element of simple content or attribute; the Signature excepted) becomes a
field of the group that holds its path (GROUPS below), in schema order. A field is named
"<tag>_<suffix>": the engine writes the name up to its first "_" as the tag, and the suffix
(the TXT record that carries the leaf, else its parent elements) keeps names unique in the
whole template. Standard library only; the output is the same bytes for the same inputs.
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

XS = "{http://www.w3.org/2001/XMLSchema}"

# Dataset groups: (name, path under TNFe, master group). A leaf belongs to the group of the
# longest path that starts its own; "infNFe/@" holds infNFe's attributes. Names kept from the
# 2.00 template where the group covers the same element (the letters, NREF, DI, ADI, L1,
# REBOQUE, VOL, LACRE, DUP, OBSCONT, OBSFISCO, PROCREF, CANA, FORDIA, DEDUC, MANAGER).
GROUPS = [
    ("A", "infNFe/@", None),
    ("B", "infNFe/ide", None),
    ("NREF", "infNFe/ide/NFref", None),
    ("PAGANTEC", "infNFe/ide/gPagAntecipado", None),
    ("C", "infNFe/emit", None),
    ("D", "infNFe/avulsa", None),
    ("E", "infNFe/dest", None),
    ("F", "infNFe/retirada", None),
    ("G", "infNFe/entrega", None),
    ("AUTXML", "infNFe/autXML", None),
    ("H", "infNFe/det", None),
    ("I", "infNFe/det/prod", "H"),
    ("NVE", "infNFe/det/prod/NVE", "H"),
    ("GCRED", "infNFe/det/prod/gCred", "H"),
    ("DI", "infNFe/det/prod/DI", "H"),
    ("ADI", "infNFe/det/prod/DI/adi", "DI"),
    ("DETEXPORT", "infNFe/det/prod/detExport", "H"),
    ("RASTRO", "infNFe/det/prod/rastro", "H"),
    ("J", "infNFe/det/prod/veicProd", "H"),
    ("K", "infNFe/det/prod/med", "H"),
    ("L", "infNFe/det/prod/arma", "H"),
    ("L1", "infNFe/det/prod/comb", "H"),
    ("ORIGCOMB", "infNFe/det/prod/comb/origComb", "H"),
    ("M", "infNFe/det/imposto", "H"),
    ("N", "infNFe/det/imposto/ICMS", "H"),
    ("NA", "infNFe/det/imposto/ICMSUFDest", "H"),
    ("O", "infNFe/det/imposto/IPI", "H"),
    ("P", "infNFe/det/imposto/II", "H"),
    ("Q", "infNFe/det/imposto/PIS", "H"),
    ("R", "infNFe/det/imposto/PISST", "H"),
    ("S", "infNFe/det/imposto/COFINS", "H"),
    ("T", "infNFe/det/imposto/COFINSST", "H"),
    ("U", "infNFe/det/imposto/ISSQN", "H"),
    ("IS", "infNFe/det/imposto/IS", "H"),
    ("IBSCBS", "infNFe/det/imposto/IBSCBS", "H"),
    ("UA", "infNFe/det/impostoDevol", "H"),
    ("V", "infNFe/det/infAdProd", "H"),
    ("OBSITEM", "infNFe/det/obsItem", "H"),
    ("DFEREF", "infNFe/det/DFeReferenciado", "H"),
    ("W", "infNFe/total", None),
    ("X", "infNFe/transp", None),
    ("REBOQUE", "infNFe/transp/reboque", None),
    ("VOL", "infNFe/transp/vol", None),
    ("LACRE", "infNFe/transp/vol/lacres", "VOL"),
    ("Y", "infNFe/cobr", None),
    ("DUP", "infNFe/cobr/dup", None),
    ("PAG", "infNFe/pag", None),
    ("DETPAG", "infNFe/pag/detPag", None),
    ("INTERMED", "infNFe/infIntermed", None),
    ("Z", "infNFe/infAdic", None),
    ("OBSCONT", "infNFe/infAdic/obsCont", None),
    ("OBSFISCO", "infNFe/infAdic/obsFisco", None),
    ("PROCREF", "infNFe/infAdic/procRef", None),
    ("ZA", "infNFe/exporta", None),
    ("ZB", "infNFe/compra", None),
    ("CANA", "infNFe/cana", None),
    ("FORDIA", "infNFe/cana/forDia", None),
    ("DEDUC", "infNFe/cana/deduc", None),
    ("RESPTEC", "infNFe/infRespTec", None),
    ("SOLICNFF", "infNFe/infSolicNFF", None),
    ("AGRO", "infNFe/agropecuario", None),
    ("DEFENSIVO", "infNFe/agropecuario/defensivo", None),
    ("PAA", "infNFe/infPAA", None),
    ("SUPL", "infNFeSupl", None),
    ("MANAGER", None, None),  # the engine's own group: only its handle
]

# Identifiers a TXT record is also written with (the reader accepts both).
RECORD_ALIASES = {"BA19": ["B19"], "BB01": ["BB02"]}

# Records the layout names without publishing their fields, as this library reads them: UB106
# carries gTransfCred (the credit transfer of CST 800), its values in the schema's order as in
# UB112 and UB116. Added once the fields are named, so they keep the names they had without a
# record. (UB109, an older form of UB131 without competApur, which the schema now requires, is
# refused by the reader with a word about UB131.)
DECIDED_RECORDS = [
    ("UB106", 2, "infNFe/det/imposto/IBSCBS/gTransfCred/vIBS"),
    ("UB106", 3, "infNFe/det/imposto/IBSCBS/gTransfCred/vCBS"),
]

HEADER = """<?xml version="1.0" encoding="UTF-8"?>
<!-- Dataset template of the NF-e tables (layout 4.00 text positions), written by
     tools/template400/generate_template.py from {xsd} and the TXT 4.00
     layout: regenerate it, do not edit it. "caminho" is the leaf's path under NFe (of a
     group: where its fields sit), "ordem" its place in the schema, "repete" the element whose
     occurrences are a group's records, "padrao" the schema's pattern, "rec" the TXT records
     and positions that fill it.
     Each child of the root is a group (an in-memory table); its first child lists the
     fields in output order, its second child carries the master/detail link.
     The groups and fields are read by child position, so no text or comment may stand
     between the elements: line breaks are kept inside the tags. -->
<NFeDataSets
"""


class Schema:
    """The named types of the schema and the files it includes."""

    def __init__(self, folder, main):
        self.folder = folder
        self.complex = {}
        self.simple = {}
        self.elements = {}
        self.files = []
        self._load(main)

    def _load(self, name):
        if name in self.files:
            return
        self.files.append(name)
        root = ET.parse(os.path.join(self.folder, name)).getroot()
        for inc in root.findall(XS + "include"):
            self._load(inc.get("schemaLocation"))
        for node in root:
            n = node.get("name")
            if node.tag == XS + "complexType":
                self.complex[n] = node
            elif node.tag == XS + "simpleType":
                self.simple[n] = node
            elif node.tag == XS + "element":
                self.elements[n] = node


def local(name):
    return name.split(":")[-1] if name else name


def documentation(node, first=False):
    ann = node.find(XS + "annotation")
    if ann is None:
        return ""
    texts = [" ".join((d.text or "").split()) for d in ann.findall(XS + "documentation")]
    texts = [t for t in texts if t]
    return (texts[:1] if first else texts) and " ".join(texts[:1] if first else texts) or ""


def max_regex_length(pattern):
    """Longest text a pattern of the schema matches, None when unbounded."""
    pos = 0

    def alternatives():
        nonlocal pos
        best = sequence()
        while pos < len(pattern) and pattern[pos] == "|":
            pos += 1
            other = sequence()
            best = None if best is None or other is None else max(best, other)
        return best

    def sequence():
        nonlocal pos
        total = 0
        while pos < len(pattern) and pattern[pos] not in "|)":
            item = atom()
            low, high = quantifier()
            if high is None:
                if item != 0:
                    total = None
            elif total is not None and item is not None:
                total += item * high
            elif item is None:
                total = None
        return total

    def atom():
        nonlocal pos
        c = pattern[pos]
        if c == "(":
            pos += 1
            inner = alternatives()
            pos += 1  # ")"
            return inner
        if c == "[":
            pos += 1
            if pattern[pos] == "^":
                pos += 1
            first = True
            while first or pattern[pos] != "]":
                first = False
                pos += 2 if pattern[pos] == "\\" else 1
            pos += 1
            return 1
        pos += 2 if c == "\\" else 1
        return 1

    def quantifier():
        nonlocal pos
        if pos >= len(pattern):
            return 1, 1
        c = pattern[pos]
        if c == "?":
            pos += 1
            return 0, 1
        if c in "*+":
            pos += 1
            return 0, None
        if c == "{":
            end = pattern.index("}", pos)
            body = pattern[pos + 1:end]
            pos = end + 1
            if "," in body:
                low, high = body.split(",", 1)
                return int(low or 0), (int(high) if high else None)
            return int(body), int(body)
        return 1, 1

    return alternatives()


class Facets:
    def __init__(self):
        self.length = None
        self.max_length = None
        self.enum = []
        self.patterns = []  # each level's alternatives, most derived first
        self.builtin = None  # the xs: type the chain of restrictions starts from


def simple_facets(schema, node, facets):
    """Collects the facets of a simpleType node and of the types it restricts."""
    restriction = node.find(XS + "restriction")
    if restriction is None:
        return facets
    enum = [e.get("value") for e in restriction.findall(XS + "enumeration")]
    if enum and not facets.enum:
        facets.enum = enum
    pats = [p.get("value") for p in restriction.findall(XS + "pattern")]
    if pats:
        facets.patterns.append(pats)
    for tag in ("length", "maxLength"):
        f = restriction.find(XS + tag)
        if f is not None and getattr(facets, "max_length" if tag == "maxLength" else "length") is None:
            setattr(facets, "max_length" if tag == "maxLength" else "length", int(f.get("value")))
    base = local(restriction.get("base"))
    if restriction.get("base", "").startswith("xs:"):
        facets.builtin = base
    inline = restriction.find(XS + "simpleType")
    if inline is not None:
        simple_facets(schema, inline, facets)
    elif base in schema.simple:
        simple_facets(schema, schema.simple[base], facets)
    return facets


def type_facets(schema, node):
    facets = Facets()
    inline = node.find(XS + "simpleType")
    if inline is not None:
        return simple_facets(schema, inline, facets)
    t = local(node.get("type"))
    if t in schema.simple:
        return simple_facets(schema, schema.simple[t], facets)
    if (node.get("type") or "").startswith("xs:"):
        facets.builtin = t
    return facets


# Sizes of the built-in types the schema restricts without a length or a pattern.
BUILTIN_SIZES = {"gYearMonth": 7, "date": 10, "dateTime": 25, "base64Binary": 2000}


def field_size(facets):
    if facets.length is not None:
        return facets.length
    if facets.max_length is not None:
        return facets.max_length
    if facets.enum:
        return max(len(v) for v in facets.enum)
    for level in facets.patterns:
        lengths = [max_regex_length(p) for p in level]
        if all(n is not None for n in lengths):
            return max(lengths)
    return BUILTIN_SIZES.get(facets.builtin, 0)


class Leaf:
    def __init__(self, path, tag, attribute, node, facets, repeats):
        doc = documentation(node)
        self.caption = documentation(node, first=True)
        self.path = path  # under TNFe, elements joined by "/", attributes as "@name"
        self.tag = tag
        self.attribute = attribute
        self.doc = doc
        self.facets = facets
        self.repeats = repeats  # paths of the repeatable elements above and at the leaf
        self.recs = []
        self.name = None


def walk(schema, out):
    """The leaves of TNFe in document order."""

    def particles(node, path, repeats):
        for child in node:
            if child.tag in (XS + "sequence", XS + "choice", XS + "all"):
                particles(child, path, repeats)
            elif child.tag == XS + "element":
                element(child, path, repeats)
            elif child.tag == XS + "attribute":
                attribute(child, path, repeats)
            elif child.tag in (XS + "simpleContent", XS + "complexContent"):
                raise SystemExit("unsupported content model under " + path)

    def attribute(node, path, repeats):
        name = node.get("name")
        out.append(Leaf(path + "/@" + name, name, True, node, type_facets(schema, node),
                        repeats))

    def element(node, path, repeats):
        if node.get("ref"):
            return  # ds:Signature: the signer writes it
        name = node.get("name")
        here = path + "/" + name if path else name
        if node.get("maxOccurs", "1") != "1":
            repeats = repeats + [here]
        complex_node = node.find(XS + "complexType")
        if complex_node is None and local(node.get("type")) in schema.complex:
            complex_node = schema.complex[local(node.get("type"))]
        if complex_node is None:
            out.append(Leaf(here, name, False, node, type_facets(schema, node), repeats))
            return
        if complex_node.find(XS + "simpleContent") is not None:
            ext = complex_node.find(XS + "simpleContent")[0]
            facets = Facets()
            base = local(ext.get("base"))
            if ext.get("base", "").startswith("xs:"):
                facets.builtin = base
            if base in schema.simple:
                simple_facets(schema, schema.simple[base], facets)
            out.append(Leaf(here, name, False, node, facets, repeats))
            for a in ext.findall(XS + "attribute"):
                attribute(a, here, repeats)
            return
        particles(complex_node, here, repeats)

    particles(schema.complex["TNFe"], "", [])


def read_txt(path):
    """(record, position, path under TNFe) of every TXT field that fills an element."""
    rows = []
    record = None
    head = re.compile(r"^### (\S+) ")
    row = re.compile(r"^\| (\d+) \| ([^|]+) \| ([^|]+) \|$")
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            m = head.match(line)
            if m:
                record = m.group(1)
                continue
            m = row.match(line)
            if not m or record in (None, "NOTAFISCAL"):
                continue
            target = m.group(3).strip()
            if target.startswith("—"):
                continue  # the position fills no element
            if target.startswith("(NFe) "):
                target = target[len("(NFe) "):]
            else:
                target = "infNFe/" + target
            target = target.replace("infNFe/@", "infNFe/@")
            rows.append((record, int(m.group(1)), target, m.group(2).strip()))
    return rows


def group_of(leaf):
    best = None
    for name, prefix, master in GROUPS:
        if prefix is None:
            continue
        if prefix.endswith("/@"):
            hit = leaf.path.startswith(prefix) and "/" not in leaf.path[len(prefix):]
        else:
            hit = leaf.path == prefix or leaf.path.startswith(prefix + "/")
        if hit and (best is None or len(prefix) > len(best[1])):
            best = (name, prefix, master)
    if best is None:
        raise SystemExit("no group holds " + leaf.path)
    return best


# Leaves whose documentation is not a description (a change note): (hint, label).
OVERRIDES = {
    "infNFe/@Id": ("\"NFe\" seguido da chave de acesso de 44 posições; calculado ao gerar a nota",
                   "Identificador da NF-e"),
}


def labels_of(template):
    """(group, tag) -> label of a template written before, where all its fields agree."""
    found = {}
    if not template:
        return {}
    for group in ET.parse(template).getroot():
        for field in group[0]:
            name, display = field.get("nome", ""), field.get("display")
            if display and name != "handle" and not name.startswith("handle"):
                found.setdefault((group.tag, name.split("_")[0]), set()).add(display)
    return {k: v.pop() for k, v in found.items() if len(v) == 1}


def label(doc, tag):
    """The first clause of the element's first documentation, at most 60 characters."""
    if not doc.strip():
        return tag
    text = doc.strip()
    text = re.sub(r"^Informar (?:o |a |os |as )?", "", text)
    text = re.split(r"(?<=[A-Za-zÀ-ú0-9)])[.;:](?:\s|$)|\s[-–]\s|\s\(", text)[0].strip().rstrip(".")
    if len(text) > 60:
        cut = text[:60]
        text = cut[: cut.rfind(" ")] if " " in cut else cut
    text = text or tag
    return text[0].upper() + text[1:]


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def build(xsd_dir, txt_path, out_path, labels_from=None):
    known = labels_of(labels_from)
    schema = Schema(xsd_dir, "leiauteNFe_v4.00.xsd")
    leaves = []
    walk(schema, leaves)
    # A choice may hold the same element twice (imposto's IPI with ICMS or with ISSQN): one
    # field serves both.
    seen = set()
    leaves = [l for l in leaves if not (l.path in seen or seen.add(l.path))]
    by_path = {l.path: l for l in leaves}

    problems = []
    for record, position, target, txtname in read_txt(txt_path):
        leaf = by_path.get(target)
        if leaf is None:
            problems.append("TXT %s=%d (%s) names %s, which the schema lacks" % (record, position, txtname, target))
            continue
        for r in [record] + RECORD_ALIASES.get(record, []):
            key = "%s=%d" % (r, position)
            if key not in leaf.recs:
                leaf.recs.append(key)
        if not hasattr(leaf, "txtname"):
            leaf.txtname = txtname

    groups = {name: [] for name, _, _ in GROUPS}
    for leaf in leaves:
        name, prefix, _ = group_of(leaf)
        # The innermost repeatable element above a leaf must open its group (or be the leaf,
        # alone in the group of its parent), or its occurrences would share one record.
        if leaf.repeats:
            r = leaf.repeats[-1]
            parent = leaf.path.rsplit("/", 1)[0]
            if not (prefix == r or prefix.startswith(r + "/") or (r == leaf.path and prefix == parent)):
                problems.append("%s repeats inside group %s: it needs a group of its own" % (r, name))
        groups[name].append(leaf)
    if problems:
        raise SystemExit("\n".join(sorted(set(problems))))

    # The suffix is the TXT record that carries the leaf, else its parent element; leaves that
    # share tag and suffix (the same record filling pDif of gIBSUF, gIBSMun and gCBS) add the
    # first ancestor where their paths part.
    def ancestors(leaf):
        parts = [p for p in leaf.path.split("/") if p and not p.startswith("@")]
        return parts if leaf.attribute else parts[:-1]

    clash = {}
    for leaf in leaves:
        base = leaf.recs[0].split("=")[0] if leaf.recs else (ancestors(leaf) or ["infNFe"])[-1]
        leaf.name = leaf.tag + "_" + base
        clash.setdefault(leaf.name, []).append(leaf)
    for name, same in clash.items():
        if len(same) == 1:
            continue
        paths = [ancestors(l) for l in same]

        def parting(a, b):
            depth = 0
            while depth < len(a) and depth < len(b) and a[depth] == b[depth]:
                depth += 1
            return depth

        for i, leaf in enumerate(same):
            depth = max(parting(paths[i], p) for j, p in enumerate(paths) if j != i)
            if depth >= len(paths[i]):
                raise SystemExit("no unique name for " + leaf.path)
            leaf.name = name + "_" + paths[i][depth]
    names = [l.name for l in leaves]
    if len(set(names)) != len(names) or "handle" in names:
        raise SystemExit("field names repeat: " + ", ".join(sorted({n for n in names if names.count(n) > 1})))

    for record, position, target in DECIDED_RECORDS:
        by_path[target].recs.append("%s=%d" % (record, position))

    for order, leaf in enumerate(leaves, 1):
        leaf.order = order

    out = [HEADER.format(xsd="leiauteNFe_v4.00.xsd")]
    for name, prefix, master in GROUPS:
        # The element whose occurrences are the group's records, when it repeats.
        repeated = sorted({l.repeats[-1] for l in groups[name]
                           if l.repeats and (l.repeats[-1] == prefix or l.repeats[-1].startswith(prefix + "/"))})
        if len(repeated) > 1:
            raise SystemExit("group %s repeats with %s" % (name, ", ".join(repeated)))
        head = name
        if prefix and not prefix.endswith("/@"):
            head += ' caminho="%s"' % prefix
        if repeated:
            head += ' repete="%s"' % repeated[0]
        out.append("><%s\n\t><campos\n" % head)
        fields = ['\t\t><campo nome="handle" tamanho="10" requerido="n" tagvazia="n" visible="n" '
                  'dica="Número do registro no grupo" display="Registro"\n']
        key = None
        if master:
            key = "handle%s_%s" % (master, name)
            fields.append('\t\t/><campo nome="%s" tamanho="10" requerido="n" tagvazia="n" visible="n" '
                          'dica="Registro do grupo %s a que este registro pertence" display="Registro de %s"\n'
                          % (key, master, master))
        for leaf in groups[name]:
            f = leaf.facets
            if field_size(f) < 1:
                raise SystemExit("no size for " + leaf.path)
            attrs = ['nome="%s"' % leaf.name, 'tamanho="%d"' % field_size(f), 'requerido="n"',
                     'tagvazia="n"', 'visible="s"']
            if not leaf.attribute:
                attrs.append('tpnode="elemento"')
            if f.enum:
                attrs.append('enum="%s"' % escape(",".join(f.enum)))
            if f.patterns:
                attrs.append('padrao="%s"' % escape("|".join(f.patterns[0])))
            hint, caption = OVERRIDES.get(leaf.path, (leaf.doc or leaf.tag, None))
            caption = caption or known.get((name, leaf.tag)) or label(leaf.caption, leaf.tag)
            attrs.append('dica="%s"' % escape(hint))
            attrs.append('display="%s"' % escape(caption))
            attrs.append('caminho="%s"' % escape(leaf.path))
            attrs.append('ordem="%d"' % leaf.order)
            if leaf.recs:
                attrs.append('rec="%s"' % ",".join(leaf.recs))
            fields.append("\t\t/><campo " + " ".join(attrs) + "\n")
        out.extend(fields)
        out.append("\t/></campos\n")
        if master:
            out.append('\t><link mastersource="%s" masterfield="handle" keyfield="%s"\n' % (master, key))
        else:
            out.append("\t><link\n")
        out.append("/></%s\n" % name)
    out.append("></NFeDataSets>\n")
    text = "".join(out)
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return len(leaves)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--xsd-dir", required=True, help="folder of leiauteNFe_v4.00.xsd")
    parser.add_argument("--txt", required=True, help="the TXT 4.00 layout (txt-layout-4.00.md)")
    parser.add_argument("--out", required=True, help="the template to write")
    parser.add_argument("--labels-from", help="a template of the layout before, whose labels of a "
                        "group's element carry over")
    args = parser.parse_args()
    count = build(args.xsd_dir, args.txt, args.out, args.labels_from)
    print("%s: %d fields" % (args.out, count))


if __name__ == "__main__":
    sys.exit(main())
