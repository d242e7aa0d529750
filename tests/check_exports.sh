#!/usr/bin/env bash
# Checks the dynamic symbol table of the shared library: the host's classes,
# functions and data are there, the reader's internals are not, every strong
# symbol belongs to a public family, and every function and variable that an
# installed header declares is marked DXSDMSTEP_API and exported.
#   usage: check_exports.sh path/to/libdxsdmstep.so [INCLUDE_DIR]
# INCLUDE_DIR holds dxsdmstep/: PREFIX/include of an installed copy, or the
# build tree's staging folder; by default the include/ beside the library's
# folder (build/include for build/src/, PREFIX/include for PREFIX/lib/).
set -euo pipefail

lib=${1:?usage: check_exports.sh LIBRARY [INCLUDE_DIR]}
[[ -f $lib ]] || { echo "check_exports: no such file: $lib" >&2; exit 2; }
include_dir=${2:-$(dirname "$lib")/../include}
[[ -d $include_dir/dxsdmstep ]] || { echo "check_exports: no dxsdmstep/ headers in $include_dir" >&2; exit 2; }

# Demangled, defined, dynamic symbols: "TYPE NAME" per line.
syms=$(nm -D --defined-only -C "$lib" | sed -E 's/^[0-9a-fA-F]+ //')
# Strong symbols (code, data, read-only data, bss); weak ones are template
# instantiations of the standard library that every C++ library carries.
# The sanitizers' own bookkeeping symbols (sanitizer builds) are left out.
strong=$(printf '%s\n' "$syms" | awk '$1 ~ /^[TDRBG]$/ { $1 = ""; sub(/^ /, ""); print }' \
  | grep -vE '^__(odr_asan|asan|ubsan|sanitizer|lsan)' || true)

fail=0
report() { echo "check_exports: $*" >&2; fail=1; }

# Classes: at least one member defined (constructor, method or vtable).
classes=(
  DXSDMStepExchangeStructure KIVDXSDMStepExchangeStructure
  DXSDMStepFileHeader KIVDXSDMStepFileHeader
  DXSDMStepFileEntityInstance KIVDXSDMStepFileEntityInstance
  DXSDMStepFileDescription KIVDXSDMStepFileDescription
  DXSDMStepFileName KIVDXSDMStepFileName
  DXSDMStepFileSchema KIVDXSDMStepFileSchema
  DXSDMStepFileSchemaVersion KIVDXSDMStepFileSchemaVersion
  DXSDMStepFileAnchor KIVDXSDMStepFileAnchor
  KIVDXSDMStepShortNames
)
for c in "${classes[@]}"; do
  grep -qE "^(vtable for |typeinfo for )?${c}::|^(vtable|typeinfo) for ${c}\$" <<<"$strong" \
    || report "class $c is not exported"
done

# Free functions and data, by their unqualified name.
names=(
  ReadAllDXSDMStepFile ReadDXSDMStepFile KIVDXSDMStepNoNameCheck
  KIVDXSDMStepAddDerivedAttr KIVDXSDMStepPrintError
  DecodeRawStepString DecodeDXSDMStepString
  ConvertFromLatin1ToUTF8 ConvertLatin1ByteToUTF8
  KIVDXSDMStepUserFunc
  dxsdm::Read dxsdm::ReadHeader dxsdm::ReportKindName dxsdm::SeverityName
  express::ParseSchemaText express::ParseSchemaFile express::CountDeclarations
  express::AttachSyntaxTree express::SyntaxTreeOf
)
# The message constants: a host compares a report's message with them.
messages=(
  OPEN_FILE_MSG INVALID_SCHEMA_MSG INVALID_SCHEMA_VERSION_MSG INVALID_ENTITY_MSG
  INVALID_DIESELE_MSG UNKNOWN_AGGR_MSG NOT_IMPLEMENTED_MSG UNKNOWN_TYPE_MSG
  UNKNOWN_ATTR_MSG DXSDAI_ERROR_MSG INVALID_FORMAT_MSG INVALID_ATTR_MSG
  EXTD_SCHEMA_MSG UNDEF_ENTITY_REF_MSG WRONG_NUM_ARG_MSG INVALID_ARG_TYP_MSG
  LEXER_FATAL_MSG INVALID_ENUM_VALUE_MSG DUPLICATE_INSTANCE_MSG MODEL_DELETED_MSG
)
names+=("${messages[@]}")
for n in "${names[@]}"; do
  grep -qE "^${n}(\(|\$)" <<<"$strong" || report "$n is not exported"
done
grep -qE '^dxsdm::Validate\(DXSdaiModel const&, dxsdm::ValidateOptions const&\)' <<<"$strong" \
  || report "dxsdm::Validate is not exported"
grep -qE '^operator<<\(std::(ostream|basic_ostream<char, std::char_traits<char> >)&, DXSDMStepFileEntityInstance\*&\)' <<<"$strong" \
  || report "operator<< over a header entity pointer is not exported"

# The reader's internals: the driver, the scanner and the parser, the
# actions, the reporter's own helpers and the reading context.
internal_functions=(
  ReadStepFile NextToken Parse RestartLexer CheckedAtoi LexerFatalError
  DefineInstance OpenComplexInstance AddComplexComponent FindInstance
  NextAttribute PutAttributeValue UnsetValue ConvertSimpleValue DecodeBinary
  FindEnumIndex OpenAggregate CloseAggregate AddAggregateElement FillAggregate
  FillArray BuildSelectValue FindAggregateAlternative ReleasePendingAggregates
  CollectAttributes TraceReferenceAggregate
  StartHeaderReading StartAnchorSection AddAnchor CollectHeaderValue
  HeaderStringsToList CheckFileSchema SetFileSchemaName PrependFileSchemaName
  SetFileDescription SetFileNameName SetFileNameTimeStamp SetFileNameAuthor
  SetFileNameOrganization SetFileNamePreprocessorVersion
  SetFileNameOriginatingSystem SetFileNameAuthorisation
  StartUserHeaderInstance EndUserHeaderInstance
  KIVDXSDMStepPrintWarning KIVDXSDMStepBuildMessage KIVDXSDMStepDefaultPrinter
  KIVDXSDMStepDeliver CheckArgumentType CheckArgumentCount PrimitiveTypeName
  theStepReadContext invalidAttributeFormat lastEntityNameLength
  DecodeSimpleStepLiteral
)
internal_classes=(StepReadContext StepInstanceMap StepInputSource StepFileInput StepLexerFatal)
all=$(printf '%s\n' "$syms" | sed -E 's/^[A-Za-z] //')
for n in "${internal_functions[@]}"; do
  if grep -qE "^${n}(\(|\$)" <<<"$all"; then report "internal symbol exported: $n"; fi
done
for c in "${internal_classes[@]}"; do
  if grep -qE "^((vtable|typeinfo|typeinfo name) for )?${c}(::|\$)" <<<"$all"; then
    report "internal class exported: $c"
  fi
done
if grep -qE '^yy|theStepReadContext' <<<"$all"; then
  report "scanner or parser symbols exported: $(grep -E '^yy|theStepReadContext' <<<"$all" | head -3 | tr '\n' ' ')"
fi

# Every strong symbol belongs to a public family: the exchange structure and
# header classes, the string codec, the read entry points, the report
# callback and the message constants, the host API (dxsdm::), the EXPRESS
# front end (express::), the platform layer (DXSdai..., KIV..., DXImpl...,
# its helper namespaces kiv_...), operator<<.
public='^((vtable|typeinfo|typeinfo name|VTT|construction vtable) for )?(DXSDMStep|KIVDXSDMStep|DXSdai|KIVDXSdai|KIV|DXImpl|DXSDMSTEP|TheNULL|THEsdai|sdai|kiv_[a-z0-9_]+::|dxsdm::|express::|operator(<<|==|!=|<|>|\+))'
# Message constants are upper case and end in _MSG.
extra_names='^(ReadAllDXSDMStepFile|ReadDXSDMStepFile|DecodeRawStepString|DecodeDXSDMStepString|ConvertFromLatin1ToUTF8|ConvertLatin1ByteToUTF8|[A-Z][A-Z0-9_]*_MSG)(\(|$)'
others=$(printf '%s\n' "$strong" | grep -vE "$public" | grep -vE "$extra_names" \
  | grep -vE '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [[ -n $others ]]; then
  report "symbols outside the public families are exported:"
  sed 's/^/  /' <<<"$others" | head -40 >&2
fi

# What the installed headers declare, from a parse of the headers.
defined=$(printf '%s\n' "$syms" | sed -E 's/^[A-Za-z] //')
declared=$(python3 "$(dirname "${BASH_SOURCE[0]}")/installed_declarations.py" "$include_dir" \
  --symbols <(printf '%s\n' "$defined")) || {
  report "installed headers declare what the library does not export:"
  sed 's/^/  /' <<<"$declared" >&2
}

if (( fail )); then
  exit 1
fi
echo "check_exports: $(wc -l <<<"$strong") strong symbols, all public; the reader's internals are hidden;" \
  "every declaration of the installed headers is exported"
