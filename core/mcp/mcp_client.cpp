/*
 * Runs an MCP server as a child process and exchanges JSON-RPC messages with it, one per line,
 * over the child's pipes. `connect_mcp_client` starts the child and does the handshake; `request`
 * files a oneshot sender under a new id in `Connection::pending`, queues the line for the writer
 * task and waits. The reader task matches responses to ids and gives each server request a task of
 * its own. `Connection`'s mutex guards the state shared by these tasks and is not held across a
 * wait. `close` takes effect once: the first reason stays and the pending requests fail with it.
 */
#include "core/mcp/mcp_client.h"

#include <algorithm>
#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/log.h"
#include "base/try.h"
#include "core/mcp/mcp_error.h"
#include "jsonrpc/json_writer.h"
#include "runtime/mpsc.h"
#include "runtime/oneshot.h"
#include "runtime/own_strand.h"

namespace tavolen::core::mcp {

namespace asio = boost::asio;
using nlohmann::json;
using runtime::Awaitable;

namespace {

// Lines queued for the writer: when full, `send_line` waits and `try_send_line` drops.
constexpr std::size_t kOutboxCapacity = 256;

std::string line_of(const json& message) { return jsonrpc::write_json(message) + "\n"; }

json request_message(std::int64_t id, const std::string& method, json params) {
  json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

}  // namespace

// What the connection's tasks and the requests share.
struct Connection {
  Connection(runtime::Executor executor, std::string server_name, McpClientHandler handler,
             runtime::Sender<std::string> outbox)
      : executor(std::move(executor)),
        server_name(std::move(server_name)),
        handler(std::move(handler)),
        outbox(std::move(outbox)) {}

  const runtime::Executor executor;
  const std::string server_name;
  const McpClientHandler handler;

  std::mutex mutex;
  std::optional<runtime::Sender<std::string>> outbox;  // none once closed
  // Requests waiting for a response, by id. An entry is removed under the mutex by the response,
  // by `close` or by the request's own guard; whoever removes it decides the outcome.
  std::unordered_map<std::int64_t, runtime::OneshotSender<McpResult>> pending;
  std::int64_t next_id = 0;
  // Unset while the connection is open; once set it stays, and it also turns away new requests and
  // tasks.
  std::optional<std::string> closed_reason;
  std::vector<runtime::Task<void>> server_requests;

  // Queues a line for the writer; false once the connection is closed.
  Awaitable<bool> send_line(std::string line) {
    // A copy of the sender, because the send may wait for room in the queue and the mutex must not
    // be held meanwhile.
    std::optional<runtime::Sender<std::string>> sender;
    {
      std::lock_guard lock(mutex);
      sender = outbox;
    }
    if (!sender) co_return false;
    auto sent = sender->send(std::move(line));
    co_return co_await std::move(sent);
  }

  // A line that need not wait (a cancellation notice): dropped when full.
  void try_send_line(std::string line) {
    // Does not wait, so it can run from `~PendingRequest`, where nothing can be awaited.
    std::lock_guard lock(mutex);
    if (outbox) outbox->try_send(line);
  }

  base::Error closed_error() {
    std::lock_guard lock(mutex);
    return connection_failure("connection closed: " + closed_reason.value_or("client dropped"));
  }

  // Ends the connection: no more writes, every pending request fails.
  void close(const std::string& reason) {
    // Both are moved out under the lock and used after it, so that completing a request does not
    // run with the mutex held.
    std::unordered_map<std::int64_t, runtime::OneshotSender<McpResult>> failed;
    std::optional<runtime::Sender<std::string>> outbox_dropped;
    {
      std::lock_guard lock(mutex);
      // The first reason wins: if a write fails and the reader then sees end of file, requests
      // still report the failed write.
      if (closed_reason) return;
      closed_reason = reason;
      failed.swap(pending);
      outbox_dropped.swap(outbox);
    }
    for (auto& [id, sender] : failed) {
      sender.send(std::unexpected(connection_failure("connection closed: " + reason)));
    }
  }

  // Aborts the tasks that answer the server's requests.
  void abort_server_requests() {
    // Declared before the lock, so the handles are destroyed, and their tasks aborted, after the
    // mutex is released.
    std::vector<runtime::Task<void>> dropped;
    std::lock_guard lock(mutex);
    dropped.swap(server_requests);
  }

  void deliver_response(ServerResponse response) {
    if (!response.id) return;
    std::optional<runtime::OneshotSender<McpResult>> sender;
    {
      std::lock_guard lock(mutex);
      const auto found = pending.find(*response.id);
      if (found == pending.end()) return;  // abandoned: the late answer is dropped
      sender.emplace(std::move(found->second));
      pending.erase(found);
    }
    sender->send(std::move(response.result));
  }

  void keep_server_request(runtime::Task<void> task) {
    std::lock_guard lock(mutex);
    // Clears out finished tasks at each addition, so the list does not grow with the number of
    // requests ever answered.
    std::erase_if(server_requests, [](const runtime::Task<void>& t) { return t.is_finished(); });
    if (closed_reason) return;  // dropping the handle aborts it
    server_requests.push_back(std::move(task));
  }
};

namespace {

// The id goes back exactly as it came, in a JSON value, so its type is kept too. The handler's
// outcome becomes either `result` or `error`, not both.
Awaitable<void> answer_server_request(std::shared_ptr<Connection> connection, json id,
                                      std::string method, json params) {
  auto handled = connection->handler.handle(std::move(method), std::move(params));
  auto answer = co_await std::move(handled);
  json response{{"jsonrpc", "2.0"}, {"id", std::move(id)}};
  if (answer) {
    response["result"] = std::move(*answer);
  } else {
    response["error"] = json{{"code", answer.error().code}, {"message", answer.error().message}};
  }
  auto sent = connection->send_line(line_of(response));
  co_await std::move(sent);
}

// Routes one message from the server.
void dispatch_message(const std::shared_ptr<Connection>& connection, ServerMessage message) {
  if (auto* request = std::get_if<ServerRequest>(&message)) {
    // Spawned rather than awaited: a handler may take long, and the reader must go on delivering
    // responses meanwhile.
    auto task = runtime::spawn(
        connection->executor,
        answer_server_request(connection, std::move(request->id), std::move(request->method),
                              std::move(request->params)));
    connection->keep_server_request(std::move(task));
  } else if (auto* response = std::get_if<ServerResponse>(&message)) {
    connection->deliver_response(std::move(*response));
  }
  // A notification: nothing of ours to do.
}

Awaitable<void> read_messages(std::shared_ptr<Connection> connection, int fd,
                              std::size_t max_line_bytes) {
  asio::posix::stream_descriptor input(connection->executor, fd);
  std::string buffer;
  std::string reason;
  for (;;) {
    boost::system::error_code error;
    // One byte more than the limit leaves room for the newline: with a limit of 10, ten bytes and
    // their newline fit, while eleven bytes without a newline fill the buffer and give
    // `not_found`.
    auto reading = asio::async_read_until(input, asio::dynamic_buffer(buffer, max_line_bytes + 1),
                                          '\n', asio::redirect_error(asio::use_awaitable, error));
    const std::size_t length = co_await std::move(reading);
    if (error == asio::error::not_found) {
      reason = "line longer than " + std::to_string(max_line_bytes) + " bytes from the server";
      break;
    }
    // `~McpClient` closes the connection before it aborts this task, so there is no reason left to
    // record.
    if (error == asio::error::operation_aborted) co_return;  // the client was dropped
    if (error == asio::error::eof) {
      reason = "the server closed its output";
      break;
    }
    if (error) {
      reason = "read failed: " + error.message();
      break;
    }
    // `length` counts the newline, so "{}" and its newline give 3 and the view covers 2 bytes. The
    // view points into `buffer`, hence the erase comes after the parsing.
    auto message = read_server_line(std::string_view(buffer.data(), length - 1));
    // Bytes behind the newline stay: one read may bring several lines, and the next round then
    // finds its line without reading.
    buffer.erase(0, length);
    if (!message) {
      reason = message.error().to_string();
      break;
    }
    // A line may also parse to no message, which is skipped without ending the connection.
    if (auto& parsed = *message) dispatch_message(connection, std::move(*parsed));
  }
  base::log().warn("MCP server `{}`: connection ended: {}", connection->server_name, reason);
  connection->close(reason);
}

Awaitable<void> write_messages(std::shared_ptr<Connection> connection,
                               runtime::Receiver<std::string> outbox, int fd) {
  asio::posix::stream_descriptor output(connection->executor, fd);
  for (;;) {
    auto next = outbox.recv();
    auto line = co_await std::move(next);
    if (!line) break;
    boost::system::error_code error;
    auto writing = asio::async_write(output, asio::buffer(*line),
                                     asio::redirect_error(asio::use_awaitable, error));
    co_await std::move(writing);
    if (error) {
      // `ChildProcess::start` makes the process ignore SIGPIPE, so writing to a child that has
      // exited arrives here as an error.
      connection->close("write failed: " + error.message());
      break;
    }
  }
}

// The response, none when the time ran out first. On a strand of its own:
// the loser's cancellation must not run beside its start on another thread.
Awaitable<std::optional<std::optional<McpResult>>> race_response_and_timer(
    runtime::OneshotReceiver<McpResult>& response, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto answer = response.recv();
  auto expiry = timer.async_wait(asio::use_awaitable);
  auto first = std::move(answer) || std::move(expiry);
  auto winner = co_await std::move(first);
  // Two levels of optional: the outer is empty on a time-out, the inner when the channel ended
  // without a result.
  if (winner.index() == 0) co_return std::move(std::get<0>(winner));
  co_return std::nullopt;
}

Awaitable<std::optional<std::optional<McpResult>>> response_within(
    runtime::OneshotReceiver<McpResult>& response, std::chrono::steady_clock::duration limit) {
  auto race = race_response_and_timer(response, limit);
  auto raced = runtime::on_own_strand(std::move(race));
  co_return co_await std::move(raced);
}

// Withdraws a request that is left before its response came.
struct PendingRequest {
  std::shared_ptr<Connection> connection;
  std::int64_t id;
  bool tell_server;

  ~PendingRequest() {
    bool was_pending = false;
    {
      std::lock_guard lock(connection->mutex);
      // True only if neither a response nor `close` took the entry first; just then the server may
      // still be working on it.
      was_pending = connection->pending.erase(id) > 0;
    }
    if (was_pending && tell_server) {
      connection->try_send_line(
          line_of(json{{"jsonrpc", "2.0"},
                       {"method", "notifications/cancelled"},
                       {"params", {{"requestId", id}, {"reason", "the client stopped waiting"}}}}));
    }
  }
};

json client_capabilities() {
  return json{{"elicitation", {{"form", json::object()}, {"url", json::object()}}}};
}

}  // namespace

std::expected<std::shared_ptr<McpClient>, base::Error> McpClient::start(
    const runtime::Executor& executor, std::string server_name, const ChildCommand& command,
    McpClientHandler handler, McpClientOptions options) {
  auto process = ChildProcess::start(command, options.stop_grace);
  if (!process) return std::unexpected(std::move(process).error());
  auto [outbox, outbox_receiver] = runtime::channel<std::string>(executor, kOutboxCapacity);
  auto connection =
      std::make_shared<Connection>(executor, server_name, std::move(handler), std::move(outbox));
  // The reader and the writer own these from here on.
  const int stdin_fd = process->take_stdin().release();
  const int stdout_fd = process->take_stdout().release();
  std::shared_ptr<McpClient> client(
      new McpClient(std::move(server_name), std::move(*process), connection));
  client->reader_ =
      runtime::spawn(executor, read_messages(connection, stdout_fd, options.max_line_bytes));
  client->writer_ =
      runtime::spawn(executor, write_messages(connection, std::move(outbox_receiver), stdin_fd));
  return client;
}

McpClient::McpClient(std::string server_name, ChildProcess process,
                     std::shared_ptr<Connection> connection)
    : server_name_(std::move(server_name)),
      process_(std::move(process)),
      connection_(std::move(connection)) {}

// Aborting the tasks posts to their strands, which throws only when memory
// runs out; ending the process then is the intended outcome.
// NOLINTNEXTLINE(bugprone-exception-escape): throws only on allocation failure
McpClient::~McpClient() {
  // Closing comes first: waiting requests fail with this reason, and a server request the reader
  // still dispatches is refused by `keep_server_request` rather than left in a list that has
  // already been emptied.
  connection_->close("client dropped");
  connection_->abort_server_requests();
  reader_.abort();
  writer_.abort();
  // process_ is destroyed after this: the child is stopped and reaped.
}

std::optional<std::string> McpClient::closed_reason() const {
  std::lock_guard lock(connection_->mutex);
  return connection_->closed_reason;
}

Awaitable<McpResult> McpClient::request(
    std::string method, json params, std::optional<std::chrono::steady_clock::duration> timeout) {
  // A reference of its own keeps the connection alive if the client is destroyed while the request
  // waits.
  auto connection = connection_;
  auto [sender, response] = runtime::oneshot<McpResult>(connection->executor);
  std::int64_t id = 0;
  {
    std::lock_guard lock(connection->mutex);
    // Checked in the same locked section as the insertion: otherwise `close` could run in between
    // and the new entry would never be failed.
    if (const auto& reason = connection->closed_reason) {
      co_return std::unexpected(connection_failure("connection closed: " + *reason));
    }
    id = connection->next_id++;
    // Entered before the line is sent, so that even an immediate response finds its request.
    connection->pending.emplace(id, std::move(sender));
  }
  // In place before anything is sent, so a failed send, a time-out or an aborted task all leave no
  // entry behind. `initialize` gets no cancellation notice, since MCP does not let a client cancel
  // it.
  PendingRequest pending{connection, id, method != "initialize"};
  auto sending = connection->send_line(line_of(request_message(id, method, std::move(params))));
  const bool sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(connection->closed_error());

  std::optional<McpResult> result;
  if (timeout) {
    auto waiting = response_within(response, *timeout);
    auto raced = co_await std::move(waiting);
    // Leaving here destroys `pending`, which withdraws the entry and tries to queue the
    // cancellation notice.
    if (!raced) co_return std::unexpected(connection_failure("request timeout"));
    result = std::move(*raced);
  } else {
    auto waiting = response.recv();
    result = co_await std::move(waiting);
  }
  if (!result) co_return std::unexpected(connection->closed_error());
  co_return std::move(*result);
}

Awaitable<std::expected<void, base::Error>> McpClient::initialize() {
  json params{{"protocolVersion", kMcpProtocolVersion},
              {"capabilities", client_capabilities()},
              {"clientInfo", {{"name", "tavolen"}, {"version", "0.1.0"}}}};
  auto asking = request("initialize", std::move(params));
  auto answer = co_await std::move(asking);
  constexpr std::string_view kFailed = "initialize failed: ";
  if (!answer) co_return std::unexpected(with_context(kFailed, answer.error()));
  if (auto valid = check_initialize_result(*answer); !valid) {
    co_return std::unexpected(with_context(kFailed, valid.error()));
  }
  // Sent only after the result was accepted. As a notification it has no id, and no response is
  // awaited.
  auto telling = connection_->send_line(
      line_of(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
  const bool told = co_await std::move(telling);
  if (!told) co_return std::unexpected(with_context(kFailed, connection_->closed_error()));
  co_return std::expected<void, base::Error>{};
}

Awaitable<std::expected<std::vector<McpTool>, base::Error>> McpClient::list_tools(
    std::optional<std::chrono::steady_clock::duration> timeout) {
  auto asking = request("tools/list", json::object(), timeout);
  auto answer = co_await std::move(asking);
  const json result = CO_TRY(answer);
  co_return read_tool_list(result);
}

Awaitable<McpResult> McpClient::call_tool(
    std::string name, std::optional<json> arguments,
    std::optional<std::chrono::steady_clock::duration> timeout) {
  json params{{"name", std::move(name)}};
  // Without arguments the key is left out rather than sent as null.
  if (arguments) params["arguments"] = std::move(*arguments);
  auto asking = request("tools/call", std::move(params), timeout);
  co_return co_await std::move(asking);
}

Awaitable<std::expected<std::shared_ptr<McpClient>, base::Error>> connect_mcp_client(
    std::string server_name, ChildCommand command, McpClientHandler handler,
    McpClientOptions options) {
  runtime::Executor executor = co_await asio::this_coro::executor;
  // The connection's tasks get strands of their own, not the caller's.
  if (const auto* strand = executor.target<asio::strand<runtime::Executor>>()) {
    executor = strand->get_inner_executor();
  }
  auto client = CO_TRY(
      McpClient::start(executor, std::move(server_name), command, std::move(handler), options));
  auto handshake = client->initialize();
  auto done = co_await std::move(handshake);
  // A failed handshake returns here and drops `client`, whose destructor stops the child.
  CO_TRY(done);
  co_return client;
}

}  // namespace tavolen::core::mcp
