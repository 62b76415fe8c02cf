#include "protocol/ui_context/ui_context_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, UiContextSetParams& out, jsonrpc::Path path) {
  // The known members are only looked up, so they are named as the members
  // read; the report is merged whole.
  const jsonrpc::LenientMapper o(value, path);
  for (const char* member :
       {"editors", "terminals", "taskGoalEditing", "browserTabs", "activeByGroup"}) {
    (void)o.member(member);
  }
  if (value.is_null()) {
    out.report.reset();
  } else {
    out.report = value;
  }
  return true;
}

}  // namespace tavolen::protocol
