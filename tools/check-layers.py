#!/usr/bin/env python3
"""Keeps the build's layers.

Every folder of the program is one CMake target, and every file includes its
headers from the one shared root ("protocol/Url.h"), so the compiler alone
would let any file reach any header. This check makes the link lines the
rule instead:

- a file that includes "FOLDER/X.h" of another folder belongs to a target
  that links FOLDER's library itself, not through another library's PUBLIC
  link; the same for the Qt modules, QtKeychain and Asio it includes;
- the link is PUBLIC when a header of the folder includes it, else PRIVATE
  (a program links everything PRIVATE), and nothing is linked that no file
  includes;
- a Qt-free target (common, protocol, player, wol, settings, resume, channels, the
  sample server) includes no Qt header, no uic form and no QtKeychain, and links
  nothing that is or reaches Qt;
- the diagram of the libraries in docs/architecture.md draws these link
  lines as they are.

The link lines come from CMake itself: the check configures the source tree
into a scratch folder with `cmake --graphviz`, which writes the graph of
targets with each link's visibility, after every variable, condition and
find_package has been resolved, rather than reading the CMakeLists.txt files
as text; the scratch configure's compile_commands.json says which target
compiles which file.

  tools/check-layers.py                  check; exit status 1 on a violation
  tools/check-layers.py --diagram        print the diagram's mermaid block
  tools/check-layers.py --diagram --write   put it into docs/architecture.md
  tools/check-layers.py --self-test      plant violations, show each is caught
"""

import argparse
import copy
import difflib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

# The layers, top to bottom: folder, target, the diagram's node, Qt-free.
LAYERS = [
    ("app", "tavelin_app", "app", False),
    ("widgets", "tavelin_widgets", "widgets", False),
    ("workers", "tavelin_workers", "workers", False),
    ("rows", "tavelin_rows", "rows", False),
    ("watch", "tavelin_watch", "watch", False),
    ("find", "tavelin_find", "find", False),
    ("support", "tavelin_support", "support", False),
    ("settings", "tavelin_settings", "settings", True),
    ("resume", "tavelin_resume", "resume", True),
    ("channels", "tavelin_channels", "channels", True),
    ("wol", "tavelin_wol", "wol", True),
    ("player", "tavelin_player", "player", True),
    ("protocol", "tavelin_protocol", "protocol", True),
    ("common", "tavelin_common", "common", True),
    ("sample-server", "tavelin-sample-server", "server", True),
]
# Folders with a CMakeLists.txt that are no layer: they may use every layer.
NOT_LAYERS = {"tests", "bench", "fuzz"}
DOC = "docs/architecture.md"
# A form (.ui) is a header too: uic makes ui_NAME.h of it, which includes
# QtWidgets and the headers of the form's own widgets.
SOURCE_EXTENSIONS = (".h", ".hpp", ".hh", ".ipp", ".cpp", ".cc", ".cxx", ".c", ".ui")
HEADER_EXTENSIONS = (".h", ".hpp", ".hh", ".ipp", ".ui")
KEYCHAIN = "Qt6Keychain::Qt6Keychain"
ASIO = "asio"
# What a direct link to a target outside the layers is called in the diagram.
EXTERNAL_NAMES = {KEYCHAIN: "QtKeychain", ASIO: "Asio"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
FORM_INCLUDE = re.compile(r"<header>([^<]+)</header>|^<ui ", re.MULTILINE)
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]*|Qt[A-Za-z]+/.+|q[a-z0-9_]+\.h)$")
KEYCHAIN_HEADER = re.compile(r"^(qt[56]keychain/.+|keychain\.h)$")
ASIO_HEADER = re.compile(r"^asio(\.hpp|/.+)$")
UIC_HEADER = re.compile(r"^ui_[A-Za-z0-9_]+\.h$")


@dataclass
class Graph:
    """The targets CMake knows and their direct links, with visibility."""

    shapes: dict = field(default_factory=dict)  # target -> graphviz shape
    links: dict = field(default_factory=dict)  # target -> {target: visibility}

    def link(self, source, target):
        return self.links.get(source, {}).get(target)

    def reached(self, source):
        """Every target source links, directly or through others."""
        seen, todo = set(), [source]
        while todo:
            for target in self.links.get(todo.pop(), {}):
                if target not in seen:
                    seen.add(target)
                    todo.append(target)
        return seen


@dataclass
class Tree:
    """What the check reads from the source tree."""

    files: dict  # path relative to the root -> text, for every layer's file
    cmake_folders: set  # top-level folders with a CMakeLists.txt
    doc: str  # docs/architecture.md


@dataclass
class Build:
    """What the check reads from a configured build."""

    graph: Graph
    compiled_by: dict  # source path relative to the root -> target
    qt_include_root: str  # the folder holding QtCore/, QtGui/, ...


def layer_of_folder():
    return {folder: (target, qt_free) for folder, target, _, qt_free in LAYERS}


def target_name(label):
    """The graph's label of a target: its name, or 'name\\n(alias)'."""
    alias = re.search(r"\\n\((.+)\)$", label)
    return alias.group(1) if alias else label


def parse_graphviz(text):
    graph, names = Graph(), {}
    for node, label, shape in re.findall(
        r'^\s*"(node\d+)" \[ label = "(.*?)", shape = (\w+) \];', text, re.MULTILINE
    ):
        names[node] = target_name(label)
        graph.shapes[names[node]] = shape
    visibility = {"": "PUBLIC", "dotted": "PRIVATE", "dashed": "INTERFACE"}
    for source, target, style in re.findall(
        r'^\s*"(node\d+)" -> "(node\d+)"\s*(?:\[ style = (\w+) \])?', text, re.MULTILINE
    ):
        graph.links.setdefault(names[source], {})[names[target]] = visibility[style or ""]
    return graph


def parse_compile_commands(entries, root):
    """Which target compiles each file of the tree (from its object's path)."""
    compiled_by, qt_root = {}, ""
    for entry in entries:
        path = os.path.relpath(os.path.realpath(entry["file"]), root)
        words = entry.get("arguments") or shlex.split(entry["command"])
        output = words[words.index("-o") + 1] if "-o" in words else ""
        target = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
        if target and not path.startswith(".."):
            compiled_by[path] = target.group(1)
        for word in words:
            if os.path.basename(word) == "QtCore" and os.path.isdir(word):
                qt_root = os.path.dirname(word)
    return compiled_by, qt_root


def configure(root, scratch, cmake, cmake_args):
    """Configures the tree into scratch; returns the Build it describes."""
    build_dir, dot = os.path.join(scratch, "build"), os.path.join(scratch, "targets.dot")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    command = [cmake, "-S", root, "-B", build_dir, *generator, "-DTAVELIN_TESTS=OFF",
               "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", f"--graphviz={dot}", *cmake_args]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"check-layers: configuring failed:\n{' '.join(command)}\n{done.stdout}"
                 f"{done.stderr}")
    with open(dot, encoding="utf-8") as f:
        graph = parse_graphviz(f.read())
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        compiled_by, qt_root = parse_compile_commands(json.load(f), root)
    return Build(graph, compiled_by, qt_root)


def load_tree(root):
    files, cmake_folders = {}, set()
    for entry in sorted(os.listdir(root)):
        if os.path.isfile(os.path.join(root, entry, "CMakeLists.txt")):
            cmake_folders.add(entry)
    for folder in layer_of_folder():
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_EXTENSIONS):
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        files[os.path.relpath(path, root)] = f.read()
    doc_path = os.path.join(root, DOC)
    doc = ""
    if os.path.isfile(doc_path):
        with open(doc_path, encoding="utf-8") as f:
            doc = f.read()
    return Tree(files, cmake_folders, doc)


@dataclass
class Need:
    """Why a target needs a link: the first include, and a header's if any."""

    first: tuple  # (path, line, include text)
    header: tuple = None


def is_qt(target):
    return target.startswith(("Qt6::", "Qt5::")) or target == KEYCHAIN


def qt_module(header, qt_root):
    """The Qt6:: target whose headers hold a Qt header, or None."""
    if "/" in header:
        return "Qt6::" + header.split("/")[0][2:]
    if qt_root:
        for module in sorted(os.listdir(qt_root)):
            if module.startswith("Qt") and os.path.isfile(os.path.join(qt_root, module, header)):
                return "Qt6::" + module[2:]
    return None


def classify(delimiter, header, qt_root):
    """What an include needs: ('layer', folder), ('qt', target or None),
    ('keychain', target), ('asio', target), or (None, None)."""
    first = header.split("/")[0]
    if "/" in header and first in layer_of_folder():
        return "layer", first
    if UIC_HEADER.match(header):
        return "qt", "Qt6::Widgets"
    if delimiter == "<":
        if KEYCHAIN_HEADER.match(header):
            return "keychain", KEYCHAIN
        if ASIO_HEADER.match(header):
            return "asio", ASIO
        if QT_HEADER.match(header):
            return "qt", qt_module(header, qt_root)
    return None, None


def includes(path, text):
    """(line, delimiter, header, as written) of each include of a file."""
    if path.endswith(".ui"):
        for match in FORM_INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            if match.group(1):
                yield line, '"', match.group(1), match.group(0)
            else:
                yield line, "<", "QtWidgets/QWidget", "a form (uic makes a QtWidgets header)"
        return
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(1), match.group(2), match.group(0).split("include", 1)[1].strip()


def collect_needs(tree, build, problems):
    """target -> {needed target: Need}; Qt in a Qt-free target goes to problems."""
    layers, needs = layer_of_folder(), {}
    for path, text in sorted(tree.files.items()):
        folder = path.split(os.sep)[0]
        library, qt_free = layers[folder]
        target = build.compiled_by.get(path, library)
        header = path.endswith(HEADER_EXTENSIONS)
        target_needs = needs.setdefault(target, {})
        for line, delimiter, name, shown in includes(path, text):
            kind, needed = classify(delimiter, name, build.qt_include_root)
            if kind == "layer":
                if needed == folder and target == library:
                    continue
                needed = layers[needed][0]
            elif kind in ("qt", "keychain") and qt_free:
                what = "QtKeychain" if kind == "keychain" else "a Qt header"
                problems.append(f"{path}:{line}: includes {shown}, {what}, in {target}, "
                                "which is Qt-free")
                continue
            elif kind == "qt" and needed is None:
                problems.append(f"{path}:{line}: includes {shown}, a Qt header of no Qt "
                                "module this check can find")
                continue
            elif kind is None:
                continue
            need = target_needs.setdefault(needed, Need((path, line, shown)))
            if header and need.header is None:
                need.header = (path, line, shown)
    return needs


def link_problem(graph, target, needed, need):
    """What is wrong with target's link to needed, or None."""
    visibility = graph.link(target, needed)
    program = graph.shapes.get(target) == "egg"
    want = "PRIVATE" if program or need.header is None else "PUBLIC"
    path, line, shown = need.header or need.first
    if visibility is None:
        through = " (it comes only through another's link)" if needed in graph.reached(
            target) else ""
        return (f"{path}:{line}: includes {shown}, but {target} does not link {needed}"
                f"{through}: add it to target_link_libraries({target} {want} ...)")
    if visibility == want:
        return None
    if program:
        return f"{target} links {needed} {visibility}: a program links PRIVATE"
    if want == "PUBLIC":
        return (f"{path}:{line}: a header of {target} includes {shown}, but {target} links "
                f"{needed} {visibility}: make it PUBLIC")
    return (f"{target} links {needed} {visibility}, but only its sources include it (first "
            f"{path}:{line}): make it PRIVATE")


def unused_links(graph, target, needed):
    """Links of target to a layer, Qt, QtKeychain or Asio that no file needs."""
    layer_targets = {t for _, t, _, _ in LAYERS}
    for linked in graph.links.get(target, {}):
        checked = linked in layer_targets or linked == ASIO or (
            is_qt(linked) and graph.shapes.get(linked) != "egg")
        if checked and linked not in needed:
            yield f"{target} links {linked}, but none of its files includes its headers"


def qt_free_links(graph, target):
    """Links of a Qt-free target that are, or bring, Qt."""
    qt_layers = {t for _, t, _, qt_free in LAYERS if not qt_free}
    for linked in graph.links.get(target, {}):
        brought = sorted(t for t in graph.reached(linked)
                         if is_qt(t) and graph.shapes.get(t) != "egg")
        if is_qt(linked):
            yield f"{target} is Qt-free, but links {linked}"
        elif brought or linked in qt_layers:
            yield (f"{target} is Qt-free, but links {linked}, which brings Qt "
                   f"({', '.join(brought[:3]) or 'a library with Qt'})")


def folder_problems(tree, graph):
    layers = layer_of_folder()
    for folder in sorted(tree.cmake_folders - NOT_LAYERS - set(layers)):
        yield (f"{folder}/ has a CMakeLists.txt but is not in the table of layers in "
               "tools/check-layers.py")
    for folder, (target, _) in layers.items():
        if target not in graph.shapes:
            yield f"{folder}/'s target {target} is not in the build"


def check(tree, build):
    """Every violation of the layers, as lines to print."""
    problems = list(folder_problems(tree, build.graph))
    needs = collect_needs(tree, build, problems)
    layers = layer_of_folder()
    qt_free = {t for t, free in layers.values() if free}
    qt_free |= {t for path, t in build.compiled_by.items()
                if layers.get(path.split(os.sep)[0], ("", False))[1]}
    for target in sorted(needs):
        for needed, need in sorted(needs[target].items()):
            problem = link_problem(build.graph, target, needed, need)
            if problem:
                problems.append(problem)
        problems.extend(unused_links(build.graph, target, needs[target]))
        if target in qt_free:
            problems.extend(qt_free_links(build.graph, target))
    problems.extend(diagram_problems(tree, build))
    return problems


# The diagram of the libraries: the first mermaid flowchart of the doc.
DIAGRAM = re.compile(r"^```mermaid\nflowchart TD\n.*?^```$", re.MULTILINE | re.DOTALL)
NODE = re.compile(r'^\s*([A-Za-z_]\w*)\["(.*)"\]\s*$', re.MULTILINE)


def captions(doc):
    """The words under each node's name, as the doc has them: the part of a
    label between its first <br/> and the generated ' · links' at its end."""
    block = DIAGRAM.search(doc)
    result = {}
    for node, label in NODE.findall(block.group(0) if block else ""):
        words = label.split("<br/>", 1)[1] if "<br/>" in label else ""
        result[node] = words.rsplit(" · ", 1)[0] if " · " in words else words
    return result


def external_names(graph, target):
    def order(name):
        return (0 if name.startswith("Qt6::") else 1 if name == KEYCHAIN else 2, name)

    linked = [t for t in graph.links.get(target, {})
              if t == ASIO or (is_qt(t) and graph.shapes.get(t) != "egg")]
    return [EXTERNAL_NAMES.get(t, t.replace("Qt6::", "Qt")) for t in sorted(linked, key=order)]


def diagram(tree, build):
    """The mermaid block that draws the layers and their link lines."""
    graph, words = build.graph, captions(tree.doc)

    def node(folder, target, name):
        label = f"{folder}/ · {target}"
        label += f"<br/>{words[name]}" if words.get(name) else ""
        links = external_names(graph, target)
        label += f" · {', '.join(links)}" if links else ""
        return f'{name}["{label}"]'

    programs = [layer for layer in LAYERS if graph.shapes.get(layer[1]) == "egg"]
    lines = ["```mermaid", "flowchart TD"]
    for title, free in (('qt["with Qt"]', False), ('core["Qt-free (tavelin_core)"]', True)):
        lines.append(f"  subgraph {title}")
        lines += [f"    {node(f, t, n)}" for f, t, n, q in LAYERS
                  if q == free and (f, t, n, q) not in programs]
        lines.append("  end")
    lines += [f"  {node(f, t, n)}" for f, t, n, _ in programs]
    for _, target, name, _ in LAYERS:
        for visibility, arrow in (("PUBLIC", "-->"), ("PRIVATE", "-.->")):
            linked = [n for _, t, n, _ in LAYERS if graph.link(target, t) == visibility]
            if linked:
                lines.append(f"  {name} {arrow} {' & '.join(linked)}")
    lines.append("```")
    return "\n".join(lines)


def diagram_problems(tree, build):
    block = DIAGRAM.search(tree.doc)
    if not block:
        return [f"{DOC} has no mermaid flowchart of the libraries"]
    wanted = diagram(tree, build)
    if block.group(0) == wanted:
        return []
    diff = difflib.unified_diff(block.group(0).splitlines(), wanted.splitlines(),
                                f"{DOC} (now)", "the link lines", lineterm="")
    return [f"{DOC}'s diagram differs from the link lines; regenerate it with "
            "tools/check-layers.py --diagram --write:\n" + "\n".join(diff)]


def write_diagram(root, tree, build):
    block = DIAGRAM.search(tree.doc)
    if not block:
        sys.exit(f"check-layers: {DOC} has no mermaid flowchart to replace")
    text = tree.doc[:block.start()] + diagram(tree, build) + tree.doc[block.end():]
    temporary = os.path.join(root, DOC + ".tmp")
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, os.path.join(root, DOC))


# --- The self-check: each case plants one violation into a copy of what the
# check reads (a file's text, a link line or the doc) and must be caught.


def plant_include(folder, include, header=False):
    def plant(tree, build):
        extensions = HEADER_EXTENSIONS if header else (".cpp",)
        path = min(p for p in tree.files
                   if p.split(os.sep)[0] == folder and p.endswith(extensions))
        tree.files[path] += f"\n#include {include}\n"
    return plant


def plant_link(source, target, visibility):
    def plant(tree, build):
        links = build.graph.links.setdefault(source, {})
        if visibility is None:
            links.pop(target, None)
        else:
            links[target] = visibility
    return plant


def plant_folder(tree, build):
    tree.cmake_folders.add("extras")


def drop_an_arrow(tree, build):
    block = DIAGRAM.search(tree.doc)
    arrow = re.search(r"^  \w+ -->.*\n", block.group(0), re.MULTILINE)
    start = block.start() + arrow.start()
    tree.doc = tree.doc[:start] + tree.doc[block.start() + arrow.end():]


SELF_TEST_CASES = [
    ("a Qt-free library includes a Qt header", plant_include("protocol", "<QString>"),
     "a Qt header, in tavelin_protocol, which is Qt-free"),
    ("the sample server includes QtKeychain",
     plant_include("sample-server", "<qt6keychain/keychain.h>"),
     "QtKeychain, in tavelin-sample-server, which is Qt-free"),
    ("a Qt-free library's header includes a form made by uic",
     plant_include("settings", '"ui_MainFrm.h"', header=True),
     "a Qt header, in tavelin_settings, which is Qt-free"),
    ("a library includes the window", plant_include("workers", '"app/MainFrm.h"'),
     "tavelin_workers does not link tavelin_app"),
    ("the bottom library includes one above it", plant_include("common", '"protocol/Url.h"'),
     "tavelin_common does not link tavelin_protocol"),
    ("a library includes a Qt module it does not link", plant_include("support", "<QFont>"),
     "tavelin_support does not link Qt6::Gui"),
    ("a folder arrives only through another library's PUBLIC link",
     plant_link("tavelin_app", "tavelin_protocol", None),
     "tavelin_app does not link tavelin_protocol (it comes only through another's link)"),
    ("a header includes a folder its library links PRIVATE",
     plant_link("tavelin_rows", "tavelin_protocol", "PRIVATE"),
     "links tavelin_protocol PRIVATE: make it PUBLIC"),
    ("a PUBLIC link that only sources need", plant_link("tavelin_protocol", ASIO, "PUBLIC"),
     "tavelin_protocol links asio PUBLIC, but only its sources include it"),
    ("a program links PUBLIC", plant_link("tavelin-sample-server", "tavelin_protocol", "PUBLIC"),
     "tavelin-sample-server links tavelin_protocol PUBLIC: a program links PRIVATE"),
    ("a link no file needs", plant_link("tavelin_settings", "tavelin_wol", "PRIVATE"),
     "tavelin_settings links tavelin_wol, but none of its files includes its headers"),
    ("a Qt-free library links Qt", plant_link("tavelin_wol", "Qt6::Core", "PRIVATE"),
     "tavelin_wol is Qt-free, but links Qt6::Core"),
    ("a Qt-free library links a library that brings Qt",
     plant_link("tavelin_player", "tavelin_support", "PRIVATE"),
     "tavelin_player is Qt-free, but links tavelin_support, which brings Qt"),
    ("a new library folder the check does not know", plant_folder,
     "extras/ has a CMakeLists.txt but is not in the table of layers"),
    ("the doc's diagram lost an arrow", drop_an_arrow, "diagram differs from the link lines"),
]


def self_test(tree, build):
    """Each planted violation must add a problem that names it."""
    before = set(check(tree, build))
    missed = 0
    for what, plant, expected in SELF_TEST_CASES:
        planted_tree, planted_build = copy.deepcopy(tree), copy.deepcopy(build)
        plant(planted_tree, planted_build)
        found = [p for p in check(planted_tree, planted_build)
                 if p not in before and expected in p]
        print(f"{'caught' if found else 'MISSED'}: {what}")
        print(f"    {found[0].splitlines()[0] if found else 'expected: ' + expected}")
        missed += not found
    print(f"self-test: {len(SELF_TEST_CASES) - missed} of {len(SELF_TEST_CASES)} caught")
    return 1 if missed else 0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    parser.add_argument("--source", default=here, help="the source tree (default: this one)")
    parser.add_argument("--diagram", action="store_true", help="print the diagram's block")
    parser.add_argument("--write", action="store_true", help=f"with --diagram: into {DOC}")
    parser.add_argument("--self-test", action="store_true", help="plant violations, catch them")
    parser.add_argument("--cmake", default="cmake", help="the cmake to configure with")
    parser.add_argument("--cmake-arg", action="append", default=[],
                        help="an argument for the scratch configure (--cmake-arg=-DX=Y)")
    args = parser.parse_args()
    root = os.path.realpath(args.source)
    tree = load_tree(root)
    with tempfile.TemporaryDirectory(prefix="check-layers.") as scratch:
        build = configure(root, scratch, args.cmake, args.cmake_arg)
    if args.diagram:
        if args.write:
            write_diagram(root, tree, build)
        else:
            print(diagram(tree, build))
        return 0
    if args.self_test:
        return self_test(tree, build)
    problems = check(tree, build)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} violation(s) of the layers")
        return 1
    links = sum(build.graph.shapes.get(linked) != "egg"
                for _, t, _, _ in LAYERS for linked in build.graph.links.get(t, {}))
    print(f"check-layers: {len(tree.files)} files of {len(LAYERS)} folders and "
          f"{links} link lines: the layers are kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
