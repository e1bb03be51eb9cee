// Model file paths, presence checks and downloads from a loopback model repository.
#include "transcribe/model_download.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "support/headless_shell.h"
#include "support/odd_entries.h"
#include "support/raw_http_server.h"
#include "support/temp_folder.h"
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

std::string model_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) % 251);
  return s;
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

struct Fixture : ::testing::Test {
  TempFolder data;
  shell::HeadlessShell app{data.path()};
  fs::path models() const { return data.path() / "models"; }
  fs::path bin() const { return models() / "ggml-base.bin"; }
  fs::path part() const { return models() / "ggml-base.part"; }
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : const_cast<shell::HeadlessShell&>(app).events_named("model:progress")) {
      EXPECT_EQ(e.target, "*");
      out.push_back(nlohmann::json::parse(e.payload));
    }
    return out;
  }
};

using ModelFiles = Fixture;
using ModelDownload = Fixture;

TEST_F(ModelFiles, PathIsInsideTheModelsFolderWhichItCreates) {
  auto p = model_path(app, "large-v3");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, models() / "ggml-large-v3.bin");
  EXPECT_TRUE(fs::is_directory(models()));
}

TEST_F(ModelFiles, NamesThatCouldLeaveTheFolderAreRefusedEverywhere) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "model")));
  const std::vector<std::string> names = {
      "../evil", "..", "a/b", "/etc/passwd", "a\\b", "x..y", "..\\..\\x", "sub/../../x",
      std::string("base\0", 5),  // a NUL would cut the path short at the system call
  };
  for (const std::string& name : names) {
    auto p = model_path(app, name);
    ASSERT_FALSE(p) << name;
    EXPECT_EQ(p.error(), "invalid model name: " + name);
    EXPECT_FALSE(model_downloaded(app, name)) << name;
    auto d = download_model(app, name, server.base());
    ASSERT_FALSE(d) << name;
    EXPECT_EQ(d.error(), p.error());
  }
  EXPECT_EQ(server.connections(), 0u);
  EXPECT_TRUE(fs::is_empty(data.path()));  // refused before anything is created
}

TEST_F(ModelFiles, FolderFailures) {
  shell::HeadlessShell no_dir{};
  auto p = model_path(no_dir, "base");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "app_data_dir: unknown path");
  EXPECT_FALSE(model_downloaded(no_dir, "base"));

  write_file(data.path() / "file", "x");
  shell::HeadlessShell under_file{data.path() / "file"};
  auto q = model_path(under_file, "base");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error(), "create models dir: Not a directory (os error 20)");
}

TEST_F(ModelFiles, OnlyAFileCountsAsDownloaded) {
  EXPECT_FALSE(model_downloaded(app, "base"));
  EXPECT_TRUE(fs::is_directory(models()));  // created by the check itself
  write_file(bin(), "");
  EXPECT_TRUE(model_downloaded(app, "base"));
  write_file(models() / "ggml-medium.part", "half");
  EXPECT_FALSE(model_downloaded(app, "medium"));

  // Anything else at a model's name is no model, and the check never waits on it.
  for (testing::OddEntry kind : testing::kOddEntries) {
    const std::string name = std::string("odd-") + testing::odd_entry_name(kind);
    testing::place(kind, models() / ("ggml-" + name + ".bin"));
    bool downloaded = false;
    ASSERT_TRUE(testing::answers_in_time([&] { downloaded = model_downloaded(app, name); }, data.path())) << name;
    EXPECT_EQ(downloaded, kind == testing::OddEntry::LinkToFile) << name;
  }
}

TEST_F(ModelFiles, FoldersAndFilesAreTheUsersAlone) {
  const mode_t old = ::umask(0);
  ASSERT_TRUE(model_path(app, "base"));
  EXPECT_EQ(testing::mode_of(models()), 0700);
  // Left open by an older version: closed at the next use.
  ::chmod(models().c_str(), 0755);
  write_file(bin(), "weights");
  ::chmod(bin().c_str(), 0644);
  ASSERT_TRUE(model_path(app, "base"));
  EXPECT_EQ(testing::mode_of(models()), 0700);
  EXPECT_EQ(testing::mode_of(bin()), 0600);

  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "tiny weights")));
  ASSERT_TRUE(download_model(app, "tiny", server.base()));
  ::umask(old);
  EXPECT_EQ(testing::mode_of(models() / "ggml-tiny.bin"), 0600);
}

TEST_F(ModelDownload, PresentModelIsNeverFetched) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "new")));
  fs::create_directories(models());
  write_file(bin(), "");
  ASSERT_TRUE(download_model(app, "base", server.base()));
  EXPECT_EQ(server.connections(), 0u);
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(fs::file_size(bin()), 0u);
}

TEST_F(ModelDownload, WritesThroughThePartFileAndReportsEveryChunk) {
  const std::string content = model_bytes(600 * 1024);
  HttpServer server;
  std::atomic<int> hits{0};
  std::string query;
  server.server().Get("/ggml-base.bin", [&](const httplib::Request& req, httplib::Response& res) {
    ++hits;
    query = req.get_param_value("download");
    res.set_content(content, "application/octet-stream");
  });
  server.start();
  fs::create_directories(models());
  write_file(part(), model_bytes(900 * 1024));  // an earlier, longer attempt is overwritten

  auto r = download_model(app, "base", server.base());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(query, "true");
  EXPECT_EQ(testing::read_file(bin()), content);
  EXPECT_FALSE(fs::exists(part()));

  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e["model"], "base");
    EXPECT_EQ(e["total"], content.size());
    EXPECT_GT(e["received"].get<uint64_t>(), last);
    last = e["received"];
  }
  EXPECT_EQ(last, content.size());
}

TEST_F(ModelDownload, UnannouncedLengthGivesTotalZero) {
  const std::string content = model_bytes(40000);
  HttpServer server;
  server.server().Get("/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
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
  ASSERT_TRUE(download_model(app, "base", server.base()));
  EXPECT_EQ(testing::read_file(bin()), content);
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e["total"], 0);
  EXPECT_EQ(events.back()["received"], content.size());
}

TEST_F(ModelDownload, RedirectsAreFollowed) {
  HttpServer server;
  server.server().Get("/ggml-base.bin", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("/cdn/blob?sig=" + req.get_param_value("download"), 302);
  });
  server.server().Get("/cdn/blob", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("weights", "application/octet-stream");
  });
  server.start();
  ASSERT_TRUE(download_model(app, "base", server.base()));
  EXPECT_EQ(testing::read_file(bin()), "weights");
}

TEST_F(ModelDownload, RefusedStatusCreatesNoFile) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 404 Not Found", "Entry not found")));
  auto r = download_model(app, "base", server.base());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "status: HTTP status client error (404 Not Found) for url (" + server.base() +
                           "/ggml-base.bin?download=true)");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(bin()));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(ModelDownload, BrokenTransfersKeepWhatArrivedInThePartFile) {
  struct Case {
    const char* what;
    RawServer::Responder respond;
    std::string error;
    uintmax_t kept;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  const std::vector<Case> cases = {
      {"cut", [&](RawConnection& c, const RawRequest&) { c.write(head + std::string(400, 'm')); },
       "download chunk: error decoding response body", 400},
      {"stalled body",
       [&](RawConnection& c, const RawRequest&) {
         c.write(head + std::string(100, 'm'));
         c.stall();
       },
       "download chunk: error decoding response body", 100},
  };
  for (const auto& c : cases) {
    RawServer server(c.respond);
    auto r = download_model(app, "base", server.base(), 300ms);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(fs::file_size(part()), c.kept) << c.what;
    EXPECT_FALSE(fs::exists(bin())) << c.what;
  }

  RawServer mute([](RawConnection& c, const RawRequest&) { c.stall(); });
  auto r = download_model(app, "base", mute.base(), 300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request: error sending request for url (" + mute.base() + "/ggml-base.bin?download=true)");
}

TEST_F(ModelDownload, WhatStandsInAModelsPlaceIsKeptAsideAndTheModelWritten) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "weights")));
  for (testing::OddEntry kind : testing::kOddEntries) {
    if (kind == testing::OddEntry::LinkToFile) continue;  // a model, present already
    const std::string name = std::string("odd-") + testing::odd_entry_name(kind);
    const fs::path model = models() / ("ggml-" + name + ".bin");
    fs::create_directories(models());
    testing::place(kind, model);
    const fs::file_type type = testing::entry_type(model);
    Result<void> r = err("not run");
    ASSERT_TRUE(testing::answers_in_time([&] { r = download_model(app, name, server.base()); }, data.path())) << name;
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_EQ(testing::read_file(model), "weights") << name;
    EXPECT_EQ(testing::entry_type(model), fs::file_type::regular) << name;
    const auto aside = testing::files_starting(models(), "ggml-" + name + ".bin.damaged-");
    ASSERT_EQ(aside.size(), 1u) << name;
    EXPECT_EQ(testing::entry_type(aside[0]), type) << name;
  }

  // A temporary file that is a pipe or a link fails at once and writes nowhere else.
  for (testing::OddEntry kind : {testing::OddEntry::Pipe, testing::OddEntry::LinkToFile}) {
    fs::remove_all(models());
    fs::create_directories(models());
    testing::place(kind, part(), "kept");
    Result<void> r = ok();
    ASSERT_TRUE(testing::answers_in_time([&] { r = download_model(app, "base", server.base()); }, data.path()));
    ASSERT_FALSE(r) << testing::odd_entry_name(kind);
    EXPECT_EQ(r.error().rfind("create file: ", 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(bin()));
  }
  EXPECT_EQ(testing::read_file(models() / "ggml-base.part.target"), "kept");
}

TEST_F(ModelDownload, UnwritablePartFile) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 200 OK", "weights")));
  fs::create_directories(part());  // a folder where the temporary file should go
  auto r = download_model(app, "base", server.base());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "create file: Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(bin()));
}

TEST_F(ModelDownload, NameStaysOnePathSegmentOfTheAddress) {
  RawServer server(RawServer::reply(testing::http_reply("HTTP/1.1 404 Not Found", "")));
  EXPECT_FALSE(download_model(app, "a?b#c d", server.base()));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].request_line, "GET /ggml-a%3Fb%23c%20d.bin?download=true HTTP/1.1");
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

  Result<void> first = Error{"not run"}, second = Error{"not run"};
  std::thread a([&] { first = download_model(app, "base", server.base()); });
  while (hits == 0) std::this_thread::sleep_for(5ms);
  std::thread b([&] { second = download_model(app, "base", server.base()); });
  // A window in which a second transfer, were one started, would reach the server and count.
  std::this_thread::sleep_for(300ms);
  release = true;
  a.join();
  b.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_TRUE(second) << second.error();
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(testing::read_file(bin()), content);

  // The shared outcome of a failure is the failure, and the next request tries afresh.
  HttpServer failing;
  std::atomic<int> failing_hits{0};
  failing.server().Get("/ggml-tiny.bin", [&](const httplib::Request&, httplib::Response& res) {
    ++failing_hits;
    std::this_thread::sleep_for(300ms);  // answers late on purpose, so the second request meets it running
    res.status = 503;
  });
  failing.start();
  Result<void> x = ok(), y = ok();
  std::thread c([&] { x = download_model(app, "tiny", failing.base()); });
  while (failing_hits == 0) std::this_thread::sleep_for(5ms);
  std::thread d([&] { y = download_model(app, "tiny", failing.base()); });
  c.join();
  d.join();
  ASSERT_FALSE(x);
  ASSERT_FALSE(y);
  EXPECT_EQ(x.error(), y.error());
  EXPECT_EQ(failing_hits.load(), 1);
  EXPECT_FALSE(download_model(app, "tiny", failing.base()));
  EXPECT_EQ(failing_hits.load(), 2);
}

TEST(ModelProgressJson, CompactInKeyOrder) {
  EXPECT_EQ(serialize_model_progress({.model = "base", .received = 1024, .total = 0}),
            R"({"model":"base","received":1024,"total":0})");
  EXPECT_EQ(serialize_model_progress({.model = "large-v3", .received = 18446744073709551615u, .total = 3095033483u}),
            R"({"model":"large-v3","received":18446744073709551615,"total":3095033483})");
  // A name that is not UTF-8 still gives valid JSON.
  EXPECT_NO_THROW(nlohmann::json::parse(serialize_model_progress({.model = "bad\xff", .received = 1, .total = 2})));
}

}  // namespace
}  // namespace velto::transcribe
