// The overlay bench's reference for the cost of listening: a trivial page of 22 bars in a
// transparent window of the overlay's size, shown through the overlay's own pixel path (a
// picture of the page per change), its bars set from outside 30 times a second with a script,
// as the program sends its levels. What this costs is what the pixel path costs; the rest of the
// program's figure is the program's and its page's own.
//
//   overlay_reference X Y WIDTH HEIGHT   (logical pixels; GDK_SCALE applies as to the program)
//
// Prints "[reference] drawn" once its first picture is on the window, then runs until killed.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gtk_frame_painter.h"

namespace {

// Bars as the pill draws them: a translucent surface with round ends, a column of 3 px bars.
constexpr char kPage[] = R"(<!doctype html><html><head><style>
html, body { margin: 0; background: transparent; height: 100%; }
#pill { box-sizing: border-box; height: 100%; border-radius: 999px; background: rgba(254, 254, 254, 0.82);
        border: 0.5px solid rgba(0, 0, 0, 0.1); display: flex; align-items: center; padding: 0 16px 0 52px; }
#bars { display: flex; align-items: center; gap: 3px; height: 26px; }
#bars span { display: block; width: 3px; height: 100%; background: #222; border-radius: 3px; transform: scaleY(0.2); }
</style></head><body><div id="pill"><div id="bars"></div></div><script>
const bars = document.getElementById('bars');
for (let i = 0; i < 22; i++) bars.appendChild(document.createElement('span'));
window.levels = (l) => { for (let i = 0; i < 22; i++) bars.children[i].style.transform = 'scaleY(' + l[i] + ')'; };
</script></body></html>)";

struct Reference {
  WebKitWebView* view = nullptr;
  std::shared_ptr<velto::shell::GtkFramePainter> painter;
  std::mt19937 random{7};
  bool told = false;
};

gboolean next_levels(gpointer data) {
  auto* r = static_cast<Reference*>(data);
  std::uniform_real_distribution<double> level(0.12, 1.0);
  std::string script = "window.levels && window.levels([";
  for (int i = 0; i < 22; ++i) script += (i ? "," : "") + std::to_string(level(r->random));
  script += "])";
  webkit_web_view_evaluate_javascript(r->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  if (!r->told && r->painter->frames() > 1) {
    std::printf("[reference] drawn\n");
    std::fflush(stdout);
    r->told = true;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: overlay_reference X Y WIDTH HEIGHT\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  // The overlay's kind of window: left alone by the window manager, transparent, not focused.
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_POPUP));
  gtk_window_set_title(window, "Overlay Reference");
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
    gtk_widget_set_visual(GTK_WIDGET(window), rgba);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  gtk_window_set_default_size(window, w, h);
  gtk_window_move(window, x, y);
  gtk_widget_realize(GTK_WIDGET(window));

  // The overlay view's settings: no GPU path, and the timers of an offscreen page running.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    const std::string id = webkit_feature_get_identifier(f);
    if (id == "HiddenPageCSSAnimationSuspension" || id == "HiddenPageDOMTimerThrottling")
      webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(features);
  Reference r;
  r.view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_settings(settings)));
  g_object_unref(settings);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(r.view, &clear);
  webkit_web_view_load_html(r.view, kPage, "about:blank");
  gtk_widget_show(GTK_WIDGET(r.view));
  r.painter = velto::shell::GtkFramePainter::create(window, r.view, w, h);
  r.painter->show();
  g_timeout_add(33, next_levels, &r);
  gtk_main();
  return 0;
}
