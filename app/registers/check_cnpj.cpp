/*
 * Checks a fourteen-digit number by working out its last two digits again, modulo 11. CheckCNPJ
 * collects the digits, settles the simple cases and leaves the arithmetic to CheckDigit.
 */
#include "app/registers/check_cnpj.h"

#include <array>

namespace quelmaro {

namespace {

// The check digit of the first Count digits, weighted from the right
// 2, 3, ..., 9 and again from 2.
int CheckDigit(const std::array<int, 14>& Digits, int Count) {
    int Sum = 0;
    int Weight = 2;
    for (int Index = Count - 1; Index >= 0; --Index) {
        Sum += Digits[static_cast<size_t>(Index)] * Weight;
        Weight = Weight == 9 ? 2 : Weight + 1;
    }
    const int Rest = Sum % 11;
    // For 112223330001 the sum is 102, the rest 3 and the digit 8.
    return Rest < 2 ? 0 : 11 - Rest;
}

} // namespace

bool CheckCNPJ(std::string_view Text) {
    std::array<int, 14> Digits{};
    int Count = 0;
    for (const char Character : Text) {
        if (Character >= '0' && Character <= '9') {
            // Refuses a fifteenth digit before it is written past the array.
            if (Count == 14) return false;
            Digits[static_cast<size_t>(Count++)] = Character - '0';
        } else if (Character != ' ' && Character != '-' && Character != '.' && Character != '/' &&
                   Character != '_') {
            return false;
        }
    }
    if (Count == 0) return true;
    if (Count != 14) return false;
    bool AllSame = true;
    for (const int Digit : Digits)
        AllSame = AllSame && Digit == Digits[0];
    if (AllSame) return false;
    // The second digit also covers the first, hence 13.
    return CheckDigit(Digits, 12) == Digits[12] && CheckDigit(Digits, 13) == Digits[13];
}

} // namespace quelmaro
