// The whole runtime layer.
#pragma once

#include "platform/sdai/aggregate.h"
#include "platform/sdai/dictionary.h"
#include "platform/sdai/error.h"
#include "platform/sdai/model.h"
#include "platform/sdai/primitive_type.h"
#include "platform/sdai/string.h"
#include "platform/sdai/text_sink.h"
#include "platform/sdai/values.h"
