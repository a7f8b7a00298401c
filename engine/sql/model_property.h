#pragma once
// The fields of the query model and its items are read and written by the
// grammar, preparation and the statement alike; each is a field F<Name>
// with a getter <Name>() and a setter Set<Name>(). Used inside a class
// body; the declarations after it are public.

#include <type_traits>

#include "engine/expr/expression_tree.h"

// A plain field with its default (value-initialised when none is given).
#define VELQOR_PROPERTY(Type, Name, ...)                                                                     \
  private:                                                                                                   \
    std::type_identity_t<Type> F##Name = std::type_identity_t<Type>(__VA_ARGS__);                            \
                                                                                                             \
  public:                                                                                                    \
    const std::type_identity_t<Type>& Name() const {                                                         \
        return F##Name;                                                                                      \
    }                                                                                                        \
    void Set##Name(const std::type_identity_t<Type>& Value) {                                                \
        F##Name = Value;                                                                                     \
    }

// An owned expression tree: the setter frees the tree it replaces.
#define VELQOR_TREE_PROPERTY(Name)                                                                           \
  private:                                                                                                   \
    ::velqor::TExpTokenPtr F##Name;                                                                          \
                                                                                                             \
  public:                                                                                                    \
    ::velqor::TExpToken* Name() const {                                                                      \
        return F##Name.get();                                                                                \
    }                                                                                                        \
    void Set##Name(::velqor::TExpToken* Value) {                                                             \
        F##Name.reset(Value);                                                                                \
    }
