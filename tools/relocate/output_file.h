// SPDX-License-Identifier: Apache-2.0
// The file a jar is written to: a temporary file in the output's own
// directory (so that renaming it is atomic), renamed into place only when
// the jar is complete, and removed otherwise, also when the run is ended
// by SIGINT, SIGTERM, SIGHUP or SIGPIPE. One at a time per process.
#pragma once

#include <string>

namespace zobr::cli {

class TemporaryOutput {
 public:
  TemporaryOutput() = default;
  ~TemporaryOutput() { Abandon(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Makes ".NAME.zobr-XXXXXX" beside `output`, with the mode a new file
  // gets; false with the reason otherwise.
  bool Create(const std::string& output, std::string* error);
  int Fd() const { return _fd; }
  // Closes the file and renames it to `output`; false with the reason (the
  // file is then removed by Abandon or the destructor).
  bool Commit(const std::string& output, std::string* error);
  // Closes and removes the file, unless it was committed.
  void Abandon();

 private:
  int _fd = -1;
  std::string _path;
};

}  // namespace zobr::cli
