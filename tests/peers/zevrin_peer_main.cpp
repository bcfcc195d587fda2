// zevrin_peer: the local peer as a program for hostsim runs and the demo. It plays the chat endpoint
// (a whole JSON answer, or an event stream written piece by piece when the request asks for one),
// sample custom-command APIs, the cloud-note service and the avatar service on 127.0.0.1, and ends
// by itself when its parent goes or after a spell without requests.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "peers/local_peer.h"
#include "peers/peer_json.h"
#include "peers/peer_process.h"

namespace {

using zevrin::peers::ChatCall;
using zevrin::peers::LocalPeer;
using zevrin::peers::PeerReply;
using zevrin::peers::PeerRequest;

constexpr const char* kUsage =
    "usage: zevrin_peer [--port N] [--port-file PATH] [--note-html FILE] [--api-key KEY]\n"
    "                   [--idle-exit SECONDS] [--stream-gap-ms N] [--verbose]\n"
    "  --port 0 (the default) picks a free port; --port-file receives the port chosen.\n"
    "  --idle-exit 0 keeps serving however long nobody asks (default 600).\n"
    "  --stream-gap-ms: the wait between two pieces of a streamed answer (default 30, at most 10000).\n"
    "  A chat request with \"stream\":true gets the answer as an event stream, cut at clause ends,\n"
    "  ended by closing the connection; a question containing \"详细\" gets three paragraphs.\n";

const char* kDefaultNote =
    u8"<div>小栗子机器人 ZevrinGPT 的公告</div><div>本地测试服务：一切正常。</div>";

struct Options {
  int port = 0;
  std::string port_file;
  std::string note_file;
  std::string api_key;
  int idle_exit_seconds = 600;
  int stream_gap_ms = 30;
  bool verbose = false;
};

// Accepts a whole decimal number from 0 to 1000000 and leaves *out alone otherwise. "12x" fails
// because strtol stops at the x, "" fails the first test, and a number too large for long comes
// back clamped and fails the range test.
bool ParseInt(const char* text, int* out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 0 || value > 1000000) return false;
  *out = static_cast<int>(value);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--verbose") {
      options->verbose = true;
    } else if (arg == "--port" && has_value) {
      if (!ParseInt(argv[++i], &options->port) || options->port > 65535) return false;
    } else if (arg == "--port-file" && has_value) {
      options->port_file = argv[++i];
    } else if (arg == "--note-html" && has_value) {
      options->note_file = argv[++i];
    } else if (arg == "--api-key" && has_value) {
      options->api_key = argv[++i];
    } else if (arg == "--idle-exit" && has_value) {
      if (!ParseInt(argv[++i], &options->idle_exit_seconds)) return false;
    } else if (arg == "--stream-gap-ms" && has_value) {
      if (!ParseInt(argv[++i], &options->stream_gap_ms) || options->stream_gap_ms > 10000) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Assigns *out only once the file has opened, so the caller's text survives a failed open. Binary
// mode keeps the bytes as they are on every platform.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

// Written to a temporary name first so that a reader never sees a half-written port.
bool WritePortFile(const std::string& path, int port) {
  std::string temporary = path + ".tmp";
  {
    // The inner block closes the stream before the rename below: the text must be flushed by then,
    // and Windows does not rename a file that is held open this way.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << port << "\n";
    if (!out) return false;
  }
  // On Windows rename fails when the target exists, so an old port file goes first. For a moment
  // there is no file at all, which a waiting reader must take as "not yet".
  std::remove(path.c_str());
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// The deterministic answer; a question asking for detail gets two more paragraphs, so that a streamed
// answer shows paragraphs finishing one after another.
std::string PeerAnswer(const ChatCall& call) {
  std::string answer = zevrin::peers::FriendlyChatAnswer(call);
  if (call.valid && call.LastUserMessage().find(u8"详细") != std::string::npos) {
    answer += u8"\n\n第二段：回答是一段一段写出来的，写完一段，这一段就可以先发出去。"
              u8"\n\n第三段：最后一段写完，整个回答也就结束了。";
  }
  return answer;
}

// Registers the handlers before the peer has started. Those that name a URL of the peer keep its
// pointer and call Url() per request, when the port is known, so the peer must outlive them.
void ServeSampleApis(LocalPeer* peer) {
  // Text command API: the weather of the "city" parameter (query or form body).
  peer->On("", "/api/weather", [](const PeerRequest& request) {
    std::string city = request.Param("city");
    // With no city in the query, a copy of the request gets the body as its query, so that Param
    // reads a form body such as "city=Shanghai" by the same rules.
    if (city.empty()) {
      PeerRequest form = request;
      form.query = request.body;
      city = form.Param("city");
    }
    if (city.empty()) city = u8"北京";
    // JsonQuote supplies the surrounding quotes too. The city comes from the request, and a quote
    // mark in it would otherwise break the JSON.
    return PeerReply::Json(u8"{\"code\":200,\"data\":{\"city\":" + zevrin::peers::JsonQuote(city) +
                           u8",\"content\":\"晴 25°C\",\"list\":[{\"content\":\"晴\"},{\"content\":\"多云\"}]}}");
  });
  peer->On("", "/api/text", PeerReply::Text(u8"今天也要开心哦！"));
  // Picture APIs: the PNG itself, or JSON naming where to download it.
  peer->On("", "/api/pic", PeerReply::Png(zevrin::peers::SamplePng(3, 16, 16)));
  peer->On("", "/api/picurl", [peer](const PeerRequest&) {
    return PeerReply::Json("{\"data\":{\"url\":" + zevrin::peers::JsonQuote(peer->Url("/api/pic")) + "}}");
  });
  peer->On("", "/api/video", [peer](const PeerRequest&) {
    return PeerReply::Json("{\"data\":{\"url\":" + zevrin::peers::JsonQuote(peer->Url("/media/sample.mp4")) +
                           "}}");
  });
  peer->On("", "/media/sample.mp4", [](const PeerRequest&) {
    // The count-and-character constructor gives 1024 zero bytes; a "\0" literal would give an
    // empty string. The content type is then replaced, since the body was built as text.
    PeerReply reply = PeerReply::Text(std::string(1024, '\0'));
    reply.content_type = "video/mp4";
    return reply;
  });
  // Echo for trying requests out: method, path, query and body back as JSON.
  peer->On("", "/api/echo", [](const PeerRequest& request) {
    using zevrin::peers::JsonQuote;
    return PeerReply::Json("{\"method\":" + JsonQuote(request.method) + ",\"path\":" + JsonQuote(request.path) +
                           ",\"query\":" + JsonQuote(request.query) + ",\"body\":" + JsonQuote(request.body) +
                           "}");
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string note = kDefaultNote;
  if (!options.note_file.empty() && !ReadFile(options.note_file, &note)) {
    std::fprintf(stderr, "zevrin_peer: cannot read %s\n", options.note_file.c_str());
    return 1;
  }

  zevrin::peers::ParentWatch parent;
  LocalPeer peer;
  std::atomic<long long> last_request_ms{0};
  auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  last_request_ms = now_ms();
  std::mutex log_mutex;
  peer.SetObserver([&](const PeerRequest& request) {
    last_request_ms = now_ms();
    if (options.verbose) {
      std::lock_guard<std::mutex> lock(log_mutex);
      std::fprintf(stderr, "zevrin_peer: %s %s (%zu bytes)\n", request.method.c_str(), request.target.c_str(),
                   request.body.size());
    }
  });
  peer.ServeChat(zevrin::peers::kChatPath, PeerAnswer, options.api_key);
  peer.StreamChatAnswers(options.stream_gap_ms);
  peer.ServeNote(note);
  peer.ServeAvatar();
  ServeSampleApis(&peer);

  if (!peer.Start(options.port)) {
    std::fprintf(stderr, "zevrin_peer: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  if (!options.port_file.empty() && !WritePortFile(options.port_file, peer.Port())) {
    std::fprintf(stderr, "zevrin_peer: cannot write %s\n", options.port_file.c_str());
    return 1;
  }
  if (options.verbose) std::fprintf(stderr, "zevrin_peer: serving %s\n", peer.Url().c_str());

  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!parent.ParentAlive()) {
      if (options.verbose) std::fputs("zevrin_peer: parent gone, stopping\n", stderr);
      break;
    }
    if (options.idle_exit_seconds > 0 && now_ms() - last_request_ms > options.idle_exit_seconds * 1000LL) {
      if (options.verbose) std::fputs("zevrin_peer: idle, stopping\n", stderr);
      break;
    }
  }
  peer.Stop();
  return 0;
}
