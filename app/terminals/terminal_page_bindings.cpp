/*
 * Ties four page commands to calls on the terminal registry. A handler decodes its arguments,
 * makes one registry call with them and answers the resolver before it returns, with null or the
 * failure's text. The handlers capture the dependencies by value, so the registry and the desktop
 * live at least as long as the bindings do.
 */
#include "app/terminals/terminal_page_bindings.h"

#include <utility>

namespace tavolen::app::terminals {

namespace {

// A terminal's failure reaches the page as the system's own words.
void answer_terminal_done(const std::expected<void, base::Error>& done, const Resolver& resolver) {
  if (done) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(done.error().own_text());
  }
}

}  // namespace

void bind_terminal_page_commands(CommandTable& commands, const TerminalDeps& deps) {
  commands.bind({"terminal_open", CommandKind::Sync, {"id", "cwd", "cols", "rows"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto id = args.u64("id");
                  auto cwd = args.optional_text("cwd");
                  auto cols = args.u16("cols");
                  auto rows = args.u16("rows");
                  // The first argument that does not decode ends the command here, and decoded has
                  // then already rejected it through the resolver; the || chain keeps a second bad
                  // argument from answering again.
                  if (!decoded(id, resolver) || !decoded(cwd, resolver) ||
                      !decoded(cols, resolver) || !decoded(rows, resolver)) {
                    return;
                  }
                  // *cwd is itself an optional, so a null or omitted cwd reaches the registry as
                  // none.
                  answer_terminal_done(deps.terminals->open(deps.desktop, *id, *cwd, *cols, *rows),
                                       resolver);
                });
  commands.bind({"terminal_input", CommandKind::Sync, {"id", "data"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto id = args.u64("id");
                  auto data = args.text("data");
                  if (!decoded(id, resolver) || !decoded(data, resolver)) return;
                  answer_terminal_done(deps.terminals->write(*id, *data), resolver);
                });
  commands.bind(
      {"terminal_resize", CommandKind::Sync, {"id", "cols", "rows"}},
      [deps](const CommandArgs& args, const Resolver& resolver) {
        auto id = args.u64("id");
        auto cols = args.u16("cols");
        auto rows = args.u16("rows");
        if (!decoded(id, resolver) || !decoded(cols, resolver) || !decoded(rows, resolver)) {
          return;
        }
        // A size of 0 decodes as a 16-bit integer and is passed on; the registry raises it to 1.
        answer_terminal_done(deps.terminals->resize(*id, *cols, *rows), resolver);
      });
  commands.bind({"terminal_close", CommandKind::Sync, {"id"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto id = args.u64("id");
                  if (!decoded(id, resolver)) return;
                  deps.terminals->close(*id);
                  resolver.resolve(nullptr);
                });
}

}  // namespace tavolen::app::terminals
