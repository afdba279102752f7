// glzp-history: asks glzpd's history database what happened. The settings first (a
// wrong one ends it with one line and status 2), then the database, opened read-only (a
// missing file or one that is no history ends it with one line and status 1), then the
// rows or the table, written to stdout.
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "history/HistoryFormat.h"
#include "history/HistoryReader.h"
#include "history/HistorySettings.h"
#include "history/When.h"

namespace {

using glzp::history::HistorySettings;
using glzp::history::OutputForm;

int Fail(const std::string& text) {
  std::fprintf(stderr, "glzp-history: %s\n", text.c_str());
  return 1;
}

int Run(const std::vector<std::string>& args) {
  const auto parsed = glzp::history::ParseHistorySettings(args, glzp::history::SystemNow());
  if (const auto* exit = std::get_if<glzp::platform::EarlyExit>(&parsed)) {
    return glzp::platform::Report(*exit);
  }
  const HistorySettings& settings = std::get<HistorySettings>(parsed);
  auto reader = glzp::history::HistoryReader::Open(settings.database);
  if (!reader) return Fail(reader.Failure().Text());
  std::string out;
  if (settings.at) {
    const auto table = reader->Table(*settings.at);
    if (!table) return Fail(table.Failure().Text());
    out = settings.form == OutputForm::kJson ? glzp::history::TableJson(*table)
                                             : glzp::history::TableText(*table);
  } else {
    const auto rows = reader->Rows(settings.filter);
    if (!rows) return Fail(rows.Failure().Text());
    switch (settings.form) {
      case OutputForm::kText:
        out = glzp::history::TextRows(*rows);
        break;
      case OutputForm::kJson:
        out = glzp::history::JsonRows(*rows);
        break;
      case OutputForm::kCsv:
        out = glzp::history::CsvRows(*rows);
        break;
    }
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return Fail("cannot write the output");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run({argv + 1, argv + argc});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "glzp-history: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "glzp-history: unexpected error\n");
  }
  return 1;
}
