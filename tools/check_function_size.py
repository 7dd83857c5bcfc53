#!/usr/bin/env python3
"""Fails when a function in the given C++ files is longer than the bound.

    check_function_size.py [--bound N] FILE|DIR...

A directory stands for its .cc and .h files.

A function's length is the lines from its opening brace to its closing one,
both counted. The sources are laid out by clang-format, so a reading of the
braces is enough: comments, strings and character literals are blanked
first; a namespace's braces hold no function; a class's or struct's hold its
member functions; a brace after '=' opens an initializer, not a body. A
lambda counts as part of the function that holds it.
"""

import argparse
import pathlib
import re
import sys

RAW_STRING = re.compile(r'(?<![A-Za-z0-9_])(?:u8|u|U|L)?R"([^(\s]*)\(.*?\)\1"', re.S)
TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blanked(text):
    """The text with comments and literals replaced by spaces, lines kept."""
    def blank(match):
        return re.sub(r'[^\n]', ' ', match.group(0))
    return TOKENS.sub(blank, RAW_STRING.sub(blank, text))


def long_functions(text, bound):
    """(first line, length, head) of each function longer than bound lines."""
    found = []
    # Each open brace: what it opened ('scope' for a namespace or class,
    # 'body' for a function, 'other' inside one or for an initializer) and
    # where the body began.
    stack = []
    head = ''
    line = 1
    for c in blanked(text):
        if c == '\n':
            line += 1
        if c == '{':
            inside_function = any(kind != 'scope' for kind, _, _ in stack)
            words = head.split('(')[0]
            if inside_function or '=' in head.split('(')[0] or not head.strip():
                stack.append(('other', line, head))
            elif re.search(r'\b(namespace|class|struct|union|enum)\b', words) or 'extern "C"' in head:
                stack.append(('scope', line, head))
            else:
                stack.append(('body', line, head))
            head = ''
        elif c == '}':
            if stack:
                kind, first, opened = stack.pop()
                if kind == 'body' and line - first + 1 > bound:
                    found.append((first, line - first + 1, ' '.join(opened.split())))
            head = ''
        elif c == ';':
            head = ''
        elif not (c == ':' and head.rstrip().endswith(('public', 'private', 'protected'))):
            head += c
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--bound', type=int, default=80)
    parser.add_argument('files', nargs='+')
    arguments = parser.parse_args()
    failed = False
    paths = []
    for given in map(pathlib.Path, arguments.files):
        paths += sorted([*given.glob('*.cc'), *given.glob('*.h')]) if given.is_dir() else [given]
    for path in paths:
        with open(path, encoding='utf-8') as source:
            for first, length, head in long_functions(source.read(), arguments.bound):
                print(f'{path}:{first}: {length} lines, more than {arguments.bound}: {head[:100]}')
                failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
