// A whole program on the real shell, driven by its arguments, for the exit and restart tests.
//   shell_test_host MARKER MODE
// Each start appends one line with its arguments to MARKER. Once the main page has loaded, the
// page asks the shell (through its bridge, as pages do) to exit with code 7 ("exit"), or to
// restart on the first start and exit with code 0 on the second ("restart").
#include <cstdio>
#include <fstream>
#include <string>

#include "manifest/app_manifest.h"
#include "manifest/embedded_assets.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string marker = argv[1], mode = argv[2];
  int starts = 0;
  {
    std::ifstream in(marker);
    for (std::string line; std::getline(in, line);) ++starts;
  }
  {
    std::ofstream out(marker, std::ios::app);
    for (int i = 0; i < argc; ++i) out << (i ? " " : "") << argv[i];
    out << "\n";
  }
  ++starts;

  velto::shell::GtkShell shell(velto::manifest::build_app_manifest(), velto::manifest::embedded_assets(), argc, argv);
  std::string script;
  if (mode == "exit")
    script = "window.__VELTO__.invoke('shell:process.exit', {code: 7}); return 1;";
  else if (mode == "restart" && starts == 1)
    script = "window.__VELTO__.invoke('shell:process.restart'); return 1;";
  else
    script = "window.__VELTO__.invoke('shell:process.exit', {code: 0}); return 1;";
  bool sent = false;
  shell.set_page_load_listener([&](const std::string& label) {
    if (label != "main" || sent) return;
    sent = true;
    shell.run_script("main", script, [](velto::Result<std::string> r) {
      if (!r) std::fprintf(stderr, "host: %s\n", r.error().c_str());
    });
  });
  return shell.run();
}
