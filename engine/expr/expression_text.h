#pragma once
// An expression tree written back as SQL-like text, for plan texts,
// messages and the default names of computed result columns.

#include "engine/expr/exp_token.h"

#include <string>

namespace velqor {

// The text of the tree; a nil tree gives an empty text.
void ExpressionToText(const TExpToken* ExpToken, std::string& Text);
std::string ExpressionToText(const TExpToken* ExpToken);

} // namespace velqor
