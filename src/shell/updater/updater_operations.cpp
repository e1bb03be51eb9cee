#include "shell/updater/updater_operations.h"

#include <mutex>
#include <set>
#include <vector>

#include "base/control_chars.h"
#include "base/diagnostic_line.h"
#include "base/thread_group.h"

namespace velto::shell::updater {

namespace {

// The install under way, one per process. A page that asks to install the same version while
// it runs follows it: it gets the progress so far, then the rest, then the same answer.
struct Install {
  Update update;  // the version alone until the install's own check has answered
  bool started = false;
  std::optional<uint64_t> length;
  uint64_t received = 0;
  std::set<std::string> windows;
  std::vector<Reply> replies;
};

std::mutex install_mutex;
std::optional<Install> install;  // guarded by install_mutex

ThreadGroup& operations() {
  static ThreadGroup group;
  return group;
}

void emit(AppHandle& app, const std::string& window, const DownloadEvent& e) {
  (void)app.emit_to(window, kProgressEvent, download_event_json(e));
}

// Called with install_mutex held. The window may already get the events (a page that came
// back, its old listener gone); the page counts afresh from the Started event.
void follow(AppHandle& app, const std::string& window, Reply reply) {
  install->windows.insert(window);
  if (install->started) {
    emit(app, window, {DownloadEvent::Kind::Started, install->length});
    if (install->received > 0) emit(app, window, {DownloadEvent::Kind::Progress, install->received});
  }
  install->replies.push_back(std::move(reply));
}

void on_event(AppHandle& app, const DownloadEvent& e) {
  std::lock_guard lock(install_mutex);
  if (e.kind == DownloadEvent::Kind::Started) {
    install->started = true;
    install->length = e.length;
  } else if (e.kind == DownloadEvent::Kind::Progress) {
    install->received += e.length.value_or(0);
  }
  for (const std::string& w : install->windows) emit(app, w, e);
}

}  // namespace

void start_check(Config config, Reply reply) {
  {
    std::lock_guard lock(install_mutex);
    if (install) return reply.resolve_json(update_json(install->update, /*installing=*/true));
  }
  operations().start([config = std::move(config), reply = std::move(reply)]() mutable {
    auto found = check_for_update(config);
    if (!found) {
      const std::string error = strip_control_characters(found.error()).text;  // may quote the server
      write_diagnostic(std::string("[updater] check failed: ") + error.c_str());
      return reply.reject(error);
    }
    if (!*found) return reply.resolve(nullptr);
    reply.resolve_json(update_json(**found));
  });
}

void start_download_and_install(Config config, AppHandle& app, std::string window, std::string version, Reply reply) {
  {
    std::lock_guard lock(install_mutex);
    if (install && install->update.version == version) return follow(app, window, std::move(reply));
    if (install) {
      const std::string error = "updater: the update to " + install->update.version + " is being installed";
      write_diagnostic("[updater] install of " + strip_control_characters(version).text +
                       " refused: " + strip_control_characters(error).text);
      return reply.reject(error);
    }
    install.emplace();
    install->update.version = version;
    install->update.current_version = config.current_version;
    follow(app, window, std::move(reply));
  }
  operations().start([config = std::move(config), &app, version = std::move(version)]() mutable {
    auto run = [&]() -> Result<void> {
      VELTO_TRY(found, check_for_update(config));
      if (!found) return err("updater: no update is available");
      if (found->version != version)
        return err("updater: the published update is now " + found->version + "; check again");
      {
        std::lock_guard lock(install_mutex);
        install->update = *found;
      }
      return download_and_install(config, *found, [&](const DownloadEvent& e) { on_event(app, e); });
    };
    auto done = run();
    std::vector<Reply> replies;
    {
      std::lock_guard lock(install_mutex);
      replies = std::move(install->replies);
      install.reset();
    }
    if (!done) {
      const std::string error = strip_control_characters(done.error()).text;  // may quote the server
      write_diagnostic(std::string("[updater] install failed: ") + error.c_str());
      for (Reply& r : replies) r.reject(error);
      return;
    }
    write_diagnostic(std::string("[updater] installed ") + strip_control_characters(version).text.c_str());
    for (Reply& r : replies) r.resolve(nullptr);
  });
}

void wait_for_operations() { operations().join_all(); }

}  // namespace velto::shell::updater
