// The exported ways to start a read. Each sets the read mode, installs the
// runtime's default error handler for the time of the read and decides what
// becomes of the exchange structure the read built.
#pragma once

#include "dxsdmstep/exchange/exchange_structure.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"
#include "dxsdmstep/platform/sys/unicode_string.h"

// Header and data (model given) or header only (model null). The caller owns
// the result, null when the read did not succeed. An ANCHOR section of the
// file comes as the result's anchor, which the caller deletes too.
DXSDMSTEP_API DXSDMStepExchangeStructure* ReadAllDXSDMStepFile(DXSdaiModel* model, const KIVUnicodeString& fileName,
                                                               int verbose);
// Data only; the header is read and thrown away. The read's code: 0 success,
// 1 errors reported, 2 the parse stopped, 3 the file could not be opened.
DXSDMSTEP_API int ReadDXSDMStepFile(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose);
// Switches the schema-name check off for the reads of the calling thread
// until one of the two functions above returns on it.
DXSDMSTEP_API void KIVDXSDMStepNoNameCheck();
