// Reading a fixed-size value through a held field allocates nothing: the
// loop that reads every row of a dataset stays off the heap. Counts the
// allocations of this test binary while a read runs.
#include "platform/data/test_memory_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace

void* operator new(std::size_t Size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
    throw std::bad_alloc();
}

// operator new above takes its blocks from malloc, so free gives them back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* P) noexcept {
    std::free(P);
}

void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}

namespace velqor {
namespace {

TEST(FieldAllocation, HeldFieldReadsOfFixedSizeValuesAllocateNothing) {
    TMemoryDataSet table;
    table.FieldDefs().Add("I", ftInteger);
    table.FieldDefs().Add("F", ftFloat);
    table.FieldDefs().Add("D", ftDate);
    table.FieldDefs().Add("B", ftBoolean);
    table.FieldDefs().Add("N", ftBCD, 2);
    table.Open();
    TField* i = table.FieldByName("I");
    TField* f = table.FieldByName("F");
    TField* d = table.FieldByName("D");
    TField* b = table.FieldByName("B");
    TField* n = table.FieldByName("N");
    for (int row = 0; row < 3; ++row) {
        table.Append();
        i->SetAsInteger(row);
        f->SetAsFloat(row * 1.5);
        d->SetAsDateTime(44951.0 + row);
        b->SetAsBoolean(row % 2 == 0);
        n->SetAsCurrency(row * 12345);
        table.Post();
    }
    double sum = 0;
    table.First();
    counting = true;
    for (; !table.Eof(); table.Next())
        sum += i->AsInteger() + f->AsFloat() + d->AsDateTime() + (b->AsBoolean() ? 1 : 0) +
               static_cast<double>(n->AsCurrency()) + (i->IsNull() ? 1 : 0);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(sum, 0);
}

} // namespace
} // namespace velqor
