#pragma once
// The copy stream: a file's whole content inside another file, either raw
// (the bytes as they are) or compressed:
//
//   marker  16 bytes  MD5 digest of the text "VELQOR_COMP"
//   level    1 byte   zlib level, 1 to 9
//   chunks            per piece of at most 65,536 content bytes, in order:
//                     int32 little-endian n (above 0), then n bytes of zlib data
//
// A reader tells the forms apart by the first 16 bytes. The stream has no
// length of its own: it ends with its file, or, inside a larger file, after
// the content length that precedes it there.
//
// Every operation holds the file sections of the files it uses for its whole
// run and returns 0 or a negated engine code: 9217 for a failed or short read,
// 9218 for a failed or short write, 15002 for a stored chunk size or chunk
// content that cannot be right. Compression goes through the engine's hooks,
// whose failures raise 15001 and 15002; so does compressed output that no
// reader could take back (empty, or above MaxStoredChunkSize).

#include "engine/storage/base_file.h"
#include "engine/storage/engine_hooks.h"

#include <cstdint>
#include <string>

namespace velqor {

// Receives the name of the file whose content is copied and the percent done.
using pCopyFileCallback = void (*)(void* clientData, const std::string& fileName, int32_t percent);

// Called with 0 before the first byte, whenever the percent done has risen by
// at least ProgressPercent since the last call, and with 100 at the end.
struct TCopyProgress {
    void* ClientData = nullptr;
    pCopyFileCallback Callback = nullptr;
    uint16_t ProgressPercent = 0;
};

extern const uint8_t CompressedStreamMarker[16];
constexpr int32_t CopyPieceSize = 65536;
// The reader's chunk buffer: a stored chunk size above this is damage.
constexpr int32_t MaxStoredChunkSize = 131072;

// Writes fromFile's whole content, read from position 0 through fromHandle,
// as a copy stream at toHandle's position; compressed when compression > 0.
int32_t CopyToHandle(TEngineHooks& hooks, TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile,
                     int32_t toHandle, uint8_t compression, const TCopyProgress& progress = {});

// Reads the copy stream that starts at fromHandle's position and makes its
// totalBytes bytes of content the whole of toFile.
int32_t CopyFromHandle(TEngineHooks& hooks, TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile,
                       int32_t fromHandle, int64_t totalBytes, const TCopyProgress& progress = {});

// Reads the copy stream that is the whole of fromFile and makes its content
// the whole of toFile.
int32_t CopyFromWholeFile(TEngineHooks& hooks, TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile,
                          int32_t fromHandle, const TCopyProgress& progress = {});

// Moves fromHandle past a copy stream of totalBytes content bytes.
int32_t SkipFromHandle(TEngineHooks& hooks, TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes);

} // namespace velqor
