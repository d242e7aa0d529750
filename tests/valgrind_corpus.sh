#!/usr/bin/env bash
# Reads every file of the corpus's cad/, ifc/ and edge/ folders with
# "step21 check" under valgrind's memcheck, each against the schema its
# FILE_SCHEMA names, and expects no memory error and no leak (definite,
# indirect or possible) from any of them, whatever the read's code. The
# tool must be built without the sanitizers. Files run in parallel.
#   usage: valgrind_corpus.sh STEP21 CORPUS [JOBS]
set -euo pipefail

# The schema file (and the name-check flag) for a FILE_SCHEMA name.
schema_for() {
  case $1 in
    CONFIG_CONTROL_DESIGN) echo ap203_config_control_design.exp ;;
    AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF) echo ap203e2_mim_lf.exp ;;
    AUTOMOTIVE_DESIGN) echo ap214e3_automotive_design.exp ;;
    AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF) echo ap242_mim_lf_n8324.exp ;;
    IFC2X3) echo ifc2x3_tc1.exp ;;
    IFC4) echo ifc4_add2_tc1.exp ;;
    IFC4X1) echo ifc4x1.exp ;;
    IFC4X3_RC4) echo ifc4x3_rc4.exp ;;
    IFC4X3_ADD1) echo ifc4x3_add1.exp ;;
    IFC4X3_ADD2) echo ifc4x3_add2.exp ;;
    IFC2X3_FINAL) echo "ifc2x3_tc1.exp --no-name-check" ;;
    IFC4X3) echo "ifc4x3_add1.exp --no-name-check" ;;
    *) return 1 ;;
  esac
}

if [[ ${1:-} == --one ]]; then
  step21=$2 corpus=$3 file=$4 out=$5
  exec >"$out.report"
  name=$("$step21" header "$file" --json 2>/dev/null | sed -n 's/.*"schema":\["\([^"{ ]*\).*/\1/p' | tr '[:lower:]' '[:upper:]' || true)
  # Files whose header does not read: the schema the index gives, else IFC4
  # (the schema of the malformed files that name none).
  if ! pick=$(schema_for "$name"); then
    rel=${file#"$corpus"/}
    name=$(awk -F'|' -v f="$rel" '$2 ~ "^ *"f" *$" { gsub(/ /, "", $4); sub(/\{.*/, "", $4); print toupper($4); exit }' \
      "$corpus/INDEX.md")
    pick=$(schema_for "$name") || pick="ifc4_add2_tc1.exp --no-name-check"
  fi
  read -r schema flag <<<"$pick"
  flags=()
  [[ -n ${flag:-} ]] && flags=("$flag")
  start=$SECONDS
  code=0
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
    --log-file="$out.vg" "$step21" check "$file" --schema "$corpus/schemas/$schema" "${flags[@]}" \
    >"$out.out" 2>"$out.err" || code=$?
  summary=$(grep -h "ERROR SUMMARY" "$out.vg" | sed 's/^==[0-9]*== //')
  read_code=$(sed -n 's/^.*(code \([0-9]\)).*$/\1/p' "$out.out" | tail -1)
  if (( code == 99 )) || ! grep -q "ERROR SUMMARY: 0 errors" "$out.vg"; then
    echo "FAIL $file ($schema): $summary"
    grep -E "Invalid|uninitialised|definitely|indirectly|possibly|at 0x|by 0x" "$out.vg" | head -20 | sed 's/^/     /'
    exit 1
  fi
  echo "ok   $file ($schema, read code ${read_code:-?}, $((SECONDS - start))s): $summary"
  exit 0
fi

step21=$(realpath "${1:?usage: valgrind_corpus.sh STEP21 CORPUS [JOBS]}")
corpus=$(realpath "${2:?usage: valgrind_corpus.sh STEP21 CORPUS [JOBS]}")
jobs=${3:-$(nproc)}
command -v valgrind >/dev/null || { echo "valgrind_corpus: valgrind is not installed" >&2; exit 1; }
if nm -D "$step21" 2>/dev/null | grep -q __asan_init || ldd "$step21" 2>/dev/null | grep -q libasan; then
  echo "valgrind_corpus: $step21 is built with the sanitizers; use a build without them" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=()
for f in "$corpus"/cad/* "$corpus"/ifc/* "$corpus"/edge/*; do
  [[ -f $f ]] && files+=("$f")
done
(( ${#files[@]} > 0 )) || { echo "valgrind_corpus: no files in $corpus" >&2; exit 1; }

start=$SECONDS
for (( n = 1; n <= ${#files[@]}; n++ )); do
  printf '%s\0%s\0' "${files[n - 1]}" "$work/$n"
done | xargs -0 -n 2 -P "$jobs" bash "${BASH_SOURCE[0]}" --one "$step21" "$corpus" || true
passed=0
for (( n = 1; n <= ${#files[@]}; n++ )); do
  cat "$work/$n.report" 2>/dev/null || echo "FAIL ${files[n - 1]}: no report"
  grep -q '^ok ' "$work/$n.report" 2>/dev/null && passed=$((passed + 1))
done
echo "valgrind_corpus: ${#files[@]} files in $((SECONDS - start))s, $passed clean, $(( ${#files[@]} - passed )) with findings"
(( passed == ${#files[@]} ))
