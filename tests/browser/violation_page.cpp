// Writes a report page for the browser checks: the session page of a run with a broken rule (two
// native dialogs open at once), or with --fleet the fleet page of a small hand-made fleet.
// Exit status 0 when written, 2 for a bad command line or a file that cannot be written.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/html_report.h"
#include "sim/page_fixtures.h"

int main(int argc, char** argv) {
  const bool fleet = argc == 3 && std::strcmp(argv[1], "--fleet") == 0;
  if (argc != 2 && !fleet) {
    std::fprintf(stderr, "usage: violation_page [--fleet] FILE.html\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  std::string html;
  if (fleet) {
    html = sim::FleetPageHtml(sim::testing::SampleFleet());
  } else {
    const testing_support::Session session = sim::testing::ViolationSession();
    html = sim::SessionPageHtml(session.report, session.events);
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "violation_page: cannot write %s: %s\n", path, std::strerror(errno));
    return 2;
  }
  const bool written = std::fwrite(html.data(), 1, html.size(), file) == html.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "violation_page: cannot write %s: %s\n", path, std::strerror(errno));
    return 2;
  }
  return 0;
}
