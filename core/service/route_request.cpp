#include "core/service/route_request.h"

#include <utility>

namespace tavolen::core::service {

runtime::Awaitable<void> route_request(std::shared_ptr<TavolenService> service,
                                       jsonrpc::JsonRpcRequest request,
                                       transport::ConnectionSender out) {
  const auto& methods = service->methods();
  auto serving = methods.serve(std::move(request), std::move(out), std::move(service));
  co_await std::move(serving);
}

}  // namespace tavolen::core::service
