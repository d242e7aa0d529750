#!/usr/bin/env python3
"""The declarations of the installed headers that a host links against.

  usage: installed_declarations.py INCLUDE_DIR [--symbols FILE] [--cxx CXX]

INCLUDE_DIR holds dxsdmstep/ (an installed PREFIX/include or the build
tree's staging folder). The headers are run through the preprocessor as a
host includes them, so macros are expanded, and only the text that comes
from INCLUDE_DIR is read. At namespace scope every function and variable
declaration that needs a symbol (neither inline, constexpr, static nor a
template) is listed; in a class, every member function declared without a
body (neither defaulted, deleted nor pure) and every static data member that
is not inline, unless the header defines it inline further down.

Without --symbols it prints them, one "kind name file:line" a line. With
--symbols FILE (demangled names of the library's defined dynamic symbols, one
a line) it prints every problem and exits 1 when there is one: a function or
variable not marked DXSDMSTEP_API, a class with such members not marked, and
a declaration whose symbol the library does not export.
"""
import os
import re
import subprocess
import sys

VISIBILITY = ('__attribute__', '(', '(', 'visibility', '(', '"default"', ')', ')', ')')
TOKEN = re.compile(r'''
    (?P<str>"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')
  | (?P<id>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<num>\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.'])*)
  | (?P<op>::|->\*?|<<=?|>>=?|\.\.\.|[-+*/%^&|=!<>]=?|&&|\|\||\+\+|--|[()\[\]{};,.?:~#])
  | (?P<ws>\s+)
''', re.X)
LINE_MARKER = re.compile(r'^# (\d+) "((?:\\.|[^"\\])*)"')


def preprocess(include_dir, cxx):
    """The preprocessed text of all installed headers, as (file, line, text)."""
    root = os.path.join(include_dir, 'dxsdmstep')
    headers = []
    for folder, _, files in os.walk(root, followlinks=True):
        for name in files:
            if name.endswith('.h'):
                headers.append(os.path.relpath(os.path.join(folder, name), include_dir))
    if not headers:
        sys.exit('installed_declarations: no headers under %s' % root)
    unit = ''.join('#include <%s>\n' % h for h in sorted(headers))
    done = subprocess.run([cxx, '-std=c++17', '-E', '-x', 'c++', '-I', include_dir, '-'],
                          input=unit, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit('installed_declarations: the headers do not preprocess:\n' + done.stderr)
    prefix = os.path.abspath(root) + os.sep
    lines = []
    current, number, ours = '', 0, False
    for text in done.stdout.splitlines():
        marker = LINE_MARKER.match(text)
        if marker:
            number, current = int(marker.group(1)), marker.group(2)
            ours = os.path.abspath(current).startswith(prefix)
            continue
        if ours and not text.lstrip().startswith('#'):
            lines.append((os.path.relpath(os.path.abspath(current), include_dir), number, text))
        number += 1
    return lines


def tokens(lines):
    for where, number, text in lines:
        pos = 0
        while pos < len(text):
            m = TOKEN.match(text, pos)
            if not m:
                sys.exit('installed_declarations: cannot read %s:%d at %r' % (where, number, text[pos:pos + 20]))
            pos = m.end()
            if m.lastgroup != 'ws':
                yield m.group(), '%s:%d' % (where, number)


def strip_visibility(toks):
    """The tokens without the visibility attribute, and whether it was there."""
    out, marked, i = [], False, 0
    n = len(VISIBILITY)
    while i < len(toks):
        if tuple(toks[i:i + n]) == VISIBILITY:
            marked, i = True, i + n
        else:
            out.append(toks[i])
            i += 1
    return out, marked


def top_level(toks):
    """Indexes of the tokens outside (), [] and template arguments."""
    depth, angle, keep = 0, 0, []
    for i, t in enumerate(toks):
        if t in ('(', '['):
            if depth == 0 and angle == 0:
                keep.append(i)
            depth += 1
        elif t in (')', ']'):
            depth -= 1
        elif depth == 0 and t == '<' and i > 0 and toks[i - 1] != 'operator' and re.match(r'\w', toks[i - 1]):
            angle += 1
        elif depth == 0 and t == '>' and angle:
            angle -= 1
        elif depth == 0 and t == '>>' and angle:
            angle = max(0, angle - 2)
        elif depth == 0 and angle == 0:
            keep.append(i)
    return keep


def declarator_name(toks):
    """For a function declaration: its name (operator names included) and
    whether it is a function; for a variable: its name."""
    top = top_level(toks)
    # What follows a top-level "=" is an initializer (or "= default").
    for i in top:
        if toks[i] == '=' and (i == 0 or toks[i - 1] != 'operator'):
            top = [k for k in top if k < i]
            break
    for i in top:
        if toks[i] == '(':
            # A function pointer variable: "T (*name)(...)".
            if i + 2 < len(toks) and toks[i + 1] == '*' and re.match(r'\w', toks[i + 2]):
                return toks[i + 2], False
            j = i - 1
            if 'operator' in toks[:i] and re.match(r'[A-Za-z_]', toks[toks[:i].index('operator') + 1]) \
                    and toks[toks[:i].index('operator') + 1] not in ('new', 'delete'):
                # A conversion operator: matched by its prefix.
                k = toks[:i].index('operator')
                name, j = 'operator ', k
            elif j >= 1 and toks[j - 1] == 'operator':
                name = 'operator' + toks[j]
                j -= 1
            elif j >= 2 and toks[j - 2] == 'operator' and toks[j - 1] + toks[j] in ('()', '[]'):
                name = 'operator' + toks[j - 1] + toks[j]
                j -= 2
            elif toks[j] == 'operator':
                name = 'operator'
            else:
                name = toks[j]
            if j >= 1 and toks[j - 1] == '~':
                name = '~' + name
                j -= 1
            while j >= 2 and toks[j - 1] == '::':
                name = toks[j - 2] + '::' + name
                j -= 2
            return name, True
    cut = [toks[i] for i in top]
    for stop in ('=', '{'):
        if stop in cut:
            cut = cut[:cut.index(stop)]
    ids = [t for t in cut if re.match(r'[A-Za-z_]\w*$', t) and t not in ('const', 'volatile')]
    return (ids[-1] if ids else ''), False


class Scope:
    def __init__(self, kind, name='', marked=False, template=False):
        self.kind, self.name, self.marked, self.template = kind, name, marked, template
        self.members = []      # (name, where, is_function)
        self.needs_export = False
        self.internal = False
        self.where = ''


def scan(lines):
    """Needed declarations: list of (kind, qualified name, marked, where),
    classes: list of Scope; inline: qualified names defined inline."""
    stack = [Scope('namespace')]
    needed, classes, inline = [], [], set()
    statement, first_where = [], ''

    def qualified(name):
        parts = [s.name for s in stack if s.kind in ('namespace', 'class') and s.name]
        return '::'.join(parts + [name])

    def finish(toks, where, body):
        toks, marked = strip_visibility(toks)
        while len(toks) >= 2 and toks[0] in ('public', 'private', 'protected') and toks[1] == ':':
            toks = toks[2:]
        if not toks:
            return
        scope = stack[-1]
        if any(s.internal for s in stack):
            return
        head = toks[0]
        if head in ('typedef', 'using', 'static_assert', 'friend', 'template', 'namespace', 'extern') and \
                not (head == 'extern' and toks[1:2] != ['"C"']):
            return
        if any(t in ('class', 'struct', 'union', 'enum') for t in toks[:1]) or 'template' in toks[:2]:
            return
        name, is_function = declarator_name(toks)
        if not name:
            return
        specifiers = set(toks[:toks.index('(')] if '(' in toks else toks)
        if scope.kind == 'namespace':
            if is_function and '::' in name:
                # A member defined in the header, out of its class.
                if 'inline' in specifiers:
                    inline.add(qualified(name))
                return
            if {'inline', 'constexpr', 'static'} & specifiers:
                return
            if is_function:
                needed.append(('function', qualified(name), marked or scope.marked, where))
            elif 'extern' in specifiers:
                needed.append(('variable', qualified(name), marked or scope.marked, where))
            elif 'const' not in specifiers:
                needed.append(('definition', qualified(name), False, where))
        elif scope.kind == 'class':
            if 'virtual' in toks:
                scope.needs_export = True
            if is_function:
                tail = toks[-2:]
                if body or tail in (['=', 'default'], ['=', 'delete'], ['=', '0']) or \
                        {'inline', 'constexpr'} & specifiers:
                    return
                scope.members.append((name, where, True))
                scope.needs_export = True
            elif 'static' in specifiers and not {'inline', 'constexpr'} & specifiers:
                scope.members.append((name, where, False))
                scope.needs_export = True

    for tok, where in tokens(lines):
        scope = stack[-1]
        if scope.kind in ('body', 'init', 'enum'):
            if tok == '{':
                stack.append(Scope('body' if scope.kind == 'body' else 'init'))
            elif tok == '}':
                stack.pop()
                if scope.kind == 'body' and stack[-1].kind in ('namespace', 'class'):
                    finish(statement, first_where, True)
                    statement = []
            elif scope.kind == 'init' and tok == ';':
                pass
            continue
        if not statement:
            first_where = where
        if tok == '{' and statement.count('(') > statement.count(')'):
            # A braced default argument: part of the declaration.
            stack.append(Scope('init'))
            statement.append(tok)
            continue
        if tok == '{':
            toks, marked = strip_visibility(statement)
            top = [toks[i] for i in top_level(toks) if i == 0 or toks[i - 1] != 'operator']
            if 'namespace' in toks[:2] or toks[:2] == ['extern', '"C"']:
                named = [t for t in toks if t not in ('inline', 'namespace', 'extern', '"C"')]
                ns = Scope('namespace', '::'.join(t for t in named if t != '::'))
                # Names of an unnamed namespace are the including file's own.
                ns.internal = 'namespace' in toks[:2] and not named
                stack.append(ns)
                statement = []
            elif 'enum' in top:
                stack.append(Scope('enum'))
                statement = []
            elif any(t in ('class', 'struct', 'union') for t in top) and '(' not in top and '=' not in top:
                key = next(i for i, t in enumerate(toks) if t in ('class', 'struct', 'union'))
                name = toks[key + 1] if key + 1 < len(toks) else ''
                cls = Scope('class', name, marked or (scope.kind == 'class' and scope.marked),
                            toks[:1] == ['template'] or (scope.kind == 'class' and scope.template))
                cls.where = first_where
                classes.append((qualified(name), cls))
                stack.append(cls)
                statement = []
            elif '=' in top or scope.kind == 'class' and '(' not in top:
                stack.append(Scope('init'))
                statement.append(tok)
            else:
                stack.append(Scope('body'))
            continue
        if tok == '}':
            stack.pop()
            statement = []
            continue
        if tok == ';':
            finish(statement, first_where, False)
            statement = []
            continue
        if tok == ':' and scope.kind == 'class' and statement in (['public'], ['private'], ['protected']):
            statement = []
            continue
        statement.append(tok)
    return needed, classes, inline


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    include_dir, symbols_file, cxx = args[0], None, os.environ.get('CXX', 'c++')
    rest = args[1:]
    while rest:
        if rest[0] == '--symbols' and len(rest) > 1:
            symbols_file, rest = rest[1], rest[2:]
        elif rest[0] == '--cxx' and len(rest) > 1:
            cxx, rest = rest[1], rest[2:]
        else:
            sys.exit(__doc__)
    needed, classes, inline = scan(preprocess(include_dir, cxx))
    for qname, cls in classes:
        if cls.template:
            continue
        for name, where, is_function in cls.members:
            member = qname + '::' + name
            if member not in inline:
                needed.append(('member' if is_function else 'static-member', member, cls.marked, where))
    if symbols_file is None:
        for kind, name, marked, where in needed:
            print('%s %s %s%s' % (kind, name, where, '' if marked else ' (not marked)'))
        for qname, cls in classes:
            if cls.needs_export and not cls.template:
                print('class %s %s%s' % (qname, cls.where, '' if cls.marked else ' (not marked)'))
        return 0
    with open(symbols_file) as f:
        symbols = [s.strip() for s in f if s.strip()]
    names = set()
    for s in symbols:
        base = re.sub(r'\[abi:\w+\]', '', s.split('(', 1)[0])
        names.add(base)
        for prefix in ('vtable for ', 'typeinfo for '):
            if s.startswith(prefix):
                names.add(s[len(prefix):])
    problems = []
    for kind, name, marked, where in needed:
        if kind == 'definition':
            problems.append('%s: %s is defined in an installed header without inline or const' % (where, name))
            continue
        if not marked:
            problems.append('%s: %s %s is not marked DXSDMSTEP_API' % (where, kind, name))
        elif name not in names and not (name.endswith('::operator ') and
                                        any(n.startswith(name) for n in names)):
            problems.append('%s: %s %s is declared but not exported' % (where, kind, name))
    for qname, cls in classes:
        if cls.needs_export and not cls.template and not cls.marked:
            problems.append('%s: class %s has members defined in the library but is not marked DXSDMSTEP_API'
                            % (cls.where, qname))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
