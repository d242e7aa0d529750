// Finding the EXPRESS file of a schema by the schema's name.
//
// KIVFileSchemaName(path)
//   The first schema name of the FILE_SCHEMA entity in the header of the
//   exchange file at path, without its object identifier ("IFC2X3" for
//   FILE_SCHEMA(('IFC2X3 { 1 0 10303 ... }'))); empty when the file cannot
//   be read or its header names none. Only the header is looked at.
//
// KIVFindExpressSchemaFile(schemaName, searchPath, error)
//   The path of the EXPRESS file (a name ending in .exp or .express, any
//   case), in one of the folders of searchPath (separated by ':', searched
//   in order, files of a folder in name order),
//   that declares SCHEMA schemaName; names compare ignoring case. Empty when
//   none does, and then *error (when error is not null) says where it looked.
//   Files larger than 64 MiB are passed over.
#pragma once

#include <string>

#include "dxsdmstep/platform/export.h"

DXSDMSTEP_API std::string KIVFileSchemaName(const char* path);

DXSDMSTEP_API std::string KIVFindExpressSchemaFile(const std::string& schemaName, const char* searchPath,
                                                   std::string* error);

// The name of the environment variable that holds the search path.
constexpr const char* kDXSdaiSchemaPathVariable = "DXSDMSTEP_SCHEMA_PATH";
