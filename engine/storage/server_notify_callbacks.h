#pragma once
// The procedures through which a server engine tells its host what its
// server does: start and stop, the log, client connections and logins,
// scheduled events and server procedures. Each receives the client data it
// was set with first; its boolean result is not used.

#include <array>
#include <cstdint>
#include <string>

namespace velqor {

class TDataSession;
struct TFieldDefinition;

// The server log record: 416 bytes, laid out by the server.
constexpr size_t kDataLogRecordSize = 416;
using TDataLogRecord = std::array<uint8_t, kDataLogRecordSize>;

// The host's object for a client's session, handed back in later calls.
using TServerUserData = void*;

using pServerNotifyCallback = bool (*)(void* ClientData);
using pServerLogEventCallback = bool (*)(void* ClientData, const TDataLogRecord& LogRecord);
using pServerLogCountCallback = bool (*)(void* ClientData, int32_t& LogCount);
using pServerLogRecordCallback = bool (*)(void* ClientData, int32_t Number, TDataLogRecord& LogRecord);
using pServerConnectCallback = bool (*)(void* ClientData, bool IsEncrypted, const std::string& ConnectAddress,
                                        TServerUserData& UserData);
using pServerReconnectCallback = bool (*)(void* ClientData, bool IsEncrypted,
                                          const std::string& ConnectAddress, TServerUserData UserData);
using pServerLoginCallback = bool (*)(void* ClientData, const std::string& UserName,
                                      TServerUserData UserData);
using pServerLogoutCallback = bool (*)(void* ClientData, TServerUserData& UserData);
using pServerDisconnectCallback = bool (*)(void* ClientData, TServerUserData UserData,
                                           const std::string& LastConnectAddress);
using pServerScheduledEventCallback = bool (*)(void* ClientData, const std::string& EventName,
                                               bool& Completed);
// A procedure's parameters are a count, that many definitions side by side,
// one record buffer and the BLOB buffers. A BLOB's 8-byte slot holds the
// int32 length of its bytes and the int32 index, from 0, of its buffer: the
// input BLOBs reach the host as its output BLOBs leave it. The inputs live
// for the call; the outputs are the host's, which keeps them alive until its
// next call.
using pServerProcedureCallback = bool (*)(void* ClientData, TDataSession* DataSession,
                                          const std::string& ProcedureName, uint16_t InParamCount,
                                          const TFieldDefinition* InParamDefinitions,
                                          const uint8_t* InRecordBuffer, uint16_t InBlobCount,
                                          const uint8_t* const* InBlobBuffers, uint16_t& OutParamCount,
                                          const TFieldDefinition*& OutParamDefinitions,
                                          const uint8_t*& OutRecordBuffer, uint16_t& OutBlobCount,
                                          const uint8_t* const*& OutBlobBuffers);

} // namespace velqor
