#!/usr/bin/env python3
"""Writes the man(3) pages of the library from the comments of include/vesk.h.

The header is the one source: every exported declaration (VESK_API ...) with
a comment right above it gets a page named after it; declarations that
follow one comment without a blank line share it (and their pages list them
all). What goes where:

  NAME         the names, and the comment's first sentence
  SYNOPSIS     #include <vesk.h>, the records the declarations take, the
               declarations
  DESCRIPTION  the sentences of the comment not placed below, and the note of
               the section ("The functions below ...") for the functions that
               talk to the service it names
  RETURN VALUE the sentences that start with "Returns"/"Return"/"True"/
               "Never null"; "None." for a function returning void
  ERRORS       every VESK_ERR_* code the comment (or the section's note)
               names, with its number and text
  THREADS      the sentences about threads, and the header's rule
  BLOCKING     the sentences about blocking and waiting
  EXAMPLE      an "Example:" block at the end of the comment (indented code);
               without one, a call written from the declaration
  SEE ALSO     the exports the comment names, the section's other exports,
               vesk(3)

It also writes vesk.3, the overview: the header's conventions block and every
export by section. A declaration without a comment gets no page and is named
on standard error, so the pages test (which holds the pages to the symbol
list) fails naming it.

With EXAMPLES_C it also writes every page's example into one C file, each
in a function of its own (a "static" definition at the top of an example
stays at file level), which the build compiles, so an example that does not
compile fails the build.

usage: man_pages.py HEADER ERROR_TEXTS VERSION OUTDIR [EXAMPLES_C]
"""
import os
import re
import sys

SECTION_RULE = re.compile(r"^/\* =+ \*/$")
DECL_START = re.compile(r"^VESK_API\b")


def fail(message):
    sys.stderr.write("man_pages.py: " + message + "\n")
    sys.exit(1)


def comment_text(lines):
    """The text of a /* ... */ comment given as its lines, with the leading
    ' * ' removed; blank lines kept as ''."""
    out = []
    for i, line in enumerate(lines):
        s = line.rstrip()
        if i == 0:
            s = s[s.index("/*") + 2:]
        if s.endswith("*/"):
            s = s[:-2]
        s = re.sub(r"^\s*\* ?", "", s) if i > 0 else s.lstrip()
        out.append(s.rstrip())
    while out and out[0] == "":
        out.pop(0)
    while out and out[-1] == "":
        out.pop()
    return out


class Block:
    def __init__(self, comment, section):
        self.comment = comment  # list of lines
        self.section = section
        self.decls = []  # (name, text)


def parse_header(path):
    text = open(path, encoding="utf-8").read()
    lines = text.split("\n")
    conventions = []
    blocks = []
    types = {}  # type name -> its definition text
    section = ""
    section_notes = {}  # section -> note paragraph lines
    undocumented = []
    i = 0
    pending = None  # (comment lines) waiting for what follows
    current = None  # Block collecting declarations
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if SECTION_RULE.match(stripped) and i + 2 < len(lines) and SECTION_RULE.match(
                lines[i + 2].strip()):
            section = lines[i + 1].strip()[2:-2].strip()
            i += 3
            pending = current = None
            continue
        if stripped.startswith("/*"):
            start = i
            while "*/" not in lines[i]:
                i += 1
            raw = lines[start:i + 1]
            if not conventions and start < 5:
                conventions = comment_text(raw)
            else:
                pending = comment_text(raw)
            current = None
            i += 1
            continue
        if stripped == "":
            pending = None
            current = None
            i += 1
            continue
        if stripped.startswith("typedef"):
            start = i
            if stripped.endswith(";"):
                name = re.search(r"(\w+);$", stripped).group(1)
            else:
                depth = 0
                while True:
                    depth += lines[i].count("{") - lines[i].count("}")
                    if depth == 0 and "}" in lines[i]:
                        break
                    i += 1
                name = re.search(r"}\s*(\w+)\s*;", lines[i]).group(1)
            types[name] = "\n".join(l.rstrip() for l in lines[start:i + 1])
            if pending:
                # A note after a blank comment line about "the functions
                # below" belongs to the section, not to the type.
                paragraphs = "\n".join(pending).split("\n\n")
                for p in paragraphs:
                    if p.startswith("The functions below"):
                        section_notes[section] = p.split("\n")
            pending = None
            i += 1
            continue
        if DECL_START.match(stripped):
            start = i
            while not lines[i].rstrip().endswith(";"):
                i += 1
            decl_lines = [l for l in lines[start:i + 1] if not l.strip().startswith("#")]
            decl_lines = [l for l in decl_lines if "__attribute__" not in l]
            decl = " ".join(l.strip() for l in decl_lines)
            decl = re.sub(r"\s+;", ";", decl)
            decl = re.sub(r"^VESK_API\s+", "", decl)
            decl = re.sub(r"\(\s+", "(", decl)
            name = re.search(r"(\w+)\s*\(", decl).group(1)
            if current is None and pending is not None:
                current = Block(pending, section)
                blocks.append(current)
                pending = None
            if current is None:
                undocumented.append(name)
            else:
                current.decls.append((name, decl))
            i += 1
            continue
        pending = None
        i += 1
    return conventions, blocks, types, section_notes, undocumented


def read_error_codes(header_path, texts_path):
    codes = {}
    for m in re.finditer(r"^\s*(VESK_(?:OK|ERR_\w+)) = (\d+),", open(header_path).read(), re.M):
        codes[m.group(1)] = [int(m.group(2)), ""]
    for m in re.finditer(r'VESK_ERROR_ROW\((\w+),\s*"([^"]*)"\)', open(texts_path).read()):
        if m.group(1) in codes:
            codes[m.group(1)][1] = m.group(2)
    return codes


def sentences(paragraph):
    """Splits prose into sentences at '. ' (not inside parentheses or quotes,
    and not after 'e.g' or a number)."""
    out, cur, depth, quote = [], "", 0, False
    i = 0
    while i < len(paragraph):
        c = paragraph[i]
        cur += c
        if c == "(":
            depth += 1
        elif c == ")":
            depth = max(0, depth - 1)
        elif c == '"':
            quote = not quote
        elif c == "." and depth == 0 and not quote and (i + 1 == len(paragraph) or
                                                        paragraph[i + 1] == " "):
            if not re.search(r"(e\.g|i\.e|\d)\.$", cur):
                out.append(cur.strip())
                cur = ""
        i += 1
    if cur.strip():
        out.append(cur.strip())
    return out


def split_comment(comment):
    """Prose paragraphs, verbatim blocks (indented lines) and the example."""
    example = []
    body = list(comment)
    for k, line in enumerate(body):
        if line.strip() == "Example:":
            example = [l[2:] if l.startswith("  ") else l for l in body[k + 1:]]
            body = body[:k]
            break
    parts = []  # ("prose", text) or ("verbatim", [lines])
    prose = []
    verbatim = []
    for line in body + [""]:
        if line.startswith("  ") and prose == [] and verbatim is not None and line.strip():
            verbatim.append(line.strip())
            continue
        if line.startswith("  ") and line.strip() and prose:
            # A quoted line inside a paragraph ("for example" lines).
            parts.append(("prose", " ".join(prose)))
            prose = []
            verbatim = [line.strip()]
            continue
        if verbatim:
            parts.append(("verbatim", verbatim))
            verbatim = []
        if line.strip() == "":
            if prose:
                parts.append(("prose", " ".join(prose)))
            prose = []
        else:
            prose.append(line.strip())
    return parts, example


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    text = re.sub(r"\b(\w+)\(\)", r"\\fB\1\\fR()", text)
    if text.startswith(".") or text.startswith("'"):
        text = "\\&" + text
    return text


def roff_code(lines):
    out = [".PP", ".nf", ".RS 4"]
    for l in lines:
        l = l.replace("\\", "\\e").replace("-", "\\-")
        if l.startswith(".") or l.startswith("'"):
            l = "\\&" + l
        out.append(l)
    out += [".RE", ".fi"]
    return out


def return_type(decl, name):
    return decl[:decl.index(name)].strip()


def params(decl):
    inner = decl[decl.index("(") + 1:decl.rindex(")")]
    if inner.strip() in ("void", ""):
        return []
    # Split at commas outside parentheses (a function pointer parameter).
    out, depth, cur = [], 0, ""
    for c in inner:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += c
    out.append(cur.strip())
    return out


def example_from_decl(name, decl, types, exports):
    """A call written from the declaration, for comments without Example:."""
    setup, args = [], []
    for p in params(decl):
        if p == "...":
            continue
        if "(*" in p:
            args.append("NULL")
            continue
        m = re.match(r"(const\s+)?(\w+)\s*(\*?)\s*(\w+)$", p)
        if not m:
            args.append("0")
            continue
        const, base, ptr, pname = m.groups()
        if base == "char" and ptr and const:
            args.append('"%s"' % pname.replace("_", "-"))
        elif base == "char" and ptr:
            setup.append("char %s[257] = {0};" % pname)
            args.append(pname)
        elif ptr:
            setup.append("%s %s%s;" % (base, pname, " = {0}" if base in types else " = 0"))
            args.append("&" + pname)
        elif base == "unsigned":
            args.append("sizeof url - 1" if "url" in decl else "0")
        else:
            args.append("0")
    call = "%s(%s)" % (name, ", ".join(args))
    rtype = return_type(decl, name)
    lines = list(setup)
    if rtype == "int":
        lines.append("int rc = %s;" % call)
        lines.append("if (rc != VESK_OK)")
        lines.append('  fprintf(stderr, "%s\\n", vesk_get_last_error_detail());')
    elif "char" in rtype:
        lines.append('printf("%%s\\n", %s);' % call)
    elif rtype == "bool":
        lines.append("if (%s)" % call)
        lines.append('  puts("yes");')
    else:
        lines.append("%s;" % call)
    # A filled record goes back through its free function.
    for p in params(decl):
        m = re.match(r"(\w+)\s*\*\s*(\w+)$", p)
        if m and m.group(1) in types:
            free = {"VeskGroupList": "vesk_free_group_list", "VeskUserList": "vesk_free_user_list",
                    "VeskCommonHeaderInfo": "VeskFreeCommonHeaderInfo",
                    "VeskTxSettingInfo": "vesk_free_tx_setting_info_result"}.get(m.group(1))
            if free and free != name and free in exports:
                lines.append("%s(&%s);" % (free, m.group(2)))
    return lines


def example_function(name, example):
    """The example as C: leading static definitions at file level, the rest
    in a function named after the page."""
    top, body, depth, k = [], [], 0, 0
    while k < len(example) and example[k].startswith("static ") and example[k].endswith("{"):
        while True:
            top.append(example[k])
            depth += example[k].count("{") - example[k].count("}")
            k += 1
            if depth == 0:
                break
    body = example[k:]
    return (top + ["static int example_%s(void) {" % name] + ["  " + l for l in body] +
            ["  return 0;", "}", "int (*const use_%s)(void) = example_%s;" % (name, name), ""])


def main():
    if len(sys.argv) not in (5, 6):
        fail("usage: man_pages.py HEADER ERROR_TEXTS VERSION OUTDIR [EXAMPLES_C]")
    header, texts, version, outdir = sys.argv[1:5]
    examples_c = sys.argv[5] if len(sys.argv) == 6 else None
    compiled = ["/* Written by man_pages.py from the examples of the man(3) pages. */",
                "#include <stdio.h>", "#include <stdlib.h>", "#include <string.h>",
                "#include <vesk.h>", ""]
    conventions, blocks, types, section_notes, undocumented = parse_header(header)
    codes = read_error_codes(header, texts)
    os.makedirs(outdir, exist_ok=True)
    # Pages of exports that are gone must not stay behind.
    for old in os.listdir(outdir):
        if old.endswith(".3"):
            os.remove(os.path.join(outdir, old))
    exports = [n for b in blocks for n, _ in b.decls]
    by_section = {}
    for b in blocks:
        by_section.setdefault(b.section, []).extend(n for n, _ in b.decls)

    written = []
    for b in blocks:
        names = [n for n, _ in b.decls]
        parts, example = split_comment(b.comment)
        prose = [s for kind, t in parts if kind == "prose" for s in sentences(t)]
        note = section_notes.get(b.section)
        talks_to_service = any("biometric service" in s for s in prose)
        if note and talks_to_service:
            note_sentences = sentences(" ".join(note).replace("The functions below", "The functions"))
        else:
            note_sentences = []
        rtypes = {return_type(d, n) for n, d in b.decls}
        returns, blocking, threads, desc = [], [], [], []
        for s in prose + note_sentences:
            if re.match(r"(Returns?|They return|True |Always |Never null|VESK_OK[;,.])", s):
                returns.append(s)
            elif (re.match(r"(Blocks?|Never blocks?|Waits?|Returns within)\b", s) or
                  re.search(r"\b(blocks?|waits?) (for|on|only|until|at most)\b", s)):
                blocking.append(s)
            elif re.search(r"\bthreads?\b(?! ids?\b)", s):
                threads.append(s)
            else:
                desc.append(s)
        if rtypes != {"void"} and not returns and prose:
            returns.append(prose[0])
        if rtypes == {"void"}:
            returns = ["None."] + returns
        first = prose[0] if prose else names[0]
        summary = re.sub(r"\s*\([^)]*\)", "", re.split(r"; |: ", first)[0]).rstrip(".")
        if len(summary) > 70 and summary.find(", ", 20) > 0:
            summary = summary[:summary.find(", ", 20)]
        if len(summary) > 1 and not summary[1].isupper():
            summary = summary[0].lower() + summary[1:]
        named_codes = []
        for t in [" ".join(b.comment)] + ([" ".join(note)] if note_sentences else []):
            for c in re.findall(r"\bVESK_ERR_\w+\b", t):
                if c in codes and c not in named_codes:
                    named_codes.append(c)
        see = []
        comment_all = " ".join(b.comment) + " " + " ".join(note_sentences)
        for other in exports:
            if other not in names and re.search(r"\b%s\b" % re.escape(other), comment_all):
                see.append(other)
        for other in by_section.get(b.section, []):
            if other not in names and other not in see:
                see.append(other)
        records = [t for t in types if any(re.search(r"\b%s\b" % t, d) for _, d in b.decls)]
        if not example:
            example = example_from_decl(names[0], b.decls[0][1], types, exports)

        compiled += example_function(names[0], example)
        page = []
        # Titled as spelt: vesk_log and VESK_LOG are two functions.
        page.append('.TH %s 3 "" "vesk %s" "vesk Library Functions"' % (names[0], version))
        page.append(".nh")
        page.append(".ad l")
        page.append(".SH NAME")
        page.append(roff(", ".join(names)) + " \\- " + roff(summary))
        page.append(".SH SYNOPSIS")
        page.append(".nf")
        page.append(".B #include <vesk.h>")
        page.append(".PP")
        for t in records:
            for l in types[t].split("\n"):
                page.append(roff(l) if l.strip() else ".PP")
            page.append(".PP")
        for _, d in b.decls:
            page.append(".BI \"%s\"" % roff(d).replace('"', '\\(dq'))
        page.append(".fi")
        page.append(".SH DESCRIPTION")
        if not desc:
            desc = prose[:1]
        page.append(roff(" ".join(desc)))
        for kind, t in parts:
            if kind == "verbatim":
                page += roff_code(t)
        page.append(".SH RETURN VALUE")
        page.append(roff(" ".join(returns)))
        page.append(".SH ERRORS")
        if named_codes:
            for c in named_codes:
                page.append(".TP")
                page.append(".BR %s \" (%d)\"" % (roff(c), codes[c][0]))
                page.append(roff(codes[c][1]) + ".")
        elif "int" in rtypes:
            page.append("The codes are those of the error family; "
                        "\\fBvesk_get_last_error_detail\\fR() says why.")
        else:
            page.append("None: the function reports no code.")
        page.append(".SH THREADS")
        page.append(roff(" ".join(threads + ["May be called from any thread at any time; "
                                              "vesk_init() and vesk_release() are serialised "
                                              "against each other (see vesk(3))."])))
        page.append(".SH BLOCKING")
        page.append(roff(" ".join(blocking) if blocking else "Never blocks."))
        page.append(".SH EXAMPLE")
        page += roff_code(example)
        page.append(".SH SEE ALSO")
        page.append(",\n".join(".BR %s (3)" % roff(s) for s in see + ["vesk"]))
        text = "\n".join(page) + "\n"
        for n in names:
            with open(os.path.join(outdir, n + ".3"), "w", encoding="utf-8") as f:
                f.write(text)
            written.append(n)

    # The overview.
    page = ['.TH VESK 3 "" "vesk %s" "vesk Library Functions"' % version, ".nh", ".ad l",
            ".SH NAME",
            "vesk \\- the shared system library of the cloud capability libraries",
            ".SH SYNOPSIS", ".nf", ".B #include <vesk.h>", ".PP",
            ".B cc app.c $(pkg\\-config \\-\\-cflags \\-\\-libs vesk)", ".fi",
            ".SH DESCRIPTION",
            "An application calls \\fBvesk_init\\fR(3) with its configuration and "
            "\\fBvesk_release\\fR(3) at the end; the capability libraries of the family call the "
            "other functions on every request. Each function has its own page.",
            ".SH CONVENTIONS"]
    items = []
    for line in conventions:
        t = line.strip()
        if t.startswith("- "):
            items.append(t[2:])
        elif items and t:
            items[-1] += " " + t
    for item in items:
        page += [".IP \\(bu 2", roff(item)]
    page.append(".SH FUNCTIONS")
    for section, names in by_section.items():
        page.append(".SS " + roff(section))
        page.append(",\n".join(".BR %s (3)" % roff(n) for n in names))
    page += [".SH FILES", ".TP", ".I include/vesk.h", "The header these pages come from.",
             ".TP", ".I share/doc/vesk/docs/", "The reference pages by topic (configuration, "
             "log, errors, files, usage data, lifecycle).",
             ".SH SEE ALSO", ".BR veskctl (1),", ".BR vesk\\-cloud (1)"]
    with open(os.path.join(outdir, "vesk.3"), "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")

    if examples_c:
        with open(examples_c, "w", encoding="utf-8") as f:
            f.write("\n".join(compiled) + "\n")
    for n in undocumented:
        sys.stderr.write("man_pages.py: %s has no comment in %s: no page\n" % (n, header))


if __name__ == "__main__":
    main()
