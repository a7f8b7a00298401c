// A remote cursor's text-index parameters and table streams
// (remote_branch.h).

#include <string>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/text_index_defaults.h"
#include "engine/support/char_set.h"

namespace velqor {

// Reads a remote cursor's text-index settings and moves table streams to and from the server, one
// request per call, each addressed by the cursor's FRemoteID. The two stream methods send the
// client's position along and pass the state that comes back to TakeState. The settings read sends
// no position and takes no state; it only refills the cursor's own TextParams.
void TRemoteBranch::GetTextIndexParams(TDataCursor& Cursor) {
    const TTextIndexParamsBlock block = Cursor.Remote().GetTextIndexParams(Cursor.FRemoteID);
    TLocaleStringList stopWords;
    stopWords.SetLocaleID(Cursor.LocaleID());
    TCharSet spaceChars;
    TCharSet includeChars;
    // A table that stores no parameters has the engine's defaults, as
    // locally; what the server stores otherwise.
    if (block.UseDefaultStopWords)
        GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    else
        for (const std::string& word : block.StopWords)
            stopWords.Add(word);
    // With the defaults in use, an empty text keeps the set filled in above and a non-empty one
    // replaces it. Without them the text is converted even when empty, because no default was
    // loaded to fall back on. The include characters follow the same rule.
    if (!block.UseDefaultStopWords || !block.SpaceChars.empty()) spaceChars = TextToCharSet(block.SpaceChars);
    if (!block.UseDefaultStopWords || !block.IncludeChars.empty())
        includeChars = TextToCharSet(block.IncludeChars);
    TTextIndexParams& params = Cursor.FParts->TextParams;
    params.Replace(&stopWords, spaceChars, includeChars);
    params.MarkWritten();
}

void TRemoteBranch::SaveToStream(TDataCursor& Cursor, std::vector<uint8_t>& DestBuffer, uint8_t Mode,
                                 bool SendProgress) {
    TCursorStateBlock state;
    DestBuffer = Cursor.Remote().SaveToStream(Cursor.FRemoteID, Position(Cursor), Mode, SendProgress,
                                              Cursor.BookmarkSize(), state);
    // Reached only when the request succeeded: if it throws, neither DestBuffer nor the cursor's
    // state has been changed.
    TakeState(Cursor, state);
}

void TRemoteBranch::LoadFromStream(TDataCursor& Cursor, const uint8_t* SourceBuffer, int32_t SourceBufferSize,
                                   uint8_t Mode, bool SendProgress, bool SendErrors) {
    // Nothing to load sends nothing, as locally nothing is read.
    if (SourceBufferSize < 1 || SourceBuffer == nullptr) return;
    // The check above leaves only sizes of 1 or more, so the cast to size_t cannot turn a negative
    // size into a huge one. The span does not own the bytes, so SourceBuffer must stay valid until
    // the request returns.
    TakeState(Cursor,
              Cursor.Remote().LoadFromStream(Cursor.FRemoteID, Position(Cursor),
                                             std::span<const uint8_t>(SourceBuffer, size_t(SourceBufferSize)),
                                             Mode, SendProgress, SendErrors, Cursor.BookmarkSize()));
}

} // namespace velqor
