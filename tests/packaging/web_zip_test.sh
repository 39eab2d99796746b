#!/usr/bin/env bash
# What the web .zip holds: the page, its script and service worker, the program's .js and .wasm
# (and emscripten 3.1.6's thread worker where the program starts its threads from one), and the
# README on how to put them on a host, and the licence; nothing else, all under one top folder.
#   web_zip_test.sh ARCHIVE.zip VERSION
source "$(dirname "$0")/common.sh"
zip=$1 version=$2
need_file "$zip"

mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
top=$(basename "$zip" .zip)
page=$work/zip/$top
expected=(LICENSE.txt README.txt hexstar-isolation.js hexstar-page.js hexstar.html hexstar.js hexstar.wasm)
# Which emscripten built it shows in hexstar.js: 3.1.6's starts its threads' workers from a
# script of their own, later versions from hexstar.js itself.
if grep -q 'hexstar\.worker\.js' "$page/hexstar.js" 2>/dev/null; then
    expected+=(hexstar.worker.js)
fi
held=$(cd "$work/zip" && find . -type f | sed 's|^\./||' | sort)
want=$(printf "$top/%s\n" "${expected[@]}" | sort)
[[ "$held" == "$want" ]] || fail "the .zip holds: $(tr '\n' ' ' <<<"$held")(expected: $(tr '\n' ' ' <<<"$want"))"

# The page loads its script, which starts the program and names the service worker.
grep -q '<canvas id="canvas" width="800" height="600">' "$page/hexstar.html" ||
    fail "hexstar.html has no 800 x 600 canvas"
grep -q '<script src="hexstar-page.js">' "$page/hexstar.html" || fail "hexstar.html does not load hexstar-page.js"
grep -q '"hexstar.js"' "$page/hexstar-page.js" || fail "hexstar-page.js does not start hexstar.js"
grep -q '"hexstar-isolation.js"' "$page/hexstar-page.js" || fail "hexstar-page.js does not register hexstar-isolation.js"
# A WebAssembly module, by its magic number and version 1.
[[ "$(head -c 8 "$page/hexstar.wasm" | od -An -tx1 | tr -d ' \n')" == 0061736d01000000 ]] ||
    fail "hexstar.wasm is not a WebAssembly module"
grep -q "^hexstar $version for the web" "$page/README.txt" || fail "README.txt does not name hexstar $version"
grep -q "Permission is hereby granted" "$page/LICENSE.txt" || fail "LICENSE.txt does not hold the licence"
finish
