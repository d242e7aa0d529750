// The dictionary of a schema from an EXPRESS text, by either reading of the
// parser: what KIVLoadExpressSchemaText gives (platform/sdai/express_loader.h),
// which reads the declarations only (ParseMode::kDeclarations); the whole
// reading gives the same dictionary at the cost of parsing everything else.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "express/parser_internal.h"
#include "platform/sdai/dictionary.h"

namespace express {

std::unique_ptr<DXSdaiSchema> LoadDictionary(std::string_view text, ParseMode mode, std::string* error,
                                             const char* schemaName, const char* sourceName);

}  // namespace express
