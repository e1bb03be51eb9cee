#include "shell/gtk/gtk_frame_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
// Xlib names that clash with ours.
#undef None

namespace velto::shell {

namespace {

// A pixel at least this covered belongs to the shape drawn without a compositor.
constexpr uint32_t kShapeAlpha = 128;

// What one picture request needs to find its painter again, if it is still there and still
// wants pictures of the same show.
struct Request {
  std::weak_ptr<GtkFramePainter> painter;
  uint64_t show;
  uint64_t number;
};

// The scale a picture of the page was taken at: WebKit draws the page at its view's scale factor
// (two device pixels a logical pixel at GDK_SCALE=2), whether or not it says so on the surface.
double picture_scale(cairo_surface_t* picture, GtkWidget* view) {
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(picture, &sx, &sy);
  if (sx != 1) return sx;
  return std::max(1, gtk_widget_get_scale_factor(view));
}

// Cuts an X window to a region of its own device pixels, or lifts the cut with no region. GDK
// counts a shape in logical pixels, so at scale 2 it could only cut in steps of two pixels, and
// the covered pixels of the picture would not match the cut.
void set_device_shape(GdkWindow* gw, const cairo_region_t* region) {
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
  ::Display* dpy = GDK_WINDOW_XDISPLAY(gw);
  const ::Window xid = GDK_WINDOW_XID(gw);
  if (!region) {
    XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, 0L, ShapeSet);
    return;
  }
  std::vector<XRectangle> rects(static_cast<size_t>(cairo_region_num_rectangles(region)));
  for (size_t i = 0; i < rects.size(); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, static_cast<int>(i), &r);
    rects[i] = XRectangle{static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                          static_cast<unsigned short>(r.height)};
  }
  XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                          YXBanded);
}

}  // namespace

std::shared_ptr<GtkFramePainter> GtkFramePainter::create(GtkWindow* window, WebKitWebView* view, int width,
                                                         int height) {
  std::shared_ptr<GtkFramePainter> p(new GtkFramePainter(window, view, width, height));
  p->attach();
  return p;
}

GtkFramePainter::GtkFramePainter(GtkWindow* window, WebKitWebView* view, int width, int height)
    : window_(window), view_(view) {
  offscreen_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(offscreen_), width, height);
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
}

GtkFramePainter::~GtkFramePainter() { detach(); }

void GtkFramePainter::attach() {
  gtk_container_add(GTK_CONTAINER(offscreen_), GTK_WIDGET(view_));
  g_signal_connect(offscreen_, "damage-event", G_CALLBACK(on_damage), this);
  gtk_widget_show_all(offscreen_);
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  screen_ = gtk_widget_get_screen(GTK_WIDGET(window_));
  composited_ = gdk_screen_is_composited(screen_);
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
  cancel_ = g_cancellable_new();
  reshape();
}

void GtkFramePainter::detach() {
  if (!offscreen_) return;
  g_cancellable_cancel(cancel_);
  g_clear_object(&cancel_);
  if (show_wait_) g_source_remove(show_wait_);
  if (next_frame_) g_source_remove(next_frame_);
  if (picture_late_) g_source_remove(picture_late_);
  show_wait_ = next_frame_ = picture_late_ = 0;
  on_prepared_ = nullptr;
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(offscreen_, this);
  // The view lives on (its owner holds it); only its offscreen home goes.
  gtk_container_remove(GTK_CONTAINER(offscreen_), GTK_WIDGET(view_));
  gtk_widget_destroy(offscreen_);
  offscreen_ = nullptr;
  if (frame_) cairo_surface_destroy(frame_);
  if (opaque_) cairo_surface_destroy(opaque_);
  if (shape_) cairo_region_destroy(shape_);
  frame_ = opaque_ = nullptr;
  shape_ = nullptr;
  set_background(nullptr);
  window_ = nullptr;
}

void GtkFramePainter::prepare(std::function<void()> ready) {
  if (!offscreen_ || prepared_ || on_prepared_) return;
  on_prepared_ = std::move(ready);
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, cancel_,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<GtkFramePainter>> weak(static_cast<std::weak_ptr<GtkFramePainter>*>(data));
        if (cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          cairo_surface_destroy(picture);
        if (auto self = weak->lock(); self && self->offscreen_) self->prepared_now();
      },
      new std::weak_ptr<GtkFramePainter>(weak_from_this()));
}

void GtkFramePainter::prepared_now() {
  prepared_ = true;
  // Called last: the callback may do anything with this painter.
  if (auto ready = std::exchange(on_prepared_, nullptr)) ready();
}

void GtkFramePainter::show() {
  if (!offscreen_ || visible_) return;
  visible_ = true;
  ++show_;
  // The picture of the last show is never put up again: the page may have moved on since.
  if (frame_) cairo_surface_destroy(frame_);
  if (opaque_) cairo_surface_destroy(opaque_);
  if (shape_) cairo_region_destroy(shape_);
  frame_ = opaque_ = nullptr;
  shape_ = nullptr;
  drawn_ = false;
  reshape();
  show_wait_ = g_timeout_add(static_cast<guint>(kShowWait.count()), on_show_wait, this);
  // A picture taken before this show belongs to it no longer.
  in_flight_ = false;
  if (next_frame_) g_source_remove(next_frame_);
  if (picture_late_) g_source_remove(picture_late_);
  next_frame_ = picture_late_ = 0;
  dirty_ = true;
  request();
}

void GtkFramePainter::hide() {
  if (!offscreen_) return;
  visible_ = mapped_ = false;
  if (show_wait_) g_source_remove(show_wait_);
  if (next_frame_) g_source_remove(next_frame_);
  if (picture_late_) g_source_remove(picture_late_);
  show_wait_ = next_frame_ = picture_late_ = 0;
  gtk_widget_hide(GTK_WIDGET(window_));
  set_background(nullptr);
}

void GtkFramePainter::resize(int width, int height) {
  if (!offscreen_) return;
  // An offscreen window takes the larger of its default size and its child's request.
  gtk_window_set_default_size(GTK_WINDOW(offscreen_), width, height);
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  gtk_window_resize(GTK_WINDOW(offscreen_), width, height);
  gtk_widget_queue_resize(offscreen_);
}

void GtkFramePainter::request() {
  dirty_ = true;
  if (!visible_ || in_flight_ || next_frame_) return;
  const gint64 wait_us = last_request_us_ + std::chrono::microseconds(kFrameInterval).count() - g_get_monotonic_time();
  // Below the priority of the main thread's jobs and of X events: a text delivery, a clipboard
  // request or a key goes before a picture of the overlay.
  next_frame_ = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, wait_us > 0 ? static_cast<guint>(wait_us / 1000 + 1) : 0,
                                   on_next_frame, this, nullptr);
}

void GtkFramePainter::take() {
  in_flight_ = true;
  dirty_ = false;
  last_request_us_ = g_get_monotonic_time();
  ++asked_;
  if (picture_late_) g_source_remove(picture_late_);
  picture_late_ = g_timeout_add(static_cast<guint>(kPictureLimit.count()), on_picture_late, this);
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, cancel_,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> req(static_cast<Request*>(data));
        cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        auto self = req->painter.lock();
        if (!self || !self->offscreen_ || req->show != self->show_) {
          if (picture) cairo_surface_destroy(picture);
          return;
        }
        self->taken(picture, req->number);
      },
      new Request{weak_from_this(), show_, asked_});
}

void GtkFramePainter::taken(cairo_surface_t* picture, uint64_t number) {
  // A late picture that comes back after its successor was asked for still goes up, unless a
  // newer one already has; only the latest ask holds the way for the next.
  if (number == asked_) {
    in_flight_ = false;
    if (picture_late_) g_source_remove(picture_late_);
    picture_late_ = 0;
  }
  if (picture && visible_ && number > put_) {
    put_ = number;
    put(picture);
  } else if (picture)
    cairo_surface_destroy(picture);
  if (visible_ && dirty_) request();
}

void GtkFramePainter::put(cairo_surface_t* picture) {
  cairo_surface_flush(picture);
  // Drawn at the window's logical size into its (already scaled) context, whatever the scale.
  const double scale = picture_scale(picture, GTK_WIDGET(view_));
  cairo_surface_set_device_scale(picture, scale, scale);
  if (frame_) cairo_surface_destroy(frame_);
  frame_ = picture;
  ++frames_;
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  drawn_ = false;
  for (int y = 0; y < h && !drawn_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x)
      if ((row[x] >> 24) >= kShapeAlpha) {
        drawn_ = true;
        break;
      }
  }
  reshape();
  if (visible_ && !mapped_ && drawn_) map_now();
  if (mapped_) gtk_widget_queue_draw(GTK_WIDGET(window_));
}

void GtkFramePainter::reshape() {
  if (opaque_) cairo_surface_destroy(opaque_);
  opaque_ = nullptr;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (composited_) {
    if (shape_) cairo_region_destroy(shape_);
    shape_ = nullptr;
    if (shaped_) set_device_shape(gw, nullptr);
    shaped_ = false;
    return;
  }
  // The covered pixels, drawn at full strength (the X server would show the premultiplied
  // colour over black), and the window cut to them, both in device pixels.
  cairo_region_t* shape = cairo_region_create();
  if (frame_) {
    const int w = cairo_image_surface_get_width(frame_), h = cairo_image_surface_get_height(frame_);
    const int stride = cairo_image_surface_get_stride(frame_);
    const unsigned char* data = cairo_image_surface_get_data(frame_);
    opaque_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(frame_, &sx, &sy);
    cairo_surface_set_device_scale(opaque_, sx, sy);
    unsigned char* out = cairo_image_surface_get_data(opaque_);
    const int out_stride = cairo_image_surface_get_stride(opaque_);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      auto* dst = reinterpret_cast<uint32_t*>(out + y * out_stride);
      int run = -1;
      for (int x = 0; x <= w; ++x) {
        const uint32_t px = x < w ? row[x] : 0;
        const uint32_t a = px >> 24;
        if (x < w) {
          if (a >= kShapeAlpha) {
            auto full = [&](int shift) { return std::min<uint32_t>(255, (((px >> shift) & 0xff) * 255 + a / 2) / a); };
            dst[x] = 0xff000000u | full(16) << 16 | full(8) << 8 | full(0);
          } else {
            dst[x] = 0;
          }
        }
        if (a >= kShapeAlpha && run < 0) run = x;
        if (a < kShapeAlpha && run >= 0) {
          const cairo_rectangle_int_t r{run, y, x - run, 1};
          cairo_region_union_rectangle(shape, &r);
          run = -1;
        }
      }
    }
    cairo_surface_mark_dirty(opaque_);
  }
  if (!shape_ || !cairo_region_equal(shape, shape_) || !shaped_) {
    // What a new cut uncovers the X server fills with the window's background at once, long
    // before the paint: the background becomes this picture first.
    if (mapped_ && opaque_) set_background(opaque_);
    set_device_shape(gw, shape);
    shaped_ = gw != nullptr;
  }
  if (shape_) cairo_region_destroy(shape_);
  shape_ = shape;
}

void GtkFramePainter::map_now() {
  if (show_wait_) g_source_remove(show_wait_);
  show_wait_ = 0;
  mapped_ = true;
  // The X server paints a window's background as it maps it: with the picture there, the first
  // frame anyone sees is the page's, not an empty one before the first draw.
  set_background(composited_ ? frame_ : opaque_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

void GtkFramePainter::set_background(cairo_surface_t* picture) {
  GdkWindow* gw = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (background_) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gw) gdk_window_set_background_pattern(gw, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_surface_destroy(background_);
    background_ = nullptr;
  }
  if (!gw || !picture) return;
  // A surface of the window's own kind (a pixmap of its visual), which X can take as background;
  // sized in logical pixels, as the picture is drawn.
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(picture, &sx, &sy);
  background_ = gdk_window_create_similar_surface(
      gw, CAIRO_CONTENT_COLOR_ALPHA, static_cast<int>(std::lround(cairo_image_surface_get_width(picture) / sx)),
      static_cast<int>(std::lround(cairo_image_surface_get_height(picture) / sy)));
  cairo_t* cr = cairo_create(background_);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(background_);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(background_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(gw, pattern);
  G_GNUC_END_IGNORE_DEPRECATIONS
  cairo_pattern_destroy(pattern);
}

gboolean GtkFramePainter::on_damage(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkFramePainter*>(self)->request();
  return FALSE;
}

gboolean GtkFramePainter::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkFramePainter*>(data);
  // Every frame replaces the whole window: nothing of the one before stays under it.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_surface_t* picture = self->composited_ ? self->frame_ : self->opaque_;
  if (picture)
    cairo_set_source_surface(cr, picture, 0, 0);
  else
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;
}

void GtkFramePainter::on_composited_changed(GdkScreen* screen, gpointer data) {
  auto* self = static_cast<GtkFramePainter*>(data);
  self->composited_ = gdk_screen_is_composited(screen);
  self->reshape();
  if (self->mapped_) gtk_widget_queue_draw(GTK_WIDGET(self->window_));
}

gboolean GtkFramePainter::on_show_wait(gpointer data) {
  auto* self = static_cast<GtkFramePainter*>(data);
  self->show_wait_ = 0;
  if (self->visible_ && !self->mapped_) self->map_now();
  return G_SOURCE_REMOVE;
}

gboolean GtkFramePainter::on_next_frame(gpointer data) {
  auto* self = static_cast<GtkFramePainter*>(data);
  self->next_frame_ = 0;
  if (self->visible_ && self->dirty_ && !self->in_flight_) self->take();
  return G_SOURCE_REMOVE;
}

gboolean GtkFramePainter::on_picture_late(gpointer data) {
  auto* self = static_cast<GtkFramePainter*>(data);
  self->picture_late_ = 0;
  if (!self->in_flight_) return G_SOURCE_REMOVE;
  self->in_flight_ = false;
  // What the missing picture would have shown is asked for again.
  self->request();
  return G_SOURCE_REMOVE;
}

}  // namespace velto::shell
