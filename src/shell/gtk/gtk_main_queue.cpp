#include "shell/gtk/gtk_main_queue.h"

#include <algorithm>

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

struct MainQueue::Timer {
  MainQueue* queue;
  std::function<void()> job;
  GSource* source = nullptr;
};

Result<void> MainQueue::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
  std::lock_guard g(mutex_);
  if (closed_) return err("event loop has ended");
  auto* timer = new Timer{this, std::move(job)};
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<int64_t>(0, delay.count())));
  timer->source = source;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &MainQueue::fire, timer, &MainQueue::forget);
  timers_.push_back(source);
  g_source_attach(source, ctx_);
  // The context holds the source until it fires or is destroyed.
  g_source_unref(source);
  return ok();
}

gboolean MainQueue::fire(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  // Through the queue, so it keeps its place behind the jobs posted before it fired.
  (void)timer->queue->post(std::move(timer->job));
  return G_SOURCE_REMOVE;
}

// Called when the timer's source is destroyed: after it fired, or when the queue closes.
void MainQueue::forget(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  {
    std::lock_guard g(timer->queue->mutex_);
    auto& list = timer->queue->timers_;
    list.erase(std::remove(list.begin(), list.end(), timer->source), list.end());
  }
  delete timer;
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
  std::vector<GSource*> timers;
  {
    std::lock_guard g(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
    timers = timers_;
    if (source_) {
      g_source_destroy(source_);
      g_source_unref(source_);
      source_ = nullptr;
    }
  }
  // Destroyed outside the lock: a job's destructor may post (and be refused). Each timer's
  // source is still attached: it leaves the list only when destroyed, on this thread.
  for (GSource* s : timers) g_source_destroy(s);
  dropped.clear();
}

}  // namespace velto::shell
