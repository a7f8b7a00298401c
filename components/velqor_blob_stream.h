#pragma once
// TVELQORBlobStream: a BLOB field's value in the record buffer its dataset
// shows in the current state, read and written in place through the
// engine cursor.
//
// A stream to write needs the dataset in edit or insert mode and a field
// that may be modified; it starts empty in write mode. A value written
// stays open on the record buffer until the record is posted or
// cancelled, and a later stream on the same field goes on with it. A
// stream never stands before the value's start: such a seek raises
// EStreamError and keeps the position.

#include <cstdint>

#include "platform/data/field.h"
#include "platform/data/stream.h"

namespace velqor {

class TVELQORBaseDataSet;

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

class TVELQORBlobStream : public TStream {
  public:
    // Raises "Field '%s' cannot be modified" for a read-only field and, on
    // a TVELQORDataSet outside edit, insert and key editing, "Dataset is
    // not in edit or insert mode" when Mode writes; any other engine
    // dataset there gives a stream that only reads.
    TVELQORBlobStream(TField* Field, TBlobStreamMode Mode);
    // A modified stream leaves the value open and announces the field's
    // change (a failure there goes to the exception handler).
    ~TVELQORBlobStream() override;
    TVELQORBlobStream(const TVELQORBlobStream&) = delete;
    TVELQORBlobStream& operator=(const TVELQORBlobStream&) = delete;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override;
    // A larger size appends zero bytes, a smaller one cuts the value.
    void SetSize(int64_t NewSize) override;
    // Cuts the value at the position.
    void Truncate();

  private:
    // The field holds a value left open by an earlier write.
    bool FieldModified() const;
    bool ReadsOnly() const;

    TField* FField;
    TVELQORBaseDataSet* FDataSet = nullptr;
    uint8_t* FBuffer = nullptr;
    uint16_t FFieldNo = 0;
    bool FOpened = false;
    bool FModified = false;
    bool FWasModified = false;
    int32_t FPosition = 0;
};

} // namespace velqor
