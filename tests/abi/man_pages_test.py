#!/usr/bin/python3
"""man_pages_test.py MAN_DIR HEADERS_DIR LIBRARY: the manual pages of
section 3 against the interface. Every function LIBRARY exports is named on
exactly one page's NAME line (the install links the other names to it);
a page names nothing else; each named function's prototype in SYNOPSIS is
the header's, under an #include of the header that declares it; groff
formats every page without a warning."""
import glob
import os
import re
import shlex
import subprocess
import sys


def normalize(text):
    """One spelling of a declaration: single blanks, none around
    punctuation, no trailing semicolon."""
    text = re.sub(r"\s+", " ", text).strip().rstrip(";").strip()
    return re.sub(r" ?([*(),\[\]]) ?", r"\1", text)


def header_prototypes(headers_dir):
    """name -> (normalized prototype, header file name) of every exported
    function the public headers declare."""
    found = {}
    for path in sorted(glob.glob(os.path.join(headers_dir, "*.h"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        text = re.sub(r"^\s*#[^\n]*(\\\n[^\n]*)*", " ", text, flags=re.M)
        for statement in text.split(";"):
            if "QUORLAN_API" not in statement or "(" not in statement:
                continue
            statement = statement[statement.index("QUORLAN_API") + len("QUORLAN_API"):]
            statement = statement.replace("QUORLAN_NOEXCEPT", "")
            if re.match(r"\s*extern\b", statement):
                continue
            match = re.search(r"([A-Za-z_]\w*)\s*\(", statement)
            # The declaration ends with its parameter list: attributes
            # after it (printf format checks) are not part of the page.
            depth, end = 0, match.end() - 1
            for end in range(match.end() - 1, len(statement)):
                depth += {"(": 1, ")": -1}.get(statement[end], 0)
                if depth == 0:
                    break
            found[match.group(1)] = (normalize(statement[:end + 1]), os.path.basename(path))
    return found


def exported_functions(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[2].split("@")[0] for line in out.splitlines()
            if len(line.split()) == 3 and line.split()[1] in "TWi"}


def roff_text(line):
    """The text a .B/.BI/.BR line shows, without its fonts."""
    request, _, rest = line.partition(" ")
    words = shlex.split(rest, posix=True) if rest else []
    text = ("" if request in (".BI", ".IB", ".BR", ".RB", ".IR", ".RI") else " ").join(words)
    return re.sub(r"\\f[BIRP]|\\&", "", text).replace("\\-", "-").replace("\\e", "\\")


def read_page(path):
    """(names of the NAME line, [(header, prototype)] of SYNOPSIS)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    section = None
    names, synopsis, include, pending = [], [], None, ""
    for line in lines:
        if line.startswith(".SH "):
            section = line[4:].strip().strip('"')
            continue
        if section == "NAME" and not names and not line.startswith("."):
            names = [n for n in re.split(r"[ ,]+", line.split("\\-")[0]) if n]
        elif section == "SYNOPSIS" and re.match(r"\.(B|BI|IB|BR|RB|IR|RI) ", line):
            text = roff_text(line)
            header = re.match(r"#include <quorlan/([\w.]+)>", text)
            if header:
                include = header.group(1)
                continue
            pending += " " + text
            if text.rstrip().endswith(";"):
                synopsis.append((include, normalize(pending)))
                pending = ""
    return names, synopsis


def main():
    man_dir, headers_dir, library = sys.argv[1:4]
    prototypes = header_prototypes(headers_dir)
    functions = exported_functions(library)
    errors = []
    # NAME_time64 is NAME for 32-bit callers built with 64-bit time: the
    # header reaches it under NAME's declaration, and NAME's page says so.
    variants = {n for n in functions if n.endswith("_time64") and n[:-len("_time64")] in prototypes}
    functions -= variants
    for name in sorted(functions - prototypes.keys()):
        errors.append(f"{name}: exported, but no public header declares it")

    pages = sorted(glob.glob(os.path.join(man_dir, "*.3")))
    page_names = {os.path.basename(p)[:-2] for p in pages}
    documented = {}
    for page in pages:
        base = os.path.basename(page)
        names, synopsis = read_page(page)
        if not names:
            errors.append(f"{base}: no NAME line")
        shown = {}
        for header, prototype in synopsis:
            name = re.search(r"([A-Za-z_]\w*)\(", prototype).group(1)
            shown[name] = (header, prototype)
        for name in names:
            if name not in functions:
                errors.append(f"{base}: names {name}, which the library does not export")
                continue
            if name in documented:
                errors.append(f"{base}: names {name}, which {documented[name]} names too")
            documented[name] = base
            if name != base[:-2] and name in page_names:
                errors.append(f"{base}: names {name}, which has a page of its own")
            want, header = prototypes.get(name, (None, None))
            if name not in shown:
                errors.append(f"{base}: no prototype of {name} in SYNOPSIS; the header's:\n"
                              f"    {want};")
            elif shown[name][1] != want:
                errors.append(f"{base}: {name} differs from {header}:\n"
                              f"    page:   {shown[name][1]};\n    header: {want};")
            elif shown[name][0] != header:
                errors.append(f"{base}: {name} is declared in <quorlan/{header}>, "
                              f"the page includes <quorlan/{shown[name][0]}>")
        for name in sorted(shown.keys() - set(names)):
            errors.append(f"{base}: SYNOPSIS shows {name}, which NAME does not list")
        run = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", page],
                             capture_output=True, text=True)
        if run.returncode or run.stderr:
            errors.append(f"{base}: groff: {run.stderr.strip()}")

    for variant in sorted(variants):
        page = documented.get(variant[:-len("_time64")])
        if page is None:
            continue
        with open(os.path.join(man_dir, page), encoding="utf-8") as f:
            text = f.read().replace("\\_", "_")
        if variant not in text:
            errors.append(f"{page}: does not mention {variant}, the 64-bit-time variant")
    for name in sorted(functions - documented.keys()):
        if name in prototypes:
            errors.append(f"{name}: exported, but no page names it; the header's prototype"
                          f" ({prototypes[name][1]}):\n    {prototypes[name][0]};")
    for error in errors:
        print(error)
    if errors:
        return 1
    print(f"manual pages: every exported function on one page, as its header declares it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
