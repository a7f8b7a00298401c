#pragma once
// A script of SQL statements (app/schema.sql) cut into its statements, each
// run on its own: the statements end at ';' outside quotes, brackets and
// comments. Each keeps where it starts in the script, so that the engine's
// error positions name the script's line and column.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelmaro {

struct TScriptStatement {
    std::string Text;
    // The first character's line and column in the script, both from 1.
    int32_t Line = 1;
    int32_t Column = 1;
};

// The statements in their order, without the ';' that ends them; comments
// and blanks between statements are left out, a script that holds only
// those gives none.
std::vector<TScriptStatement> SplitScript(std::string_view Script);

} // namespace quelmaro
