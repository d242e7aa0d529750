// Decoding of exchange-file string literals ("\X\", "\X2\", "\X4\", "\S\",
// code-page directives, doubled apostrophes and backslashes) and Latin-1 to
// UTF-8 conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/string.h"
#include "dxsdmstep/platform/sys/unicode_string.h"

// Result codes, with the values of the HRESULT constants of these names
// (32-bit and signed: failures are negative). Hosts that already have them
// keep theirs.
#ifndef S_OK
#define S_OK (static_cast<long>(0))
#endif
#ifndef S_FALSE
#define S_FALSE (static_cast<long>(1))
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG (static_cast<long>(static_cast<int32_t>(0x80070057u)))
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED (static_cast<long>(static_cast<int32_t>(0x8000FFFFu)))
#endif
#ifndef E_FAIL
#define E_FAIL (static_cast<long>(static_cast<int32_t>(0x80004005u)))
#endif

// Decodes raw, a literal with its enclosing apostrophes. With keepDirectives
// only the apostrophes and the line ends go (S_FALSE). result receives what
// was decoded, also on E_FAIL (the rest of the text is then undecoded).
DXSDMSTEP_API long DecodeRawStepString(const char* raw, KIVUnicodeString& result, bool keepDirectives);
// The same into a string value; an S_FALSE result is marked raw (its text
// still carries the file's escapes).
DXSDMSTEP_API long DecodeRawStepString(const char* raw, DXSdaiString& result, bool keepDirectives);
// keepDirectives when mode is 1; extra is ignored.
DXSDMSTEP_API void DecodeDXSDMStepString(char* raw, DXSdaiString& result, unsigned char mode, char* extra);
DXSDMSTEP_API void DecodeDXSDMStepString(const KIVUnicodeString& raw, DXSdaiString& result, unsigned char mode);

// Appends the UTF-8 form of each byte of the NUL-terminated latin1.
DXSDMSTEP_API void ConvertFromLatin1ToUTF8(unsigned char* latin1, std::vector<unsigned char>& out);
DXSDMSTEP_API void ConvertLatin1ByteToUTF8(unsigned char byte, std::vector<unsigned char>& out);
