#include "app/run_app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "app/command_table.h"
#include "app/setup_app.h"
#include "app/stop_threads.h"
#include "base/diagnostic_line.h"
#include "engine/dictation_state_machine.h"
#include "manifest/app_manifest.h"
#include "manifest/embedded_assets.h"
#include "platform/input/input_synthesizer.h"
#include "platform/input/x11_synthesizer.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/sized_thread.h"
#include "shell/updater/executable_swap.h"
#include "shell/x11/x11_global_shortcuts.h"
#include "shell/x11/x11_selection_keeper.h"
#include "store/app_state.h"

namespace velto::app {

namespace {

constexpr size_t kManifestStack = 8 * 1024 * 1024;

struct Context {
  shell::AppManifest manifest;
  const shell::AssetTable* assets = nullptr;
};

// The manifest is one large value; it is built where a deep stack is guaranteed.
Result<Context> build_context() {
  std::optional<Context> context;
  std::string failure;
  auto started = shell::run_on_sized_thread("velto-context", kManifestStack, [&] {
    try {
      context = Context{manifest::build_app_manifest(), &manifest::embedded_assets()};
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!started) return err("unable to create thread with 8MiB stack: " + started.error());
  if (!context) return err("the generated application context failed during its creation: " + failure);
  return std::move(*context);
}

}  // namespace

void global_shortcut_callback(shell::AppHandle& app, const shell::Shortcut& shortcut, shell::ShortcutEdge edge) {
  engine::on_global_shortcut(app, shortcut, edge);
}

int run_app(int argc, char** argv) { return run_app(argc, argv, {}); }

int run_app(int argc, char** argv, const std::function<void(shell::GtkShell&)>& prepare) {
  // The program started again by itself as it quit, to go on serving what it held on the
  // clipboard: nothing else of the program runs.
  if (argc == 2 && argv[1] == shell::kKeeperArgument) return shell::run_selection_keeper();
  auto context = build_context();
  if (!context) {
    write_diagnostic(context.error().c_str());
    return 101;
  }
  // An update killed while it unpacked left its file beside the executable.
  if (auto exe = shell::updater::running_executable()) shell::updater::remove_leftover_updates(*exe);
  // The link opener, the updater and process control are part of this shell; the global
  // shortcuts come last, with nothing registered until the setup step.
  shell::GtkShell shell(std::move(context->manifest), *context->assets, argc, argv);
  auto shortcuts = std::make_unique<shell::X11GlobalShortcuts>(shell);
  shortcuts->set_handler(&global_shortcut_callback);
  shell.set_global_shortcuts(std::move(shortcuts));

  shell.manage(store::new_app_state());
  shell.manage(engine::new_dictation_session());
  // Key codes lent for typing outlive each delivery; whatever is still lent is given back at quit.
  auto lender = std::make_shared<platform::input::X11KeyLender>();
  shell.manage(std::make_shared<platform::input::SynthesizerFactory>(
      [lender] { return platform::input::make_x11_synthesizer(*lender); }));
  shell.set_selection_keeper({"/proc/self/exe", std::string(shell::kKeeperArgument)});
  shell.set_command_handler(&invoke_handler);
  shell.set_setup(&setup_app);
  if (prepare) prepare(shell);
  const int code = shell.run();
  // The threads use the shell and its state: they end before the shell goes.
  stop_threads();
  lender->give_back_all();
  return code;
}

}  // namespace velto::app
