// The whole runtime layer.
#pragma once

#include "dxsdmstep/platform/sdai/aggregate.h"
#include "dxsdmstep/platform/sdai/dictionary.h"
#include "dxsdmstep/platform/sdai/error.h"
#include "dxsdmstep/platform/sdai/model.h"
#include "dxsdmstep/platform/sdai/primitive_type.h"
#include "dxsdmstep/platform/sdai/string.h"
#include "dxsdmstep/platform/sdai/text_sink.h"
#include "dxsdmstep/platform/sdai/values.h"
