// The real shell on a real X server: both windows from the manifest, pages from the asset
// table, commands, events, the permission layer, refused navigation, hostile page scripts, the
// overlay's placement, a still caret and a screenshot of the main window. The session's carets do
// not blink (GTK's settings file says so). Runs under tests/support/with-x.sh.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef None

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/build_config.h"
#include "manifest/app_manifest.h"
#include "manifest/embedded_assets.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/gtk_window.h"
#include "shell/overlay_window.h"
#include "store/config_json.h"

using namespace std::chrono_literals;
using velto::Result;
using velto::shell::GtkShell;
using velto::shell::GtkShellWindow;
using velto::shell::Invocation;

namespace {

// Every wait for something to happen; generous, so a loaded machine still passes.
constexpr auto kLimit = 60s;

GtkShell* g_shell = nullptr;
std::atomic<int> g_loaded{0};
// What the "record" command was called with, from which window.
std::vector<nlohmann::json> g_recorded;

// The program's commands for these tests.
bool test_commands(velto::shell::AppHandle&, Invocation& call) {
  if (call.command == "echo") {
    call.reply.resolve(nlohmann::json{{"window", call.window}, {"args", call.args}});
  } else if (call.command == "written") {
    // The JSON text the page sent, answered as written.
    call.reply.resolve_written_json(call.args.value("json", std::string("null")));
  } else if (call.command == "args_text") {
    call.reply.resolve(call.args_text ? nlohmann::json(*call.args_text) : nlohmann::json());
  } else if (call.command == "add") {
    auto a = call.arg_as<int>("a");
    if (!a) return call.reply.reject(a.error()), true;
    auto b = call.arg_as<int>("b");
    if (!b) return call.reply.reject(b.error()), true;
    call.reply.resolve(*a + *b);
  } else if (call.command == "later") {
    // Answered from another thread, as task commands are.
    std::thread([reply = call.reply]() mutable {
      std::this_thread::sleep_for(20ms);
      reply.resolve("done later");
    }).detach();
  } else if (call.command == "record") {
    g_recorded.push_back({{"window", call.window}, {"args", call.args}});
    call.reply.resolve(nullptr);
  } else if (call.command == "get_config") {
    // A first start's record, so the main page has something to show.
    auto text = velto::store::serialize_config(velto::store::default_config());
    if (!text) return call.reply.reject(text.error()), true;
    call.reply.resolve(nlohmann::json::parse(*text));
  } else if (call.command == "fail") {
    call.reply.reject("it failed");
  } else {
    return false;
  }
  return true;
}

// The desktop's default handler for http and https: a program that writes down what it opened.
std::string opened_file() { return std::string(g_get_user_data_dir()) + "/velto-opened.txt"; }

void install_fake_browser() {
  const std::string apps = std::string(g_get_user_data_dir()) + "/applications";
  g_mkdir_with_parents(apps.c_str(), 0700);
  g_mkdir_with_parents(g_get_user_config_dir(), 0700);
  const std::string desktop = "[Desktop Entry]\nType=Application\nName=Test Browser\n"
                              "Exec=sh -c 'echo \"$1\" >> " +
                              opened_file() +
                              "' sh %u\n"
                              "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  g_file_set_contents((apps + "/velto-test-browser.desktop").c_str(), desktop.c_str(), -1, nullptr);
  const std::string mime = "[Default Applications]\nx-scheme-handler/http=velto-test-browser.desktop\n"
                           "x-scheme-handler/https=velto-test-browser.desktop\n";
  g_file_set_contents((std::string(g_get_user_config_dir()) + "/mimeapps.list").c_str(), mime.c_str(), -1, nullptr);
}

std::string opened() {
  gchar* text = nullptr;
  std::string out;
  if (g_file_get_contents(opened_file().c_str(), &text, nullptr, nullptr)) out = text;
  g_free(text);
  return out;
}

// Without a settings daemon GTK reads its settings from this file, when it starts.
void still_session_carets() {
  const std::string dir = std::string(g_get_user_config_dir()) + "/gtk-3.0";
  g_mkdir_with_parents(dir.c_str(), 0700);
  g_file_set_contents((dir + "/settings.ini").c_str(), "[Settings]\ngtk-cursor-blink=false\n", -1, nullptr);
}

class ShellEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    install_fake_browser();
    still_session_carets();
    static char arg0[] = "shell_gtk_test";
    static char* argv[] = {arg0, nullptr};
    g_shell = new GtkShell(velto::manifest::build_app_manifest(), velto::manifest::embedded_assets(), 1, argv);
    g_shell->set_command_handler(test_commands);
    g_shell->set_page_load_listener([](const std::string&) { g_loaded++; });
    auto started = g_shell->start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(g_shell->iterate_until(
        [] {
          auto m = g_shell->find_window("main"), o = g_shell->find_window("overlay");
          return g_loaded >= 2 && m && m->ready() && o && o->ready();
        },
        kLimit))
        << "the pages did not load";
  }
  void TearDown() override {
    delete g_shell;
    g_shell = nullptr;
  }
};

[[maybe_unused]] auto* const g_env = testing::AddGlobalTestEnvironment(new ShellEnvironment);

// Runs body as an async function in the page and returns its value as JSON text.
Result<std::string> page(std::string_view label, std::string body) {
  std::optional<Result<std::string>> out;
  g_shell->run_script(label, std::move(body), [&](Result<std::string> r) { out.emplace(std::move(r)); });
  if (!g_shell->iterate_until([&] { return out.has_value(); }, kLimit)) return velto::err("script timed out");
  return std::move(*out);
}

nlohmann::json page_json(std::string_view label, std::string body) {
  auto r = page(label, std::move(body));
  EXPECT_TRUE(r) << r.error();
  return r ? nlohmann::json::parse(*r) : nlohmann::json();
}

// What a call from the page answers: {"ok": value} or {"err": text}.
nlohmann::json call_from(std::string_view label, std::string_view cmd, const nlohmann::json& args) {
  return page_json(label, "try { return {ok: await window.__VELTO__.invoke(" + nlohmann::json(std::string(cmd)).dump() +
                              ", " + args.dump() + ")}; } catch (e) { return {err: String(e)}; }");
}

// Runs the loop for a fixed time: only where the test is that nothing happens meanwhile.
void pump(std::chrono::milliseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  g_shell->iterate_until([&] { return std::chrono::steady_clock::now() >= until; }, d + 1s);
}

// Runs the loop until every main-thread job posted before this call has run.
bool drain_main_queue() {
  bool done = false;
  if (!g_shell->run_on_main_thread([&done] { done = true; })) return false;
  return g_shell->iterate_until([&] { return done; }, kLimit);
}

GdkRectangle frame(GtkShellWindow& w) {
  GdkRectangle r{};
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(w.gtk_window())), &r);
  return r;
}

bool has_net_state(GtkShellWindow& w, const char* state) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  Display* dpy = GDK_WINDOW_XDISPLAY(gw);
  Atom prop = XInternAtom(dpy, "_NET_WM_STATE", False), want = XInternAtom(dpy, state, False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(dpy, GDK_WINDOW_XID(gw), prop, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) found |= atoms[i] == want;
    XFree(data);
  }
  return found;
}

TEST(GtkShellWindows, BothWindowsComeFromTheManifest) {
  auto main = g_shell->find_window("main");
  auto overlay = g_shell->find_window("overlay");
  ASSERT_TRUE(main && overlay);

  // Main: mapped only once its page listens (never empty), then focused, centred, 1080x760, no
  // decorations, transparent.
  ASSERT_TRUE(g_shell->iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(main->gtk_window())); }, kLimit));
  EXPECT_TRUE(main->ready());
  ASSERT_TRUE(g_shell->iterate_until([&] { return gtk_window_is_active(main->gtk_window()); }, kLimit))
      << "the main window did not get the focus";
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main->gtk_window())));
  // The window manager may place it after it has the focus.
  g_shell->iterate_until([&] { return frame(*main).x == (1920 - 1080) / 2 && frame(*main).y == (1080 - 760) / 2; },
                         kLimit);
  const auto r = frame(*main);
  EXPECT_EQ(r.width, 1080);
  EXPECT_EQ(r.height, 760);
  EXPECT_EQ(r.x, (1920 - 1080) / 2);
  EXPECT_EQ(r.y, (1080 - 760) / 2);
  EXPECT_FALSE(gtk_window_get_decorated(main->gtk_window()));
  EXPECT_EQ(gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(main->gtk_window()))), 32);
  EXPECT_FALSE(has_net_state(*main, "_NET_WM_STATE_ABOVE"));
  EXPECT_EQ(page_json("main", "return [document.title, location.href];"),
            (nlohmann::json{"Velto", "app://localhost/index.html"}));

  // Overlay: exists but hidden, never focused, outside the taskbar, above the others.
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(overlay->gtk_window())));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(overlay->gtk_window()));
  EXPECT_FALSE(gtk_window_get_decorated(overlay->gtk_window()));
  EXPECT_EQ(gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(overlay->gtk_window()))), 32);
  EXPECT_EQ(
      page_json("overlay", "return [document.title, location.href, getComputedStyle(document.body).backgroundColor];"),
      (nlohmann::json{"Tobrel Overlay", "app://localhost/overlay.html", "rgba(0, 0, 0, 0)"}));

  // The main window cannot be made smaller than 940x600.
  ASSERT_TRUE(main->set_size({500, 400}));
  EXPECT_TRUE(g_shell->iterate_until([&] { return frame(*main).width != 1080 || frame(*main).height != 760; }, kLimit))
      << "the window was not resized";
  const auto small = frame(*main);
  EXPECT_EQ(small.width, 940);
  EXPECT_EQ(small.height, 600);
  ASSERT_TRUE(main->set_size({1080, 760}));
  EXPECT_TRUE(g_shell->iterate_until([&] { return frame(*main).width == 1080 && frame(*main).height == 760; }, kLimit));
}

TEST(GtkShellPages, ModulesLoadFromTheAssetTable) {
  // The page module ran, asked for the settings and drew the first-start onboarding.
  ASSERT_TRUE(g_shell->iterate_until(
      [] {
        auto r = page("main", "return document.querySelector('h1, h2')?.textContent ?? null;");
        return r && *r == "\"How should I call you?\"";
      },
      kLimit))
      << "the main page did not draw the onboarding";
  // The field takes the focus once the step has mounted, which may come after the heading.
  g_shell->iterate_until(
      [] {
        return page("main", "return document.activeElement === document.querySelector('input');").value_or("") ==
               "true";
      },
      kLimit);
  // Its stylesheet and fonts came through the content policy from the asset scheme.
  EXPECT_EQ(page_json("main", R"(
      await document.fonts.ready;
      const field = document.querySelector('input');
      return [document.activeElement === field, field.placeholder,
              [...document.fonts].some(f => f.status === 'loaded'),
              document.fonts.check('16px "Hanken Grotesk"'),
              getComputedStyle(document.body).getPropertyValue('--bg').trim() !== ''];)"),
            (nlohmann::json{true, "Your name", true, true, true}));
  EXPECT_EQ(page_json("main", R"(
      const a = await fetch('/index.html'), b = await fetch('/nothing-here.js');
      const c = await fetch('/overlay.html?shape=orb');
      return [a.status, a.headers.get('content-type'), b.status, c.status];)"),
            (nlohmann::json{200, "text/html", 404, 200}));
  // The shell's page-side modules are files of their own that the pages import on first use
  // (the onboarding above got its settings through one of them): the pages' own modules never
  // import them statically, so outside the shell none of them is fetched.
  const std::string static_imports = R"(
      const urls = [...document.querySelectorAll('script[type=module]')].map(s => s.src)
          .concat([...document.querySelectorAll('link[rel=modulepreload]')].map(l => l.href))
          .filter(u => !/\/(core|event|window|app|updater|process)-[^/]*$/.test(u));
      const found = [];
      for (const u of urls) {
        const text = await (await fetch(u)).text();
        for (const m of text.matchAll(/(?:from|import)\s*["'][\w./-]*\/(core|event|window|app|updater|process)-[^"']*["']/g))
          found.push(m[1]);
      }
      return [urls.length > 0, found];)";
  EXPECT_EQ(page_json("main", static_imports), (nlohmann::json{true, nlohmann::json::array()}));
  EXPECT_EQ(page_json("overlay", static_imports), (nlohmann::json{true, nlohmann::json::array()}));
  EXPECT_EQ(page_json("main", R"(
      const entry = await (await fetch(document.querySelector('link[rel=modulepreload]').href)).text();
      const names = [...new Set([...entry.matchAll(/import\(\s*[`"']\.\/((?:core|event)-[^`"']+)[`"']\s*\)/g)].map(m => m[1]))];
      const answers = await Promise.all(names.map(n => fetch('/assets/' + n)));
      return [names.length, answers.map(r => r.status + ' ' + r.headers.get('content-type'))];)"),
            (nlohmann::json{2, {"200 text/javascript", "200 text/javascript"}}));
}

TEST(GtkShellPages, CommandsAnswerTheCallingPage) {
  struct Case {
    std::string window, cmd;
    nlohmann::json args, expected;
  };
  const Case cases[] = {
      {"main", "echo", {{"x", 1}}, {{"ok", {{"window", "main"}, {"args", {{"x", 1}}}}}}},
      {"overlay",
       "echo",
       nlohmann::json::object(),
       {{"ok", {{"window", "overlay"}, {"args", nlohmann::json::object()}}}}},
      {"main", "add", {{"a", 2}, {"b", 3}}, {{"ok", 5}}},
      {"main",
       "add",
       {{"a", "2"}, {"b", 3}},
       {{"err", "invalid args `a` for command `add`: expected an integer, found string"}}},
      {"main", "add", {{"a", 2}}, {{"err", "invalid args `b` for command `add`: missing required key b"}}},
      {"main", "later", nlohmann::json::object(), {{"ok", "done later"}}},
      {"main", "fail", nlohmann::json::object(), {{"err", "it failed"}}},
      {"main", "nope", nlohmann::json::object(), {{"err", "command nope not found"}}},
      {"main", "Echo", nlohmann::json::object(), {{"err", "command Echo not found"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call_from(c.window, c.cmd, c.args), c.expected) << c.window << " " << c.cmd;
}

// The command handler gets the arguments' text as the page's bridge wrote it, so the strict
// readers of the commands (duplicate keys, numbers as written) read what the page sent.
TEST(GtkShellPages, CommandsGetTheArgumentsAsThePageWroteThem) {
  EXPECT_EQ(page_json("main", R"(return await window.__VELTO__.invoke('args_text',
      {b: 1, a: [2, 2 ** 64, 0.5], s: 'é\ud800', o: {z: null, y: true}});)"),
            R"({"b":1,"a":[2,18446744073709552000,0.5],"s":"é\ufffd","o":{"z":null,"y":true}})");
  EXPECT_EQ(page_json("overlay", "return await window.__VELTO__.invoke('args_text');"), "{}");
}

// What a reply's JSON holds reaches the page as that data, whatever its strings and keys hold and
// however long it is; none of it runs.
TEST(GtkShellPages, RepliesReachThePageAsTheDataTheirJsonHolds) {
  const std::string nasty = R"("\"});window.__ran=1;//\u2028\u2029 \n</script><!--${1} \\ é \ud83d\ude00 )"
                            "\u2028\u2029\"";
  std::string list = "[";
  for (int i = 0; i < 300; ++i)
    list += (i ? "," : "") + std::string(R"({"text":)") + nasty + R"(,"n":)" + std::to_string(i) + R"(,"pad":")" +
            std::string(3000, 'x') + "\"}";
  list += "]";
  const std::string cases[] = {
      R"({"a":)" + nasty + "}",
      R"({"__proto__":{"x":1},"b":[1,2.5,-300,true,null,{}],"c":""})",
      R"([[[]],{"":{"__proto__":null}}])",
      list,
  };
  for (const std::string& c : cases) {
    EXPECT_EQ(call_from("main", "written", {{"json", c}}), (nlohmann::json{{"ok", nlohmann::json::parse(c)}}))
        << c.substr(0, 80);
  }
  EXPECT_EQ(page_json("main", "return window.__ran === undefined;"), true);
}

TEST(GtkShellPages, TheShellRefusesWhatThePagesWereNotGranted) {
  struct Case {
    std::string op;
    nlohmann::json args, expected;
  };
  const Case cases[] = {
      {"window.show", {}, {{"err", "shell operation window.show not allowed for window main"}}},
      {"window.set_size",
       {{"width", 10}, {"height", 10}},
       {{"err", "shell operation window.set_size not allowed for window main"}}},
      {"window.set_position",
       {{"x", 0}, {"y", 0}},
       {{"err", "shell operation window.set_position not allowed for window main"}}},
      {"window.set_focus", {}, {{"err", "shell operation window.set_focus not allowed for window main"}}},
      {"global_shortcut.register",
       {{"shortcut", "Alt+Q"}},
       {{"err", "shell operation global_shortcut.register not allowed for window main"}}},
      {"updater.download", {}, {{"err", "shell operation updater.download not allowed for window main"}}},
      {"app.version", {}, {{"ok", velto::kVersion}}},
      {"app.name", {}, {{"ok", "Velto"}}},
      {"app.identifier", {}, {{"ok", "app.karnu.velto"}}},
      {"window.is_visible", {}, {{"ok", true}}},
      {"opener.open_url",
       {{"url", "file:///etc/passwd"}},
       {{"err", "opening file:///etc/passwd not allowed: the address is outside the opener's scope"}}},
      {"menu.new", {}, {{"err", "shell operation menu.new not supported"}}},
      {"updater.install", {}, {{"err", "shell operation updater.install not allowed for window main"}}},
      {"updater.download_and_install",
       {},
       {{"err",
         "invalid args `version` for command `shell:updater.download_and_install`: missing required key version"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_from("main", "shell:" + c.op, c.args.is_null() ? nlohmann::json::object() : c.args), c.expected)
        << c.op;
  // Nothing ran: the overlay is still hidden.
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(g_shell->find_window("overlay")->gtk_window())));
}

TEST(GtkShellPages, EventsReachOnlyTheNamedWindow) {
  const char* listen = R"(
      window.__got = [];
      await window.__VELTO__.listen('test:ping', (e) => window.__got.push(e.payload));
      return true;)";
  ASSERT_EQ(page("main", listen).value_or(""), "true");
  ASSERT_EQ(page("overlay", listen).value_or(""), "true");
  // From another thread, as the engine sends them.
  std::thread([] {
    EXPECT_TRUE(g_shell->emit_to("overlay", "test:ping", R"({"n":1})"));
    EXPECT_TRUE(g_shell->emit_all("test:ping", R"({"n":2})"));
    EXPECT_FALSE(g_shell->emit_to("nowhere", "test:ping", "1"));
    EXPECT_FALSE(g_shell->emit_to("main", "test:ping", "{not json"));
  }).join();
  // Every event sent has arrived once the last one has; a stray one would come before it.
  g_shell->iterate_until([] { return page("overlay", "return window.__got.length;").value_or("") == "2"; }, kLimit);
  g_shell->iterate_until([] { return page("main", "return window.__got.length;").value_or("") == "1"; }, kLimit);
  EXPECT_EQ(page_json("overlay", "return window.__got;"), nlohmann::json::parse(R"([{"n":1},{"n":2}])"));
  EXPECT_EQ(page_json("main", "return window.__got;"), nlohmann::json::parse(R"([{"n":2}])"));
  // A page's own emit goes through the shell to every window.
  EXPECT_EQ(call_from("overlay", "shell:event.emit_to", {{"label", "main"}, {"event", "test:ping"}, {"payload", 3}}),
            (nlohmann::json{{"ok", nullptr}}));
  g_shell->iterate_until([] { return page("main", "return window.__got.length;").value_or("") == "2"; }, kLimit);
  EXPECT_EQ(page_json("main", "return window.__got;"), nlohmann::json::parse(R"([{"n":2},3])"));
}

// A page that subscribes at its start gets the events sent before its listen was answered.
TEST(GtkShellPages, AnEventSentWhileItsListenIsOnTheWayWaitsForTheListener) {
  EXPECT_EQ(page_json("overlay", R"(
      const got = [];
      const sent = window.__VELTO__.invoke('shell:event.emit_to', {label: 'overlay', event: 'test:early', payload: 7});
      await window.__VELTO__.listen('test:early', (e) => got.push(e.payload));
      await sent;
      return got;)"),
            nlohmann::json::parse("[7]"));
}

TEST(GtkShellPages, NavigationAwayAndNewWindowsAreRefused) {
  ASSERT_TRUE(page("main", "setTimeout(() => { location.href = 'http://127.0.0.1:9/'; }, 0); return 1;"));
  // This window is the check: the page must still be ours after it.
  pump(500ms);
  EXPECT_EQ(page_json("main", "return [location.href, window.open('https://example.com/')];"),
            (nlohmann::json{"app://localhost/index.html", nullptr}));
  EXPECT_EQ(g_shell->windows().size(), 2u);
}

TEST(GtkShellPages, LinksForANewWindowGoToTheDesktopsHandler) {
  // Through the opener operation, and through a click on a link that asks for a new window.
  EXPECT_EQ(call_from("main", "shell:opener.open_url", {{"url", "https://example.com/opened"}}),
            (nlohmann::json{{"ok", nullptr}}));
  ASSERT_TRUE(page("main", R"(
      const a = document.createElement('a');
      a.href = 'https://example.com/clicked'; a.target = '_blank'; a.textContent = 'x';
      document.body.append(a); a.click(); a.remove();
      const b = document.createElement('a');
      b.href = 'ftp://example.com/never'; b.target = '_blank';
      document.body.append(b); b.click(); b.remove();
      return 1;)"));
  EXPECT_TRUE(g_shell->iterate_until(
      [] {
        return opened().find("/clicked\n") != std::string::npos && opened().find("/opened\n") != std::string::npos;
      },
      kLimit))
      << opened();
  // This window is the check that the ftp link is never handed over.
  pump(300ms);
  // Each address goes to a process of its own, which may write before the other.
  const std::string both = opened();
  EXPECT_TRUE(both == "https://example.com/opened\nhttps://example.com/clicked\n" ||
              both == "https://example.com/clicked\nhttps://example.com/opened\n")
      << both;
  EXPECT_EQ(g_shell->windows().size(), 2u);
  // The native opener refuses other schemes before any handler is asked.
  EXPECT_FALSE(g_shell->open_url("file:///etc/passwd"));
  EXPECT_FALSE(g_shell->open_url("javascript:alert(1)"));
}

TEST(GtkShellPages, RawPostsWithoutTheBridgesTokenAreDropped) {
  // The token tells the bridge's messages from raw posts; it does not keep our own scripts out.
  EXPECT_EQ(page_json("main", R"(
      const h = window.webkit.messageHandlers.velto;
      h.postMessage('garbage');
      h.postMessage(42);
      h.postMessage(JSON.stringify({k: 'call', id: 1, cmd: 'record', args: {}}));
      h.postMessage(JSON.stringify({t: 'not-the-token', k: 'call', id: 1, cmd: 'record', args: {}}));
      return 1;)"),
            1);
  EXPECT_EQ(call_from("main", "add", {{"a", 1}, {"b", 1}}), (nlohmann::json{{"ok", 2}}));
  EXPECT_TRUE(g_recorded.empty());
}

TEST(GtkShellWindows, EveryViewHasTheSameSettings) {
  for (const char* label : {"main", "overlay"}) {
    WebKitSettings* s = webkit_web_view_get_settings(g_shell->find_window(label)->view());
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(s), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << label;
    EXPECT_FALSE(webkit_settings_get_javascript_can_open_windows_automatically(s)) << label;
    EXPECT_FALSE(webkit_settings_get_allow_file_access_from_file_urls(s)) << label;
    EXPECT_FALSE(webkit_settings_get_allow_universal_access_from_file_urls(s)) << label;
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(s)) << label;
  }
}

// The shell's diagnostics, collected from the test's own error stream while it runs.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char name[] = "/tmp/velto-stderr-XXXXXX";
    fd_ = mkstemp(name);
    unlink(name);
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() {
    const std::string all = text();
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(fd_);
    std::fputs(all.c_str(), stderr);
  }
  std::string text() const {
    std::fflush(stderr);
    std::string out;
    char buf[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, buf, sizeof buf, at);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }
  bool has(const std::string& line) const { return text().find(line) != std::string::npos; }

 private:
  int fd_ = -1, saved_ = -1;
};

// A loopback HTTP server that counts the connections it is asked for.
class LoopbackServer {
 public:
  LoopbackServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ++connections_;
        static constexpr char kReply[] =
            "HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\nAccess-Control-Allow-Origin: *\r\n"
            "Content-Length: 20\r\nConnection: close\r\n\r\nwindow.__remote = 1;";
        (void)!write(c, kReply, sizeof kReply - 1);
        close(c);
      }
    });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int connections() const { return connections_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

TEST(GtkShellHostilePages, EachAttackIsRefusedOrAnsweredAndTheShellServesOn) {
  StderrCapture diagnostics;
  LoopbackServer server;
  const std::string remote = nlohmann::json(server.url()).dump();
  // What the page's script sees, and for the refusals nobody sees, the line the shell writes.
  struct Case {
    std::string name, window, script;
    nlohmann::json outcome;
    std::string diagnostic;
  };
  // Waits in the page for the policy to report its refusal (or for the load to happen after all).
  const std::string violation = R"(
      const violated = new Promise((r) => document.addEventListener('securitypolicyviolation',
          (e) => r(e.effectiveDirective), {once: true}));)";
  const std::string deep = "let p = []; for (let i = 0; i < 20000; i++) p = [p];";
  const std::string policy(velto::shell::kPageContentSecurityPolicy);
  const Case cases[] = {
      {"deep call", "main", deep + R"(
          try { await __VELTO__.invoke('shell:event.emit', {event: 'x', payload: p}); return 'answered'; }
          catch (e) { return String(e); })",
       "the message nests deeper than 128 levels", ""},
      {"deep call from the overlay", "overlay", deep + R"(
          try { await __VELTO__.invoke('record', {p}); return 'answered'; } catch (e) { return String(e); })",
       "the message nests deeper than 128 levels", ""},
      {"deep raw post", "main", R"(
          window.webkit.messageHandlers.velto.postMessage('{"t":"x","k":"call","id":1,"cmd":"record","args":{"p":'
              + '['.repeat(100000) + ']'.repeat(100000) + '}}');
          return 1;)",
       1, "[shell] dropped a message from window main: wrong token"},
      {"lone surrogate",
       "main",
       R"(return await __VELTO__.invoke('echo', {t: '\ud800', '\udc00': 1});)",
       {{"window", "main"}, {"args", {{"t", "\uFFFD"}, {"\uFFFD", 1}}}},
       ""},
      {"diagnostic cut inside a pair", "overlay",
       R"(console.error('a'.repeat(3999) + '\u{1F600}' + 'tail'); return 1;)",
       // The bridge leaves out the pair it would cut (3999 units kept); the log keeps 500 of them.
       1, "[page:overlay] error: " + std::string(500, 'a') + "\u2026 (3499 more characters)\n"},
      {"the policy comes with every answer",
       "main",
       R"(
          const policy = async (p) => (await fetch(p)).headers.get('content-security-policy');
          return [await policy('/index.html'), await policy('/overlay.html'), await policy('/nothing-here')];)",
       {policy, policy, policy},
       ""},
      {"remote script",
       "main",
       violation + R"(
          const s = document.createElement('script');
          s.src = )" +
           remote + R"( + 'x.js';
          document.head.append(s);
          return [await violated, window.__remote === undefined];)",
       {"script-src-elem", true},
       ""},
      {"fetch to loopback",
       "overlay",
       violation + R"(
          try { await fetch()" +
           remote + R"(); return 'fetched'; } catch (e) { return [await violated, 'refused']; })",
       {"connect-src", "refused"},
       ""},
      {"inline script and eval",
       "main",
       violation + R"(
          const s = document.createElement('script');
          s.textContent = 'window.__inline = 1;';
          document.head.append(s);
          let evaluated;
          try { evaluated = eval('1'); } catch (e) { evaluated = e.name; }
          return [await violated, window.__inline === undefined, evaluated];)",
       {"script-src-elem", true, "EvalError"},
       ""},
      {"our own page in a subframe", "main", violation + R"(
          const f = document.createElement('iframe');
          f.src = '/overlay.html';
          document.body.append(f);
          const v = await violated;
          f.remove();
          return v;)",
       "frame-src", ""},
      {"srcdoc subframe calling the parent's bridge", "main", R"(
          const f = document.createElement('iframe');
          f.srcdoc = '<script>parent.__VELTO__.invoke("record", {from: "srcdoc"})</script>';
          document.body.append(f);
          return 1;)",
       1, "[shell] navigation of window main refused: about:srcdoc"},
      {"javascript: subframe calling the parent's bridge", "main", violation + R"(
          const f = document.createElement('iframe');
          f.src = 'javascript:parent.__VELTO__.invoke("record", {from: "javascript"})';
          document.body.append(f);
          const v = await violated;
          f.remove();
          return v;)",
       "script-src-elem", ""},
      {"about:blank subframe running script", "main", R"(
          const f = document.createElement('iframe');
          document.body.append(f);
          let ran;
          try { ran = f.contentWindow.eval('parent.__VELTO__.invoke("record", {from: "blank"}), "ran"'); }
          catch (e) { ran = e.name; }
          f.remove();
          return ran;)",
       "EvalError", ""},
      {"top frame to about:blank", "main", R"(setTimeout(() => { location.href = 'about:blank'; }, 0); return 1;)", 1,
       "[shell] navigation of window main refused: about:blank"},
      {"top frame to data:", "overlay", R"(setTimeout(() => { location.href = 'data:text/html,<p>x'; }, 0); return 1;)",
       1, "[shell] navigation of window overlay refused: data:text/html,<p>x"},
      {"oversized call", "main", R"(
          try { await __VELTO__.invoke('shell:event.emit', {event: 'x', payload: 'x'.repeat(5 << 20)}); return 'answered'; }
          catch (e) { return String(e); })",
       "the call is longer than 4194304 characters", ""},
      {"oversized raw post", "overlay",
       R"(window.webkit.messageHandlers.velto.postMessage('x'.repeat(5 << 20)); return 1;)", 1,
       "[shell] dropped a message from window overlay: longer than 4194304 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_json(c.window, c.script), c.outcome);
    if (!c.diagnostic.empty()) {
      EXPECT_TRUE(g_shell->iterate_until([&] { return diagnostics.has(c.diagnostic); }, kLimit)) << c.diagnostic;
    }
    // The page is still ours, with its bridge, and the next call is served.
    EXPECT_EQ(call_from(c.window, "add", {{"a", 1}, {"b", 1}}), (nlohmann::json{{"ok", 2}}));
    EXPECT_EQ(page_json(c.window, "return location.href;"),
              "app://localhost/" + std::string(c.window == "main" ? "index" : "overlay") + ".html");
  }
  // No frame reached the bridge, and nothing left the program.
  EXPECT_EQ(g_recorded, std::vector<nlohmann::json>{});
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(g_shell->windows().size(), 2u);
}

TEST(GtkShellOverlay, ShapesPlaceTheOverlayAndShowingItKeepsTheFocus) {
  auto overlay = g_shell->find_window("overlay");
  auto main = g_shell->find_window("main");
  ASSERT_TRUE(main->do_set_focus());
  ASSERT_TRUE(g_shell->iterate_until([&] { return gtk_window_is_active(main->gtk_window()); }, kLimit));

  velto::shell::apply_overlay_shape(*g_shell, "bar");
  std::thread([] { velto::shell::set_overlay_visible(*g_shell, true); }).join();
  struct Case {
    const char* shape;
    GdkRectangle expected;
  };
  const Case cases[] = {
      {"bar", {680, 926, 560, 64}},
      {"orb", {880, 830, 160, 160}},
      {"pill", {810, 934, 300, 56}},
      {"Bar", {810, 934, 300, 56}},
  };
  for (const auto& c : cases) {
    velto::shell::apply_overlay_shape(*g_shell, c.shape);
    const bool placed = g_shell->iterate_until(
        [&] {
          const auto r = frame(*overlay);
          return gtk_widget_get_mapped(GTK_WIDGET(overlay->gtk_window())) && r.x == c.expected.x &&
                 r.y == c.expected.y && r.width == c.expected.width && r.height == c.expected.height;
        },
        kLimit);
    const auto r = frame(*overlay);
    EXPECT_TRUE(placed) << c.shape << ": at " << r.x << "," << r.y << " size " << r.width << "x" << r.height;
  }
  EXPECT_TRUE(has_net_state(*overlay, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(has_net_state(*overlay, "_NET_WM_STATE_SKIP_TASKBAR"));
  // Not resizable by the user: the window manager sees a minimum equal to its maximum.
  XSizeHints hints{};
  long supplied = 0;
  GdkWindow* ogw = gtk_widget_get_window(GTK_WIDGET(overlay->gtk_window()));
  EXPECT_TRUE(XGetWMNormalHints(GDK_WINDOW_XDISPLAY(ogw), GDK_WINDOW_XID(ogw), &hints, &supplied));
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, hints.max_width);
  EXPECT_EQ(hints.min_height, hints.max_height);
  // This window is the check that the focus stays where it was.
  pump(200ms);
  EXPECT_TRUE(gtk_window_is_active(main->gtk_window())) << "showing the overlay took the focus";
  EXPECT_FALSE(gtk_window_is_active(overlay->gtk_window()));

  // Show and hide requests from other threads take effect in the order made.
  std::thread([] {
    for (int i = 0; i < 20; ++i) velto::shell::set_overlay_visible(*g_shell, i % 2 == 0);
  }).join();
  velto::shell::set_overlay_visible(*g_shell, true);
  velto::shell::set_overlay_visible(*g_shell, false);
  ASSERT_TRUE(drain_main_queue());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(overlay->gtk_window())));
  velto::shell::apply_overlay_shape(*g_shell, "pill");
}

TEST(GtkShellOverlay, ThePageDrawsNothingWhereItIsTransparent) {
  auto overlay = g_shell->find_window("overlay");
  ASSERT_TRUE(gdk_screen_is_composited(gdk_screen_get_default())) << "no compositor";
  // Over the main window's plain background, the composited desktop must show that background.
  ASSERT_TRUE(overlay->do_set_position({700, 400}));
  ASSERT_TRUE(overlay->do_show());
  ASSERT_TRUE(g_shell->iterate_until([&] { return frame(*overlay).x == 700 && frame(*overlay).y == 400; }, kLimit));
  // What the desktop shows in the middle of the overlay, once it has been painted.
  auto centre = [&] {
    const auto r = frame(*overlay);
    GdkPixbuf* desk = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
    if (!desk) return std::array<int, 3>{-1, -1, -1};
    const guchar* px = gdk_pixbuf_get_pixels(desk) + (r.height / 2) * gdk_pixbuf_get_rowstride(desk) +
                       (r.width / 2) * gdk_pixbuf_get_n_channels(desk);
    std::array<int, 3> rgb{px[0], px[1], px[2]};
    g_object_unref(desk);
    return rgb;
  };
  const std::array<int, 3> background{0xf6, 0xf4, 0xf1};
  // The caret blinking in the main page's name field would keep the compositor repainting.
  (void)page("main", "document.activeElement?.blur(); return null;");
  g_shell->iterate_until([&] { return centre() == background; }, kLimit);
  EXPECT_EQ(centre(), background) << "the overlay hides what lies behind it";
  ASSERT_TRUE(overlay->do_hide());
  velto::shell::apply_overlay_shape(*g_shell, "pill");
}

TEST(GtkShellThreads, MainThreadJobsRunInOrderAndWindowCallsWaitForTheirOutcome) {
  std::vector<int> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(g_shell->run_on_main_thread([t, i, &seen] { seen.push_back(t * 1000 + i); }));
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(g_shell->iterate_until([&] { return seen.size() == 800; }, kLimit));
  int last[4] = {-1, -1, -1, -1};
  for (int v : seen) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
  // A window call off the main thread is carried there; the answer comes back.
  std::optional<Result<std::optional<velto::shell::Monitor>>> monitor;
  std::thread worker([&] { monitor.emplace(g_shell->get_window("overlay")->current_monitor()); });
  ASSERT_TRUE(g_shell->iterate_until([&] { return monitor.has_value(); }, kLimit));
  worker.join();
  ASSERT_TRUE(*monitor);
  ASSERT_TRUE(monitor->value().has_value());
  EXPECT_EQ(monitor->value()->width, 1920u);
  EXPECT_EQ(monitor->value()->height, 1080u);
  EXPECT_EQ(monitor->value()->scale_factor, 1.0);
  EXPECT_EQ(g_shell->get_window("overlay")->native_handle_kind(), velto::shell::NativeHandleKind::X11);
  EXPECT_TRUE(g_shell->get_window("overlay")->set_ignore_cursor_events(true));
}

// The pixels of a box of the window as it shows them, and how many differ from their most
// common colour (a field's own background).
struct BoxPicture {
  std::string pixels;
  int ink = 0;
};

BoxPicture box_picture(GtkShellWindow& w, const GdkRectangle& r) {
  BoxPicture out;
  GdkPixbuf* p = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(w.gtk_window())), r.x, r.y, r.width,
                                            r.height);
  if (!p) return out;
  const int stride = gdk_pixbuf_get_rowstride(p), channels = gdk_pixbuf_get_n_channels(p);
  const guchar* data = gdk_pixbuf_get_pixels(p);
  std::map<uint32_t, int> colours;
  for (int y = 0; y < r.height; ++y) {
    const guchar* row = data + y * stride;
    out.pixels.append(reinterpret_cast<const char*>(row), static_cast<size_t>(r.width * channels));
    for (int x = 0; x < r.width; ++x)
      ++colours[row[x * channels] << 16 | row[x * channels + 1] << 8 | row[x * channels + 2]];
  }
  int common = 0;
  for (const auto& [colour, n] : colours) common = std::max(common, n);
  out.ink = r.width * r.height - common;
  g_object_unref(p);
  return out;
}

// What a drawn caret adds to the field's ink at the least: it is a pixel wide and the text's
// height (some 13 pixels here), while a few pixels of the field's edge may come and go.
constexpr int kCaretInk = 6;

TEST(GtkShellCarets, ASessionsStillCaretStaysDrawnAndStill) {
  // The shell turned the session's still carets into ones that never come round to blinking.
  gboolean blink = FALSE;
  gint time = 0;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time, nullptr);
  EXPECT_TRUE(blink);
  EXPECT_EQ(time, G_MAXINT);
  auto main = g_shell->find_window("main");
  ASSERT_TRUE(main->do_set_focus());
  ASSERT_TRUE(g_shell->iterate_until(
      [&] { return gtk_widget_get_mapped(GTK_WIDGET(main->gtk_window())) && gtk_window_is_active(main->gtk_window()); },
      kLimit));
  const auto at = page_json(
      "main", "await document.fonts.ready; const r = document.querySelector('input').getBoundingClientRect();"
              " return [r.x, r.y, r.width, r.height];");
  ASSERT_TRUE(at.is_array() && at.size() == 4) << at;
  const GdkRectangle field{at[0].get<int>() + 2, at[1].get<int>() + 2, at[2].get<int>() - 4, at[3].get<int>() - 4};
  ASSERT_GT(field.width, 10);
  ASSERT_GT(field.height, 10);

  // The field's picture once it has stayed the same for 400 ms (its focus ring's transition done).
  auto settled = [&] {
    BoxPicture last = box_picture(*main, field);
    auto since = std::chrono::steady_clock::now();
    g_shell->iterate_until(
        [&] {
          BoxPicture now = box_picture(*main, field);
          if (now.pixels != last.pixels) last = std::move(now), since = std::chrono::steady_clock::now();
          return std::chrono::steady_clock::now() - since >= 400ms;
        },
        kLimit);
    return last;
  };

  // Unfocused: taken once the window shows the page as it is after the blur. A mark in the
  // window's corner gets a colour of its own in the same step; the window showing that colour
  // has drawn the step.
  ASSERT_TRUE(page_json("main", "let m = document.getElementById('caret-test-mark');"
                                " if (!m) { m = document.createElement('div'); m.id = 'caret-test-mark';"
                                " Object.assign(m.style, {position: 'fixed', left: '0', top: '0', width: '8px',"
                                " height: '8px', zIndex: '2147483647'}); document.body.append(m); }"
                                " m.style.background = 'rgb(255, 0, 255)'; document.querySelector('input').blur();"
                                " return true;"));
  auto mark_shown = [&] {
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(main->gtk_window())), 2, 2, 1, 1);
    if (!p) return false;
    const guchar* px = gdk_pixbuf_get_pixels(p);
    const bool shown = px[0] == 255 && px[1] == 0 && px[2] == 255;
    g_object_unref(p);
    return shown;
  };
  ASSERT_TRUE(g_shell->iterate_until(mark_shown, kLimit)) << "the blur was never drawn";
  const BoxPicture blurred = settled();
  (void)page_json("main", "document.getElementById('caret-test-mark').remove(); return true;");

  // Focused: the caret is drawn, however long that takes (more ink than unfocused, by more than
  // the few pixels of the field's edge that may come and go) ...
  page_json("main", "document.querySelector('input').focus(); return true;");
  const int caret_ink = blurred.ink + kCaretInk;
  int ink = blurred.ink;
  ASSERT_TRUE(g_shell->iterate_until([&] { return (ink = box_picture(*main, field).ink) >= caret_ink; }, kLimit))
      << "no caret in the focused field: " << ink << " pixels of ink, unfocused " << blurred.ink;
  // ... and stays drawn for longer than a blink would take (a focus ring's colours changing
  // meanwhile keep the count).
  const BoxPicture focused = settled();
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  int least = focused.ink;
  g_shell->iterate_until(
      [&] {
        least = std::min(least, box_picture(*main, field).ink);
        return std::chrono::steady_clock::now() >= until;
      },
      3s);
  // Without the caret the count falls back to the unfocused field's.
  EXPECT_GT(least, (blurred.ink + focused.ink) / 2)
      << "the caret went away: " << least << " pixels of ink, focused " << focused.ink << ", unfocused " << blurred.ink;
}

// The page as WebKit drew it, with its transparency (reading back the X window of a transparent
// view gives nothing useful).
cairo_surface_t* page_snapshot(GtkShellWindow& w) {
  struct Wait {
    cairo_surface_t* surface = nullptr;
    bool done = false;
  } wait;
  webkit_web_view_get_snapshot(
      w.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        w->done = true;
      },
      &wait);
  g_shell->iterate_until([&] { return wait.done; }, kLimit);
  return wait.surface;
}

TEST(GtkShellScreenshot, MainWindowRendersThePage) {
  auto main = g_shell->find_window("main");
  ASSERT_TRUE(main->do_set_focus());
  ASSERT_TRUE(g_shell->iterate_until(
      [] {
        auto r = page("main", "await document.fonts.ready; return !!document.querySelector('input');");
        return r && *r == "true";
      },
      kLimit));
  // ARGB32, premultiplied, native byte order.
  struct Shot {
    cairo_surface_t* surface = nullptr;
    int width = 0, height = 0, dark = 0;
    uint32_t corner = 0, inside = 0;
  };
  auto take = [&] {
    Shot s;
    s.surface = page_snapshot(*main);
    if (!s.surface) return s;
    cairo_surface_flush(s.surface);
    const int stride = cairo_image_surface_get_stride(s.surface);
    s.width = cairo_image_surface_get_width(s.surface), s.height = cairo_image_surface_get_height(s.surface);
    if (s.width < 780 || s.height < 420) return s;
    const unsigned char* data = cairo_image_surface_get_data(s.surface);
    auto at = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4); };
    s.corner = at(5, 5), s.inside = at(40, 60);
    for (int y = 120; y < 420; ++y)
      for (int x = 300; x < 780; ++x) s.dark += ((at(x, y) >> 16) & 0xff) < 0x60 && (at(x, y) >> 24) == 0xff;
    return s;
  };
  // Taken again until the page has painted its heading (or the time is up).
  Shot shot;
  g_shell->iterate_until(
      [&] {
        if (shot.surface) cairo_surface_destroy(shot.surface);
        shot = take();
        return shot.surface && shot.dark > 200;
      },
      kLimit);
  ASSERT_NE(shot.surface, nullptr);
  EXPECT_EQ(cairo_surface_write_to_png(shot.surface, VELTO_SHELL_SCREENSHOT), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(shot.width, 1080);
  EXPECT_EQ(shot.height, 760);
  // The page's background colour fills the corner; the heading's dark ink is in the middle.
  EXPECT_EQ(shot.corner, 0xfff6f4f1u);
  EXPECT_EQ(shot.inside, 0xfff6f4f1u);
  EXPECT_GT(shot.dark, 200) << "no text drawn";
  cairo_surface_destroy(shot.surface);
}

}  // namespace
