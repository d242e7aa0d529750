// The decoder's short way for the common string literal.
#pragma once

#include <cstddef>

#include "codec/step_string_codec.h"

// The short way for the common literal (no backslash; line ends only among
// ASCII bytes, where they are dropped): decodes
// the n bytes of raw (enclosing apostrophes included) straight into result
// and stores the result code in *code. Returns false, leaving result alone,
// when the literal needs the general decoder.
bool DecodeSimpleStepLiteral(const char* raw, size_t n, DXSdaiString& result, bool keepDirectives, long* code);
