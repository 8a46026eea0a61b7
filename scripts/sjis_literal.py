#!/usr/bin/env python3
"""Prints a UTF-8 text as a C string literal of its Shift-JIS (code page 932)
bytes, for common/messages.h. ASCII stays readable; other bytes become hex
escapes, split so that a following hex digit never joins an escape.

    scripts/sjis_literal.py 'DataSheet::メモリ(%d)確保に失敗しました.'
"""
import sys

def literal(text: str) -> str:
    data = text.encode("cp932")
    out, after_hex = [], False
    for b in data:
        c = chr(b)
        if b >= 0x80 or b < 0x20:
            if b == 0x0A:
                out.append("\\n"); after_hex = False; continue
            out.append("\\x%02X" % b); after_hex = True; continue
        if after_hex and c in "0123456789abcdefABCDEF":
            out.append('" "')
        after_hex = False
        if c in '"\\':
            out.append("\\" + c)
        else:
            out.append(c)
    return '"' + "".join(out) + '"'

if __name__ == "__main__":
    for arg in sys.argv[1:]:
        print(literal(arg.replace("\\n", "\n")))
