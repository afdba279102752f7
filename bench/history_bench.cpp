// glzpd's history as the kernel sees it, and a year of it. A year of a busy club is made
// first by a generator (50 evenings of 4 hours, a change every 2 seconds, commands from
// four operators), written through the history's own writer, one transaction an
// evening, the last evening a week ago. Then a real mosquitto on a free port of
// 127.0.0.1 and three glzp-sim lines, each with its glzpd: one keeps its history in the
// year's database, one in a fresh database, one keeps none. Prints, for all three over
// the same seconds:
// - the layout still (the simulators held), over 20 s: the bytes a second each database
//   and its WAL grow by, the rows they gain, and glzpd's write_bytes (/proc/PID/io); on
//   the layout live the rows and write_bytes (the WAL is cut back at its checkpoints);
// - the layout live, over 60 s and 90 s in pieces of 10 s: CPU (/proc/PID/schedstat) and
//   its ratio to glzpd without a history, over all and the median of the pieces, wake-ups
//   a second (context switches, /proc/PID/status), the changes
//   written a second; once with the clock and the locomotives moving, once with the
//   locomotives taken off their controllers by an operator's commands, so that the clock
//   alone changes, once a second;
// - the writer's own CPU for a transaction of one change, in this process on the year's
//   file, the caches warm and the caches cold (as glzpd's are after a second asleep);
// - the year's file size, and the median time of asking the history's reader for one
//   controller's evening, opened as glzp-history opens it.
// Every figure is printed, none is checked: a slow machine makes slow figures.
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/FigureText.h"
#include "bench/OwnedChild.h"
#include "bench/ProcessCounts.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "platform/base/posix/PosixClock.h"
#include "platform/broker/posix/MosquittoClient.h"
#include "platform/database/Database.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoadedMosquitto.h"
#include "tests/support/MosquittoProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempTree.h"

namespace {

namespace broker = glzp::platform::broker;
namespace history = glzp::history;
using glzp::bench::Between;
using Child = glzp::bench::OwnedChild;
using glzp::bench::Counts;
using glzp::bench::FigureText;
using glzp::bench::Measure;
using glzp::bench::Rates;
using glzp::platform::Millis;
using history::UtcMillis;

constexpr Millis kStartLimit = 15'000;
constexpr Millis kSettle = 4'000;
constexpr Millis kPiece = 10'000;
// The three glzpd share their programs' code in the caches: started together, their
// rounds come within a millisecond of each other each second, and the first pays for the
// cold caches the others then find warm. A third of a second apart, each finds them as
// cold as the others do.
constexpr Millis kApart = 1'000 / 3;
constexpr std::size_t kStillPieces = 2;
constexpr std::size_t kLivePieces = 6;
constexpr std::size_t kClockPieces = 9;
constexpr Millis kRound = 100;

// The club's year: one evening a week at 19:00 UTC, the last a week ago.
constexpr int kEvenings = 50;
constexpr UtcMillis kHour = 3'600'000;
constexpr UtcMillis kEveningStarts = 19 * kHour;
constexpr UtcMillis kWeek = 7 * history::HistoryWriter::kDay;
constexpr UtcMillis kEvening = 4 * kHour;
constexpr UtcMillis kChangeEvery = 2'000;
constexpr UtcMillis kCommandEvery = 24'000;  // a command a minute from each of 2.5 hands
constexpr int kRefusedOneIn = 20;
constexpr int kAskedEvening = kEvenings / 2;
constexpr int kAskedController = 3;
constexpr int kQueries = 11;
constexpr double kBytesPerRowBudget = 100;  // the size stated for the year: rows x this

const glzp::platform::posix::PosixClock kClock;

// What changes on a busy evening, and how often: mostly speed steps, now and then a
// setting an operator made, the turnouts and departure times.
struct ChangeMix {
  char tag;
  bool ofController;  // else the layout's own (the clock, the turnout)
  int weight;
  int most;  // values are 0..most
};
constexpr std::array<ChangeMix, 7> kMix{{
    {'L', true, 14, 15},
    {'G', true, 2, 99},
    {'H', true, 2, 99},
    {'F', true, 1, 15},
    {'M', true, 1, 15},
    {'W', false, 2, 640},
    {'Y', true, 1, 0},  // a time of day
}};

struct Operator {
  const char* user;
  const char* client;
};
constexpr std::array<Operator, 4> kOperators{{
    {"operator1", "console-1"},
    {"operator2", "console-2"},
    {"operator3", "console-3"},
    {"home", "scenes"},
}};

bool Until(const std::function<bool()>& condition, Millis limit) {
  const Millis deadline = kClock.Now() + limit;
  while (!condition()) {
    if (kClock.Now() >= deadline) return false;
    poll(nullptr, 0, static_cast<int>(kRound));
  }
  return true;
}

void For(Millis ms) {
  (void)Until([] { return false; }, ms);
}

std::int64_t FileBytes(const std::string& path) {
  std::error_code missing;
  const auto size = std::filesystem::file_size(path, missing);
  return missing ? 0 : static_cast<std::int64_t>(size);
}

// The database and its WAL; the WAL grows by what is written and never shrinks between
// checkpoints.
std::int64_t StoreBytes(const std::string& path) {
  return FileBytes(path) + FileBytes(path + "-wal");
}

// One number a query gives, read beside the writer as glzp-history reads; -1 when not.
std::int64_t QueryNumber(const std::string& path, const std::string& query) {
  using glzp::platform::database::Database;
  auto db = Database::Open(path, glzp::platform::database::OpenMode::kReadOnly);
  if (!db) return -1;
  auto statement = db->Prepare(query);
  if (!statement) return -1;
  auto row = statement->Step();
  return row && *row ? statement->Int(0) : -1;
}

std::int64_t AllRows(const std::string& path) {
  return QueryNumber(path,
                     "SELECT (SELECT count(*) FROM changes) + (SELECT count(*) FROM commands) + "
                     "(SELECT count(*) FROM events)");
}

std::string PasswordFile(const glzp::tests::TempTree& folder) {
  std::string file =
      folder.File("glzpd.password", glzp::integration::BrokerPassword("glzpd") + "\n");
  chmod(file.c_str(), 0600);
  return file;
}

pid_t StartDaemon(const glzp::integration::SimProcess& sim, int port, const std::string& layout,
                  const std::string& passwordFile, const std::string& log,
                  const std::vector<std::string>& more) {
  std::vector<std::string> args{GLZP_DAEMON,
                                "--device",
                                sim.Device(),
                                "--broker",
                                "mqtt://glzpd@127.0.0.1:" + std::to_string(port),
                                "--layout",
                                layout,
                                "--password-file",
                                passwordFile};
  args.insert(args.end(), more.begin(), more.end());
  return glzp::integration::SpawnLogged(args, log);
}

// An operator's commands on the broker, each published and acknowledged in turn.
class Commander final : public broker::BrokerEvents {
 public:
  explicit Commander(int port) {
    broker::ConnectSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<std::uint16_t>(port);
    settings.user = kUser;
    settings.password = glzp::integration::BrokerPassword(kUser);
    settings.clientId = kClient;
    client = std::make_unique<broker::posix::MosquittoClient>(*library, settings, *this);
    ok = client->Connect().Ok() && Serve([this] { return up; });
  }
  bool Send(const std::string& layout, const std::string& command) {
    const std::string topic =
        "glzp/" + layout + "/command/" + std::string(kUser) + "/" + std::string(kClient);
    const std::size_t before = acknowledged;
    return ok && client->Publish(topic, command, 1, false).Ok() &&
           Serve([&] { return acknowledged > before; });
  }

  void Connected(const broker::Reason& /*connack*/) override { up = true; }
  void Disconnected(const broker::Reason& /*why*/) override { up = false; }
  void MessageReceived(const broker::Message& /*message*/) override {}
  void PublishAcknowledged(int /*messageId*/) override { ++acknowledged; }
  void PublishRefused(int /*messageId*/, const broker::Reason& /*why*/) override {}

  bool ok = false;

 private:
  static constexpr const char* kUser = "operator1";
  static constexpr const char* kClient = "bench-hand";

  bool Serve(const std::function<bool()>& done) {
    const Millis deadline = kClock.Now() + kStartLimit;
    while (!done()) {
      if (kClock.Now() >= deadline) return false;
      const broker::PollRequest request = client->Poll();
      pollfd fd{request.fd, request.events, 0};
      poll(&fd, request.fd < 0 ? 0 : 1, static_cast<int>(kRound));
      client->Service(fd.revents, kClock.Now());
    }
    return true;
  }

  std::unique_ptr<broker::posix::MosquittoLibrary> library = glzp::integration::LoadedMosquitto();
  std::unique_ptr<broker::posix::MosquittoClient> client;
  bool up = false;
  std::size_t acknowledged = 0;
};

int Polls(const glzp::integration::SimProcess& sim) {
  return glzp::integration::Count(sim.ReceivedText(), "S\r");
}

// The commands that took a locomotive off its controller, as the line carried them.
int Parked(const glzp::integration::SimProcess& sim) {
  return glzp::integration::Count(sim.ReceivedText(), "A0");
}

// One evening of the club as glzpd would have recorded it.
class EveningMaker {
 public:
  void Make(history::HistoryWriter& writer, UtcMillis start) {
    writer.Add(history::EventRow{start, "glzpd", "start", "line open"});
    writer.Add(history::EventRow{start + 40, "broker", "up", {}});
    writer.Add(history::EventRow{start + 1'000, "line", "answering", {}});
    for (UtcMillis at = start + kChangeEvery; at < start + kEvening; at += kChangeEvery) {
      writer.Add(Change(at));
      if ((at - start) % kCommandEvery == 0) Command(writer, at);
    }
    // Once an evening the line goes silent a little while.
    const UtcMillis silent = start + kEvening / 2 + 333;
    writer.Add(history::EventRow{silent, "line", "silent", {}});
    writer.Add(history::EventRow{silent + 7'000, "line", "answering", {}});
    writer.Add(history::EventRow{start + kEvening, "glzpd", "end", {}});
  }

 private:
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }

  const ChangeMix& PickMix() {
    int total = 0;
    for (const ChangeMix& mix : kMix) total += mix.weight;
    int left = Pick(total);
    for (const ChangeMix& mix : kMix) {
      if (left < mix.weight) return mix;
      left -= mix.weight;
    }
    return kMix.front();
  }

  std::string Value(const ChangeMix& mix) {
    if (mix.most == 0) {
      const int minutes = Pick(24 * 60);
      char text[16];
      std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
      return text;
    }
    return std::to_string(Pick(mix.most + 1));
  }

  history::ChangeRow Change(UtcMillis at) {
    const ChangeMix& mix = PickMix();
    history::ChangeRow row;
    row.time = at;
    if (mix.ofController) row.controller = 1 + Pick(history::kControllers);
    row.parameter = std::string(1, mix.tag);
    row.old = Value(mix);
    row.now = Value(mix);
    return row;
  }

  // Queued, and a poll later sent, or now and then refused.
  void Command(history::HistoryWriter& writer, UtcMillis at) {
    const Operator& hand = kOperators[static_cast<std::size_t>(Pick(kOperators.size()))];
    const int controller = 1 + Pick(history::kControllers);
    history::CommandRow row;
    row.time = at;
    row.number = ++number;
    row.user = hand.user;
    row.client = hand.client;
    row.command = "R" + std::to_string(controller) + ", H" + std::to_string(Pick(100));
    row.outcome = "queued";
    writer.Add(row);
    row.time = at + 1'000;
    if (Pick(kRefusedOneIn) == 0) {
      row.outcome = "refused";
      row.reason = "the line is not answering";
    } else {
      row.outcome = "sent";
      row.poll = ++poll;
    }
    writer.Add(row);
  }

  std::minstd_rand random{20260102};
  std::int64_t number = 0;
  std::int64_t poll = 0;
};

struct Year {
  double commitMicros = -1;  // the writer's CPU for a transaction of one change
  double coldCommitMicros = -1;
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
  double writeSeconds = 0;
  std::size_t asked = 0;     // rows of the evening asked for
  double openAndAskMs = -1;  // median
  double askMs = -1;         // median, the reader open already
  std::string failure;
};

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The year ends a week before today, so that none of it is old enough to be pruned.
UtcMillis FirstEvening() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const UtcMillis today = now - now % history::HistoryWriter::kDay;
  return today - kEvenings * kWeek + kEveningStarts;
}

double ThreadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The clock's change of each second, a transaction each, as glzpd writes it; -1 when the
// writer failed. The rows are a minute after the year's last evening, none to prune.
// Cold: the caches are filled with other data before each commit, as a second of other
// programs leaves them for glzpd.
double CommitMicros(const std::string& path, bool cold) {
  constexpr std::size_t kEvictBytes = 64U << 20U;
  std::vector<char> other(cold ? kEvictBytes : 0);
  constexpr int kCommits = 300;
  auto writer = history::HistoryWriter::Open(path);
  if (!writer) return -1;
  const UtcMillis at = FirstEvening() + kEvenings * kWeek;
  writer->Add(history::EventRow{at, "glzpd", "start", {}});
  writer->FlushNow(at);  // the prune's first look, as glzpd's first second
  std::vector<double> each;
  for (int i = 0; i < kCommits; ++i) {
    const UtcMillis time = at + UtcMillis{1'000} * (i + 1);
    history::ChangeRow row;
    row.time = time;
    row.parameter = "Y";
    row.old = "20:" + std::to_string(10 + i % 50);
    row.now = "20:" + std::to_string(11 + i % 50);
    writer->Add(std::move(row));
    std::fill(other.begin(), other.end(), static_cast<char>(i));
    const double began = ThreadCpuMicros();
    writer->FlushNow(time);
    each.push_back(ThreadCpuMicros() - began);
  }
  return writer->Stopped().Ok() ? Median(each) : -1;
}

Year MakeYear(const std::string& path, UtcMillis firstEvening) {
  Year year;
  const auto began = std::chrono::steady_clock::now();
  {
    auto writer = history::HistoryWriter::Open(path);
    if (!writer) {
      year.failure = writer.Failure().Text();
      return year;
    }
    EveningMaker maker;
    for (int evening = 0; evening < kEvenings; ++evening) {
      const UtcMillis start = firstEvening + evening * kWeek;
      maker.Make(*writer, start);
      writer->FlushNow(start + kEvening);
      if (!writer->Stopped().Ok()) {
        year.failure = writer->Stopped().Text();
        return year;
      }
    }
  }  // closed: the WAL checkpointed into the file
  year.writeSeconds = MillisSince(began) / 1000.0;
  year.rows = AllRows(path);
  year.bytes = StoreBytes(path);

  history::HistoryFilter filter;
  filter.since = firstEvening + kAskedEvening * kWeek;
  filter.until = *filter.since + kEvening;
  filter.controller = kAskedController;
  std::vector<double> openAndAsk;
  std::vector<double> ask;
  auto kept = history::HistoryReader::Open(path);
  if (!kept) {
    year.failure = kept.Failure().Text();
    return year;
  }
  for (int i = 0; i < kQueries; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto reader = history::HistoryReader::Open(path);
    if (!reader) {
      year.failure = reader.Failure().Text();
      return year;
    }
    auto rows = reader->Rows(filter);
    openAndAsk.push_back(MillisSince(start));
    if (!rows) {
      year.failure = rows.Failure().Text();
      return year;
    }
    year.asked = rows->size();
    const auto again = std::chrono::steady_clock::now();
    (void)kept->Rows(filter);
    ask.push_back(MillisSince(again));
  }
  year.commitMicros = CommitMicros(path, false);
  year.coldCommitMicros = CommitMicros(path, true);
  year.openAndAskMs = Median(openAndAsk);
  year.askMs = Median(ask);
  return year;
}

// A figure of glzpd with a year's history, with a fresh one, without; its target.
void Row(const char* figure, const std::string& year, const std::string& fresh,
         const std::string& none, const std::string& target) {
  std::printf("  %-50s %12s %12s %12s %10s\n", figure, year.c_str(), fresh.c_str(), none.c_str(),
              target.c_str());
}

// One glzpd on its own simulator's line; path empty for the one without a history.
struct Line {
  std::string path;
  std::unique_ptr<glzp::integration::SimProcess> sim =
      std::make_unique<glzp::integration::SimProcess>();
  std::unique_ptr<Child> daemon;
};
constexpr std::size_t kLines = 3;
using Lines = std::array<Line, kLines>;
constexpr std::array<const char*, kLines> kLayouts{"bench-year", "bench-fresh", "bench-none"};

// Each glzpd over the same seconds, and what the ones with a history wrote. A stretch is
// measured in pieces: glzpd without a history spends a fraction of a millisecond a
// second, so a piece with a checkpoint or a neighbour's burst moves its ratio by a
// third; the median of the pieces' ratios is what two runs agree on.
struct Stretch {
  std::size_t pieces = 0;
  std::array<Rates, kLines> rates;     // over the whole stretch
  std::array<double, kLines> bytes{};  // the database and its WAL grew by, a second
  std::array<double, kLines> rows{};   // written a second
  std::array<double, kLines> changes{};
  double polls = 0;  // on the first line
  // The CPU against glzpd without a history, of each piece: median, lowest, highest.
  std::array<double, kLines> ratioMedian{};
  std::array<double, kLines> ratioLow{};
  std::array<double, kLines> ratioHigh{};
};

Stretch MeasureAll(const Lines& lines, std::size_t pieces) {
  std::array<Counts, kLines> counts;
  std::array<std::int64_t, kLines> bytes{};
  std::array<std::int64_t, kLines> rows{};
  std::array<std::int64_t, kLines> changes{};
  for (std::size_t i = 0; i < kLines; ++i) {
    if (lines[i].path.empty()) continue;
    bytes[i] = StoreBytes(lines[i].path);
    rows[i] = AllRows(lines[i].path);
    changes[i] = QueryNumber(lines[i].path, "SELECT count(*) FROM changes");
  }
  const int polls = Polls(*lines[0].sim);
  for (std::size_t i = 0; i < kLines; ++i) counts[i] = Measure(lines[i].daemon->pid);
  const Millis start = kClock.Now();
  std::array<std::vector<double>, kLines> ratios;
  std::array<Counts, kLines> pieceStart = counts;
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    const Millis pieceBegan = kClock.Now();
    For(kPiece);
    const double pieceSeconds = static_cast<double>(kClock.Now() - pieceBegan) / 1000.0;
    std::array<Counts, kLines> pieceEnd;
    for (std::size_t i = 0; i < kLines; ++i) pieceEnd[i] = Measure(lines[i].daemon->pid);
    const double none =
        Between(pieceStart[kLines - 1], pieceEnd[kLines - 1], pieceSeconds).cpuShare;
    for (std::size_t i = 0; i + 1 < kLines; ++i) {
      const double share = Between(pieceStart[i], pieceEnd[i], pieceSeconds).cpuShare;
      if (none > 0) ratios[i].push_back(share / none);
    }
    pieceStart = pieceEnd;
  }
  const double seconds = static_cast<double>(kClock.Now() - start) / 1000.0;
  Stretch stretch;
  stretch.pieces = pieces;
  for (std::size_t i = 0; i < kLines; ++i) {
    stretch.rates[i] = Between(counts[i], pieceStart[i], seconds);
    if (ratios[i].empty()) continue;
    stretch.ratioMedian[i] = Median(ratios[i]);
    stretch.ratioLow[i] = *std::min_element(ratios[i].begin(), ratios[i].end());
    stretch.ratioHigh[i] = *std::max_element(ratios[i].begin(), ratios[i].end());
  }
  const auto rate = [seconds](std::int64_t from, std::int64_t to) {
    return static_cast<double>(to - from) / seconds;
  };
  for (std::size_t i = 0; i < kLines; ++i) {
    if (lines[i].path.empty()) continue;
    stretch.bytes[i] = rate(bytes[i], StoreBytes(lines[i].path));
    stretch.rows[i] = rate(rows[i], AllRows(lines[i].path));
    stretch.changes[i] =
        rate(changes[i], QueryNumber(lines[i].path, "SELECT count(*) FROM changes"));
  }
  stretch.polls = rate(polls, Polls(*lines[0].sim));
  return stretch;
}

using Figure = std::function<std::string(std::size_t)>;

void Row(const char* figure, const Figure& of, const std::string& target) {
  Row(figure, of(0), of(1), of(2), target);
}

void PrintStretch(const char* title, const Stretch& s, bool still) {
  std::printf("  %s, all three over the same %zu x %lld s\n", title, s.pieces,
              static_cast<long long>(kPiece / 1000));
  const auto written = [](const std::array<double, kLines>& values, int decimals) {
    return [&values, decimals](std::size_t i) {
      return i + 1 == kLines ? std::string() : FigureText(values[i], decimals);
    };
  };
  // Once checkpointed the WAL is cut back, so its size says what is written only while
  // nothing is.
  if (still) Row("database and WAL: growth (bytes a second)", written(s.bytes, 1), "0");
  Row("rows written per second", written(s.rows, 2), still ? "0" : "");
  if (!still) Row("changes written per second", written(s.changes, 2), ">= 1");
  Row(
      "glzpd: write_bytes a second (/proc/PID/io)",
      [&](std::size_t i) { return FigureText(s.rates[i].writeBytesPerSecond, 1); },
      still ? "0" : "");
  Row(
      "glzpd: CPU, share of one core (%)",
      [&](std::size_t i) { return FigureText(s.rates[i].cpuShare, 4); }, "");
  const double none = s.rates[kLines - 1].cpuShare;
  Row(
      "glzpd: CPU against glzpd without, the whole stretch",
      [&](std::size_t i) {
        return i + 1 == kLines || none <= 0 ? std::string()
                                            : FigureText(s.rates[i].cpuShare / none, 2);
      },
      "");
  if (s.pieces > 1) {
    Row("glzpd: CPU against glzpd without, median of pieces", written(s.ratioMedian, 2), "<= 1.2");
    Row(
        "  lowest and highest piece",
        [&](std::size_t i) {
          return i + 1 == kLines
                     ? std::string()
                     : FigureText(s.ratioLow[i], 2) + "-" + FigureText(s.ratioHigh[i], 2);
        },
        "");
  }
  Row(
      "glzpd: wake-ups per second (all context switches)",
      [&](std::size_t i) { return FigureText(s.rates[i].allSwitchesPerSecond, 2); }, "1.00");
  Row("polls on the line per second", FigureText(s.polls, 2), "", "", "1");
}

int Fail(const char* why) {
  std::fprintf(stderr, "history_bench: %s\n", why);
  return 1;
}

}  // namespace

int main() {
  const glzp::tests::TempTree folder;
  Lines lines;
  lines[0].path = folder.Path("year.sqlite").string();
  lines[1].path = folder.Path("fresh.sqlite").string();
  const UtcMillis firstEvening = FirstEvening();
  const Year year = MakeYear(lines[0].path, firstEvening);
  if (!year.failure.empty()) {
    std::fprintf(stderr, "history_bench: the year could not be made: %s\n", year.failure.c_str());
    return 1;
  }

  glzp::integration::MosquittoOptions options;
  options.aclFile = GLZP_MOSQUITTO_ACL;
  glzp::integration::MosquittoProcess mosquitto(options);
  if (!mosquitto.Start()) {
    std::printf("history_bench: skipped, mosquitto did not start\n%s", mosquitto.Log().c_str());
    return 0;
  }
  const std::string password = PasswordFile(folder);
  for (std::size_t i = 0; i < kLines; ++i) {
    Line& line = lines[i];
    if (!line.sim->Started()) return Fail("glzp-sim did not start");
    std::vector<std::string> more;
    if (!line.path.empty()) more = {"--history", line.path};
    line.daemon = std::make_unique<Child>(
        StartDaemon(*line.sim, mosquitto.Port(), kLayouts[i], password,
                    folder.Path(std::string(kLayouts[i]) + ".log").string(), more));
    if (line.daemon->pid < 0) return Fail("glzpd did not start");
    For(kApart);
  }
  const auto serving = [&] {
    return std::all_of(lines.begin(), lines.end(), [](const Line& line) {
      return Polls(*line.sim) >= 3 && (line.path.empty() || AllRows(line.path) > 0);
    });
  };
  if (!Until(serving, kStartLimit)) return Fail("glzpd did not poll its line, or wrote no history");
  const auto control = [&](const char* command) {
    for (const Line& line : lines) line.sim->Control(command);
  };

  // The layout still: every report as the one before.
  control("hold");
  For(kSettle);
  const Stretch still = MeasureAll(lines, kStillPieces);

  // The layout live: first all of it, then with the locomotives taken off their
  // controllers, so that only the clock moves.
  control("run");
  For(kSettle);
  const Stretch busy = MeasureAll(lines, kLivePieces);
  Commander hand(mosquitto.Port());
  if (!hand.ok) return Fail("the operator's commands could not be sent");
  // One at a time: an operator's share of the queue is small.
  const auto parked = [&] {
    int all = 0;
    for (const Line& line : lines) all += Parked(*line.sim);
    return all;
  };
  for (int controller = 1; controller <= history::kControllers; ++controller) {
    const std::string command = "R" + std::to_string(controller) + ", A0";
    const int before = parked();
    for (const char* layout : kLayouts) {
      if (!hand.Send(layout, command)) return Fail("an operator's command could not be sent");
    }
    if (!Until([&] { return parked() >= before + static_cast<int>(kLines); }, kStartLimit)) {
      return Fail("an operator's command did not reach the lines");
    }
  }
  For(kSettle);
  const Stretch clock = MeasureAll(lines, kClockPieces);

  std::printf(
      "history_bench: three glzpd, each on a glzp-sim line (9600 baud, a report every second), "
      "mosquitto on 127.0.0.1; the databases in %s\n",
      folder.Path("").c_str());
  Row("figure", "a year's", "a fresh", "without", "target");
  Row("", "history", "history", "history", "");
  PrintStretch("the layout still", still, true);
  PrintStretch("the layout live (the clock and seven locomotives)", busy, false);
  PrintStretch("a change a second (the clock alone moves)", clock, false);

  std::printf(
      "  the year's history, made by a generator: %d evenings of 4 h, a change every %lld s, a "
      "command every %lld s from %zu operators\n",
      kEvenings, static_cast<long long>(kChangeEvery / 1000),
      static_cast<long long>(kCommandEvery / 1000), kOperators.size());
  const double budgetMb = static_cast<double>(year.rows) * kBytesPerRowBudget / 1e6;
  const auto one = [](const std::string& value, const std::string& target) {
    return std::pair{value, target};
  };
  const std::array<std::pair<const char*, std::pair<std::string, std::string>>, 6> yearRows{{
      {"the writer: CPU a commit of one change (us, warm)",
       one(FigureText(year.commitMicros, 1), "")},
      {"the writer: CPU a commit of one change (us, cold)",
       one(FigureText(year.coldCommitMicros, 1), "")},
      {"rows", one(std::to_string(year.rows), "")},
      {"written in (s), one transaction an evening", one(FigureText(year.writeSeconds, 2), "")},
      {"the file (MB)",
       one(FigureText(static_cast<double>(year.bytes) / 1e6, 2), "<= " + FigureText(budgetMb, 1))},
      {"bytes a row",
       one(FigureText(static_cast<double>(year.bytes) / static_cast<double>(year.rows), 1),
           "<= " + FigureText(kBytesPerRowBudget, 0))},
  }};
  for (const auto& [figure, value] : yearRows) Row(figure, value.first, "", "", value.second);
  std::printf("  controller %d's evening %d asked for, median of %d (%zu rows)\n", kAskedController,
              kAskedEvening + 1, kQueries, year.asked);
  Row("the reader opened and asked (ms)", FigureText(year.openAndAskMs, 2), "", "", "< 50");
  Row("asked, the reader open (ms)", FigureText(year.askMs, 2), "", "", "< 50");
  return 0;
}
