// The path of an output file from its UTF-8 name.
#pragma once

#include <cstddef>
#include <string>

// The platform path for the UTF-8 name of size bytes. Throws
// std::system_error for invalid UTF-8 and for a name of 2^31 bytes or more;
// nothing is replaced or dropped.
std::string KIVDXSDMStepOutputPath(const char* utf8, size_t size);
