#pragma once

#include "base/error.h"
#include "jsonrpc/error_object.h"

namespace tavolen::core {

// The core's stores and request handlers speak the system's one error value.
using Error = base::Error;
using SqliteError = base::SqliteError;
using IoError = base::IoError;

// The JSON-RPC error object a failed request is answered with: method not
// found as -32601 "Method not found: <method>"; bad params, things not found,
// denied requests and unreadable JSON as -32602; everything else as -32603.
// The message is the error's text without its display prefix; data is never
// set.
jsonrpc::JsonRpcErrorObject to_error_object(const Error& error);

// The display text of an I/O error, as tools hand it to the model.
std::string io_error_into_string(const IoError& error);

}  // namespace tavolen::core
