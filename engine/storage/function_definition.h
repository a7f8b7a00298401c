#pragma once
// The definition of one custom SQL and filter function lives with the
// expression machinery, which looks definitions up while parsing.
#include "engine/expr/function_definition.h"
