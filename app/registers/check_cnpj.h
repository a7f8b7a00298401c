#pragma once
// The company registration number (CNPJ) check of the supplier windows. A
// text is valid when it holds nothing but digits, spaces and the characters
// '-', '.', '/' and '_', and its digits are none at all or exactly fourteen,
// not all the same, the last two being the check digits of the first twelve.

#include <string_view>

namespace quelmaro {

bool CheckCNPJ(std::string_view Text);

} // namespace quelmaro
