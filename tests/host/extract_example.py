"""Writes the C example of README.md's host section (the first ```c block under the heading
"## Embedding") to a file, so that the example is compiled and run as it is printed.
Usage: extract_example.py README OUT"""
import sys

readme, out = sys.argv[1], sys.argv[2]
section = inside = False
code = []
with open(readme, encoding="utf-8") as text:
    for line in text.read().split("\n"):
        if not inside and line.startswith("## "):
            section = line.startswith("## Embedding")
        elif section and not inside and line == "```c":
            inside = True
        elif inside and line == "```":
            break
        elif inside:
            code.append(line)
if not code:
    sys.exit("README.md has no C example under '## Embedding'")
with open(out, "w", encoding="utf-8") as target:
    target.write("\n".join(code) + "\n")
