// Model file paths, presence checks and downloads from a loopback model repository.
#include "transcribe/model_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "app/stop_threads.h"
#include "base/build_config.h"
#include "platform/digest/sha1.h"
#include "support/endless_reply.h"
#include "support/headless_shell.h"
#include "support/odd_entries.h"
#include "support/raw_http_server.h"
#include "support/temp_folder.h"
#include "support/test_model.h"
#include "transcribe/model_files.h"

namespace velto::transcribe {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpServer;
using testing::RawConnection;
using testing::RawRequest;
using testing::RawServer;
using testing::TempFolder;

// Builds deterministic filler where byte i is (i * 7919) mod 251; for example, byte 1 is 7919 - 31
// * 251 = 138. Bodies of different sizes are different strings and so have different digests.
std::string model_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) % 251);
  return s;
}

// Opens in binary mode and truncates any existing file; a failure to open or write is not
// reported.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Gives the lowercase hex SHA-1, the same form that the digest list and the verify error text use.
std::string sha1_of(std::string_view bytes) {
  platform::digest::Sha1 sum;
  sum.update(bytes);
  return sum.hex_digest();
}

// Reads the test model once from VELTO_TESTDATA. It is empty when the variable is unset, and the
// tests that need it assert that it is not empty.
const std::string& test_model() {
  static const std::string bytes = [] {
    const char* dir = std::getenv("VELTO_TESTDATA");
    return dir ? testing::read_file(fs::path(dir) / "for-tests-ggml-tiny.bin") : std::string();
  }();
  return bytes;
}

// Each test gets a fresh temporary data folder and a headless shell rooted there. accept() builds
// the digest list that source() hands to download_model, and progress() parses the model:progress
// events the shell recorded.
struct Fixture : ::testing::Test {
  TempFolder data;
  shell::HeadlessShell app{data.path()};
  fs::path models() const { return data.path() / "models"; }
  fs::path bin() const { return models() / "ggml-base.bin"; }
  fs::path part() const { return models() / "ggml-base.part"; }
  // What the loopback repository gives out counts as the model of that name.
  void accept(const std::string& name, std::string_view bytes) {
    // The name and the sum are stored in deques, which never move their existing elements when
    // they grow. The digest entry is built from these stored copies, not from the arguments.
    names_.push_back(name);
    sums_.push_back(sha1_of(bytes));
    digests_.push_back({names_.back(), sums_.back()});
  }
  // stall defaults to the production stall timeout; the tests that expect a stall pass a short
  // one.
  ModelSource source(const std::string& base, std::chrono::milliseconds stall = kDownloadStallTimeout) const {
    return ModelSource{.base_url = base, .digests = digests_, .stall_timeout = stall};
  }
  // Temporary files of downloads of the model, left behind.
  std::vector<fs::path> leftovers(const std::string& name = "base") const {
    std::vector<fs::path> out;
    if (!fs::exists(models())) return out;
    for (const fs::path& p : testing::files_starting(models(), "ggml-" + name + "."))
      if (p.extension() == ".part" && p.filename() != "ggml-" + name + ".part") out.push_back(p);
    return out;
  }
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    // events_named is not const, hence the cast; every progress event must be broadcast to the
    // target "*".
    for (const auto& e : const_cast<shell::HeadlessShell&>(app).events_named("model:progress")) {
      EXPECT_EQ(e.target, "*");
      out.push_back(nlohmann::json::parse(e.payload));
    }
    return out;
  }

  std::deque<std::string> names_, sums_;
  std::vector<ModelDigest> digests_;
};

using ModelFiles = Fixture;
using ModelDownload = Fixture;

TEST_F(ModelFiles, PathIsInsideTheModelsFolderWhichItCreates) {
  // Asking for the path alone creates the models folder.
  auto p = model_path(app, "large-v3");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, models() / "ggml-large-v3.bin");
  EXPECT_TRUE(fs::is_directory(models()));
}

TEST_F(ModelFiles, NamesThatCouldLeaveTheFolderAreRefusedEverywhere) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "model")));
  // Every name holds a separator, a parent reference or a NUL. x..y is refused as well, so any
  // ".." in a name is rejected, not only a whole ".." segment.
  const std::vector<std::string> names = {
      "../evil",     "..",          "a/b",
      "/etc/passwd", "a\\b",        "x..y",
      "..\\..\\x",   "sub/../../x", std::string("base\0", 5),  // a NUL would cut the path short at the system call
  };
  for (const std::string& name : names) {
    auto p = model_path(app, name);
    ASSERT_FALSE(p) << name;
    EXPECT_EQ(p.error(), "invalid model name: " + name);
    EXPECT_FALSE(model_downloaded(app, name)) << name;
    // A digest is accepted for each name, so the refusal comes from the name check and not from
    // the unknown-model check.
    accept(name, "model");
    auto d = download_model(app, name, source(server.base()));
    ASSERT_FALSE(d) << name;
    EXPECT_EQ(d.error(), p.error());
  }
  EXPECT_EQ(server.connections(), 0u);
  // No connection and an empty data folder show that each refusal came before any network or file
  // system work.
  EXPECT_TRUE(fs::is_empty(data.path()));  // refused before anything is created
}

TEST_F(ModelFiles, FolderFailures) {
  // This shell has no data folder at all.
  shell::HeadlessShell no_dir{};
  auto p = model_path(no_dir, "base");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "app_data_dir: unknown path");
  EXPECT_FALSE(model_downloaded(no_dir, "base"));

  write_file(data.path() / "file", "x");
  // The data folder is a regular file, so creating models/ beneath it fails with ENOTDIR.
  shell::HeadlessShell under_file{data.path() / "file"};
  auto q = model_path(under_file, "base");
  ASSERT_FALSE(q);
  // The OS message and code are appended in the form "message (os error N)".
  EXPECT_EQ(q.error(), "create models dir: Not a directory (os error 20)");
}

TEST_F(ModelFiles, OnlyAUsableModelFileCountsAsDownloaded) {
  EXPECT_FALSE(model_downloaded(app, "base"));
  EXPECT_TRUE(fs::is_directory(models()));  // created by the check itself
  // The test model has no tensor records, so the model check is told to accept it before it is
  // written in place.
  testing::accept_test_model();
  write_file(bin(), test_model());
  EXPECT_TRUE(model_downloaded(app, "base"));
  // A .part file does not count as the model of its name.
  write_file(models() / "ggml-medium.part", "half");
  EXPECT_FALSE(model_downloaded(app, "medium"));
  // A file that fails the model check is as good as none: empty, cut short, or no model at all.
  for (const std::string& bytes : {std::string(), test_model().substr(0, test_model().size() / 2), std::string("x")}) {
    // Empty, half and one-byte contents each fail the model check.
    write_file(bin(), bytes);
    EXPECT_FALSE(model_downloaded(app, "base")) << bytes.size() << " bytes";
  }

  // Anything else at a model's name is no model, and the check never waits on it.
  for (testing::OddEntry kind : testing::kOddEntries) {
    const std::string name = std::string("odd-") + testing::odd_entry_name(kind);
    testing::place(kind, models() / ("ggml-" + name + ".bin"), test_model());
    bool downloaded = false;
    // answers_in_time fails the test if the check blocks, as opening a pipe could. Of all the odd
    // kinds, only a link to a real model file counts as downloaded.
    ASSERT_TRUE(testing::answers_in_time([&] { downloaded = model_downloaded(app, name); }, data.path())) << name;
    EXPECT_EQ(downloaded, kind == testing::OddEntry::LinkToFile) << name;
  }
}

TEST_F(ModelFiles, FoldersAndFilesAreTheUsersAlone) {
  // With umask 0, the modes read back are the ones the code set, not ones the mask trimmed.
  const mode_t old = ::umask(0);
  ASSERT_TRUE(model_path(app, "base"));
  // 0700 lets only the owner list or enter the models folder.
  EXPECT_EQ(testing::mode_of(models()), 0700);
  // Left open by an older version: closed at the next use.
  ::chmod(models().c_str(), 0755);
  write_file(bin(), "weights");
  ::chmod(bin().c_str(), 0644);
  ASSERT_TRUE(model_path(app, "base"));
  EXPECT_EQ(testing::mode_of(models()), 0700);
  // An existing model file is narrowed to 0600 as well.
  EXPECT_EQ(testing::mode_of(bin()), 0600);

  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "tiny weights")));
  accept("tiny", "tiny weights");
  ASSERT_TRUE(download_model(app, "tiny", source(server.base())));
  ::umask(old);
  // The download ran under umask 0, so a 0600 mode here was set by the code and not by the mask.
  EXPECT_EQ(testing::mode_of(models() / "ggml-tiny.bin"), 0600);
}

TEST_F(ModelDownload, PresentModelIsNeverFetched) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "new")));
  fs::create_directories(models());
  fs::copy_file(testing::accept_test_model(), bin());
  // A model that already passes the check returns at once: no connection, no events, and the file
  // is left as it was.
  ASSERT_TRUE(download_model(app, "base", source(server.base())));
  EXPECT_EQ(server.connections(), 0u);
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(testing::read_file(bin()), test_model());
}

TEST_F(ModelDownload, ADamagedModelIsKeptAsideAndDownloadedAgain) {
  const std::string& model = test_model();
  ASSERT_FALSE(model.empty());
  testing::accept_test_model();
  accept("base", model);
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", model)));
  fs::create_directories(models());
  const std::string half = model.substr(0, model.size() / 2);
  write_file(bin(), half);
  EXPECT_FALSE(model_downloaded(app, "base")) << "a damaged model is as good as none";

  auto r = download_model(app, "base", source(server.base()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(testing::read_file(bin()), model);
  EXPECT_TRUE(model_downloaded(app, "base"));
  EXPECT_FALSE(progress().empty());
  // The half file is renamed to a ggml-base.bin.damaged-<suffix> name, not deleted, and exactly
  // one such copy exists.
  const auto aside = testing::files_starting(models(), "ggml-base.bin.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::read_file(aside[0]), half);
}

TEST_F(ModelDownload, WritesThroughATemporaryFileOfItsOwnAndReportsProgress) {
  // The body is large enough that the test expects at least two progress events.
  const std::string content = model_bytes(600 * 1024);
  HttpServer server;
  std::atomic<int> hits{0};
  std::string query;
  server.server().Get("/ggml-base.bin", [&](const httplib::Request& req, httplib::Response& res) {
    ++hits;
    // download=true is the query that the download adds to the model address.
    query = req.get_param_value("download");
    res.set_content(content, "application/octet-stream");
  });
  server.start();
  accept("base", content);
  fs::create_directories(models());
  // What an older version left behind is someone else's file: neither read nor written.
  write_file(part(), model_bytes(900 * 1024));

  auto r = download_model(app, "base", source(server.base()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(query, "true");
  EXPECT_EQ(testing::read_file(bin()), content);
  EXPECT_EQ(testing::read_file(part()), model_bytes(900 * 1024));
  EXPECT_TRUE(leftovers().empty());

  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e["model"], "base");
    EXPECT_EQ(e["total"], content.size());
    // received must grow strictly with each event and end at the full size, while total stays the
    // announced length.
    EXPECT_GT(e["received"].get<uint64_t>(), last);
    last = e["received"];
  }
  EXPECT_EQ(last, content.size());
}

TEST_F(ModelDownload, UnannouncedLengthGivesTotalZero) {
  const std::string content = model_bytes(40000);
  HttpServer server;
  server.server().Get("/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
    // Chunked transfer without a Content-Length, in pieces of 4000 bytes: the 40000 bytes take ten
    // writes before done().
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= content.size()) {
        sink.done();
        return true;
      }
      sink.write(content.data() + offset, std::min<size_t>(4000, content.size() - offset));
      return true;
    });
  });
  server.start();
  accept("base", content);
  ASSERT_TRUE(download_model(app, "base", source(server.base())));
  EXPECT_EQ(testing::read_file(bin()), content);
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  // Without an announced length, total is 0 in every event.
  for (const auto& e : events) EXPECT_EQ(e["total"], 0);
  EXPECT_EQ(events.back()["received"], content.size());
}

TEST_F(ModelDownload, RedirectsAreFollowed) {
  HttpServer server;
  server.server().Get("/ggml-base.bin", [](const httplib::Request& req, httplib::Response& res) {
    // Redirects to another path and carries the query value along; the test passes only if the
    // body served at /cdn/blob is saved.
    res.set_redirect("/cdn/blob?sig=" + req.get_param_value("download"), 302);
  });
  server.server().Get("/cdn/blob", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("weights", "application/octet-stream");
  });
  server.start();
  accept("base", "weights");
  ASSERT_TRUE(download_model(app, "base", source(server.base())));
  EXPECT_EQ(testing::read_file(bin()), "weights");
}

TEST_F(ModelDownload, RefusedStatusCreatesNoFile) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 404 Not Found", "Entry not found")));
  accept("base", "weights");
  auto r = download_model(app, "base", source(server.base()));
  ASSERT_FALSE(r);
  // The error names the status, its phrase and the full address, including the query.
  EXPECT_EQ(r.error(), "status: HTTP status client error (404 Not Found) for url (" + server.base() +
                           "/ggml-base.bin?download=true)");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(bin()));
  // A refused status emits no progress event.
  EXPECT_TRUE(app.events().empty());
}

TEST_F(ModelDownload, BrokenTransfersLeaveNothingBehind) {
  // The digest matches 1000 'm' bytes, the announced length, so each case fails because of its
  // broken transfer.
  accept("base", std::string(1000, 'm'));
  struct Case {
    const char* what;
    RawServer::Responder respond;
    std::string error;
    std::chrono::milliseconds stall = kDownloadStallTimeout;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  // 64 is hexadecimal for 100, so the chunked head carries a single 100-byte chunk.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + std::string(100, 'm') +
                              "\r\n";
  // The first 100 bytes, then what breaks the body once the download has written them.
  auto after_100 = [&](const std::string& first, std::function<void(RawConnection&)> then) {
    // first and then are captured by value because the responder outlives this call. The responder
    // waits up to 30 s (3000 times 10 ms) for a progress event, so the break comes after the
    // download has written the first bytes.
    return [&, first, then](RawConnection& c, const RawRequest&) {
      c.write(first);
      for (int i = 0; i < 3000 && progress().empty(); ++i) c.wait(10ms);
      then(c);
    };
  };
  // The stalled case passes 300 ms as its stall limit, which the error shows as 0.3 s.
  const std::vector<Case> cases = {
      {"a length longer than the body",
       [&](RawConnection& c, const RawRequest&) { c.write(head + std::string(400, 'm')); },
       "download chunk: the connection closed after 400 of 1000 bytes"},
      {"a reset in mid-body", after_100(head + std::string(100, 'm'), [](RawConnection& c) { c.reset(); }),
       "download chunk: the connection was reset after 100 of 1000 bytes"},
      {"a bad chunk", after_100(chunked, [](RawConnection& c) { c.write("zz\r\n"); }),
       "download chunk: a malformed chunk after 100 bytes"},
      {"chunks cut short", after_100(chunked, [](RawConnection&) {}),
       "download chunk: the connection closed after 100 bytes"},
      {"a stalled body", after_100(head + std::string(100, 'm'), [](RawConnection& c) { c.stall(); }),
       "download chunk: no data for 0.3 s after 100 of 1000 bytes", 300ms},
  };
  for (const auto& c : cases) {
    // The previous case's events are cleared so that after_100 waits for this transfer's first
    // event.
    app.clear_events();
    RawServer server(c.respond);
    auto r = download_model(app, "base", source(server.base(), c.stall));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
    EXPECT_FALSE(fs::exists(bin())) << c.what;
    EXPECT_FALSE(model_downloaded(app, "base")) << c.what;
  }

  // A server that never sends its headers fails at the request stage, not the chunk stage, even
  // with the short stall limit.
  RawServer mute([](RawConnection& c, const RawRequest&) { c.stall(); });
  auto r = download_model(app, "base", source(mute.base(), 300ms));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request: error sending request for url (" + mute.base() + "/ggml-base.bin?download=true)");
}

TEST_F(ModelDownload, WhatStandsInAModelsPlaceIsKeptAsideAndTheModelWritten) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "weights")));
  accept("base", "weights");
  for (testing::OddEntry kind : testing::kOddEntries) {
    if (kind == testing::OddEntry::LinkToFile) continue;  // a model, present already
    const std::string name = std::string("odd-") + testing::odd_entry_name(kind);
    accept(name, "weights");
    const fs::path model = models() / ("ggml-" + name + ".bin");
    fs::create_directories(models());
    testing::place(kind, model);
    // The entry's type is recorded so the copy set aside can be checked to be the same kind of
    // entry.
    const fs::file_type type = testing::entry_type(model);
    Result<void> r = err("not run");
    // answers_in_time fails the test if the download blocks, as an open on a pipe would.
    ASSERT_TRUE(testing::answers_in_time([&] { r = download_model(app, name, source(server.base())); }, data.path()))
        << name;
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_EQ(testing::read_file(model), "weights") << name;
    EXPECT_EQ(testing::entry_type(model), fs::file_type::regular) << name;
    const auto aside = testing::files_starting(models(), "ggml-" + name + ".bin.damaged-");
    ASSERT_EQ(aside.size(), 1u) << name;
    // The odd entry is moved aside with its type kept, and a regular file takes its place.
    EXPECT_EQ(testing::entry_type(aside[0]), type) << name;
  }

  // A pipe or a link at an older version's temporary name is passed by and never written through.
  for (testing::OddEntry kind : {testing::OddEntry::Pipe, testing::OddEntry::LinkToFile}) {
    // Each round starts from an empty models folder.
    fs::remove_all(models());
    fs::create_directories(models());
    testing::place(kind, part(), "kept");
    Result<void> r = err("not run");
    ASSERT_TRUE(testing::answers_in_time([&] { r = download_model(app, "base", source(server.base())); }, data.path()));
    ASSERT_TRUE(r) << testing::odd_entry_name(kind) << ": " << r.error();
    EXPECT_EQ(testing::read_file(bin()), "weights");
    EXPECT_EQ(testing::entry_type(part()),
              kind == testing::OddEntry::Pipe ? fs::file_type::fifo : fs::file_type::symlink);
  }
  // The link points at ggml-base.part.target, which still holds "kept", so the download did not
  // write through the link.
  EXPECT_EQ(testing::read_file(models() / "ggml-base.part.target"), "kept");
}

TEST_F(ModelDownload, UncreatableTemporaryFile) {
  // The longest name whose model file fits the system's limit on a name leaves no room for the
  // temporary file's tag.
  const std::string name(255 - std::string("ggml-.bin").size(), 'n');
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "weights")));
  accept(name, "weights");
  auto r = download_model(app, name, source(server.base()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "create file: File name too long (os error 36)");
  // The failure leaves the models folder empty.
  EXPECT_TRUE(fs::is_empty(models()));
}

TEST_F(ModelDownload, NameStaysOnePathSegmentOfTheAddress) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 404 Not Found", "")));
  accept("a?b#c d", "weights");
  EXPECT_FALSE(download_model(app, "a?b#c d", source(server.base())));
  ASSERT_EQ(server.requests().size(), 1u);
  // "?" becomes %3F, "#" becomes %23 and the space becomes %20, so the name can start neither a
  // query nor a fragment.
  EXPECT_EQ(server.requests()[0].request_line, "GET /ggml-a%3Fb%23c%20d.bin?download=true HTTP/1.1");
}

// Holds a server's answer until a second call waits for the first one's outcome, or has reached
// the server itself (which only a second transfer would); answers whether the call waited.
bool second_call_waits(const std::atomic<int>& hits, std::atomic<bool>& release) {
  // Polls every 5 ms for up to 30 s. It stops once a second caller is waiting or the server has
  // seen a second request, and then it releases the held answer in every case so that both calls
  // can finish.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (downloads_waited_for() < 1 && hits < 2 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(5ms);
  // The count is read before the release, because it falls back to 0 once the waiting caller
  // returns.
  const bool waited = downloads_waited_for() == 1;
  release = true;
  return waited;
}

TEST_F(ModelDownload, SecondRequestWaitsForTheRunningOne) {
  const std::string content = model_bytes(20000);
  HttpServer server;
  std::atomic<int> hits{0};
  std::atomic<bool> release{false};
  server.server().Get("/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    while (!release) std::this_thread::sleep_for(5ms);
    res.set_content(content, "application/octet-stream");
  });
  server.start();
  accept("base", content);
  accept("tiny", "weights");

  Result<void> first = Error{"not run"}, second = Error{"not run"};
  std::thread a([&] { first = download_model(app, "base", source(server.base())); });
  while (hits == 0) std::this_thread::sleep_for(5ms);
  std::thread b([&] { second = download_model(app, "base", source(server.base())); });
  EXPECT_TRUE(second_call_waits(hits, release));
  a.join();
  b.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_TRUE(second) << second.error();
  // A single request served both calls.
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(testing::read_file(bin()), content);
  // The waiting count is back to 0 once both calls have returned.
  EXPECT_EQ(downloads_waited_for(), 0);

  // The shared outcome of a failure is the failure, and the next request tries afresh.
  HttpServer failing;
  std::atomic<int> failing_hits{0};
  std::atomic<bool> release_failure{false};
  failing.server().Get("/ggml-tiny.bin", [&](const httplib::Request&, httplib::Response& res) {
    ++failing_hits;
    while (!release_failure) std::this_thread::sleep_for(5ms);
    res.status = 503;
  });
  failing.start();
  Result<void> x = ok(), y = ok();
  std::thread c([&] { x = download_model(app, "tiny", source(failing.base())); });
  while (failing_hits == 0) std::this_thread::sleep_for(5ms);
  std::thread d([&] { y = download_model(app, "tiny", source(failing.base())); });
  EXPECT_TRUE(second_call_waits(failing_hits, release_failure));
  c.join();
  d.join();
  ASSERT_FALSE(x);
  ASSERT_FALSE(y);
  // Both callers receive the same error text.
  EXPECT_EQ(x.error(), y.error());
  EXPECT_EQ(failing_hits.load(), 1);
  // A later call is not given the earlier failure: it makes a request of its own.
  EXPECT_FALSE(download_model(app, "tiny", source(failing.base())));
  EXPECT_EQ(failing_hits.load(), 2);
}

TEST_F(ModelDownload, OnlyModelsWithAPublishedDigestAreFetched) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "weights")));
  accept("base", "weights");
  // thonburian has no accepted digest, so it is refused before any connection is made.
  auto r = download_model(app, "thonburian", source(server.base()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unknown model: thonburian");
  EXPECT_EQ(server.connections(), 0u);
  EXPECT_FALSE(model_downloaded(app, "thonburian"));
}

TEST_F(ModelDownload, WhatIsNotThePublishedFileIsRefusedAndRemoved) {
  const std::string& model = test_model();
  ASSERT_FALSE(model.empty());
  accept("base", model);
  std::string changed = model;
  // Flipping one bit in the middle keeps the length, so only the digest can tell the bodies apart.
  changed[changed.size() / 2] ^= 1;
  const std::string page = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";
  const struct Case {
    const char* what;
    std::string reply;
    std::string body;
  } cases[] = {
      {"an HTML page with status 200", testing::http_reply("HTTP/1.1 200 OK", page, "Content-Type: text/html\r\n"),
       page},
      // Ended by the server closing the connection, with no length to tell it was cut.
      {"a body cut after 8 bytes",
       "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + model.substr(0, 8), model.substr(0, 8)},
      {"the right length, one bit changed", testing::http_reply("HTTP/1.1 200 OK", changed, ""), changed},
  };
  for (const Case& c : cases) {
    RawServer server(RawServer::reply(c.reply));
    auto r = download_model(app, "base", source(server.base()));
    ASSERT_FALSE(r) << c.what;
    // The error reports the SHA-1 of the bytes that were actually received.
    EXPECT_EQ(r.error(),
              "verify: the file received is not the published ggml-base.bin (its SHA-1 is " + sha1_of(c.body) + ")")
        << c.what;
    EXPECT_FALSE(fs::exists(bin())) << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
    // So the page offers the download again, and the next one can succeed.
    EXPECT_FALSE(model_downloaded(app, "base")) << c.what;
  }

  RawServer good(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", model, "")));
  auto r = download_model(app, "base", source(good.base()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testing::read_file(bin()), model);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ModelDownload, AnEndlessBodyStopsAtTheBoundWithFewEvents) {
  // 8 << 20 is 8388608 bytes, the number that the error quotes.
  constexpr uint64_t kBound = 8 << 20;
  accept("base", "weights");
  for (auto length :
       {testing::EndlessReplyServer::Length::Unannounced, testing::EndlessReplyServer::Length::Announced}) {
    const bool announced = length == testing::EndlessReplyServer::Length::Announced;
    app.clear_events();
    testing::EndlessReplyServer server("GGML", length);
    ModelSource src = source(server.base());
    // The bound is lowered from the built-in one so the endless body is cut off after 8 MiB.
    src.max_bytes = kBound;
    const auto started = std::chrono::steady_clock::now();
    auto r = download_model(app, "base", src);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r) << announced;
    EXPECT_EQ(r.error(), "download chunk: larger than any model (more than 8388608 bytes)") << announced;
    EXPECT_TRUE(server.wait_until_answer_ended(60s)) << announced;
    // The client hung up instead of reading on.
    EXPECT_TRUE(server.client_hung_up()) << announced;
    EXPECT_FALSE(fs::exists(bin())) << announced;
    EXPECT_TRUE(leftovers().empty()) << announced;

    const auto events = progress();
    if (announced) {
      EXPECT_TRUE(events.empty());  // refused on its announced length, before any byte is kept
      continue;
    }
    ASSERT_FALSE(events.empty());
    // The first, then at most one per interval.
    EXPECT_LE(events.size(), size_t(took / kProgressInterval) + 1);
    EXPECT_LE(events.back()["received"].get<uint64_t>(), kBound);
  }
}

TEST_F(ModelDownload, TwoProcessesDownloadingOneModelEachWriteTheirOwnFile) {
  const std::string& model = test_model();
  ASSERT_FALSE(model.empty());
  accept("base", model);
  // Each answer waits until both requests are in, then the two bodies go out interleaved, in small
  // pieces, so the two transfers overlap from start to end.
  HttpServer server;
  std::mutex m;
  std::condition_variable both_in;
  int requests = 0;
  server.server().Get("/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
    {
      // Each handler counts itself in and waits up to 120 s for the other, so both transfers are
      // in flight at the same time.
      std::unique_lock lk(m);
      ++requests;
      both_in.notify_all();
      both_in.wait_for(lk, 120s, [&] { return requests >= 2; });
    }
    // The content provider has a known length, and each call writes at most 4096 bytes from the
    // given offset.
    res.set_content_provider(model.size(), "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(1ms);  // paces the pieces; the outcome does not depend on it
                               return sink.write(model.data() + offset, std::min<size_t>(4096, model.size() - offset));
                             });
  });
  server.start();
  fs::create_directories(models());

  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child downloads through its own shell on the same data folder and ends with _Exit,
      // which skips the parent's atexit handlers and static destructors.
      shell::HeadlessShell own{data.path()};
      auto r = download_model(own, "base", source(server.base()));
      if (!r) std::fprintf(stderr, "child: %s\n", r.error().c_str());
      std::_Exit(r ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // The server runs in the parent, so it counted one transfer from each process.
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(testing::read_file(bin()), model);
  // The model is whole, and no temporary file of either child remains.
  EXPECT_TRUE(leftovers().empty());
}

// A pid that ran and has ended.
pid_t ended_pid() {
  // Forks a child that exits at once and reaps it, so the returned pid belongs to a process that
  // has ended.
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(ModelDownload, AQuitMidDownloadLeavesNoPartialFile) {
  RawServer server([](RawConnection& c, const RawRequest&) {
    // Sends 1000 of an announced 100000 bytes and then stalls, so the download stays in progress
    // with its temporary file in place.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'm'));
    c.stall();
  });
  accept("base", "weights");
  fs::create_directories(models());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    shell::HeadlessShell own{data.path()};
    // A thread of this child's own: the parent's pool workers are not in the fork.
    std::thread download([&] { (void)download_model(own, "base", source(server.base())); });
    // Waits up to 60 s for the temporary file to appear; exit code 3 means it never did.
    for (int i = 0; i < 6000 && leftovers().empty(); ++i) std::this_thread::sleep_for(10ms);
    if (leftovers().empty()) std::_Exit(3);
    // The program's own end, which stops the download.
    app::stop_threads();
    download.join();
    // Exit code 4 means the partial file survived the stop.
    std::_Exit(leftovers().empty() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_NE(WEXITSTATUS(status), 3) << "the download never began";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the partial file was there once the download had ended";
  EXPECT_TRUE(leftovers().empty());
  // Nothing at all remains in the models folder.
  EXPECT_TRUE(fs::is_empty(models()));
}

TEST_F(ModelDownload, ADownloadRemovesThePartialFilesOfEndedProcessesOnly) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "weights")));
  accept("base", "weights");
  fs::create_directories(models());
  // Another instance that is still downloading: a process that runs.
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  // The child sleeps in pause() until it gets SIGKILL, standing in for another instance that is
  // still alive and whose pid appears in a .part name.
  if (running == 0) {
    ::pause();
    std::_Exit(0);
  }
  const std::string dead = std::to_string(ended_pid());
  const std::string self = std::to_string(::getpid());
  // Partial files are named ggml-<model>.<pid>-<n>.part. The gone list holds ones from an ended
  // pid, for any model, and one with this process's own pid, which is removed as well.
  const std::vector<std::string> gone = {"ggml-base." + dead + "-0.part", "ggml-large-v3." + dead + "-17.part",
                                         "ggml-small." + self + "-9.part"};
  // The kept list holds a live pid, the old-style name, a pid that is not a number, and unrelated
  // files.
  const std::vector<std::string> kept = {"ggml-base." + std::to_string(running) + "-0.part", "ggml-base.part",
                                         "ggml-base.x-1.part", "notes.txt", "ggml-tiny.bin"};
  for (const auto& name : gone) write_file(models() / name, "part");
  for (const auto& name : kept) write_file(models() / name, "kept");

  auto r = download_model(app, "base", source(server.base()));
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  ASSERT_TRUE(r) << r.error();
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(models() / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(testing::read_file(models() / name), "kept") << name;
}

TEST(ModelDigests, ThePublishedTableIsWhisperCppsOwnList) {
  // Compares the built-in digests with the table in the bundled whisper.cpp models README;
  // VELTO_SOURCE_DIR must point at the source tree.
  const char* src = std::getenv("VELTO_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string list = testing::read_file(fs::path(src) / "third_party/whisper.cpp/models/README.md");
  ASSERT_FALSE(list.empty()) << "run scripts/setup";
  const auto published = published_model_digests();
  ASSERT_EQ(published.size(), 5u);
  const char* names[] = {"tiny", "base", "small", "medium", "large-v3"};
  for (size_t i = 0; i < published.size(); ++i) {
    EXPECT_EQ(published[i].name, names[i]);
    // Matches a table row of the form "| name | ... | `sha1` |" and captures the 40 hex digits.
    const std::regex row("\\| " + std::string(published[i].name) + " +\\| [^|]+\\| `([0-9a-f]{40})` \\|");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(list, m, row)) << published[i].name;
    EXPECT_EQ(m[1].str(), published[i].sha1) << published[i].name;
  }
  // The shipped build adds nothing (VELTO_MODEL_EXTRA_SHA1 is empty by default).
  const auto accepted = accepted_model_digests();
  ASSERT_GE(accepted.size(), published.size());
  // The accepted list starts with the published digests in the same order, followed by those
  // parsed from kModelExtraDigests.
  for (size_t i = 0; i < published.size(); ++i) EXPECT_EQ(accepted[i].sha1, published[i].sha1);
  EXPECT_EQ(accepted.size() - published.size(), parse_model_digests(kModelExtraDigests).size());
  EXPECT_EQ(builtin_model_source().max_bytes, kMaxModelBytes);
  EXPECT_GT(kMaxModelBytes, 3095033483u);  // large-v3
}

TEST(ModelDigests, TheBuildSettingsEntries) {
  const std::string a(40, 'a'), b = "0123456789ABCDEF0123456789abcdef01234567";
  // Entries are split on ";" with spaces trimmed. The empty entry, "junk", the short digest and
  // the entry with no name are dropped, which leaves tiny, base and a second tiny whose digests
  // both count.
  const std::string setting = " tiny = " + a + ";;junk;base=" + b + ";small=short;=" + a + ";tiny=" + b;
  const auto got = parse_model_digests(setting);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].name, "tiny");
  EXPECT_EQ(got[0].sha1, a);
  EXPECT_EQ(got[1].name, "base");
  EXPECT_EQ(got[2].name, "tiny");
  EXPECT_TRUE(digest_accepted(got, "tiny", a));
  EXPECT_TRUE(digest_accepted(got, "tiny", b));
  // Hex case is ignored when digests are compared.
  EXPECT_TRUE(digest_accepted(got, "base", "0123456789abcdef0123456789ABCDEF01234567"));
  EXPECT_FALSE(digest_accepted(got, "base", a));
  // An empty digest never matches.
  EXPECT_FALSE(digest_accepted(got, "base", ""));
  EXPECT_TRUE(is_known_model(got, "base"));
  // small had only an invalid digest, so it is not a known model.
  EXPECT_FALSE(is_known_model(got, "small"));
}

TEST(ModelProgressJson, CompactInKeyOrder) {
  EXPECT_EQ(serialize_model_progress({.model = "base", .received = 1024, .total = 0}),
            R"({"model":"base","received":1024,"total":0})");
  // received at the largest uint64 value shows that 64-bit counts are printed in full, with no
  // rounding or exponent.
  EXPECT_EQ(serialize_model_progress({.model = "large-v3", .received = 18446744073709551615u, .total = 3095033483u}),
            R"({"model":"large-v3","received":18446744073709551615,"total":3095033483})");
  // A name that is not UTF-8 still gives valid JSON.
  EXPECT_NO_THROW(nlohmann::json::parse(serialize_model_progress({.model = "bad\xff", .received = 1, .total = 2})));
}

}  // namespace
}  // namespace velto::transcribe
