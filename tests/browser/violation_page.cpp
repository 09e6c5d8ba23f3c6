// Writes the session page of a run with a broken rule (two native dialogs open at once) to the
// path given as the only argument, for the browser checks of the highlighted violation.
// Exit status 0 when written, 2 for a bad command line or a file that cannot be written.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/html_report.h"
#include "sim/violation_session.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: violation_page FILE.html\n");
    return 2;
  }
  const sim::testing::RecordedSession session = sim::testing::ViolationSession();
  const std::string html = sim::SessionPageHtml(session.report, session.timeline);
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "violation_page: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  const bool written = std::fwrite(html.data(), 1, html.size(), file) == html.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "violation_page: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  return 0;
}
