#pragma once
// The dataset provider: what a client dataset reads and saves its rows
// through. It works on a dataset through that dataset's provider support.
//
// Reading sets the client's command text on the dataset (when it gives one),
// reopens the dataset and hands it to the client, then closes it.
//
// Applying writes each change of a delta by key: an INSERT of the fields
// flagged pfInUpdate that hold a value, an UPDATE of the pfInUpdate fields
// whose value changed, or a DELETE; the row is located by the old values of
// the fields flagged pfInKey (or, when none is, of the dataset's key
// fields). Names are quoted with the dataset's quote character and values
// go as "?" parameters in order. A statement that affects no row fails with
// "Record not found or changed by another user". The dataset may apply a
// change itself first (PSUpdateRecord).
//
// The provider starts a transaction only when none runs, and ends only one
// it started: committed when the errors stayed within MaxErrors, else
// rolled back. A handler of OnUpdateError that raises ends the apply with
// its exception (after rolling back a transaction of the provider's own).
// With poAutoRefresh, every inserted or updated row is read back by key
// before the commit, so that values the database set show in the client.

#include "platform/data/component.h"
#include "platform/data/provider_support.h"
#include "platform/data/small_set.h"
#include "platform/data/variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class TDataSet;
class TField;
class TParams;
class TUpdateDelta;
class TDataSetProvider;

enum TProviderOption { poAutoRefresh, poAllowCommandText };
using TProviderOptions = TSmallSet<TProviderOption>;

// Hears each failed change, with the change's delta row current; raising
// ends the apply.
using TProviderUpdateErrorEvent = std::function<void(TDataSetProvider* Sender, TUpdateDelta* Delta,
                                                     const EUpdateError& E, TUpdateKind UpdateKind)>;

class TDataSetProvider : public TComponent {
  public:
    explicit TDataSetProvider(TComponent* AOwner = nullptr);
    ~TDataSetProvider() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* Value);
    TProviderOptions Options() const { return FOptions; }
    void SetOptions(TProviderOptions Value) { FOptions = Value; }

    // Sets CommandText on the dataset (a non-empty one needs
    // poAllowCommandText), reopens the dataset, calls Reader with it open
    // and closes it again, whatever Reader does.
    void GetRecords(std::string_view CommandText, const std::function<void(TDataSet& Source)>& Reader);

    // Applies every row of Delta (see above); answers the number of changes
    // that failed. The applied rows are marked in Delta; after a roll back
    // none is.
    int32_t ApplyUpdates(TUpdateDelta& Delta, int32_t MaxErrors);

    TProviderUpdateErrorEvent OnUpdateError;

  protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    TDataSet& CheckDataSet() const;
    void ApplyChange(TUpdateDelta& Delta, TUpdateKind Kind);
    void ReadBack(TUpdateDelta& Delta);
    // Appends " WHERE key = ? AND ..." with the keys' values (old or new).
    void AddWhere(TParams& Params, bool OldValues);
    void AddParam(TParams& Params, const TField* Field, const Variant& Value, std::string_view Prefix);
    std::string Quoted(std::string_view Name) const;

    TDataSet* FDataSet = nullptr;
    TProviderOptions FOptions;
    // Per apply: the table, quote character, key fields and the text built.
    std::string FTableName;
    std::string FQuote;
    std::vector<TField*> FKeys;
    std::string FSQL;
};

} // namespace velqor
