#!/usr/bin/env bash
# Runs "step21 check", "step21 validate" and "step21 convert" over every
# file of the corpus's cad/ and ifc/ folders, each against the schema its
# FILE_SCHEMA names, and expects exit status 0 from check and convert, and 0
# or 1 (findings) from validate with its JSON object; the converted file must
# read back cleanly too. Two files break the exchange format's rules and have their own
# expected status (see below). Files run in parallel.
#   usage: corpus_check.sh STEP21 CORPUS [JOBS]
set -euo pipefail

if [[ ${1:-} == --one ]]; then
  # One file: the worker that the parallel run below calls.
  step21=$2 corpus=$3 file=$4 out=$5
  exec >"$out.report"
  schema_name=$("$step21" header "$file" --json | sed -n 's/.*"schema":\["\([^"{ ]*\).*/\1/p' | tr '[:lower:]' '[:upper:]')
  extra=()
  case $schema_name in
    CONFIG_CONTROL_DESIGN) schema=ap203_config_control_design.exp ;;
    AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF) schema=ap203e2_mim_lf.exp ;;
    AUTOMOTIVE_DESIGN) schema=ap214e3_automotive_design.exp ;;
    AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF) schema=ap242_mim_lf_n8324.exp ;;
    IFC2X3) schema=ifc2x3_tc1.exp ;;
    IFC4) schema=ifc4_add2_tc1.exp ;;
    IFC4X1) schema=ifc4x1.exp ;;
    IFC4X3_RC4) schema=ifc4x3_rc4.exp ;;
    IFC4X3_ADD1) schema=ifc4x3_add1.exp ;;
    IFC4X3_ADD2) schema=ifc4x3_add2.exp ;;
    # Files that name a schema by another name than the schema file's.
    IFC2X3_FINAL) schema=ifc2x3_tc1.exp extra=(--no-name-check) ;;
    IFC4X3) schema=ifc4x3_add1.exp extra=(--no-name-check) ;;
    *) echo "FAIL $file: no schema for FILE_SCHEMA '$schema_name'"; exit 1 ;;
  esac
  schema=$corpus/schemas/$schema
  # Files that do not read by the format's rules: the status their read must
  # give (check and convert alike; convert then writes nothing).
  expect=0 why=
  case ${file#"$corpus"/} in
    cad/ap214_string_directives.stp)
      expect=2 why="#4483 holds an apostrophe that is not doubled: the parse stops" ;;
    ifc/ifc4_tessellation_pixel_texture.ifc)
      expect=1 why="PnIndex is a list of lists where the IFC4 schema has a LIST OF IfcPositiveInteger" ;;
  esac
  status=0
  fail() { echo "FAIL $file: $1"; tail -q -n 4 "$2.err" "$2" | sed 's/^/     /'; exit 1; }
  "$step21" check "$file" --schema "$schema" "${extra[@]}" >"$out.check" 2>"$out.check.err" || status=$?
  (( status == expect )) || fail "check exited with $status, expected $expect" "$out.check"
  status=0
  "$step21" validate "$file" --schema "$schema" "${extra[@]}" --json >"$out.validate" 2>"$out.validate.err" || status=$?
  (( status == expect || (expect == 0 && status == 1) )) \
    || fail "validate exited with $status, expected $expect or findings" "$out.validate"
  grep -q '"finding_counts":' "$out.validate" || fail "validate printed no outcome" "$out.validate"
  status=0
  "$step21" convert "$file" "$out.stp" --schema "$schema" "${extra[@]}" >"$out.convert" 2>"$out.convert.err" || status=$?
  (( status == expect )) || fail "convert exited with $status, expected $expect" "$out.convert"
  if (( expect != 0 )); then
    [[ ! -e $out.stp ]] || fail "convert wrote a file although the read failed" "$out.convert"
    echo "ok   $file ($schema_name): status $expect as expected: $why"
    exit 0
  fi
  "$step21" check "$out.stp" --schema "$schema" "${extra[@]}" >"$out.again" 2>"$out.again.err" || status=$?
  (( status == 0 )) || fail "the converted file does not read back (status $status)" "$out.again"
  echo "ok   $file ($schema_name): $(sed -n 's/^.*: ok (code 0), //p' "$out.check")"
  rm -f "$out.stp"
  exit 0
fi

step21=$(realpath "${1:?usage: corpus_check.sh STEP21 CORPUS [JOBS]}")
corpus=$(realpath "${2:?usage: corpus_check.sh STEP21 CORPUS [JOBS]}")
jobs=${3:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=()
for f in "$corpus"/cad/* "$corpus"/ifc/*; do
  [[ -f $f ]] && files+=("$f")
done
(( ${#files[@]} > 0 )) || { echo "corpus_check: no files in $corpus/cad or $corpus/ifc" >&2; exit 1; }

start=$SECONDS
failed=0
for (( n = 1; n <= ${#files[@]}; n++ )); do
  printf '%s\0%s\0' "${files[n - 1]}" "$work/$n"
done | xargs -0 -n 2 -P "$jobs" bash "${BASH_SOURCE[0]}" --one "$step21" "$corpus" || failed=1
passed=0
for (( n = 1; n <= ${#files[@]}; n++ )); do
  cat "$work/$n.report" 2>/dev/null || echo "FAIL ${files[n - 1]}: no report"
  grep -q '^ok ' "$work/$n.report" 2>/dev/null && passed=$((passed + 1))
done
echo "corpus_check: ${#files[@]} files in $((SECONDS - start))s"
echo "$passed passed, $(( ${#files[@]} - passed )) failed"
if (( failed || passed != ${#files[@]} )); then
  exit 1
fi
