/*
 * Raises errors that carry the owning table's names, and uses them to refuse a file header whose
 * version or signature does not fit.
 */
#include "engine/storage/table_file_owner.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/data_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

void RaiseTableError(const ITableFileOwner& Owner, uint16_t Code, const std::string& IndexName,
                     const std::string& FieldName) {
    TErrorContext context;
    context.TableName = Owner.ProperTableName();
    context.DatabaseName = Owner.ProperDataDirectoryName();
    context.IndexName = IndexName;
    context.FieldName = FieldName;
    RaiseEngineError(Code, context, Owner.ErrorRecorder());
}

void CheckTableFileStamp(const ITableFileOwner& Owner, uint8_t VersionNum, const TMD5Digest& FileSignature,
                         const TMD5Digest& EngineSignature) {
    // Tested before the signature, so a file of a valid older version reports VELQOR_OLDVERSION
    // even if its signature differs too.
    if (VersionNum != TableFileVersion)
        RaiseTableError(Owner,
                        TDataEngine::ValidVersion(VersionNum) ? VELQOR_OLDVERSION : VELQOR_BADSIGNATURE);
    // Either digest is enough; only a file matching neither is refused.
    if (!(FileSignature == EngineSignature) && !(FileSignature == TDataEngine::DefaultSignatureDigest()))
        RaiseTableError(Owner, VELQOR_BADSIGNATURE);
}

} // namespace velqor
