// The shell's parts that need no display: the manifest and its permissions, the asset table
// against the front end's build output, the bridge's messages, page-call answers and the
// overlay's placement over the headless shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "base/build_config.h"
#include "manifest/app_manifest.h"
#include "manifest/embedded_assets.h"
#include "shell/bridge_message.h"
#include "shell/bridge_protocol.h"
#include "shell/overlay_window.h"
#include "shell/page_call.h"
#include "shell/permissions.h"
#include "shell/updater/minisign.h"
#include "support/headless_shell.h"

namespace fs = std::filesystem;
using namespace velto;

namespace {

// Pins the built manifest field by field: two windows in the order main then overlay, one updater
// endpoint over https, and a public key that the minisign parser accepts. A change to a window's
// size or flags in the manifest must be made here as well.
TEST(AppManifest, IdentityWindowsAndUpdater) {
  const auto m = manifest::build_app_manifest();
  EXPECT_EQ(m.product_name, "Velto");
  EXPECT_EQ(m.version, kVersion);
  EXPECT_EQ(m.identifier, "app.karnu.velto");
  EXPECT_FALSE(m.content_security_policy.has_value());
  // The assertion stops the test before the references below index windows[0] and windows[1], so a
  // shorter list fails cleanly instead of reading out of range.
  ASSERT_EQ(m.windows.size(), 2u);
  const auto& main = m.windows[0];
  const auto& overlay = m.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Velto");
  EXPECT_EQ(main.size.width, 1080);
  EXPECT_EQ(main.size.height, 760);
  ASSERT_TRUE(main.min_size.has_value());
  EXPECT_EQ(main.min_size->width, 940);
  EXPECT_EQ(main.min_size->height, 600);
  EXPECT_TRUE(main.centered && main.resizable && main.visible && main.focused && main.transparent && main.shadow);
  EXPECT_FALSE(main.decorations || main.always_on_top || main.skip_taskbar);
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.page, "overlay.html");
  EXPECT_EQ(overlay.title, "Velto Overlay");
  EXPECT_EQ(overlay.size.width, 360);
  EXPECT_EQ(overlay.size.height, 150);
  EXPECT_FALSE(overlay.min_size.has_value());
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar);
  EXPECT_FALSE(overlay.centered || overlay.resizable || overlay.visible || overlay.focused || overlay.decorations ||
               overlay.shadow);
  ASSERT_EQ(m.updater.endpoints.size(), 1u);
  EXPECT_TRUE(m.updater.endpoints[0].ends_with("/updates/latest.json"));
  EXPECT_TRUE(m.updater.endpoints[0].starts_with("https://"));
  EXPECT_EQ(m.updater.windows_install_mode, "passive");
  // The base64 text of a whole minisign public-key file.
  EXPECT_EQ(m.updater.pubkey.size(), 152u);
  // On failure the key text itself is streamed into the message, so the report shows exactly what
  // the parser refused.
  EXPECT_TRUE(shell::updater::parse_public_key(m.updater.pubkey)) << m.updater.pubkey;
  // The icon is a real picture: some pixels opaque, the corners transparent.
  EXPECT_EQ(m.default_icon.size(), 4096u);
  EXPECT_EQ(m.default_icon[3], 0);
  EXPECT_EQ(m.default_icon[(16 * 32 + 16) * 4 + 3], 255);
}

// Counts the granted operations by area and then probes single grants and refusals. Both the total
// and the per-area tallies must move together whenever an operation is granted or withdrawn.
TEST(AppManifest, PermissionSetIsExactlyTheGrantedOperations) {
  const auto m = manifest::build_app_manifest();
  const auto& p = m.permissions;
  EXPECT_EQ(p.operations.size(), 102u);
  std::map<std::string, int> per_area;
  // The area is the text before the first dot. An operation with no dot makes find return npos, so
  // substr keeps the whole name as its own area, and the map comparison below fails.
  for (const auto& op : p.operations) per_area[op.substr(0, op.find('.'))]++;
  const std::map<std::string, int> expected = {{"app", 8},    {"event", 4},   {"image", 5},   {"menu", 22},
                                               {"opener", 2}, {"path", 8},    {"process", 2}, {"resources", 1},
                                               {"tray", 12},  {"updater", 2}, {"webview", 4}, {"window", 32}};
  EXPECT_EQ(per_area, expected);
  EXPECT_EQ(p.windows, (std::vector<std::string>{"main", "overlay"}));

  struct Case {
    const char* window;
    const char* op;
    bool allowed;
  };
  // The refusals include a capitalised name, a trailing space, an unknown window and an empty
  // window, so check_operation matches window and operation exactly, with no case folding or
  // trimming.
  const Case cases[] = {
      {"main", "window.hide", true},
      {"main", "window.minimize", true},
      {"main", "window.start_dragging", true},
      {"main", "window.toggle_maximize", true},
      {"overlay", "event.listen", true},
      {"main", "app.version", true},
      {"main", "updater.check", true},
      {"main", "updater.download_and_install", true},
      {"main", "process.restart", true},
      {"main", "window.show", false},
      {"main", "window.set_size", false},
      {"main", "window.set_position", false},
      {"main", "window.set_focus", false},
      {"main", "window.close", false},
      {"main", "window.create", false},
      {"main", "global_shortcut.register", false},
      {"main", "global_shortcut.unregister_all", false},
      {"main", "updater.download", false},
      {"main", "updater.install", false},
      {"main", "Window.hide", false},
      {"main", "window.hide ", false},
      {"settings", "window.hide", false},
      {"", "app.version", false},
      // The program's own commands are not shell operations.
      {"main", "get_config", false},
  };
  for (const auto& c : cases) {
    auto r = shell::check_operation(p, c.window, c.op);
    EXPECT_EQ(r.ok(), c.allowed) << c.window << " " << c.op;
    if (!r) {
      // The refusal text names the operation and the window as given. For {"settings",
      // "window.hide"} it reads "shell operation window.hide not allowed for window settings".
      EXPECT_EQ(r.error(), std::string("shell operation ") + c.op + " not allowed for window " + c.window);
    }
  }
}

TEST(AppManifest, OpenerScope) {
  const auto m = manifest::build_app_manifest();
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+66123", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"https:example.com", false},
      {"", false},
      {"xhttps://example.com", false},
      {"app://localhost/index.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::check_opener_url(m.permissions, c.url).ok(), c.allowed) << c.url;
  EXPECT_TRUE(shell::glob_match("a*b*c", "aXXbYYc"));
  // The pattern has to reach the end of the text: "aXXbYY" has no final c, so the last literal
  // fails. A lone star also matches the empty text.
  EXPECT_FALSE(shell::glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(shell::glob_match("*", ""));
}

// Every file of the build output, keyed by its absolute path.
std::map<std::string, std::string> build_output() {
  std::map<std::string, std::string> files;
  // VELTO_UI_DIST is the front end's output folder, known at build time. Folders and other
  // non-regular entries are skipped, so only files are compared with the table.
  for (const auto& e : fs::recursive_directory_iterator(VELTO_UI_DIST)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // The key is "/" plus the path relative to the output folder, in generic form. For example
    // "<dist>/assets/a.js" becomes "/assets/a.js", the same form that find_asset is asked for
    // below.
    files["/" + fs::relative(e.path(), VELTO_UI_DIST).generic_string()] = std::string(
        std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Every file of the build output must be in the table and decompress to identical bytes, and the
// table may hold nothing else.
TEST(AssetTable, HoldsExactlyTheBuildOutputAndServesItByExactPath) {
  const auto& table = manifest::embedded_assets();
  const auto files = build_output();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(table.count, files.size());
  for (const auto& [path, bytes] : files) {
    const auto* asset = shell::find_asset(table, path);
    ASSERT_NE(asset, nullptr) << path;
    auto served = shell::decompress_asset(*asset);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(*served, bytes) << path;
  }
  // Each of these misses differs from a stored path only by a missing slash, letter case, a
  // trailing slash, a folder name or a shorter suffix. This shows that find_asset matches only the
  // exact full path.
  for (const char* missing : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/assets", "/index.htm"})
    EXPECT_EQ(shell::find_asset(table, missing), nullptr) << missing;
  EXPECT_EQ(shell::content_type_for("/index.html"), "text/html");
  EXPECT_EQ(shell::content_type_for("/assets/a-1.js"), "text/javascript");
  EXPECT_EQ(shell::content_type_for("/assets/a-1.css"), "text/css");
  EXPECT_EQ(shell::content_type_for("/assets/f-400-normal-latin-1.woff2"), "font/woff2");
  EXPECT_EQ(shell::content_type_for("/x.bin"), "application/octet-stream");

  // A damaged stream is an error, not a crash or a short file.
  shell::Asset broken = *shell::find_asset(table, "/index.html");
  const std::string junk = "not brotli at all";
  broken.compressed = reinterpret_cast<const uint8_t*>(junk.data());
  broken.compressed_size = junk.size();
  EXPECT_FALSE(shell::decompress_asset(broken));
  shell::Asset longer = *shell::find_asset(table, "/index.html");
  // The stream now decodes to one byte more than the declared size, and that is refused as well.
  // The decoded length must therefore equal size exactly.
  longer.size -= 1;
  EXPECT_FALSE(shell::decompress_asset(longer));
}

TEST(AssetTable, EveryPathThePagesAndModulesNameIsPresent) {
  const auto& table = manifest::embedded_assets();
  const auto files = build_output();
  // Absolute references in the documents, stylesheet urls, and module imports (relative to /assets/).
  const std::regex html_ref(R"re((?:src|href)="(/[^"]+)")re");
  const std::regex css_ref(R"re(url\((?:"|')?([^)"']+)(?:"|')?\))re");
  const std::regex js_ref(R"re((?:from|import)\s*\(?\s*["'`](\.{1,2}/[^"'`]+|/[^"'`]+)["'`])re");
  std::set<std::string> named;
  // Absolute references are kept as they are. Relative ones are resolved against the referring
  // file's folder: "./core-x.js" in "/assets/dashboard-y.js" gives "/assets/./core-x.js", which
  // lexically_normal turns into "/assets/core-x.js".
  auto resolve = [](const std::string& base, const std::string& ref) {
    if (ref.starts_with("/")) return ref;
    return fs::path(base).parent_path().append(ref).lexically_normal().generic_string();
  };
  for (const auto& [path, bytes] : files) {
    // The pattern is chosen by extension. Fonts and any other files name nothing and are skipped.
    const std::regex* re = path.ends_with(".html")  ? &html_ref
                           : path.ends_with(".css") ? &css_ref
                           : path.ends_with(".js")  ? &js_ref
                                                    : nullptr;
    if (!re) continue;
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), *re), end; it != end; ++it)
      named.insert(resolve(path, (*it)[1].str()));
  }
  // The documents name their modules; the modules name core, event and the helpers.
  EXPECT_GE(named.size(), 6u) << "too few references found; the patterns may be stale";
  // A page or module that points at a file the table lacks would fail to load inside the shell,
  // even if the file exists on disk.
  for (const auto& p : named) EXPECT_NE(shell::find_asset(table, p), nullptr) << p << " is named but not stored";
  // Both pages, and each of the shell's page-side modules as a file of its own.
  for (const char* page : {"/index.html", "/overlay.html"}) EXPECT_NE(shell::find_asset(table, page), nullptr);
  // Hashes change from build to build, so a module is found by its "/assets/<name>-" prefix and
  // ".js" suffix rather than by its exact name.
  for (const char* module : {"core", "event", "window", "app", "updater", "process", "dashboard", "overlay"}) {
    const bool found = std::any_of(files.begin(), files.end(), [&](const auto& f) {
      return f.first.starts_with(std::string("/assets/") + module + "-") && f.first.ends_with(".js");
    });
    EXPECT_TRUE(found) << module;
  }
  // The pages' titles; nothing inline, since the content policy allows no inline script or style.
  const auto index = *shell::decompress_asset(*shell::find_asset(table, "/index.html"));
  const auto overlay = *shell::decompress_asset(*shell::find_asset(table, "/overlay.html"));
  EXPECT_NE(index.find("<title>Velto</title>"), std::string::npos);
  EXPECT_NE(overlay.find("<title>Tobrel Overlay</title>"), std::string::npos);
  for (const auto* doc : {&index, &overlay}) {
    EXPECT_NE(doc->find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(doc->find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(doc->find("width=device-width, initial-scale=1.0"), std::string::npos);
    EXPECT_EQ(doc->find("<style"), std::string::npos);
    EXPECT_EQ(doc->find("style="), std::string::npos);
    // The negative lookahead matches a <script tag that has no " src=" attribute before its
    // closing >, which is an inline script.
    EXPECT_FALSE(std::regex_search(*doc, std::regex(R"(<script(?![^>]*\ssrc=)[^>]*>)"))) << "inline script";
    // Each page loads its module, preloads the shared one and takes the shared stylesheet.
    EXPECT_TRUE(
        std::regex_search(*doc, std::regex(R"(<link rel="modulepreload"[^>]*href="/assets/primitives-[\w-]{8}\.js")")));
    // [\w-]{8} requires exactly eight word or dash characters between the name and the extension,
    // the same hash shape that the test below demands of every asset.
    EXPECT_TRUE(
        std::regex_search(*doc, std::regex(R"(<link rel="stylesheet"[^>]*href="/assets/primitives-[\w-]{8}\.css")")));
  }
  // The main page's entry module is the dashboard, and the overlay page's entry module is the
  // overlay script checked next.
  EXPECT_TRUE(
      std::regex_search(index, std::regex(R"(<script type="module"[^>]*src="/assets/dashboard-[\w-]{8}\.js")")));
  EXPECT_TRUE(
      std::regex_search(overlay, std::regex(R"(<script type="module"[^>]*src="/assets/overlay-[\w-]{8}\.js")")));
}

// The 26 files are the two pages, ten module and stylesheet files, and fourteen fonts: 2 + 10 + 14
// = 26.
TEST(AssetTable, HoldsTheTwentySixAssetsOfThePages) {
  const auto files = build_output();
  // Capture 1 is the name without its hash, and capture 2 is the extension. For example,
  // "/assets/core-AbCd1234.js" yields "core" and "js", and is then counted as "core.js".
  const std::regex hashed(R"(/assets/([a-z0-9-]+?)-[\w-]{8}\.(js|css|woff2))");
  std::map<std::string, int> kinds;  // "primitives.js", "font" ...
  std::set<std::string> fonts;
  for (const auto& [path, bytes] : files) {
    std::smatch m;
    if (path == "/index.html" || path == "/overlay.html") continue;
    // Any file under another shape of name stops the test here, so an unexpected kind of asset
    // cannot slip past the counts.
    ASSERT_TRUE(std::regex_match(path, m, hashed)) << path;
    // Fonts go into a set keyed by name, while modules are counted. A second copy of a module
    // therefore shows up as a count of 2 and fails the comparison.
    if (m[2] == "woff2")
      fonts.insert(m[1]);
    else
      ++kinds[m[1].str() + "." + m[2].str()];
  }
  EXPECT_EQ(files.size(), 26u);
  const std::map<std::string, int> modules = {
      {"dashboard.js", 1}, {"overlay.js", 1}, {"primitives.js", 1}, {"primitives.css", 1}, {"core.js", 1},
      {"event.js", 1},     {"window.js", 1},  {"app.js", 1},        {"updater.js", 1},     {"process.js", 1}};
  EXPECT_EQ(kinds, modules);
  const std::set<std::string> expected_fonts = {
      "hanken-grotesk-latin-400-normal",    "hanken-grotesk-latin-ext-400-normal",
      "hanken-grotesk-latin-400-italic",    "hanken-grotesk-latin-ext-400-italic",
      "schibsted-grotesk-latin-400-normal", "schibsted-grotesk-latin-ext-400-normal",
      "schibsted-grotesk-latin-400-italic", "schibsted-grotesk-latin-ext-400-italic",
      "newsreader-latin-400-normal",        "newsreader-latin-ext-400-normal",
      "newsreader-latin-400-italic",        "newsreader-latin-ext-400-italic",
      "spline-sans-mono-latin-400-normal",  "spline-sans-mono-latin-ext-400-normal"};
  EXPECT_EQ(fonts, expected_fonts);

  // The stylesheet declares the 32 faces, all served by those files, and the overlay's
  // transparent page (a rule of the stylesheet now that the document carries no style).
  std::string css;
  // The last .css file seen is kept. This is the one stylesheet, since the counts above allow only
  // primitives.css.
  for (const auto& [path, bytes] : files)
    if (path.ends_with(".css")) css = bytes;
  const std::regex face(R"(@font-face\s*\{)");
  // The counted pattern is "@font-face" followed by optional whitespace and "{", so each
  // declaration is counted once, whatever the spacing.
  EXPECT_EQ(std::distance(std::sregex_iterator(css.begin(), css.end(), face), std::sregex_iterator()), 32);
  EXPECT_NE(css.find("body.tb-overlay"), std::string::npos);
  // The regex accepts either spelling of an empty background, "transparent" or "0 0", as long as
  // it is marked !important.
  EXPECT_TRUE(std::regex_search(css, std::regex(R"(background:\s*(transparent|0 0)\s*!important)")));
}

// Each text fails at a different check, so the reason names the first rule broken. "t":5 also
// gives "no token", which means the token must be a string, and an id of 0 or 1.5 counts as
// missing.
TEST(BridgeProtocol, MalformedMessagesAreRefusedWithAReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "not JSON"},
      {"{", "not JSON"},
      {"[1]", "not an object"},
      {R"({"k":"call","id":1,"cmd":"x"})", "no token"},
      {R"({"t":5,"k":"call","id":1,"cmd":"x"})", "no token"},
      {R"({"t":"a","id":1,"cmd":"x"})", "no kind"},
      {R"({"t":"a","k":"jump"})", "unknown kind jump"},
      {R"({"t":"a","k":"call","cmd":"x"})", "call without a positive id"},
      {R"({"t":"a","k":"call","id":0,"cmd":"x"})", "call without a positive id"},
      {R"({"t":"a","k":"call","id":1.5,"cmd":"x"})", "call without a positive id"},
      {R"({"t":"a","k":"call","id":1})", "call without a command"},
      {R"({"t":"a","k":"call","id":1,"cmd":""})", "call without a command"},
      {R"({"t":"a","k":"call","id":1,"cmd":"x","args":[1]})", "call arguments are not an object"},
      {R"({"t":"a","k":"call","id":1,"cmd":"x","args":null})", "call arguments are not an object"},
      {R"({"t":"a","k":"diag","level":"error"})", "diag without level or text"},
  };
  // nested(n) is n opening brackets followed by n closing ones. For example nested(2) is "[[]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string deep_diag = R"({"t":"a","k":"diag","level":"error","msg":"x","more":)" + nested(100000) + "}";
  // The outer object is level 1, so 128 arrays inside it make 129 levels, one past the limit.
  const std::string deep_ready = R"({"t":"a","k":"ready","x":)" + nested(128) + "}";
  struct Long {
    std::string text, reason;
  };
  const Long more[] = {
      {deep_diag, "the message nests deeper than 128 levels"},
      {deep_ready, "the message nests deeper than 128 levels"},
      {R"({"t":"a","k":"diag","level":"error","msg":"\ud800\"})", "not JSON"},
  };
  for (const auto& c : cases) {
    auto r = shell::parse_bridge_message(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
  for (const auto& c : more) {
    auto r = shell::parse_bridge_message(c.text);
    // The deep texts run to 200,000 characters, so only the first 200 are printed with a failure.
    ASSERT_FALSE(r) << c.text.substr(0, 200);
    EXPECT_EQ(r.error(), c.reason) << c.text.substr(0, 200);
  }
  auto call = shell::parse_bridge_message(
      R"({"t":"tok","k":"call","id":7,"cmd":"set_config","args":{"config":{"a":1}}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->token, "tok");
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->command, "set_config");
  EXPECT_EQ(call->args, nlohmann::json::parse(R"({"config":{"a":1}})"));
  auto no_args = shell::parse_bridge_message(R"({"t":"tok","k":"call","id":1,"cmd":"get_config"})");
  ASSERT_TRUE(no_args);
  // A call without "args" gets an empty object, never null. Readers of the arguments can then
  // index it without a check.
  EXPECT_TRUE(no_args->args.is_object() && no_args->args.empty());
}

// The message object is level 1, args is level 2, and the payload adds depth - 1 arrays. Depth 127
// therefore makes 128 levels and passes, while 128 makes 129 and is refused. A refused call still
// keeps its id and command, so it can be answered with the error instead of being run.
TEST(BridgeProtocol, DeepCallsAreAnsweredWithAnErrorAndNotRun) {
  // At most 128 levels: the message is the first, its arguments the second.
  struct Case {
    int depth;
    bool refused;
  };
  for (const auto& c : {Case{127, false}, Case{128, true}, Case{100000, true}}) {
    const std::string text = R"({"t":"tok","k":"call","id":3,"cmd":"shell:event.emit","args":{"event":"x","payload":)" +
                             std::string(c.depth - 1, '[') + std::string(c.depth - 1, ']') + "}}";
    auto r = shell::parse_bridge_message(text);
    ASSERT_TRUE(r) << c.depth << ": " << r.error();
    EXPECT_EQ(r->id, 3);
    EXPECT_EQ(r->command, "shell:event.emit");
    if (c.refused) {
      EXPECT_EQ(r->refusal, "the message nests deeper than 128 levels") << c.depth;
      EXPECT_EQ(r->args, nlohmann::json::object());
    } else {
      EXPECT_EQ(r->refusal, "") << c.depth;
      // The text contains no spaces, so the compact dump of args equals the source from {"event"
      // to the end, minus the message's own closing brace.
      EXPECT_EQ(r->args.dump().size(), text.size() - text.find(R"({"event")") - 1);
    }
  }
}

TEST(BridgeProtocol, LoneSurrogatesReadAsReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {R"("\ud800")", R"("\ufffd")"},
      {R"("a\uDBFFb")", R"("a\ufffdb")"},
      {R"("\udc00\ud800")", R"("\ufffd\ufffd")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},  // a whole pair stays
      {R"("\ud83d\u0041")", R"("\ufffd\u0041")"},
      {R"("\\ud800")", R"("\\ud800")"},  // an escaped backslash, then plain text
      {R"({"\ud800":1,"k":"\ud800\"})", R"({"\ufffd":1,"k":"\ufffd\"})"},
      {R"("\ud800)", R"("\ufffd)"},
      {R"("\ud8)", R"("\ud8)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::replace_lone_surrogates(c.in), c.out) << c.in;
  auto call = shell::parse_bridge_message(
      R"({"t":"tok","k":"call","id":1,"cmd":"x","args":{"t":"a\ud800b","\udfff":2}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args, (nlohmann::json{{"t", "a\uFFFDb"}, {"\uFFFD", 2}}));
}

// The strict readers of the commands read the arguments from this text, in the real shell and in
// the command host alike: it is what the page wrote, not the parsed object written out again.
TEST(BridgeProtocol, ACallKeepsItsArgumentsAsWritten) {
  struct Case {
    std::string message;
    std::optional<std::string> args_text;
  };
  // Duplicate keys, a number too large for a double, 1.50 and extra spaces all stay exactly as
  // written in args_text. A lone surrogate is still replaced, a missing args becomes "{}", and an
  // over-deep call gets no text at all.
  const Case cases[] = {
      {R"({"t":"tok","k":"call","id":1,"cmd":"set_config","args":{"config":{"b":1,"a":2,"b":3}}})",
       R"({"config":{"b":1,"a":2,"b":3}})"},
      {R"({"t":"tok","k":"call","id":1,"cmd":"x","args": { "n" : 18446744073709552000, "f": 1.50 } })",
       R"({ "n" : 18446744073709552000, "f": 1.50 })"},
      {R"({"t":"tok","k":"call","id":1,"cmd":"x","args":{"t":"a\ud800b"}})", R"({"t":"a\ufffdb"})"},
      {R"({"t":"tok","k":"call","id":1,"cmd":"get_config"})", "{}"},
      {R"({"t":"tok","k":"call","id":1,"cmd":"x","args":{"p":)" + std::string(200, '[') + std::string(200, ']') + "}}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = shell::parse_bridge_message(c.message);
    ASSERT_TRUE(m) << c.message.substr(0, 120) << ": " << m.error();
    EXPECT_EQ(m->args_text, c.args_text) << c.message.substr(0, 120);
    // args_text is present exactly when there is no refusal. A refused call carries no argument
    // text that a command could read.
    EXPECT_EQ(m->refusal.empty(), c.args_text.has_value());
  }
  // With "args" given twice, the last one is taken. The unterminated text below yields nothing.
  EXPECT_EQ(shell::call_arguments_text(R"({"id":1,"cmd":"x","args":{"k":1},"args":{"k":2}})").value(), R"({"k":2})");
  EXPECT_FALSE(shell::call_arguments_text(R"({"args":{"k":1})"));
}

// What the page's receiver gets, decoded.
nlohmann::json received(const std::string& message) { return nlohmann::json::parse(message); }

// nlohmann::json objects sort their keys, so re-dumping a parsed value would reorder "userName"
// after "theme". The record text is spliced in as written, and the order reaches the page
// unchanged.
TEST(BridgeProtocol, RepliesAndEventsKeepTheKeyOrderOfTheirJson) {
  const std::string record = R"({"userName":"Ann","deviceId":"dev-1","onboarded":true,)"
                             R"("theme":{"productName":"Velto","dark":false,"radius":16},"a":[{"z":1,"b":2}]})";
  EXPECT_EQ(shell::reply_message(7, true, record), R"({"k":"reply","id":7,"ok":true,"v":)" + record + "}");
  EXPECT_EQ(shell::event_message("config:changed", record),
            R"({"k":"event","event":"config:changed","payload":)" + record + "}");
}

TEST(BridgeProtocol, RepliesAndEventsReachThePageAsData) {
  // Text that would end the script if it were pasted in stays data.
  const std::string nasty = "\"); alert(1); (\"\u2028</script>";
  // A refusal's value is text and is encoded as a JSON string. Quotes, U+2028 and "</script>" then
  // come back from the parse as the same characters.
  EXPECT_EQ(received(shell::reply_message(3, false, nasty)),
            (nlohmann::json{{"k", "reply"}, {"id", 3}, {"ok", false}, {"v", nasty}}));
  EXPECT_EQ(received(shell::reply_message(4, true, R"({"a":[1,"x"]})")),
            (nlohmann::json{{"k", "reply"}, {"id", 4}, {"ok", true}, {"v", {{"a", {1, "x"}}}}}));
  // A reply value that is not JSON becomes an error rather than script: the Reply answers so.
  std::pair<bool, std::string> answered{true, ""};
  // resolve_json with text that is not JSON answers not ok instead of passing the text on, so the
  // page never receives it as a value.
  shell::Reply([&](bool ok, std::string v) { answered = {ok, std::move(v)}; }).resolve_json("alert(1)");
  EXPECT_EQ(received(shell::reply_message(5, answered.first, answered.second))["ok"], false);
  EXPECT_EQ(received(shell::event_message("dictation:state", "\"listening\"")),
            (nlohmann::json{{"k", "event"}, {"event", "dictation:state"}, {"payload", "listening"}}));
  // Letters, colons, dashes, slashes and underscores are accepted. Empty names, spaces, either
  // quote and non-ASCII letters are refused.
  for (const char* ok : {"dictation:state", "audio:levels", "inject:needs-permission", "a/b_c"})
    EXPECT_TRUE(shell::valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "a'b", "é", "a\"b"}) EXPECT_FALSE(shell::valid_event_name(bad)) << bad;
  // The bridge script carries its label and token as string literals.
  const auto script = shell::bridge_script("ma\"in", "0123");
  EXPECT_NE(script.find(R"(const TOKEN = "0123";)"), std::string::npos);
  EXPECT_NE(script.find(R"(const LABEL = "ma\"in";)"), std::string::npos);
}

TEST(PageCall, OneAnswerAndTheArgumentErrors) {
  std::vector<std::pair<bool, std::string>> answers;
  shell::Invocation call;
  call.command = "download_model";
  // big is 2^32, one past the largest 32-bit unsigned value, so reading it as int is out of range.
  // neg is -1, which does not fit unsigned.
  call.args = nlohmann::json::parse(R"({"model":"base","n":3,"big":4294967296,"flag":true,"neg":-1})");
  call.reply = shell::Reply([&](bool ok, std::string v) { answers.emplace_back(ok, std::move(v)); });

  EXPECT_EQ(call.arg_as<std::string>("model").value_or(""), "base");
  EXPECT_EQ(call.arg_as<int>("n").value_or(0), 3);
  EXPECT_EQ(call.arg_as<bool>("flag").value_or(false), true);
  EXPECT_EQ(call.arg_json("model").value_or(""), "\"base\"");
  struct Case {
    Result<int> got;
    const char* error;
  };
  const Case cases[] = {
      {call.arg_as<int>("missing"),
       "invalid args `missing` for command `download_model`: missing required key missing"},
      {call.arg_as<int>("model"),
       "invalid args `model` for command `download_model`: expected an integer, found string"},
      {call.arg_as<int>("big"), "invalid args `big` for command `download_model`: integer out of range"},
      {call.arg_as<unsigned>("neg").ok() ? Result<int>(0) : Result<int>(Error{call.arg_as<unsigned>("neg").error()}),
       "invalid args `neg` for command `download_model`: integer out of range"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.error;
    EXPECT_EQ(c.got.error(), c.error);
  }
  EXPECT_EQ(call.arg_as<std::string>("flag").error(),
            "invalid args `flag` for command `download_model`: expected a string, found boolean");

  // A copy of the Reply answers on the same channel. The first answer, resolve(nullptr) serialised
  // as "null", is the only one delivered, and the later reject and resolve_json are dropped.
  auto copy = call.reply;  // copies share the one channel
  copy.resolve(nullptr);
  call.reply.reject("late");
  call.reply.resolve_json("1");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (std::pair<bool, std::string>{true, "null"}));
  EXPECT_TRUE(call.reply.answered());

  answers.clear();
  shell::Reply bad([&](bool ok, std::string v) { answers.emplace_back(ok, std::move(v)); });
  // Unparsable JSON still produces exactly one answer, and that answer is a failure.
  bad.resolve_json("{broken");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  // The command name is quoted with its case unchanged.
  EXPECT_EQ(shell::command_not_found_text("get_Config"), "command get_Config not found");
}

// ---- the overlay over the headless shell ----

struct Placement {
  // The expected size and position are those the overlay window should record, in the monitor's
  // size divided by its scale.
  const char* shape;
  shell::Monitor monitor;
  double x, y, w, h;
};

// %g prints 810 as "810" and a fraction such as 703.333333 as "703.333", matching how the headless
// window records its operations.
std::string fmt(const char* f, double a, double b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

TEST(OverlayWindow, PlacementByShapeAndMonitor) {
  // Pill on 1920x1080: x = (1920 - 300) / 2 = 810, y = 1080 - 56 - 90 = 934. At scale 1.5 the
  // screen is 1706.67 by 960, so y = 960 - 56 - 90 = 814. Unknown or differently spelled shapes
  // get the pill's geometry. Negative results clamp to 0: an orb on 100 pixels wide gives (100 -
  // 160) / 2 < 0, so x = 0.
  const Placement cases[] = {
      {"pill", {1920, 1080, 1.0}, 810, 934, 300, 56},
      {"orb", {1920, 1080, 1.0}, 880, 830, 160, 160},
      {"bar", {1920, 1080, 1.0}, 680, 926, 560, 64},
      {"pill", {2560, 1440, 1.5}, (2560 / 1.5 - 300) / 2, 814, 300, 56},
      {"Bar", {1920, 1080, 1.0}, 810, 934, 300, 56},
      {"ORB", {1920, 1080, 1.0}, 810, 934, 300, 56},
      {"", {1920, 1080, 1.0}, 810, 934, 300, 56},
      {"bar ", {1920, 1080, 1.0}, 810, 934, 300, 56},
      {"orb", {100, 2000, 1.0}, 0, 2000 - 160 - 90, 160, 160},  // narrower than the shape
      {"bar", {1920, 100, 1.0}, 680, 0, 560, 64},               // lower than the shape plus 90
      {"orb", {120, 200, 2.0}, 0, 0, 160, 160},                 // both, at scale 2
  };
  for (const auto& c : cases) {
    shell::HeadlessShell app;
    auto w = app.headless_window("overlay");
    w->set_monitor(c.monitor);
    // A fresh shell per case keeps each window's operation list to exactly the two operations this
    // call records: size first, then position.
    shell::apply_overlay_shape(app, c.shape);
    const auto ops = w->operations();
    ASSERT_EQ(ops.size(), 2u) << c.shape;
    EXPECT_EQ(ops[0], fmt("size %gx%g", c.w, c.h)) << c.shape;
    EXPECT_EQ(ops[1], fmt("position %g,%g", c.x, c.y))
        << c.shape << " on " << c.monitor.width << "x" << c.monitor.height << "@" << c.monitor.scale_factor;
    EXPECT_FALSE(w->visible()) << "placing must not show it";
  }
  // The fallback geometry, reached here through "Orb", has acrylic set like bar, while the orb
  // shape does not.
  EXPECT_EQ(shell::overlay_geometry("bar").acrylic, true);
  EXPECT_EQ(shell::overlay_geometry("orb").acrylic, false);
  EXPECT_EQ(shell::overlay_geometry("Orb").acrylic, true);
  // (2560 / 1.5 - 300) / 2 = (1706.667 - 300) / 2 = 703.333, which is why this check uses a
  // tolerance and the y check does not.
  const auto p = shell::overlay_position(shell::overlay_geometry("pill"), {2560, 1440, 1.5});
  EXPECT_NEAR(p.x, 703.333333, 1e-5);
  EXPECT_DOUBLE_EQ(p.y, 814);
}

// Without a monitor the size is still applied but no position is computed, so only one operation
// is recorded.
TEST(OverlayWindow, NoMonitorNoWindowAndVisibilityInOrder) {
  {
    shell::HeadlessShell app;
    auto w = app.headless_window("overlay");
    w->set_monitor(std::nullopt);
    shell::apply_overlay_shape(app, "orb");
    EXPECT_EQ(w->operations(), (std::vector<std::string>{"size 160x160"}));
  }
  {
    // Without a window "overlay" both operations do nothing (and do not fail).
    shell::HeadlessShell app;
    // With the overlay removed, neither call touches any other window. Main records nothing, even
    // after queued work has run.
    app.remove_window("overlay");
    shell::apply_overlay_shape(app, "bar");
    shell::set_overlay_visible(app, true);
    app.drain_main_thread();
    EXPECT_TRUE(app.headless_window("main")->operations().empty());
  }
  shell::HeadlessShell app;
  auto w = app.headless_window("overlay");
  // Requests from two threads in a known order keep that order.
  shell::set_overlay_visible(app, true);
  std::thread([&] { shell::set_overlay_visible(app, false); }).join();
  // The third request is queued from a task. The two drains run what is queued, and the recorded
  // show, hide, show keeps the order of the requests.
  ASSERT_TRUE(app.run_on_main_thread([&] { shell::set_overlay_visible(app, true); }));
  app.drain_main_thread();
  app.drain_main_thread();
  EXPECT_EQ(w->operations(), (std::vector<std::string>{"show", "hide", "show"}));
  EXPECT_TRUE(w->visible());
  // Asking again for the state the window already has leaves it visible.
  shell::set_overlay_visible(app, true);
  app.drain_main_thread();
  EXPECT_TRUE(w->visible());
}

}  // namespace
