#!/usr/bin/env python3
"""Writes contract.json as a C++ header of constants in namespace calmora::contract.

Usage: generate_header.py CONTRACT_JSON OUTPUT_HEADER

The pages read the same JSON file directly (frontend/shared/contract.ts), so this
script is the only translation of it. It refuses a file it cannot translate
exactly (an unknown argument kind, a number that is not a whole number, two
constants with the same C++ name) rather than write a header that says
something else than the file.
"""

import json
import os
import re
import sys

ARG_KINDS = {"string": "String", "wholeNumber": "WholeNumber"}
IDENTIFIER = re.compile(r"^[A-Za-z][A-Za-z0-9]*$")


class ContractError(Exception):
    pass


def pascal(name):
    if not IDENTIFIER.match(name):
        raise ContractError(f"{name!r} is not a plain name (letters and digits)")
    return name[0].upper() + name[1:]


def cpp_string(text):
    if not isinstance(text, str) or any(c in text for c in '"\\\n') or not text.isprintable():
        raise ContractError(f"{text!r} is not a plain string")
    return f'"{text}"'


def cpp_int(value, where):
    # bool is an int in Python; JSON true is no size.
    if isinstance(value, bool) or not isinstance(value, int) or not -(2**31) <= value < 2**31:
        raise ContractError(f"{where}: {value!r} is not a whole number that fits an int")
    return str(value)


def expect_object(value, where):
    if not isinstance(value, dict):
        raise ContractError(f"{where} must be an object")
    return value


def generate(contract):
    contract = expect_object(contract, "the contract")
    known = {"service", "methods", "objects", "events", "limits", "windows"}
    unknown = set(contract) - known
    if unknown:
        raise ContractError(f"unknown sections: {', '.join(sorted(unknown))}")

    names = set()

    def constant(name):
        if name in names:
            raise ContractError(f"two constants would be called {name}")
        names.add(name)
        return name

    objects = expect_object(contract.get("objects", {}), "objects")
    kinds = dict(ARG_KINDS)
    object_lines = []
    for name, members in objects.items():
        members = expect_object(members, f"objects.{name}")
        if not members:
            raise ContractError(f"objects.{name} has no members")
        for member, kind in members.items():
            if kind != "string":
                raise ContractError(f"objects.{name}.{member}: only string members are decoded")
        kinds[name] = pascal(name)
        object_lines += [
            f"inline constexpr std::array<std::string_view, {len(members)}> "
            f"{constant('k' + pascal(name) + 'Members')}{{{{",
            *(f"    {cpp_string(member)}," for member in members),
            "}};",
        ]

    enum_lines = [f"  {kind}," for kind in kinds.values()]

    methods = expect_object(contract.get("methods"), "methods")
    if not methods:
        raise ContractError("the service has no methods")
    arg_lines = []
    method_lines = []
    for name, args in methods.items():
        pascal(name)  # only a plain name can follow the service's name and a dot
        if not isinstance(args, list):
            raise ContractError(f"methods.{name} must be a list of argument kinds")
        for kind in args:
            if kind not in kinds:
                raise ContractError(f"methods.{name}: unknown argument kind {kind!r}")
        if args:
            array = constant(f"k{pascal(name)}Args")
            listed = ", ".join(f"Arg::{kinds[kind]}" for kind in args)
            arg_lines.append(f"inline constexpr Arg {array}[] = {{{listed}}};")
            method_lines.append(f"    {{{cpp_string(name)}, detail::{array}}},")
        else:
            method_lines.append(f"    {{{cpp_string(name)}, {{}}}},")

    event_lines = []
    for name, event in expect_object(contract.get("events", {}), "events").items():
        event_lines.append(
            f"inline constexpr std::string_view {constant('k' + pascal(name) + 'Event')} = "
            f"{cpp_string(event)};"
        )

    def numbers(section):
        lines = []
        for group, values in expect_object(contract.get(section, {}), section).items():
            for key, value in expect_object(values, f"{section}.{group}").items():
                name = constant("k" + pascal(group) + pascal(key))
                lines.append(
                    f"inline constexpr int {name} = {cpp_int(value, f'{section}.{group}.{key}')};"
                )
        return lines

    limit_lines = numbers("limits")
    window_lines = numbers("windows")

    out = [
        "// Generated from contract/contract.json by contract/generate_header.py: change",
        "// that file, not this one.",
        "//",
        "// The contract between the pages and the native side: the script service's",
        "// methods and how their arguments are decoded, the events the native side sends",
        "// the pages, the limits it holds the pages' input to, and the sizes in pixels of",
        "// the windows the pages fill. The pages read the same file",
        "// (frontend/shared/contract.ts).",
        "#pragma once",
        "",
        "#include <array>",
        "#include <span>",
        "#include <string_view>",
        "",
        "namespace calmora::contract {",
        "",
        "// How an argument of a page's call is decoded: a string, a whole number within",
        "// 64 bits, or an object whose members k<Name>Members lists, each a string.",
        "enum class Arg {",
        *enum_lines,
        "};",
        "",
        "struct Method {",
        "  std::string_view name;      // called as \"<kServiceName>.<name>\"",
        "  std::span<const Arg> args;  // by position, the first at index 0",
        "};",
        "",
        "// The name the pages call the service by.",
        f"inline constexpr std::string_view kServiceName = "
        f"{cpp_string(contract.get('service'))};",
        "",
        *object_lines,
        "",
        "// The service's methods, each with its arguments.",
        "namespace detail {",
        *arg_lines,
        "}  // namespace detail",
        "",
        f"inline constexpr std::array<Method, {len(methods)}> kMethods{{{{",
        *method_lines,
        "}};",
        "",
        "// The events the native side sends the pages.",
        *event_lines,
        "",
        "// What the native side holds the pages' input to: the interval in minutes, and",
        "// a custom item's texts (in code points after trimming), colours (in bytes)",
        "// and number.",
        *limit_lines,
        "",
        "// The windows the pages fill, in pixels.",
        *window_lines,
        "",
        "}  // namespace calmora::contract",
        "",
    ]
    return "\n".join(out)


def unique_members(pairs):
    # json.load would keep the last of two members with the same name.
    result = {}
    for name, value in pairs:
        if name in result:
            raise ContractError(f"{name!r} is given twice")
        result[name] = value
    return result


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    try:
        with open(source, encoding="utf-8") as f:
            contract = json.load(f, object_pairs_hook=unique_members)
        header = generate(contract)
    except (OSError, ValueError, ContractError) as error:
        print(f"{source}: {error}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    partial = target + ".partial"
    with open(partial, "w", encoding="utf-8") as f:
        f.write(header)
    os.replace(partial, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
