// The reader's way to store the name of a read file's FILE_NAME, marked as
// the file's say (DXSDMStepFileName::NameCameFromFile). Not installed.
#pragma once

#include "header/file_name.h"

void KIVDXSDMStepSetNameFromFile(DXSDMStepFileName& entity, const DXSdaiString& name);
