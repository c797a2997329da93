#!/usr/bin/env bash
# The pages' own CJK faces (frontend/shared/fonts), cut from the system's Noto CJK collections
# down to the characters the pages print.
#
#   tools/fonts/fonts.sh cut <calmora_subset_font>     cuts the three faces again (`make fonts`)
#   tools/fonts/fonts.sh check <calmora_subset_font>   fails when a face lacks a character of the
#                                                      texts (a test; run from the repository)
#
# Run the cut after adding text in a new character to the pages or to the item catalogue.
set -euo pipefail
mode=${1:?usage: fonts.sh cut|check <calmora_subset_font>}
tool=${2:?usage: fonts.sh cut|check <calmora_subset_font>}
out=frontend/shared/fonts

# Every text the pages print: the catalogue of items and the page sources (not their tests).
mapfile -t texts < <({
  echo store/catalog.json
  echo frontend/index.html
  echo frontend/notification.html
  find frontend/popup frontend/notification frontend/shared \
    \( -name '*.ts' -o -name '*.tsx' \) ! -name '*.test.*' ! -name '*.d.ts' -print
} | LC_ALL=C sort)

# name, fontconfig pattern of the source face
faces=(
  "noto-sans-sc-regular|Noto Sans CJK SC:style=Regular"
  "noto-sans-sc-bold|Noto Sans CJK SC:style=Bold"
  "noto-serif-sc-bold|Noto Serif CJK SC:style=Bold"
)

for entry in "${faces[@]}"; do
  name=${entry%%|*}
  pattern=${entry#*|}
  case $mode in
    cut)
      family=${pattern%%:*}
      found=$(fc-match -f '%{family}\n' "$pattern" | tr ',' '\n' | grep -Fxc "$family" || true)
      if [ "$found" = 0 ]; then
        echo "fonts.sh: $family is not installed (Debian: fonts-noto-cjk)" >&2
        exit 1
      fi
      file=$(fc-match -f '%{file}' "$pattern")
      index=$(fc-match -f '%{index}' "$pattern")
      "$tool" cut "$file" "$index" "$out/$name.otf" "${texts[@]}"
      ;;
    check)
      "$tool" check "$out/$name.otf" "${texts[@]}"
      ;;
    *)
      echo "fonts.sh: unknown mode $mode" >&2
      exit 2
      ;;
  esac
done
