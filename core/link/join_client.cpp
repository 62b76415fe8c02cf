/*
 * Ties a client and a serving side together over one duplex pipe. Each pipe end is split into a
 * reader and a writer and becomes a connection: one goes to a serve task, the other to the client,
 * whose notification stream goes to a pump task. The caller gets a handle to the same client that
 * the pump can use.
 */
#include "core/link/join_client.h"

#include <utility>

#include "runtime/duplex_pipe.h"
#include "runtime/task.h"
#include "transport/byte_stream.h"

namespace tavolen::core::link {

namespace {

transport::Connection connection_over(runtime::Executor executor, runtime::DuplexStream end) {
  auto [read_half, write_half] = std::move(end).split();
  return transport::Connection(std::move(executor), transport::pipe_reader(std::move(read_half)),
                               transport::pipe_writer(std::move(write_half)));
}

// The function objects own what their coroutines use (the service, the
// shell's state), so each task keeps its function alive while it runs.
runtime::Awaitable<void> run_serve(ServeTask serve, transport::Connection connection) {
  auto serving = serve(std::move(connection));
  co_await std::move(serving);
}

runtime::Awaitable<void> run_pump(NotificationPump pump, client::NotificationStream stream,
                                  client::CoreClient client) {
  auto pumping = pump(std::move(stream), std::move(client));
  co_await std::move(pumping);
}

}  // namespace

client::CoreClient join_client(const runtime::Executor& executor, ServeTask serve,
                               NotificationPump pump) {
  auto [client_end, core_end] = runtime::duplex_pipe(executor, kLinkPipeBufferBytes);
  auto core_connection = connection_over(executor, std::move(core_end));
  // Detached, so no handle is left to wait on or stop the task: it runs until the serve function
  // ends by itself.
  runtime::spawn(executor, run_serve(std::move(serve), std::move(core_connection))).detach();

  auto client_connection = connection_over(executor, std::move(client_end));
  auto stream = client::CoreClient::connect(executor, std::move(client_connection));
  // Both handles are taken before the stream moves into the pump's task; after that move `stream`
  // must not be used again.
  client::CoreClient for_pump = stream.client();
  client::CoreClient for_caller = stream.client();
  runtime::spawn(executor, run_pump(std::move(pump), std::move(stream), std::move(for_pump)))
      .detach();
  return for_caller;
}

}  // namespace tavolen::core::link
