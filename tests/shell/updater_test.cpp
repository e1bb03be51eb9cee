// The updater against a loopback update server, with packages signed by the minisign tool under
// keys made for each test, installing over a copy of an executable in a temporary folder.
#include "shell/updater/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/updater/elf_program.h"
#include "shell/updater/executable_swap.h"
#include "shell/updater/minisign.h"
#include "shell/updater/semantic_version.h"
#include "shell/updater/updater_operations.h"
#include "support/endless_reply.h"
#include "support/headless_shell.h"
#include "support/loopback.h"
#include "support/minisign_tool.h"

namespace velto::shell::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::EmittedEvent;

// The installed program's version in these tests. Fixed rather than the build's own, since the
// versions offered around it must stay older or newer whatever the build is numbered.
constexpr const char* kInstalledVersion = "0.1.26";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using testing::base64;
using testing::minisign;

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "velto-updater-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Entry {
  std::string name;
  std::string content;
  enum class Kind { File, Folder, Symlink, Hardlink } kind = Kind::File;
  std::string link_target;
};

// A gzip tarball with exactly these entries, names as given (no tool tidies them).
std::string make_tarball(const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  std::vector<char> buf(1 << 20);
  size_t used = 0;
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const Entry& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_perm(ae, 0755);
    switch (e.kind) {
      case Entry::Kind::File:
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_size(ae, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Kind::Folder: archive_entry_set_filetype(ae, AE_IFDIR); break;
      case Entry::Kind::Symlink:
        archive_entry_set_filetype(ae, AE_IFLNK);
        archive_entry_set_symlink(ae, e.link_target.c_str());
        break;
      case Entry::Kind::Hardlink:
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_hardlink(ae, e.link_target.c_str());
        break;
    }
    archive_write_header(a, ae);
    if (e.kind == Entry::Kind::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(ae);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

// A minisign key pair made with the minisign tool.
using Key = testing::MinisignKey;
Key make_key(const fs::path& folder, const std::string& name) { return testing::make_minisign_key(folder, name); }

enum class Form { Prehashed, Legacy };

// The ".minisig" text of file with this trusted comment (none: minisign's own), as a release is
// signed unless told otherwise.
std::string sign(const Key& key, const fs::path& file, std::optional<std::string> comment = release_comment("0.2.0"),
                 Form form = Form::Prehashed) {
  run(minisign() + " -S -s '" + key.secret.string() + "' -m '" + file.string() + "'" +
      (comment ? " -t '" + *comment + "'" : "") + (form == Form::Legacy ? " -l" : "") + " >/dev/null");
  return read_file(file.string() + ".minisig");
}

// The signature's algorithm bytes changed from "ED" to "Ed". The signature line's base64 starts
// with "RU" for "ED" and "RW" for "Ed"; nothing else of the line changes.
std::string flipped_to_legacy(std::string minisig) {
  const size_t line = minisig.find('\n') + 1;
  EXPECT_EQ(minisig.substr(line, 2), "RU");
  minisig[line + 1] = 'W';
  return minisig;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// A program of this computer, told apart by a tag after its image (the loader reads no further).
std::string new_program(const std::string& tag = "0.2.0") { return read_file("/bin/true") + "\nvelto " + tag + "\n"; }

// The user runs the executable: it starts and ends well.
bool runs(const fs::path& executable) {
  return std::system(("'" + executable.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    // The updater's temporary files go to a folder of this test, which must stay empty.
    temp = dir.path() / "tmp";
    fs::create_directory(temp);
    if (const char* t = std::getenv("TMPDIR")) old_tmpdir = t;
    ::setenv("TMPDIR", temp.c_str(), 1);

    key = make_key(dir.path(), "maker");
    fs::create_directory(dir.path() / "app");
    executable = dir.path() / "app" / "velto";
    fs::copy_file("/bin/true", executable);
    ::chmod(executable.c_str(), 0755);
    old_program = read_file(executable);

    server.server().Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard g(mutex);
      res.set_content(manifest_text, "application/json");
    });
    server.server().Get("/velto.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard g(mutex);
      ++package_requests;
      res.set_content(package, "application/gzip");
    });
    server.start();
  }

  void TearDown() override {
    if (old_tmpdir)
      ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  Config config() const {
    Config c;
    c.endpoint = server.base() + "/updates/latest.json";
    c.pubkey = key.pubkey_setting();
    c.current_version = kInstalledVersion;
    c.executable = executable;
    return c;
  }

  // Publishes version with this package and its ".minisig" text, at url (none: this server's).
  void publish(const std::string& version, std::string bytes, const std::string& minisig,
               std::optional<std::string> url = std::nullopt) {
    std::lock_guard g(mutex);
    package = std::move(bytes);
    const std::string at = url.value_or(server.base() + "/velto.tar.gz");
    manifest_text =
        nlohmann::json{{"version", version},
                       {"notes", "Faster dictation"},
                       {"pub_date", "2025-06-01T10:00:00Z"},
                       {"platforms",
                        {{"linux-x86_64", {{"url", at}, {"signature", base64(minisig)}}},
                         {"windows-x86_64", {{"url", "https://example.invalid/v.msi"}, {"signature", "x"}}}}}}
            .dump();
  }

  // A package of these entries, signed as the release of version and published as it.
  void publish_signed(const std::vector<Entry>& entries, const std::string& version = "0.2.0",
                      std::optional<std::string> url = std::nullopt) {
    const fs::path file = dir.path() / "velto.tar.gz";
    write_file(file, make_tarball(entries));
    const std::string sig = sign(key, file, release_comment(version));
    publish(version, read_file(file), sig, std::move(url));
  }

  Result<void> install(std::vector<DownloadEvent>* events = nullptr, std::optional<Config> with = std::nullopt) {
    const Config c = with.value_or(config());
    auto found = check_for_update(c);
    if (!found) return Error{found.error()};
    if (!*found) return err("no update");
    return download_and_install(c, **found, [&](const DownloadEvent& e) {
      if (events) events->push_back(e);
    });
  }

  // The executable as it was, nothing beside it and nothing left in the temporary folder.
  void expect_untouched() {
    EXPECT_EQ(read_file(executable), old_program);
    EXPECT_EQ(names_in(dir.path() / "app"), std::vector<std::string>{"velto"});
    EXPECT_EQ(names_in(temp), std::vector<std::string>{});
  }

  TempFolder dir;
  fs::path temp;
  std::optional<std::string> old_tmpdir;
  Key key;
  fs::path executable;
  std::string old_program;
  std::mutex mutex;
  std::string manifest_text = "{}";
  std::string package;
  int package_requests = 0;
  testing::HttpServer server;  // last: stopped before what its handlers use goes away
};

TEST(SemanticVersion, Precedence) {
  const char* ascending[] = {"0.1.3",         "0.1.26-alpha",   "0.1.26-alpha.1", "0.1.26-alpha.beta",
                             "0.1.26-beta.2", "0.1.26-beta.11", "0.1.26-rc.1",    "0.1.26",
                             "0.1.27",        "0.2.0",          "1.0.0",          "10.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semantic_version(ascending[i]), b = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(compare(*parse_semantic_version("0.1.26+build.7"), *parse_semantic_version("0.1.26")),
            std::strong_ordering::equal);
  for (const char* bad : {"", "1", "1.2", "v1.2.3", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "1.2.3+",
                          " 1.2.3", "1.2.3-a..b", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST_F(Updater, OnlyANewerVersionIsAnUpdate) {
  for (const char* version : {"0.1.26", "0.1.25", "0.1.26-rc.1", "0.0.99", "0.1.26+rebuild"}) {
    publish(version, "", "");
    auto found = check_for_update(config());
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
  publish("0.1.27-beta.1", "", "sig");
  auto found = check_for_update(config());
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  const Update& u = **found;
  EXPECT_EQ(u.version, "0.1.27-beta.1");
  EXPECT_EQ(u.url, server.base() + "/velto.tar.gz");
  EXPECT_EQ(nlohmann::json::parse(update_json(u)), nlohmann::json({{"version", "0.1.27-beta.1"},
                                                                   {"currentVersion", kInstalledVersion},
                                                                   {"date", "2025-06-01T10:00:00Z"},
                                                                   {"body", "Faster dictation"},
                                                                   {"installable", true},
                                                                   {"installing", false}}));
}

TEST_F(Updater, InstallReplacesTheExecutable) {
  for (const std::string version : {"0.2.0", "0.3.0-beta.1"}) {
    const std::string program = new_program(version);
    publish_signed({{"velto-" + version, "", Entry::Kind::Folder}, {"velto-" + version + "/velto", program}}, version);
    std::vector<DownloadEvent> events;
    auto done = install(&events);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(executable), program);
    struct stat st {};
    ASSERT_EQ(::stat(executable.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path() / "app"), fs::directory_iterator()).size(), 1u);
    EXPECT_EQ(names_in(temp), std::vector<std::string>{});

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().length, std::optional<uint64_t>(package.size()));
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    uint64_t received = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
      received += events[i].length.value_or(0);
    }
    EXPECT_EQ(received, package.size());
    old_program = program;
  }
  // The replaced executable runs.
  EXPECT_TRUE(runs(executable));
}

TEST_F(Updater, RefusedPackagesChangeNothing) {
  const Key other = make_key(dir.path(), "other");
  const fs::path file = dir.path() / "velto.tar.gz";
  const std::string good = make_tarball({{"velto", new_program()}});
  write_file(file, good);
  const std::string sig = sign(key, file);

  auto with_line = [](const std::string& minisig, size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::istringstream in(minisig);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  };
  std::string tampered = good;
  tampered[tampered.size() / 2] ^= 0x01;

  struct Case {
    std::string name, package, minisig, error;
    bool fetched = true;  // false: refused before the package was asked for
  };
  constexpr const char* kLegacy = "updater: the signature is in minisign's legacy form, which is not accepted";
  constexpr const char* kOtherVersion = "updater: the package's signature does not name version 0.2.0";
  std::vector<Case> cases = {
      {"tampered package", tampered, sig, "updater: the package's signature does not verify"},
      {"tampered trusted comment", good, with_line(sig, 2, "trusted comment: velto 0.2.0, trust me"),
       "updater: the signature's trusted comment does not verify", false},
      {"not a signature", good, "hello", "updater: the signature is not a minisign signature", false},
      {"algorithm flipped to Ed", good, flipped_to_legacy(sig), kLegacy, false},
  };
  write_file(file, good);
  cases.push_back({"another key", good, sign(other, file), "updater: the package is signed with another key", false});
  cases.push_back({"legacy form", good, sign(key, file, release_comment("0.2.0"), Form::Legacy), kLegacy, false});
  // An old release's package, validly signed, offered as a newer version.
  cases.push_back({"replayed older release", good, sign(key, file, release_comment("0.1.30")), kOtherVersion, false});
  cases.push_back(
      {"a prerelease of the version", good, sign(key, file, release_comment("0.2.0-rc.1")), kOtherVersion, false});
  cases.push_back({"minisign's own trusted comment", good, sign(key, file, std::nullopt), kOtherVersion, false});
  for (const auto& [name, entries] : std::vector<std::pair<std::string, std::vector<Entry>>>{
           {"parent step", {{"../velto", new_program()}}},
           {"inner parent step", {{"bin/../../velto", new_program()}}},
           {"absolute path", {{"/tmp/velto", new_program()}}},
           {"symbolic link", {{"velto", "", Entry::Kind::Symlink, "/bin/sh"}}},
           {"hard link", {{"other", new_program()}, {"velto", "", Entry::Kind::Hardlink, "other"}}},
           {"no file", {{"bin", "", Entry::Kind::Folder}}},
       }) {
    write_file(file, make_tarball(entries));
    std::string error = name == "no file"        ? "updater: the package holds no file named velto"
                        : name.ends_with("link") ? "is a link"
                                                 : "would be written outside its folder";
    cases.push_back({name, read_file(file), sign(key, file), error});
  }
  write_file(file, "signed, but not a tarball");
  cases.push_back({"not a tarball", read_file(file), sign(key, file), "updater: the package is not a"});
  write_file(file, make_tarball({}));
  cases.push_back({"empty tarball", read_file(file), sign(key, file), "updater: the package is an empty tarball"});
  write_file(file, "");
  cases.push_back({"empty file", "", sign(key, file), "updater: the package is empty"});

  for (const Case& c : cases) {
    publish("0.2.0", c.package, c.minisig);
    {
      std::lock_guard g(mutex);
      package_requests = 0;
    }
    auto done = install();
    ASSERT_FALSE(done) << c.name;
    EXPECT_NE(done.error().find(c.error), std::string::npos) << c.name << ": " << done.error();
    {
      std::lock_guard g(mutex);
      EXPECT_EQ(package_requests, c.fetched ? 1 : 0) << c.name;
    }
    expect_untouched();
  }

  // A package address the updater does not fetch from is named, and nothing is fetched.
  for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/velto.tar.gz", "velto.tar.gz"}) {
    publish("0.2.0", good, sig, url);
    auto done = install();
    ASSERT_FALSE(done) << url;
    EXPECT_EQ(done.error(), "updater: the package's address is not an http or https address: " + url);
    expect_untouched();
  }

  // The build's own key is wrong for a package signed under the test's key.
  Config wrong = config();
  wrong.pubkey = base64("untrusted comment: minisign public key\n" + std::string("RWQ") + "not a key\n");
  publish("0.2.0", good, sig);
  auto found = check_for_update(wrong);
  ASSERT_TRUE(found && *found);
  auto done = download_and_install(wrong, **found, [](const DownloadEvent&) {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "updater: the public key is not a minisign public key");
  expect_untouched();
}

// The same bytes with one byte changed at offset.
std::string with_byte(std::string bytes, size_t offset, char value) {
  bytes.at(offset) = value;
  return bytes;
}

// A validly signed package that holds anything but one program of this computer named velto
// is refused; the old executable stays, and runs.
TEST_F(Updater, PackagesWithoutOneProgramForThisComputerAreRefused) {
  EXPECT_EQ(kExecutableLimit, uint64_t{512} << 20);
  EXPECT_EQ(Config{}.executable_limit, kExecutableLimit);
  const std::string program = new_program();
  const char other_machine = sizeof(void*) == 8 && program[18] == 62 ? char(183) : char(62);
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string error;
    uint64_t executable_limit = kExecutableLimit;
  };
  const std::string not_program = "updater: the package's velto-0.2.0/velto is not a program for x86-64 Linux: ";
  const Case cases[] = {
      {"a text", {{"velto-0.2.0/velto", "Velto 0.2.0 is out!\n"}}, not_program + "it is not an ELF executable"},
      {"a script", {{"velto-0.2.0/velto", "#!/bin/sh\necho new velto\n"}}, not_program + "it is a script"},
      {"an empty file", {{"velto-0.2.0/velto", ""}}, not_program + "it is empty"},
      {"a cut ELF header", {{"velto-0.2.0/velto", program.substr(0, 20)}}, not_program + "its ELF header is cut short"},
      {"another processor's program",
       {{"velto-0.2.0/velto", with_byte(program, 18, other_machine)}},
       not_program + "it is an ELF file for another processor"},
      {"a 32-bit program",
       {{"velto-0.2.0/velto", with_byte(program, 4, 1)}},
       not_program + "it is an ELF file for another processor"},
      {"an object file",
       {{"velto-0.2.0/velto", with_byte(program, 16, 1)}},
       not_program + "it is an ELF file but not an executable"},
      {"a README alone",
       {{"velto-0.2.0/README.txt", "Velto 0.2.0\n"}},
       "updater: the package holds no file named velto"},
      {"a program under another name",
       {{"velto-0.2.0/velto-bin", program}},
       "updater: the package holds no file named velto"},
      {"two velto entries",
       {{"velto-0.2.0/velto", program}, {"velto-0.2.0/bin/velto", program}},
       "updater: the package holds 2 files named velto"},
      {"the same entry twice",
       {{"velto-0.2.0/velto", program}, {"velto-0.2.0/velto", new_program("other")}},
       "updater: the package holds 2 files named velto"},
      {"an entry past the size bound",
       {{"velto-0.2.0/velto", program}},
       "updater: the package's velto-0.2.0/velto is larger than 16384 bytes",
       16384},
  };
  ASSERT_EQ(this_machine(), "x86-64");
  for (const Case& c : cases) {
    publish_signed(c.entries);
    Config cfg = config();
    cfg.executable_limit = c.executable_limit;
    auto done = install(nullptr, cfg);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
    expect_untouched();
    EXPECT_TRUE(runs(executable)) << c.name;
  }
  // Beside the one program, other files are no reason to refuse: only the program is installed.
  publish_signed({{"velto-0.2.0/README.txt", "Velto 0.2.0\n"}, {"velto-0.2.0/velto", program}});
  auto done = install();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(executable), program);
  EXPECT_TRUE(runs(executable));
}

TEST_F(Updater, ChecksThatFail) {
  Config c = config();
  c.endpoint = testing::closed_port_url() + "/updates/latest.json";
  auto unreachable = check_for_update(c);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "updater: error sending request for url (" + c.endpoint + ")");

  c.endpoint = server.base() + "/nowhere/updates/latest.json";
  auto missing = check_for_update(c);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "updater: HTTP status client error (404 Not Found) for url (" + c.endpoint + ")");

  const std::pair<std::string, std::string> unreadable[] = {
      {"not json", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"platforms":{}})", "\"version\" is missing or not a string"},
      {R"({"version":"v0.2.0","platforms":{}})", "\"version\" is not a semantic version"},
      {R"({"version":"0.2.0"})", "\"platforms\" is missing or not an object"},
      {R"({"version":"0.2.0","notes":5,"platforms":{}})", "\"notes\" is not a string"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"x"}}})",
       "the platform linux-x86_64 lacks its \"url\" or \"signature\""},
  };
  for (const auto& [text, why] : unreadable) {
    {
      std::lock_guard g(mutex);
      manifest_text = text;
    }
    auto r = check_for_update(config());
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), "updater: the update manifest is unreadable: " + why) << text;
  }
  {
    std::lock_guard g(mutex);
    manifest_text = R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"x","signature":"y"}}})";
  }
  auto no_package = check_for_update(config());
  ASSERT_FALSE(no_package);
  EXPECT_EQ(no_package.error(), "updater: the update 0.2.0 has no package for linux-x86_64");

  // A manifest without end, its length announced or not, is named as too large; the updater
  // hangs up.
  for (const auto length :
       {testing::EndlessReplyServer::Length::Announced, testing::EndlessReplyServer::Length::Unannounced}) {
    testing::EndlessReplyServer endless(R"({"version":"0.2.0","notes":")", length);
    c.endpoint = endless.base() + "/updates/latest.json";
    auto large = check_for_update(c);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error(), "updater: the update manifest is larger than 1 MiB");
    ASSERT_TRUE(endless.wait_until_answer_ended(60s));
    EXPECT_TRUE(endless.client_hung_up());
  }

  // A manifest that trickles in is given up at the check's limit, and named so.
  server.server().Get("/slow/updates/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(50ms);  // the server's pace, not the test's wait
      return sink.write(" ", 1);
    });
  });
  c.endpoint = server.base() + "/slow/updates/latest.json";
  c.check_limit = 1s;
  auto slow = check_for_update(c);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "updater: the update manifest did not arrive within 1 s");
}

// A server that sends a package without end (512 MB, its length announced or not): the download
// stops at the bound and hangs up. While it runs, the package has no name in the temporary folder,
// so a killed download leaves nothing there either.
TEST_F(Updater, AnEndlessPackageStopsAtTheBound) {
  const fs::path file = dir.path() / "small";
  write_file(file, "a signed package");
  publish("0.2.0", read_file(file), sign(key, file));

  struct Case {
    testing::EndlessReplyServer::Length length;
    uint64_t limit;
    std::string error;
  };
  const Case cases[] = {
      // An announced length past the bound is refused before the body is read.
      {testing::EndlessReplyServer::Length::Announced, kPackageLimit, "updater: the package is larger than 256 MiB"},
      // A smaller bound keeps the test's writes small; the count is the same at any bound.
      {testing::EndlessReplyServer::Length::Unannounced, uint64_t{4} << 20,
       "updater: the package is larger than 4 MiB"},
  };
  EXPECT_EQ(kPackageLimit, uint64_t{256} << 20);
  for (const Case& c : cases) {
    testing::EndlessReplyServer endless("", c.length);
    auto found = check_for_update(config());
    ASSERT_TRUE(found && *found);
    Update u = **found;
    u.url = endless.base() + "/velto.tar.gz";
    Config cfg = config();
    cfg.package_limit = c.limit;
    uint64_t received = 0;
    size_t named_while_downloading = 0;
    auto done = download_and_install(cfg, u, [&](const DownloadEvent& e) {
      if (e.kind != DownloadEvent::Kind::Progress) return;
      received += *e.length;
      named_while_downloading += names_in(temp).size();
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_LE(received, c.limit);
    if (c.length == testing::EndlessReplyServer::Length::Unannounced) {
      EXPECT_GT(received, 0u);
    }
    EXPECT_EQ(named_while_downloading, 0u);
    ASSERT_TRUE(endless.wait_until_answer_ended(60s));
    EXPECT_TRUE(endless.client_hung_up());
    EXPECT_LT(endless.bytes_sent(), testing::EndlessReplyServer::kBodySize);
    expect_untouched();
  }
}

// The page's percentage: received over total, rounded half up; 0 while the total is unknown.
std::vector<int> page_percents(const std::vector<DownloadEvent>& events) {
  uint64_t total = 0, received = 0;
  std::vector<int> out;
  for (const auto& e : events) {
    if (e.kind == DownloadEvent::Kind::Started) total = e.length.value_or(0);
    if (e.kind != DownloadEvent::Kind::Progress) continue;
    received += *e.length;
    out.push_back(total > 0 ? static_cast<int>((received * 200 / total + 1) / 2) : 0);
  }
  return out;
}

TEST_F(Updater, ProgressOfFourChunksAndOfAnUnannouncedLength) {
  // 1000 signed bytes (not a tarball: the install fails after the download, which is all this watches).
  const fs::path file = dir.path() / "thousand";
  write_file(file, std::string(1000, 'v'));
  const std::string sig = sign(key, file);
  publish("0.2.0", read_file(file), sig);

  std::mutex m;
  std::condition_variable cv;
  size_t progress_seen = 0;
  // Each chunk leaves the server only after the updater reported the one before.
  auto paced = [&](size_t offset, size_t, httplib::DataSink& sink) {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, 60s, [&] { return progress_seen >= offset / 250; })) return false;
    lock.unlock();
    return sink.write(package.data() + offset, 250);
  };
  server.server().Get("/paced.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/gzip", paced);
  });
  server.server().Get("/unsized.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/gzip", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= 1000) {
        sink.done();
        return true;
      }
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, 60s, [&] { return progress_seen >= offset / 250; })) return false;
      lock.unlock();
      return sink.write(package.data() + offset, 250);
    });
  });

  for (const char* path : {"/paced.tar.gz", "/unsized.tar.gz"}) {
    progress_seen = 0;
    auto found = check_for_update(config());
    ASSERT_TRUE(found && *found);
    Update u = **found;
    u.url = server.base() + path;
    std::vector<DownloadEvent> events;
    auto done = download_and_install(config(), u, [&](const DownloadEvent& e) {
      events.push_back(e);
      std::lock_guard g(m);
      if (e.kind == DownloadEvent::Kind::Progress) ++progress_seen;
      cv.notify_all();
    });
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("updater: the package is not a"), std::string::npos) << done.error();
    expect_untouched();
    ASSERT_EQ(events.size(), 6u) << path;
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    if (std::string(path) == "/paced.tar.gz") {
      EXPECT_EQ(events.front().length, std::optional<uint64_t>(1000));
      EXPECT_EQ(page_percents(events), (std::vector<int>{25, 50, 75, 100}));
    } else {
      EXPECT_EQ(events.front().length, std::nullopt);
      EXPECT_EQ(page_percents(events), (std::vector<int>{0, 0, 0, 0}));
    }
  }
}

// A server that sends the package a byte at a time: the whole download is bounded by the time
// the announced length takes at the slowest rate, and never less than the floor.
TEST_F(Updater, ATricklingDownloadStopsAtItsTimeBound) {
  EXPECT_EQ(Config{}.download_floor, std::chrono::minutes(10));
  EXPECT_EQ(Config{}.slowest_rate, uint64_t{8} << 10);
  const fs::path file = dir.path() / "thousand";
  write_file(file, std::string(1000, 'v'));
  publish("0.2.0", read_file(file), sign(key, file));
  server.server().Get("/trickle.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/gzip", [this](size_t offset, size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(10ms);  // the server's pace, 10 s for the whole package
      std::lock_guard g(mutex);
      return sink.write(package.data() + offset, 1);
    });
  });
  struct Case {
    std::chrono::milliseconds floor;
    uint64_t rate;
    std::string bound;
  };
  const Case cases[] = {
      {1s, uint64_t{8} << 10, "1 s"},  // 1000 bytes at 8 KiB/s: the floor holds
      {1s, 500, "2 s"},                // 1000 bytes at 500 bytes/s
  };
  for (const Case& c : cases) {
    auto found = check_for_update(config());
    ASSERT_TRUE(found && *found);
    Update u = **found;
    u.url = server.base() + "/trickle.tar.gz";
    Config cfg = config();
    cfg.download_floor = c.floor;
    cfg.slowest_rate = c.rate;
    uint64_t received = 0;
    auto done = download_and_install(cfg, u, [&](const DownloadEvent& e) {
      if (e.kind == DownloadEvent::Kind::Progress) received += *e.length;
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "updater: the download did not finish within " + c.bound + " (" + std::to_string(received) +
                                " of 1000 bytes arrived); the server sends too slowly");
    EXPECT_LT(received, 1000u);
    expect_untouched();
  }
}

// Another user's folder: when the tests run as root, root's folder seen by "nobody".
class AsAnotherUser {
 public:
  explicit AsAnotherUser(const fs::path& folder) : folder_(folder) {
    if (::geteuid() == 0) {
      fs::permissions(folder_.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
      switched_ = ::seteuid(65534) == 0;
    } else {
      fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
  }
  ~AsAnotherUser() {
    if (switched_) {
      if (::seteuid(0) != 0) std::abort();
    } else {
      fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
    }
  }
  bool ready() const { return switched_ || ::geteuid() != 0; }

 private:
  fs::path folder_;
  bool switched_ = false;
};

// Installed where this process cannot write: the update is offered as not installable here,
// and an install is refused before anything is fetched.
TEST_F(Updater, AnUpdateThatCannotBeInstalledHereIsNotDownloaded) {
  publish_signed({{"velto-0.2.0/velto", new_program()}});
  const std::string refusal = "updater: Velto cannot be updated from here: " + executable.parent_path().string() +
                              " is not writable (Permission denied)";
  {
    AsAnotherUser other(executable.parent_path());
    ASSERT_TRUE(other.ready());
    auto found = check_for_update(config());
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
    EXPECT_EQ((*found)->install_refusal, std::optional<std::string>(refusal));
    EXPECT_EQ(nlohmann::json::parse(update_json(**found))["installable"], false);
    auto done = download_and_install(config(), **found, [](const DownloadEvent&) {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), refusal);
  }
  {
    std::lock_guard g(mutex);
    EXPECT_EQ(package_requests, 0);
  }
  expect_untouched();
  // Writable again, the same update is installable.
  auto found = check_for_update(config());
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->install_refusal, std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(update_json(**found))["installable"], true);
}

// The process id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// What a killed install left beside the executable goes at the next start (which calls
// remove_leftover_updates) and at the next install; what running installs write stays.
TEST_F(Updater, LeftoversOfEndedInstallsAreRemoved) {
  const fs::path app = executable.parent_path();
  const std::string dead = ".velto.update-" + std::to_string(ended_process()) + "-Ab12Cd";
  const std::string mine = ".velto.update-" + std::to_string(::getpid()) + "-Ab12Cd";
  const std::string first = ".velto.update-1-Ab12Cd";  // the init process runs
  // Made before the name held the process: left once nobody has written it for an hour.
  const std::string old_form = ".velto.update-Xy34Zw";
  const std::string fresh_old_form = ".velto.update-Fr3shX";
  const std::string other = ".velto.update-notes";
  auto make_all = [&] {
    for (const std::string& n : {dead, mine, first, old_form, fresh_old_form, other})
      write_file(app / n, "half a program");
    fs::last_write_time(app / old_form, fs::file_time_type::clock::now() - std::chrono::hours(2));
  };
  auto names = [&] {
    auto n = names_in(app);
    std::sort(n.begin(), n.end());
    return n;
  };
  std::vector<std::string> kept = {mine, first, fresh_old_form, other, "velto"};
  std::sort(kept.begin(), kept.end());

  make_all();
  const auto removed = remove_leftover_updates(executable);
  EXPECT_EQ(std::set<fs::path>(removed.begin(), removed.end()), (std::set<fs::path>{app / dead, app / old_form}));
  EXPECT_EQ(names(), kept);

  make_all();
  publish_signed({{"velto-0.2.0/velto", new_program()}});
  auto done = install();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(read_file(executable), new_program());
}

// The answers of the page operations, by name.
class Answers {
 public:
  Reply reply(const std::string& name) {
    return Reply([this, name](bool ok, std::string json) {
      std::lock_guard g(mutex_);
      got_[name] = {ok, std::move(json)};
      cv_.notify_all();
    });
  }
  // The answer (ok, JSON or error text), once it came; none after a generous wait.
  std::optional<std::pair<bool, std::string>> wait(const std::string& name) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, 60s, [&] { return got_.count(name) > 0; })) return std::nullopt;
    return got_[name];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::pair<bool, std::string>> got_;
};

uint64_t progress_total(const std::vector<EmittedEvent>& events) {
  uint64_t total = 0;
  for (const auto& e : events) {
    const auto j = nlohmann::json::parse(e.payload);
    if (j["event"] == "Progress") total += j["data"]["chunkLength"].get<uint64_t>();
  }
  return total;
}

// The page's operations while an install runs: a card that comes back finds it by the check and
// follows it from where it is; a call to install another version is refused with a line on stderr.
TEST_F(Updater, AnInstallUnderWayIsFollowedAndAnotherRefusedAloud) {
  const std::string program = new_program();
  publish_signed({{"velto-0.2.0/velto", program}}, "0.2.0", server.base() + "/held.tar.gz");
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  const size_t size = package.size(), half = size / 2;
  // The first half at once, the rest when the test releases it.
  server.server().Get("/held.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/gzip", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset >= half) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 60s, [&] { return released; })) return false;
      }
      return sink.write(package.data() + offset, offset < half ? half - offset : size - offset);
    });
  });
  shell::HeadlessShell app;
  Answers answers;
  auto progress = [&] { return app.events_named(kProgressEvent); };
  auto arrived = [&](uint64_t n) {
    return app.wait_for([&](const std::vector<EmittedEvent>&) { return progress_total(progress()) >= n; }, 60s);
  };

  start_download_and_install(config(), app, "main", "0.2.0", answers.reply("first"));
  ASSERT_TRUE(arrived(half));

  start_check(config(), answers.reply("check"));
  auto check = answers.wait("check");
  ASSERT_TRUE(check && check->first);
  const auto found = nlohmann::json::parse(check->second);
  EXPECT_EQ(found["version"], "0.2.0");
  EXPECT_EQ(found["installing"], true);

  ::testing::internal::CaptureStderr();
  start_download_and_install(config(), app, "main", "0.3.0", answers.reply("other"));
  auto other = answers.wait("other");
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, std::make_pair(false, std::string("updater: the update to 0.2.0 is being installed")));
  EXPECT_NE(stderr_text.find("[updater] install of 0.3.0 refused: updater: the update to 0.2.0 is being installed\n"),
            std::string::npos)
      << stderr_text;

  // The card that came back: the length and what has arrived, then the rest.
  app.clear_events();
  start_download_and_install(config(), app, "main", "0.2.0", answers.reply("again"));
  ASSERT_TRUE(app.wait_for([&](const std::vector<EmittedEvent>&) { return progress().size() >= 2; }, 60s));
  auto replay = progress();
  EXPECT_EQ(replay[0].target, "main");
  EXPECT_EQ(replay[0].payload, download_event_json({DownloadEvent::Kind::Started, size}));
  EXPECT_EQ(replay[1].payload, download_event_json({DownloadEvent::Kind::Progress, progress_total({replay[1]})}));
  EXPECT_GE(progress_total({replay[1]}), half);
  {
    std::lock_guard g(m);
    released = true;
  }
  cv.notify_all();
  for (const char* name : {"first", "again"}) {
    auto done = answers.wait(name);
    ASSERT_TRUE(done) << name;
    EXPECT_EQ(*done, std::make_pair(true, std::string("null"))) << name;
  }
  EXPECT_EQ(progress_total(progress()), size);
  EXPECT_EQ(nlohmann::json::parse(progress().back().payload)["event"], "Finished");
  EXPECT_EQ(read_file(executable), program);

  // Done: a check asks the server again.
  start_check(config(), answers.reply("after"));
  auto after = answers.wait("after");
  ASSERT_TRUE(after && after->first);
  EXPECT_EQ(nlohmann::json::parse(after->second)["installing"], false);
}

TEST(UpdaterEvents, PageFormOfTheDownloadEvents) {
  EXPECT_EQ(download_event_json({DownloadEvent::Kind::Started, 1000}),
            R"({"data":{"contentLength":1000},"event":"Started"})");
  EXPECT_EQ(download_event_json({DownloadEvent::Kind::Started, std::nullopt}),
            R"({"data":{"contentLength":null},"event":"Started"})");
  EXPECT_EQ(download_event_json({DownloadEvent::Kind::Progress, 250}),
            R"({"data":{"chunkLength":250},"event":"Progress"})");
  EXPECT_EQ(download_event_json({DownloadEvent::Kind::Finished, std::nullopt}), R"({"event":"Finished"})");
}

}  // namespace
}  // namespace velto::shell::updater
