/*
 * Holds the database error texts as compile-time constants, so the sources that include it share
 * one definition and nothing is built at start-up. The provider passes some of them to
 * DatabaseError together with itself, and the message then comes out with the component's name in
 * front, as in "DSprovider1: Record not found or changed by another user". Others are templates
 * whose "%s" marks are filled by position, so code that formats one depends on the order of its
 * marks.
 */
#pragma once
// The texts of the database errors that datasets, fields and data links
// raise. A "%s" takes a field or component name, a "%d" a number.

#include <string_view>

namespace velqor {

inline constexpr std::string_view SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view SNotEditing = "Dataset is not in edit or insert mode";
inline constexpr std::string_view SFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view SFieldRequired = "Field '%s' must have a value";
inline constexpr std::string_view SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view SFieldAccessError = "Cannot access field '%s' as type %s";
// Takes the field, the expected type and the actual type, in that order; all three are text, so
// swapped arguments still format and merely mislead.
inline constexpr std::string_view SFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
// Takes the value, the field, the lowest and the highest: "300 is not a valid value for field
// 'AGE'. The allowed range is 0 to 255".
inline constexpr std::string_view SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// In the conversion texts the rejected value comes before the field name, the reverse of
// SFieldAccessError.
inline constexpr std::string_view SNotAnInteger = "'%s' is not a valid integer value for field '%s'";
inline constexpr std::string_view SNotAFloat = "'%s' is not a valid floating point value for field '%s'";
inline constexpr std::string_view SNotADate = "'%s' is not a valid date for field '%s'";
inline constexpr std::string_view SNotATime = "'%s' is not a valid time for field '%s'";
inline constexpr std::string_view SNotADateTime = "'%s' is not a valid date and time for field '%s'";
inline constexpr std::string_view SNotABoolean = "'%s' is not a valid boolean value for field '%s'";
inline constexpr std::string_view SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr std::string_view SRecordNotFound = "Record not found";
inline constexpr std::string_view SInvalidBookmark = "Invalid bookmark";
inline constexpr std::string_view SCircularDataLink = "Circular data links are not allowed";
inline constexpr std::string_view SCapabilityNotSupported = "Capability not supported";
inline constexpr std::string_view SSQLNotSupported = "SQL not supported";
inline constexpr std::string_view SNoFieldsForLocate = "No fields specified for locate";
inline constexpr std::string_view SLocateValueCount = "Locate expects one value per key field";
inline constexpr std::string_view SBlobNotAllowed = "Blob field '%s' not allowed in locate or lookup";
inline constexpr std::string_view SNoLookupDataSet = "Lookup field '%s' has no lookup dataset";
// Raised when an update or delete affects no row. The count of 0 does not tell which of the two
// causes applied, so the text names both.
inline constexpr std::string_view SRecordChanged = "Record not found or changed by another user";
inline constexpr std::string_view SNoKeySpecified = "Unable to find record. No key specified";
inline constexpr std::string_view SNoTableName = "Unable to resolve records: no table name";
inline constexpr std::string_view SNoFieldsToInsert = "No fields to insert";
inline constexpr std::string_view SNoDataSet = "Missing dataset";
inline constexpr std::string_view SCommandTextNotAllowed = "CommandText changes are not allowed";
inline constexpr std::string_view SProviderNotFound = "Provider '%s' not found";
inline constexpr std::string_view SMustApplyUpdates = "Must apply updates before refreshing data";
inline constexpr std::string_view SFieldsChanged = "The fields of the data changed; reopen the dataset";

} // namespace velqor
