#include "shell/updater/updater_operations.h"

#include <atomic>
#include <thread>

#include "base/control_chars.h"
#include "base/diagnostic_line.h"

namespace velto::shell::updater {

namespace {

std::atomic<bool> installing{false};

}  // namespace

void start_check(Config config, Reply reply) {
  std::thread([config = std::move(config), reply = std::move(reply)]() mutable {
    auto found = check_for_update(config);
    if (!found) {
      const std::string error = strip_control_characters(found.error()).text;  // may quote the server
      write_diagnostic(std::string("[updater] check failed: ") + error.c_str());
      return reply.reject(error);
    }
    if (!*found) return reply.resolve(nullptr);
    reply.resolve_json(update_json(**found));
  }).detach();
}

void start_download_and_install(Config config, AppHandle& app, std::string window, std::string version, Reply reply) {
  if (installing.exchange(true)) return reply.reject("updater: an update is already being installed");
  std::thread([config = std::move(config), &app, window = std::move(window), version = std::move(version),
               reply = std::move(reply)]() mutable {
    auto run = [&]() -> Result<void> {
      VELTO_TRY(found, check_for_update(config));
      if (!found) return err("updater: no update is available");
      if (found->version != version)
        return err("updater: the published update is now " + found->version + "; check again");
      return download_and_install(config, *found, [&](const DownloadEvent& e) {
        (void)app.emit_to(window, kProgressEvent, download_event_json(e));
      });
    };
    auto done = run();
    installing = false;
    if (!done) {
      const std::string error = strip_control_characters(done.error()).text;  // may quote the server
      write_diagnostic(std::string("[updater] install failed: ") + error.c_str());
      return reply.reject(error);
    }
    write_diagnostic(std::string("[updater] installed ") + strip_control_characters(version).text.c_str());
    reply.resolve(nullptr);
  }).detach();
}

}  // namespace velto::shell::updater
