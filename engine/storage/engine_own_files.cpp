/*
 * Recognises the engine's own files by name alone. The name is trimmed and cut to its last path
 * component, and its extension is then compared with the engine's twelve extension settings. If
 * none fits, the whole name is compared with the lock file's name and then with the journal mask.
 */
#include "engine/storage/engine_own_files.h"

#include <algorithm>
#include <string>

#include "engine/storage/data_engine.h"
#include "engine/storage/redo_journal.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "engine/support/pattern_match.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// The distance from the separator to rend counts the characters through the last separator: 6 for
// "dados/out.csv", leaving "out.csv", and 0 without a separator, which keeps the whole text.
std::string FilePart(std::string_view Path) {
    const auto separator = std::find_if(Path.rbegin(), Path.rend(), IsPathSeparator);
    return std::string(Path.substr(static_cast<size_t>(Path.rend() - separator)));
}

} // namespace

bool IsEngineOwnFileName(const TDataEngine& Engine, std::string_view FileName) {
    const std::string file = FilePart(TrimText(FileName));
    const size_t dot = file.rfind(ExtensionSeparator);
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(file).substr(dot);
    // Empty settings are skipped, because a name without a dot has an empty extension and would
    // otherwise match them.
    for (const std::string* own :
         {&Engine.DataExtension(), &Engine.IndexExtension(), &Engine.BlobExtension(),
          &Engine.DataTempExtension(), &Engine.IndexTempExtension(), &Engine.BlobTempExtension(),
          &Engine.DataBackupExtension(), &Engine.IndexBackupExtension(), &Engine.BlobBackupExtension(),
          &Engine.DataUpgradeExtension(), &Engine.IndexUpgradeExtension(), &Engine.BlobUpgradeExtension()})
        if (!own->empty() && CompareTextCI(extension, *own) == 0) return true;
    if (CompareTextCI(file, FilePart(Engine.LockFileName())) == 0) return true;
    // A journal is hidden while it is written.
    const std::string journal = kJournalMask;
    return WildcardMatch(file, journal, false, 0, false) ||
           WildcardMatch(file, "." + journal, false, 0, false);
}

} // namespace velqor
