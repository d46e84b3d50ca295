#!/usr/bin/env python3
"""Writes one translation unit that compiles several test sources together.

Usage: zp_test_batch.py OUTPUT SOURCE...
       zp_test_batch.py --plan SIZE SOURCE...   (prints "alone|<source>" and "batch|<source>|..." lines)

Each source's leading includes stay at file scope; the rest of it is placed in a namespace of its
own, so the helpers, fixtures and constants that test files keep in anonymous namespaces under the
same names do not meet. Macros a source defines are undefined after it. `#line` keeps compiler
messages on the source's own lines. A source whose code starts before its last include cannot be
split so and is refused; the plan compiles it alone, as it does a source that declares a QObject
(its moc output names the class outside any such namespace), one that defines a printer for
GoogleTest at file scope, and one that defines the class of a header beside it.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\b')
QUOTED = re.compile(r'^(\s*#\s*include\s*)"([^"]+)"(.*)$')
DEFINE = re.compile(r'^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)')
PREPROCESSOR = re.compile(r'^\s*#')


def split(lines):
    """(head, rest): the head is everything up to the last include before the first line of code."""
    last_include = -1
    in_comment = False
    for number, line in enumerate(lines):
        text = line.strip()
        if in_comment:
            if '*/' in text:
                in_comment = False
            continue
        if not text or text.startswith('//'):
            continue
        if text.startswith('/*'):
            in_comment = '*/' not in text
            continue
        if INCLUDE.match(line):
            last_include = number
            continue
        if PREPROCESSOR.match(line):
            continue
        break
    for line in lines[last_include + 1:]:
        if INCLUDE.match(line):
            return None
    return lines[:last_include + 1], lines[last_include + 1:]


def batch(sources):
    out = []
    for index, source in enumerate(sources):
        with open(source, encoding='utf-8') as handle:
            lines = handle.read().splitlines()
        parts = split(lines)
        if parts is None:
            sys.exit(f'{source}: an include after the first line of code; compile it alone')
        head, rest = parts
        # A quoted include is looked up beside the file that includes it, which is now this one.
        folder = os.path.dirname(os.path.abspath(source))
        for number, line in enumerate(head):
            match = QUOTED.match(line)
            if match and os.path.isfile(os.path.join(folder, match.group(2))):
                head[number] = f'{match.group(1)}"{os.path.join(folder, match.group(2))}"{match.group(3)}'
        quoted = source.replace('\\', '\\\\').replace('"', '\\"')
        out.append(f'#line 1 "{quoted}"')
        out.extend(head)
        out.append(f'namespace zp_batch_{index} {{')
        out.append(f'#line {len(head) + 1} "{quoted}"')
        out.extend(rest)
        out.append(f'}} // namespace zp_batch_{index}')
        for line in rest:
            match = DEFINE.match(line)
            if match:
                out.append(f'#undef {match.group(1)}')
    return '\n'.join(out) + '\n'


def alone(source):
    with open(source, encoding='utf-8') as handle:
        text = handle.read()
    if re.search(r'\bQ_(OBJECT|GADGET|NAMESPACE)\b', text):
        return True
    # A printer for GoogleTest (operator<< or PrintTo of another namespace's type) is found by
    # argument-dependent lookup only outside the batch's namespace.
    if re.search(r'^(static\s+|inline\s+)*(std::ostream\s*&\s*operator<<|void\s+PrintTo)\s*\(', text, re.M):
        return True
    if os.path.isfile(os.path.splitext(source)[0] + '.h'):
        return True
    return split(text.splitlines()) is None


def plan(size, sources):
    together = []
    for source in sorted(sources):
        if alone(source):
            print(f'alone|{source}')
        else:
            together.append(source)
    for start in range(0, len(together), size):
        group = together[start:start + size]
        if len(group) == 1:
            print(f'alone|{group[0]}')
        else:
            print('batch|' + '|'.join(group))


def main():
    if sys.argv[1] == '--plan':
        plan(int(sys.argv[2]), sys.argv[3:])
        return
    output, sources = sys.argv[1], sys.argv[2:]
    text = batch(sources)
    # Unchanged text keeps the file's time, so a re-run of the generator recompiles nothing.
    if os.path.exists(output):
        with open(output, encoding='utf-8') as handle:
            if handle.read() == text:
                return
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output + '.tmp', 'w', encoding='utf-8') as handle:
        handle.write(text)
    os.replace(output + '.tmp', output)


if __name__ == '__main__':
    main()
