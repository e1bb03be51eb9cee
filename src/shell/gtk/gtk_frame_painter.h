// Shows a translucent page in a transparent window through whole frames: the view lives in an
// offscreen window, and each change of the page is taken as a fresh picture of it (transparent
// where the page draws nothing) and put on the visible window in place of the last one.
//
// Why: WebKit's software path lays each update over the last, so translucent areas darken and
// moved content leaves ghosts; its compositing path clears each frame but runs on software GL
// here, costs most of a core for a small animated page, stops painting while the window is
// hidden and shows stale or empty frames for a while after each show. A picture taken from the
// page is complete and clean every time, and the page keeps painting while the window is away.
//
// Usage: construct once the view has been created (it must have no parent), then show(),
// hide() and resize() in place of the window's own calls. show() maps the window only once a
// picture with something drawn in it has arrived, so the first frame a user sees is the page's
// current one, already in place as the window's background when it maps; an empty page is
// mapped after kShowWait. A picture WebKit has not sent back after kPictureLimit is asked for
// again beside it.
//
// Without a compositing manager the window is cut to the shape of what the page draws (its
// pixels at least half covered), which are drawn opaque; the desktop shows everywhere else. A
// compositor that starts or stops is followed.
//
// At a scale factor above 1 the page's pictures come in device pixels (twice the logical size at
// scale 2); they are drawn at the window's logical size, and the shape is cut in device pixels.
//
// Threads: main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velto::shell {

class GtkFramePainter : public std::enable_shared_from_this<GtkFramePainter> {
 public:
  // The longest show() waits for a drawn frame.
  static constexpr std::chrono::milliseconds kShowWait{300};
  // Pictures are taken at most this often (the level meter updates every 33 ms).
  static constexpr std::chrono::milliseconds kFrameInterval{30};
  // A picture not back after this long is no longer waited for: another is asked for beside it.
  // (WebKit may never answer one asked while the page's first load is still under way.)
  static constexpr std::chrono::milliseconds kPictureLimit{250};

  static std::shared_ptr<GtkFramePainter> create(GtkWindow* window, WebKitWebView* view, int width, int height);
  ~GtkFramePainter();
  GtkFramePainter(const GtkFramePainter&) = delete;
  GtkFramePainter& operator=(const GtkFramePainter&) = delete;

  // Takes one picture of the page while the window is hidden and calls ready once it is back:
  // the page has then been laid out and painted, and the web process answers for this view, so
  // a show soon after finds nothing left to start. Meant for a page that has loaded.
  void prepare(std::function<void()> ready);
  bool prepared() const { return prepared_; }

  void show();
  void hide();
  void resize(int width, int height);
  // Takes the view out of its offscreen window and lets go of the visible one; nothing after.
  void detach();

  // Pictures put on the window so far, and whether the window shows through its own shape.
  uint64_t frames() const { return frames_; }
  bool shaped() const { return shaped_; }

 private:
  GtkFramePainter(GtkWindow* window, WebKitWebView* view, int width, int height);
  void attach();
  void request();
  void take();
  void taken(cairo_surface_t* picture, uint64_t number);
  void put(cairo_surface_t* picture);
  void reshape();
  void map_now();
  void set_background(cairo_surface_t* picture);

  static gboolean on_damage(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer);
  static void on_composited_changed(GdkScreen*, gpointer);
  static gboolean on_show_wait(gpointer);
  static gboolean on_next_frame(gpointer);
  static gboolean on_picture_late(gpointer);
  void prepared_now();

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* offscreen_ = nullptr;
  GdkScreen* screen_ = nullptr;
  // The picture on the window (premultiplied, as the page drew it), and the one drawn opaque
  // inside the shape when no compositor runs.
  cairo_surface_t* frame_ = nullptr;
  cairo_surface_t* opaque_ = nullptr;
  cairo_region_t* shape_ = nullptr;
  // The first picture of a show, held as the window's background while it is shown.
  cairo_surface_t* background_ = nullptr;
  bool drawn_ = false;  // frame_ has a pixel at least half covered
  bool composited_ = true;
  bool shaped_ = false;
  bool visible_ = false;  // shown, or waiting to be
  bool mapped_ = false;
  bool dirty_ = true;  // the page changed since the last picture was asked for
  bool in_flight_ = false;
  bool prepared_ = false;
  std::function<void()> on_prepared_;
  guint show_wait_ = 0, next_frame_ = 0, picture_late_ = 0;
  gint64 last_request_us_ = 0;
  uint64_t frames_ = 0;
  uint64_t show_ = 0;  // counts the shows; a picture asked for in an earlier one is dropped
  // Counts the pictures asked for: one older than the picture on the window is dropped.
  uint64_t asked_ = 0, put_ = 0;
  GCancellable* cancel_ = nullptr;
};

}  // namespace velto::shell
