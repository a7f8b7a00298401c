#pragma once
// Whole expression trees in one byte buffer, as a client sends its filter to
// the server and the server returns the expressions of computed columns.
// The root's record is at offset 0; each node's record (the 19 items of
// TExpToken::CopyToBuffer) is followed by its left subtree, its right
// subtree and its arguments in order, each laid out the same way.
//
// A buffer from the wire is untrusted: unpacking checks every count, offset,
// token type, operator and data type and the nesting depth against the
// bytes it has, and that every constant holds the value its text stands for
// (so that ExpressionToText shows what runs), and refuses the whole buffer
// at the first fault.

#include "engine/expr/exp_token.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velqor {

// Deepest tree a buffer may hold, as deep as the parser ever builds.
inline constexpr int32_t MaxUnpackDepth = 1024;

// Packs the tree into Buffer (resized to fit) and returns the size; a nil
// tree gives 0 and an empty buffer. Sets the nodes' pack offsets. A nil
// argument travels as an etNULL record and comes back nil.
int32_t PackExpression(TExpToken* ExpToken, std::vector<uint8_t>& Buffer);

// Builds a new tree from a packed buffer of Size bytes and returns the
// offset after the last record read; a nil or empty buffer gives 0 and no
// tree. A malformed buffer gives -1 and no tree. With WireTokenTypes the
// buffer holds the token type codes of the older protocol, which are
// renumbered (FromWireTokenTypes) before the tree is checked.
int32_t UnpackExpression(const uint8_t* Buffer, size_t Size, TExpToken*& ExpToken,
                         bool WireTokenTypes = false);

// Token types to the codes of the older protocol (peers of version 4.05 and
// lower) and back, over the whole tree; nil is accepted.
void ToWireTokenTypes(TExpToken* ExpToken);
void FromWireTokenTypes(TExpToken* ExpToken);

} // namespace velqor
