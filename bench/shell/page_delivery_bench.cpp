// The routes by which WebKitGTK can hand a page a long text (a history of 200 long entries, about
// 0.7 MB of JSON), beside the page's own JSON.parse of the same text, in one plain view:
//
//   tests/support/with-x.sh build/<cfg>/bench/shell/page_delivery_bench [ROUNDS]
//
//   - argument: webkit_web_view_call_async_javascript_function with the text as an argument (the
//     shell's route);
//   - reply: the answer to a message posted to a handler registered with a reply;
//   - fetch: a response body from a custom scheme, read with fetch();
//   - string literal: a script of one call with the text as a string literal;
//   - object literal: a script of one call with the JSON itself as its argument.
// Each route is timed in the page from its request to the parsed value, ROUNDS (default 20) times,
// after one round to warm up; printed as the mean and the fastest, and the mean as a ratio to the
// parse.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_text;
WebKitWebView* g_view = nullptr;
int g_exit = 1;

std::string history_text() {
  std::string out = "[";
  for (int i = 0; i < 200; ++i) {
    if (i) out += ',';
    out += R"({"text":"Note )" + std::to_string(i) + ": ";
    for (int k = 0; k < 48; ++k) out += "we should move the design review to thursday so the whole team can join ";
    out += R"(","words":12,"source":"Dictation","wpm":130,"duration":"0:07","created_at":1700000000})";
  }
  return out + "]";
}

std::string page(int rounds) {
  return R"(<!doctype html><html><body><script>
const N = )" +
         std::to_string(rounds) +
         R"(;
let pending = null;
window.got = (v) => { const p = pending; pending = null; p(v); };
const asked = (what) => new Promise((r) => { pending = r; webkit.messageHandlers.ask.postMessage(what); });
const routes = {
  "argument": () => asked("argument"),
  "reply": () => webkit.messageHandlers.answer.postMessage("reply"),
  "fetch": async () => (await fetch("bench://localhost/text")).text(),
  "string literal": () => asked("string"),
  "object literal": () => asked("object"),
};
(async () => {
  const out = {};
  let text = "";
  for (const [name, route] of Object.entries(routes)) {
    const times = [];
    for (let i = 0; i <= N; i++) {
      const t = performance.now();
      const v = await route();
      const value = typeof v === "string" ? JSON.parse(v) : v;
      if (i > 0) times.push(performance.now() - t);
      if (!text) text = JSON.stringify(value);
    }
    out[name] = times;
  }
  const parse = [];
  for (let i = 0; i < N; i++) { const t = performance.now(); JSON.parse(text); parse.push(performance.now() - t); }
  out["JSON.parse"] = parse;
  webkit.messageHandlers.ask.postMessage("done " + JSON.stringify(out));
})().catch((e) => webkit.messageHandlers.ask.postMessage("failed " + e));
</script></body></html>)";
}

std::string g_page;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string& body = path == "/text" ? g_text : g_page;
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), body.size(), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                   path == "/text" ? "application/json" : "text/html");
  g_object_unref(stream);
}

std::string string_literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void print(const std::string& json) {
  // The page's figures: one array of times per route.
  JSCContext* ctx = jsc_context_new();
  JSCValue* all = jsc_value_new_from_json(ctx, json.c_str());
  auto stats = [&](const char* name, double* mean, double* fastest) {
    JSCValue* times = jsc_value_object_get_property(all, name);
    JSCValue* length = jsc_value_object_get_property(times, "length");
    const int n = jsc_value_to_int32(length);
    double sum = 0, low = 1e9;
    for (int i = 0; i < n; ++i) {
      JSCValue* v = jsc_value_object_get_property_at_index(times, i);
      const double t = jsc_value_to_double(v);
      sum += t;
      low = t < low ? t : low;
      g_object_unref(v);
    }
    *mean = n ? sum / n : 0;
    *fastest = n ? low : 0;
    g_object_unref(length);
    g_object_unref(times);
  };
  double parse = 0, parse_low = 0;
  stats("JSON.parse", &parse, &parse_low);
  std::printf("a text of %zu bytes; the page's JSON.parse %.2f ms\n", g_text.size(), parse);
  for (const char* name : {"argument", "reply", "fetch", "string literal", "object literal"}) {
    double mean = 0, low = 0;
    stats(name, &mean, &low);
    std::printf("  %-15s %6.2f ms (fastest %.2f): %.1fx the parse\n", name, mean, low, parse > 0 ? mean / parse : 0.0);
  }
  g_object_unref(all);
  g_object_unref(ctx);
}

void on_ask(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* raw = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string what = raw ? raw : "";
  g_free(raw);
  if (what.starts_with("done ")) {
    print(what.substr(5));
    g_exit = 0;
    gtk_main_quit();
  } else if (what.starts_with("failed")) {
    std::fprintf(stderr, "%s\n", what.c_str());
    gtk_main_quit();
  } else if (what == "argument") {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "m", g_variant_new_string(g_text.c_str()));
    webkit_web_view_call_async_javascript_function(g_view, "window.got(m);", -1, g_variant_builder_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  } else {
    const std::string source = "window.got(" + (what == "string" ? string_literal(g_text) : g_text) + ");";
    webkit_web_view_evaluate_javascript(g_view, source.c_str(), static_cast<gssize>(source.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

gboolean on_answer(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* text = jsc_value_new_string(jsc_value_get_context(value), g_text.c_str());
  webkit_script_message_reply_return_value(reply, text);
  g_object_unref(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  gtk_init(&argc, &argv);
  g_text = history_text();
  g_page = page(rounds);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ask", G_CALLBACK(on_ask), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ask");
  g_signal_connect(content, "script-message-with-reply-received::answer", G_CALLBACK(on_answer), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "answer", nullptr);
  g_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(g_view, "bench://localhost/index.html");
  gtk_main();
  return g_exit;
}
