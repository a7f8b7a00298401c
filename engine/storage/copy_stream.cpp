#include "engine/storage/copy_stream.h"

#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/worker_team.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velqor {

// MD5 of "VELQOR_COMP".
const uint8_t CompressedStreamMarker[16] = {0xba, 0xbc, 0x14, 0x87, 0x7b, 0x2d, 0x6a, 0x44,
                                            0x99, 0x06, 0xfa, 0xa8, 0xa7, 0xd5, 0x18, 0x12};

namespace {

constexpr int32_t kHeaderBytes = 17; // marker and level
constexpr int32_t kReadError = -VELQOR_READERR;
constexpr int32_t kWriteError = -VELQOR_WRITEERR;
constexpr int32_t kCorrupt = -VELQOR_UNCOMPRESS;

class TProgressReporter {
  public:
    TProgressReporter(const TCopyProgress& progress, const std::string& name, int64_t total)
        : FProgress(progress), FName(name), FTotal(total) {}

    void Start() { Call(0); }
    void Update(int64_t done) {
        if (FProgress.Callback == nullptr || FTotal <= 0) return;
        const int32_t percent = static_cast<int32_t>(std::clamp<int64_t>(done * 100 / FTotal, 0, 100));
        // 100 is said once, at the end.
        if (percent < 100 && percent - FLast >= FProgress.ProgressPercent) Call(percent);
    }
    void Finish() { Call(100); }

  private:
    void Call(int32_t percent) {
        if (FProgress.Callback == nullptr) return;
        FLast = percent;
        FProgress.Callback(FProgress.ClientData, FName, percent);
    }

    const TCopyProgress& FProgress;
    const std::string& FName;
    int64_t FTotal;
    int32_t FLast = 0;
};

bool WriteAll(TBaseFile& file, int32_t handle, const void* buffer, int32_t count) {
    return file.Write(handle, buffer, count) == count;
}

bool IsMarker(const uint8_t* head) {
    return std::memcmp(head, CompressedStreamMarker, 16) == 0;
}

// Reads one stored chunk size. Sets end (and returns 0) at a clean end of
// the file when atEndIsClean; a size that cannot be right is damage.
int32_t ReadChunkSize(TBaseFile& file, int32_t handle, bool atEndIsClean, int32_t& size, bool& end) {
    uint8_t bytes[4];
    const int32_t n = file.Read(handle, bytes, 4);
    end = false;
    if (n == 0 && atEndIsClean) {
        end = true;
        return 0;
    }
    if (n != 4) return kReadError;
    size = GetLE<int32_t>(bytes);
    if (size < 0 || size > MaxStoredChunkSize) return kCorrupt;
    if (size == 0) end = true;
    return 0;
}

// Reads and decompresses the next chunk into piece. end is set when the
// stream has no more chunks.
int32_t ReadChunk(TEngineHooks& hooks, TBaseFile& file, int32_t handle, bool atEndIsClean,
                  std::vector<uint8_t>& packed, std::vector<uint8_t>& piece, bool& end,
                  int64_t& streamBytes) {
    int32_t size = 0;
    if (int32_t rc = ReadChunkSize(file, handle, atEndIsClean, size, end); rc < 0 || end) return rc;
    packed.resize(size);
    if (file.Read(handle, packed.data(), size) != size) return kReadError;
    // A writer never puts more than one piece into a chunk.
    hooks.Decompress(packed.data(), size, piece, CopyPieceSize);
    streamBytes += 4 + static_cast<int64_t>(size);
    return 0;
}

// The reader of CopyFromHandle (totalBytes >= 0: the content has that length)
// and of CopyFromWholeFile (totalBytes < 0: the stream runs to the end of the
// file, which is read from its start).
int32_t ReadStream(TEngineHooks& hooks, TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile,
                   int32_t fromHandle, int64_t totalBytes, const TCopyProgress& progress) {
    TFileSectionGuard toGuard(toFile);
    TFileSectionGuard fromGuard(fromFile);
    const bool wholeFile = totalBytes < 0;
    if (wholeFile) fromFile.Seek(fromHandle, 0, 0);
    const int64_t start = fromFile.Seek(fromHandle, 0, 1);
    uint8_t head[kHeaderBytes];
    const bool compressed = fromFile.Read(fromHandle, head, 16) == 16 && IsMarker(head);

    // Whole files count stream bytes against the stream's length, streams
    // inside a file count content bytes against the content's length.
    int64_t progressTotal = totalBytes;
    if (wholeFile) progressTotal = fromFile.FileSize() - (compressed ? kHeaderBytes : 0);
    TProgressReporter reporter(progress, toFile.FileName(), progressTotal);
    reporter.Start();

    toFile.Seek(toHandle, 0, 0);
    int64_t written = 0;
    int64_t streamBytes = 0;
    if (!compressed) {
        fromFile.Seek(fromHandle, start, 0);
        std::vector<uint8_t> piece(CopyPieceSize);
        for (;;) {
            const int32_t want =
                wholeFile ? CopyPieceSize
                          : static_cast<int32_t>(std::min<int64_t>(CopyPieceSize, totalBytes - written));
            if (want == 0) break;
            const int32_t n = fromFile.Read(fromHandle, piece.data(), want);
            if (n < 0 || (!wholeFile && n != want)) return kReadError;
            if (n > 0 && !WriteAll(toFile, toHandle, piece.data(), n)) return kWriteError;
            written += n;
            reporter.Update(written);
            if (wholeFile && n < want) break;
        }
    } else {
        if (fromFile.Read(fromHandle, head + 16, 1) != 1) return kReadError;
        std::vector<uint8_t> packed, piece;
        while (wholeFile || written < totalBytes) {
            bool end = false;
            if (int32_t rc =
                    ReadChunk(hooks, fromFile, fromHandle, wholeFile, packed, piece, end, streamBytes);
                rc < 0)
                return rc;
            if (end) {
                if (wholeFile) break;
                return kReadError; // the stream stops short of its content's length
            }
            const int32_t n = static_cast<int32_t>(piece.size());
            if (!wholeFile && n > totalBytes - written) return kCorrupt;
            if (n > 0 && !WriteAll(toFile, toHandle, piece.data(), n)) return kWriteError;
            written += n;
            reporter.Update(wholeFile ? streamBytes : written);
        }
    }
    // The content replaces what the file held: nothing old stays after it.
    if (toFile.Write(toHandle, nullptr, 0) != 0) return kWriteError;
    reporter.Finish();
    return 0;
}

int32_t WriteRaw(TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile, int32_t toHandle,
                 TProgressReporter& reporter) {
    std::vector<uint8_t> piece(CopyPieceSize);
    int64_t done = 0;
    for (;;) {
        const int32_t n = fromFile.Read(fromHandle, piece.data(), CopyPieceSize);
        if (n < 0) return kReadError;
        if (n > 0 && !WriteAll(toFile, toHandle, piece.data(), n)) return kWriteError;
        done += n;
        reporter.Update(done);
        if (n < CopyPieceSize) break;
    }
    return 0;
}

// Threads that compress the pieces of one stream: every usable processor
// (a few at most) while zlib is the engine's own and the file has pieces
// for them; the caller alone for a host's procedure.
int32_t CompressionHelpers(const TEngineHooks& hooks, int64_t pieces) {
    constexpr int32_t kMaxThreads = 8;
    if (!hooks.CompressIsBuiltIn()) return 0;
    return static_cast<int32_t>(std::min<int64_t>(std::min(UsableProcessorCount(), kMaxThreads), pieces) - 1);
}

// The pieces are compressed a batch at a time, each on its own (every chunk
// is a zlib stream of its own), spread over a team of threads, and written
// in order: the stream has the same bytes whatever the number of threads.
int32_t WriteCompressed(TEngineHooks& hooks, TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile,
                        int32_t toHandle, uint8_t compression, TProgressReporter& reporter) {
    uint8_t head[kHeaderBytes];
    std::memcpy(head, CompressedStreamMarker, 16);
    head[16] = compression;
    if (!WriteAll(toFile, toHandle, head, kHeaderBytes)) return kWriteError;

    const int64_t expected = fromFile.FileSize() / CopyPieceSize + 1;
    TWorkerTeam team(CompressionHelpers(hooks, expected));
    // Each thread takes several pieces per batch, so that the wait for the
    // last piece of a batch is short beside the batch.
    constexpr int32_t kPiecesPerThread = 8;
    const int32_t batch = static_cast<int32_t>(std::min<int64_t>(team.Size() * kPiecesPerThread, expected));
    std::vector<std::vector<uint8_t>> pieces(static_cast<size_t>(batch), std::vector<uint8_t>(CopyPieceSize));
    std::vector<int32_t> sizes(static_cast<size_t>(batch));
    std::vector<std::vector<uint8_t>> packed(static_cast<size_t>(batch));
    const auto compress = [&](int32_t i) {
        std::vector<uint8_t>& out = packed[static_cast<size_t>(i)];
        hooks.Compress(pieces[static_cast<size_t>(i)].data(), sizes[static_cast<size_t>(i)], compression,
                       out);
        // A size of 0 reads as the stream's end, one above the reader's
        // buffer as damage: neither could be restored.
        if (out.empty() || out.size() > static_cast<size_t>(MaxStoredChunkSize))
            RaiseEngineError(VELQOR_COMPRESS, {}, hooks.ErrorRecorder());
    };
    int64_t done = 0;
    for (bool more = true; more;) {
        int32_t count = 0;
        while (more && count < batch) {
            const int32_t n =
                fromFile.Read(fromHandle, pieces[static_cast<size_t>(count)].data(), CopyPieceSize);
            if (n < 0) return kReadError;
            if (n > 0) sizes[static_cast<size_t>(count++)] = n;
            more = n == CopyPieceSize;
        }
        team.Run(count, compress);
        for (int32_t i = 0; i < count; ++i) {
            const std::vector<uint8_t>& out = packed[static_cast<size_t>(i)];
            uint8_t size[4];
            PutLE<int32_t>(size, static_cast<int32_t>(out.size()));
            if (!WriteAll(toFile, toHandle, size, 4)) return kWriteError;
            if (!WriteAll(toFile, toHandle, out.data(), static_cast<int32_t>(out.size()))) return kWriteError;
            done += sizes[static_cast<size_t>(i)];
            reporter.Update(done);
        }
    }
    return 0;
}

} // namespace

int32_t CopyToHandle(TEngineHooks& hooks, TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile,
                     int32_t toHandle, uint8_t compression, const TCopyProgress& progress) {
    TFileSectionGuard fromGuard(fromFile);
    TFileSectionGuard toGuard(toFile);
    TProgressReporter reporter(progress, fromFile.FileName(), fromFile.FileSize());
    reporter.Start();
    fromFile.Seek(fromHandle, 0, 0);
    const int32_t rc = compression > 0 ? WriteCompressed(hooks, fromFile, fromHandle, toFile, toHandle,
                                                         compression, reporter)
                                       : WriteRaw(fromFile, fromHandle, toFile, toHandle, reporter);
    if (rc < 0) return rc;
    reporter.Finish();
    return 0;
}

int32_t CopyFromHandle(TEngineHooks& hooks, TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile,
                       int32_t fromHandle, int64_t totalBytes, const TCopyProgress& progress) {
    if (totalBytes < 0) return kCorrupt;
    return ReadStream(hooks, toFile, toHandle, fromFile, fromHandle, totalBytes, progress);
}

int32_t CopyFromWholeFile(TEngineHooks& hooks, TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile,
                          int32_t fromHandle, const TCopyProgress& progress) {
    return ReadStream(hooks, toFile, toHandle, fromFile, fromHandle, -1, progress);
}

int32_t SkipFromHandle(TEngineHooks& hooks, TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes) {
    TFileSectionGuard guard(fromFile);
    if (totalBytes < 0) return kCorrupt;
    const int64_t start = fromFile.Seek(fromHandle, 0, 1);
    uint8_t head[kHeaderBytes];
    const bool compressed = fromFile.Read(fromHandle, head, 16) == 16 && IsMarker(head);
    if (!compressed) {
        // A raw stream is its content: step over it, if the file holds it all.
        if (totalBytes > fromFile.FileSize() - start) return kReadError;
        fromFile.Seek(fromHandle, start + totalBytes, 0);
        return 0;
    }
    if (fromFile.Read(fromHandle, head + 16, 1) != 1) return kReadError;
    std::vector<uint8_t> packed, piece;
    int64_t passed = 0;
    int64_t streamBytes = 0;
    while (passed < totalBytes) {
        bool end = false;
        if (int32_t rc = ReadChunk(hooks, fromFile, fromHandle, false, packed, piece, end, streamBytes);
            rc < 0)
            return rc;
        if (end) return kReadError;
        passed += static_cast<int64_t>(piece.size());
    }
    return passed == totalBytes ? 0 : kCorrupt;
}

} // namespace velqor
