#!/usr/bin/env python3
"""Writes ber/module_tables.cpp: the types of the MegacoMessage module of
versions 1, 2 and 3, as tables the BER decoder walks.

    make_ber_tables.py [--check]

The module texts are ber/asn1/MEDIA-GATEWAY-CONTROL-v1/-v2/-v3.asn (as
Erlang/OTP's megaco ships them, Apache 2.0). The module is AUTOMATIC TAGS:
each component of a SEQUENCE or CHOICE gets the context tag of its place
(the root components first, then the extension additions), implicit unless
its type is a CHOICE, which is wrapped (explicit). With --check the file is
compared with what it would be, and the script fails when they differ.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_source  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUTPUT = os.path.join(ROOT, "ber", "module_tables.cpp")
SOURCES = [(v, os.path.join(ROOT, "ber", "asn1", "MEDIA-GATEWAY-CONTROL-v%d.asn" % v)) for v in (1, 2, 3)]

# Types the dissection gives a meaning beyond their structure.
ROLES = {
    "MegacoMessage": "megaco_message",
    "Message": "message",
    "AuthenticationHeader": "auth_header",
    "MId": "mid",
    "IP4Address": "ip4_address",
    "IP6Address": "ip6_address",
    "Transaction": "transaction",
    "TransactionId": "transaction_id",
    "TransactionAck": "transaction_ack",
    "ActionRequest": "action_request",
    "ActionReply": "action_reply",
    "ContextID": "context_id",
    "Command": "command",
    "CommandReply": "command_reply",
    "CommandRequest": "command_request",
    "TerminationID": "termination_id",
    "ErrorDescriptor": "error_descriptor",
    "ErrorCode": "error_code",
    "PkgdName": "pkgd_name",
    "PropertyParm": "property_parm",
    "LocalRemoteDescriptor": "local_remote",
    "StreamParms": "stream_parms",
    "SegmentNumber": "segment_number",
    "TransactionReply": "transaction_reply",
    "SegmentReply": "segment_reply",
    "Message.version": "version",
    "ContextRequest": "context_request",
    "Message.messageBody": "message_body",
}

# The components that hold a command's own termination IDs (not a
# topology's or a statistic's): the walk shows those as the shared items.
COMMAND_TERMINATIONS = {"terminationID", "terminationIDList", "contextAuditResult"}


def tokens(text):
    text = re.sub(r"--.*?(--|$)", " ", text, flags=re.M)
    return re.findall(r"::=|\.\.\.|\.\.|[A-Za-z][A-Za-z0-9-]*|-?\d+|[{}(),\[\]|]", text)


class Parser:
    def __init__(self, text):
        self.t = tokens(text)
        self.i = 0

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else None

    def take(self, expected=None):
        tok = self.t[self.i]
        if expected is not None and tok != expected:
            raise SyntaxError("expected %s, got %s at token %d" % (expected, tok, self.i))
        self.i += 1
        return tok

    def balanced(self, open_, close):
        """The tokens of a balanced group, the brackets left out."""
        self.take(open_)
        depth, out = 1, []
        while True:
            tok = self.take()
            if tok == open_:
                depth += 1
            elif tok == close:
                depth -= 1
                if depth == 0:
                    return out
            out.append(tok)

    def module(self):
        while self.take() != "BEGIN":
            pass
        types = {}
        while self.peek() != "END":
            name = self.take()
            self.take("::=")
            types[name] = self.type()
        return types

    def constraint(self):
        """A range (lo, hi) from '(lo..hi)', '(n)' or '(SIZE(...))'; None otherwise."""
        if self.peek() != "(":
            return None
        group = self.balanced("(", ")")
        if group and group[0] == "SIZE":
            group = group[2:-1]
        numbers = [g for g in group if re.fullmatch(r"-?\d+", g)]
        if len(group) == 3 and group[1] == ".." and len(numbers) == 2:
            return (int(group[0]), int(group[2]))
        if len(group) == 1 and numbers:
            return (int(group[0]), int(group[0]))
        return None

    def components(self):
        self.take("{")
        root, additions, markers = [], [], 0
        while True:
            if self.peek() == "...":
                self.take()
                markers += 1
            else:
                name = self.take()
                type_ = self.type()
                optional = False
                if self.peek() == "OPTIONAL":
                    self.take()
                    optional = True
                (additions if markers == 1 else root).append((name, type_, optional, markers == 1))
            if self.take() == "}":
                break
        return root + additions, markers > 0

    def type(self):
        tok = self.take()
        if tok in ("SEQUENCE", "SET"):
            if self.peek() == "SIZE":
                self.take()
            if self.peek() == "(":
                self.constraint()
            if self.peek() == "OF":
                self.take()
                return {"kind": "sequence_of", "element": self.type()}
            members, extensible = self.components()
            return {"kind": "sequence", "members": members, "extensible": extensible}
        if tok == "CHOICE":
            members, extensible = self.components()
            return {"kind": "choice", "members": members, "extensible": extensible}
        if tok == "ENUMERATED":
            group = self.balanced("{", "}")
            values, extensible, number = [], False, 0
            j = 0
            while j < len(group):
                if group[j] == "...":
                    extensible = True
                    j += 1
                elif group[j] == ",":
                    j += 1
                else:
                    name = group[j]
                    j += 1
                    if j < len(group) and group[j] == "(":
                        number = int(group[j + 1])
                        j += 3
                    values.append((name, number))
                    number += 1
            return {"kind": "enumerated", "values": values, "extensible": extensible}
        if tok == "INTEGER":
            if self.peek() == "{":
                self.balanced("{", "}")
            return {"kind": "integer", "range": self.constraint()}
        if tok == "OCTET":
            self.take("STRING")
            return {"kind": "octet_string", "range": self.constraint()}
        if tok == "BIT":
            self.take("STRING")
            if self.peek() == "{":
                self.balanced("{", "}")
            return {"kind": "bit_string", "range": self.constraint()}
        if tok == "IA5String":
            return {"kind": "ia5_string", "range": self.constraint()}
        if tok == "OBJECT":
            self.take("IDENTIFIER")
            return {"kind": "object_identifier"}
        if tok == "BOOLEAN":
            return {"kind": "boolean"}
        if tok == "NULL":
            return {"kind": "null"}
        self.constraint()
        return {"kind": "reference", "name": tok}


class Tables:
    """Types numbered in first-use order, references resolved to their target."""

    def __init__(self, types):
        self.source = types
        self.rows = []
        self.components = []
        self.enums = []
        self.index = {}

    def add_named(self, name):
        if name in self.index:
            return self.index[name]
        if self.source[name]["kind"] == "reference":
            return self.add_named(self.source[name]["name"])
        return self.add(self.source[name], name)

    def add(self, type_, name):
        if type_["kind"] == "reference":
            return self.add_named(type_["name"])
        row = len(self.rows)
        self.index[name] = row
        entry = {"name": name, "kind": type_["kind"], "extensible": type_.get("extensible", False),
                 "first": 0, "count": 0, "range": type_.get("range"), "role": ROLES.get(name, "none")}
        self.rows.append(entry)
        if type_["kind"] in ("sequence", "choice"):
            members = type_["members"]
            first = len(self.components)
            entry["first"], entry["count"] = first, len(members)
            self.components.extend([None] * len(members))
            for tag, (member, member_type, optional, addition) in enumerate(members):
                child = self.add(member_type, name + "." + member)
                explicit = self.rows[child]["kind"] == "choice"
                self.components[first + tag] = (member, child, tag, optional, addition, explicit)
        elif type_["kind"] == "sequence_of":
            entry["first"] = self.add(type_["element"], name + ".element")
        elif type_["kind"] == "enumerated":
            entry["first"], entry["count"] = len(self.enums), len(type_["values"])
            self.enums.extend(type_["values"])
        return row


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit(version, tables, out):
    out.append("const ber_type types_v%d[] = {" % version)
    for row in tables.rows:
        lo, hi = row["range"] if row["range"] else (0, -1)
        out.append("    {%s, ber_kind::%s, ber_role::%s, %d, %d, %d, %dLL, %dLL}," % (
            c_string(row["name"]), row["kind"], row["role"], 1 if row["extensible"] else 0, row["first"],
            row["count"], lo, hi))
    out.append("};")
    out.append("const ber_component components_v%d[] = {" % version)
    for name, child, tag, optional, addition, explicit in tables.components:
        flags = [flag for flag, on in (("ber_optional", optional), ("ber_addition", addition),
                                       ("ber_explicit", explicit),
                                       ("ber_command_terminations", name in COMMAND_TERMINATIONS),
                                       ("ber_action_context", name == "contextId")) if on]
        out.append("    {%s, %d, %d, %s}," % (c_string(name), child, tag, " | ".join(flags) or "0"))
    out.append("};")
    out.append("const ber_enum_value enums_v%d[] = {" % version)
    for name, number in tables.enums or [("", 0)]:
        out.append("    {%s, %d}," % (c_string(name), number))
    out.append("};")


def generate():
    out = ["// Generated by tools/make_ber_tables.py from ber/asn1/MEDIA-GATEWAY-CONTROL-v1/-v2/-v3.asn",
           "// (the MegacoMessage module of versions 1 to 3 as Erlang/OTP's megaco ships it, Apache 2.0).",
           "// Do not edit: change the script and run it again.",
           '#include "ber/module.h"', "", "namespace {", ""]
    modules = []
    for version, path in SOURCES:
        with open(path, encoding="latin-1") as source:
            types = Parser(source.read()).module()
        tables = Tables(types)
        tables.add_named("MegacoMessage")
        emit(version, tables, out)
        out.append("")
        modules.append((version, len(tables.rows)))
    out.append("}  // namespace")
    out.append("")
    out.append("const ber_module ber_modules[3] = {")
    for version, count in modules:
        out.append("    {%d, types_v%d, components_v%d, enums_v%d, %d}," % (version, version, version, version,
                                                                           count))
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    return generated_source.write_or_check(OUTPUT, generate(), "make_ber_tables.py", "--check" in sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
