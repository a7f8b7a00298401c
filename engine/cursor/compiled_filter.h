#pragma once
// TCompiledFilter: a filter condition turned into direct tests on the record
// image, for the filters that are answered by reading records. Comparisons
// of a stored column with a constant or with another column, the text
// comparisons with a prefix length or without regard to case (what LIKE
// 'abc%' and Name = 'ab*' become) and IS NULL read the column's bytes where
// they lie in the record; AND, OR and NOT combine the tests. Every other
// part of the condition keeps its tree and is evaluated by the expression
// evaluator, so that the answer is always the one the whole tree gives:
// the same NULL rules, collations, case options and prefix lengths.
//
// Constants are read from their nodes at every test, so that a filter whose
// constants come from an outer record (ResetFilter) needs no new compile.
// A test allocates nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace velqor {

class TRecordLayout;

class TCompiledFilter {
  public:
    // Root is a verified boolean tree over the stored fields of Layout; the
    // filter keeps pointers into it, so it must outlive the filter.
    TCompiledFilter(TExpToken* Root, const TRecordLayout& Layout, IExpressionEngine* Engine);
    ~TCompiledFilter();
    TCompiledFilter(const TCompiledFilter&) = delete;
    TCompiledFilter& operator=(const TCompiledFilter&) = delete;

    // Whether the record passes: true exactly when the tree evaluated for it
    // (with FieldCallback and ClientData for the parts left to the tree) is
    // true and not NULL.
    bool Passes(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                pEvaluateFieldCallback FieldCallback, int32_t LocaleID);

    // Whether nothing of the tree is left to the evaluator.
    bool Complete() const { return FTrees.empty(); }

    struct TOperand;
    struct TNode;

  private:
    int32_t Compile(TExpToken* Token);
    int32_t CompileComparison(TExpToken* Token);
    bool MakeOperand(TExpToken* Token, TOperand& Operand);
    int32_t TreeNode(TExpToken* Token);
    bool Test(int32_t Index);
    bool Compare(const TNode& Node);
    const char* TextOf(const TOperand& Operand, std::string& Scratch);

    const TRecordLayout& FLayout;
    IExpressionEngine* FEngine;
    std::vector<TNode> FNodes;
    std::vector<int32_t> FChildren;
    std::vector<std::unique_ptr<TExpressionEvaluator>> FTrees;
    int32_t FRoot = -1;
    // Per test
    const uint8_t* FRecord = nullptr;
    IExpressionObject* FClientData = nullptr;
    pEvaluateFieldCallback FFieldCallback = nullptr;
    int32_t FLocaleID = 0;
    // A column's text without a terminator within its size, terminated.
    std::string FLeftText, FRightText;
};

} // namespace velqor
