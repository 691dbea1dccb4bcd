#!/bin/sh
# Runs the asset generators into a scratch folder and compares what they write
# with the committed assets, byte for byte.
# Usage: regenerate_and_compare.sh PYTHON SOURCE_DIR
set -eu
python=$1
root=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$python" "$root/tools/make_icon_font.py" --out-dir "$out" >/dev/null
"$python" "$root/tools/make_window_icon.py" --out-dir "$out" >/dev/null
status=0
for file in nabri-icons.ttf nabri-icon.png nabri.ico; do
    cmp "$root/assets/$file" "$out/$file" || status=1
done
# The desktop icons: the same files, none missing and none left over.
diff -r "$root/assets/hicolor" "$out/hicolor" || status=1
exit $status
