#!/usr/bin/env python3
"""Freezes the code points of Unicode's White_Space property, as Debian's unicode-data package lists
them in PropList.txt, for the trimming tests. Run by hand (the package is not needed in CI):
    apt-get install unicode-data
    python3 make_white_space_fixture.py > white_space.json
"""
import json
import re
import sys

PROPLIST = "/usr/share/unicode/PropList.txt"


def main():
    points = []
    version = None
    with open(PROPLIST, encoding="utf-8") as f:
        for line in f:
            if version is None:
                m = re.match(r"#\s*PropList-(\d+\.\d+\.\d+)\.txt", line)
                if m:
                    version = m.group(1)
            body = line.split("#", 1)[0].strip()
            if not body:
                continue
            cps, prop = (part.strip() for part in body.split(";"))
            if prop != "White_Space":
                continue
            first, _, last = cps.partition("..")
            points.extend(range(int(first, 16), int(last or first, 16) + 1))
    json.dump({"unicode": version, "white_space": points}, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
