// Output of the header section.
#pragma once

#include <ostream>

class KIVDXSDMStepFileHeader;

// Writes "HEADER;", the entity line of every entity whose user flag is 0
// (each followed by an empty line) and "ENDSEC;".
void WriteHeaderSection(KIVDXSDMStepFileHeader* header, std::ostream& os);
