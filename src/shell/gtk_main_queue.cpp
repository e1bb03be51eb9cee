#include "shell/gtk_main_queue.h"

namespace velto::shell {

MainQueue::MainQueue(GMainContext* ctx, std::thread::id main) : ctx_(g_main_context_ref(ctx)), main_(main) {}

MainQueue::~MainQueue() {
  close();
  g_main_context_unref(ctx_);
}

Result<void> MainQueue::post(std::function<void()> job) {
  std::lock_guard g(mutex_);
  if (closed_) return err("event loop has ended");
  jobs_.push_back(std::move(job));
  if (!source_) {
    source_ = g_idle_source_new();
    // Default priority: jobs are not starved by redraws and input.
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_set_callback(source_, &MainQueue::drain, this, nullptr);
    g_source_attach(source_, ctx_);
  }
  return ok();
}

gboolean MainQueue::drain(gpointer self) {
  auto* q = static_cast<MainQueue*>(self);
  size_t n;
  {
    std::lock_guard g(q->mutex_);
    n = q->jobs_.size();
  }
  // Only the jobs present now; later ones wait for the next turn so input keeps flowing.
  for (size_t i = 0; i < n; ++i) {
    std::function<void()> job;
    {
      std::lock_guard g(q->mutex_);
      if (q->jobs_.empty() || q->closed_) break;
      job = std::move(q->jobs_.front());
      q->jobs_.pop_front();
    }
    job();
  }
  std::lock_guard g(q->mutex_);
  if (!q->jobs_.empty() && !q->closed_) return G_SOURCE_CONTINUE;
  if (q->source_) {
    g_source_unref(q->source_);
    q->source_ = nullptr;
  }
  return G_SOURCE_REMOVE;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard g(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
    if (source_) {
      g_source_destroy(source_);
      g_source_unref(source_);
      source_ = nullptr;
    }
  }
  // Destroyed outside the lock: a job's destructor may post (and be refused).
  dropped.clear();
}

}  // namespace velto::shell
