#!/usr/bin/env bash
# Gathers seed corpora for the harnesses from the repository's fixtures and examples:
#   fuzz/gather_seeds.sh BUILD_DIR CORPUS_DIR
# BUILD_DIR is a -DMORVANE_FUZZ=ON build (its fuzz_seed_files turns texts into images and
# containers). CORPUS_DIR gets one folder per harness: compile, assemble, image, container.
# The corpora are made anew each time and never committed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
corpus=$2
rm -rf "$corpus"
mkdir -p "$corpus"/{compile,assemble,image,container}

mapfile -t scripts < <(find tests examples -name '*.mv' -type f 2>/dev/null | sort)
mapfile -t assembly < <(find tests examples \( -name '*.s' -o -name '*.asm' \) -type f 2>/dev/null | sort)

# A compile seed is the mode byte, then the scripts of one call each ended by a 0 byte: the
# fixtures mark the start of the next script with a "#script" line.
for file in "${scripts[@]}"; do
  name=$(basename "$(dirname "$file")")-$(basename "$file")
  for mode in 0 1; do
    { printf "\\$mode"; perl -pe 's/^#script\r?\n/\0/' "$file"; } > "$corpus/compile/$name.$mode"
  done
done

for file in "${assembly[@]}"; do
  cp "$file" "$corpus/assemble/$(basename "$(dirname "$file")")-$(basename "$file")"
done

"$build/fuzz/fuzz_seed_files" "$corpus/image" "$corpus/container" "${assembly[@]}" "${scripts[@]}"

for harness in compile assemble image container; do
  echo "$harness: $(find "$corpus/$harness" -type f | wc -l) seeds"
done
