#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the dynamic symbols and needed libraries of the built library; of a
# static library (BUILD_SHARED_LIBS=OFF), the symbols a program that links it
# sees.
set -euo pipefail
lib=$1
expected="LIB_CROND_ADD LIB_CROND_DEL LIB_CROND_DELALL LIB_create_ddns_xml LIB_create_smart_xml LIB_create_xml
LIB_do_ctc LIB_do_delete_xml check_input check_ps create_rtc_xml do_module inc_module_count"
status=0

# readelf reads the ELF of any target: the same check serves the armhf build.
static=false
[[ "$lib" == *.a ]] && static=true
if $static; then
  symbols=$(readelf -W -s "$lib")
else
  symbols=$(readelf -W --dyn-syms "$lib")
fi
exported=$(awk '$7 != "UND" && $7 != "ABS" && ($5 == "GLOBAL" || $5 == "WEAK") && ($4 == "FUNC" || $4 == "OBJECT") {
                  sub(/@.*/, "", $8); print $8 }' <<<"$symbols" | sort)
want=$(tr ' ' '\n' <<<"$expected" | sort)
if [[ "$exported" != "$want" ]]; then
  echo "exported symbols differ from the thirteen operations:"
  diff <(echo "$want") <(echo "$exported") || true
  status=1
fi

imported=$(awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' <<<"$symbols")
forbidden=$(grep -E '^(malloc|calloc|realloc|free|reallocarray|posix_memalign|aligned_alloc|memalign|strdup|strndup|_Zn[wa].*|_Zd[la].*|__cxa_(allocate|throw|begin_catch|guard).*|_Unwind_.*|__gxx_personality.*)$' <<<"$imported" || true)
if [[ -n "$forbidden" ]]; then
  echo "imports that allocate or need the C++ runtime:"
  echo "$forbidden"
  status=1
fi

if $static; then
  needed="(a static library needs what its program links)"
else
  needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
fi
if ! $static && [[ "$needed" != "libc.so.6 libxmldbc.so.1 " ]]; then
  echo "needed libraries are not just libc and libxmldbc: $needed"
  status=1
fi
[[ $status -eq 0 ]] && echo "exports: $(wc -w <<<"$exported") operations; needed: $needed"
exit $status
