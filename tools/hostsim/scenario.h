// Scenario lines (UTF-8 JSON, one per line): each builds a record or an argument list, calls the
// matching export and records what it returned.
#pragma once

#include <string>
#include <vector>

#include "host.h"
#include "plugin.h"

namespace hostsim {

struct ScenarioDefaults {
  std::int64_t account = 10001;
  std::int64_t group = 20001;
  std::int64_t sender = 30001;
};

class ScenarioRunner {
 public:
  ScenarioRunner(Plugin& plugin, const World& world, Recorder& recorder, ScenarioDefaults defaults)
      : plugin_(plugin), world_(world), recorder_(recorder), defaults_(defaults) {}

  // Runs one line; false (with a message on stderr) when the line cannot be understood.
  bool RunLine(const std::string& utf8_line, int line_number);
  // Runs the lines in order, or round-robin on `threads` threads (each keeps its lines' order).
  bool RunAll(const std::vector<std::string>& lines, int threads);
  // A group chat from the terminal: every typed line is a group message.
  void Interactive();

  // 初始化 with the host's table and key; records the registration text and takes the entry
  // addresses from it. False (with a message on stderr) when the record announces no usable entries.
  bool Initialize();

 private:
  bool RunParsedLine(const std::string& gbk_line, int line_number);

  Plugin& plugin_;
  const World& world_;
  Recorder& recorder_;
  ScenarioDefaults defaults_;
};

}  // namespace hostsim
